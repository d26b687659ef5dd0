// The dashboard's two gauges as geometry and pixels, apart from any window: the life needle over
// its half-dial, the used-space ring copied ray by ray from a full-ring template, and the steps
// that move either toward its goal.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

// Pixels of a top-down 32-bit DIB, row after row.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    PixelBuffer() = default;
    PixelBuffer(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// White in either byte order: what the transparent pictures leave out.
inline constexpr uint32_t kGaugeBackground = 0x00FFFFFF;

struct NeedleLine {
    COLORREF colour;  // 0x00BBGGRR
    int penWidth;
    POINT from;
    POINT to;
};

// The needle for position `position` (0 points left, 50 up, 100 right) on a picture of the given
// size: two lines from base points 2 pixels either side of the hub and a thin centre line, all
// meeting at the tip, drawn in this order. `visible` is false for a negative position.
struct Needle {
    bool visible = false;
    POINT tip{};
    std::array<NeedleLine, 3> lines{};
};
Needle DrawHealthNeedle(int width, int height, int position);

// The ring for `percent`: a new picture of the template's size, white except for the pixels of
// the rays swept counter-clockwise from three o'clock (three per degree, 3.6 degrees per percent),
// which take the template's colours.
PixelBuffer DrawUsedRing(const PixelBuffer& fullRing, double percent);

// One gauge's animation: each tick moves the value one step toward the goal, never past it.
struct GaugeMotion {
    double value = 0;
    double step = 0;  // +1 or -1
    double target = 0;

    // The step toward `target` from the current value; a new goal takes effect at the next tick.
    void Aim(double newTarget);
    // Moves by step x `stepSize`, cut to the goal when it would pass it. True while the goal is
    // not reached (the timer is armed again).
    bool Tick(double stepSize);
};

inline constexpr double kRingStepPercent = 5.0;   // per tick of the ring's 50 ms timer
inline constexpr double kNeedleStepUnits = 1.0;   // per tick of the needle's 10 ms timer
