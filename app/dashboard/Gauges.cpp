/*
 * Computes the gauges' geometry and pixels without a window. The needle is three lines from a base
 * across the hub to a tip on the dial's rim. The used ring is a white picture into which template
 * pixels are copied along rays. GaugeMotion is the step motion whose Tick reports whether the goal
 * is still ahead. Angles run counter-clockwise from three o'clock; the needle's x is mirrored, so
 * position 0 lies left.
 */
#include "app/dashboard/Gauges.h"

#include <cmath>

namespace {

// Degrees to radians, in the single precision the gauges were tuned with.
constexpr double kRadiansPerDegree = 0.017453292f;
// 100 positions span the 180-degree half-dial.
constexpr double kNeedleDegreesPerUnit = 1.8;
constexpr double kRingDegreesPerPercent = 3.6;
// At radius 64, neighbouring rays are about 0.37 pixels apart.
constexpr int kRaysPerDegree = 3;
constexpr double kNeedleHalfBase = 2.0;

}  // namespace

Needle DrawHealthNeedle(int width, int height, int position) {
    Needle needle;
    if (position < 0) return needle;
    needle.visible = true;

    const double radius = width / 2.0;
    // For example, a 72 x 76 picture at position 25 gives angle 45, radius 36 and hub (36, 38), so
    // the tip is at (10, 12).
    const double angle = position * kNeedleDegreesPerUnit;
    const int cx = width / 2, cy = height / 2;
    int x, y;
    if (angle == 90) {
        x = cx, y = static_cast<int>(cy - radius);
    } else if (angle == 0) {
        x = static_cast<int>(cx - radius), y = cy;
    } else if (angle == 180) {
        x = static_cast<int>(cx + radius), y = cy;
    } else {
        x = static_cast<int>(cx - std::cos(angle * kRadiansPerDegree) * radius);
        y = static_cast<int>(cy - std::sin(angle * kRadiansPerDegree) * radius);
    }
    needle.tip = {x, y};

    // The base points lie on the perpendicular to the needle through the hub.
    const double slope = x == cx ? 1.0 : double(y - cy) / double(x - cx);
    const double normal = slope == 0 ? 1.0 : -1.0 / slope;
    const int offset = static_cast<int>(cy - cx * normal);
    const double dx = kNeedleHalfBase / std::sqrt(normal * normal + 1);
    const double x1 = cx + dx, x2 = cx - dx;
    const POINT base1{static_cast<LONG>(x1), static_cast<LONG>(normal * x1 + offset)};
    const POINT base2{static_cast<LONG>(x2), static_cast<LONG>(normal * x2 + offset)};

    needle.lines = {{{0x868686, 2, base1, needle.tip},
                     {0x8F8F8F, 2, base2, needle.tip},
                     {0x909090, 1, POINT{cx, cy}, needle.tip}}};
    return needle;
}

PixelBuffer DrawUsedRing(const PixelBuffer& fullRing, double percent) {
    PixelBuffer ring(fullRing.width, fullRing.height, kGaugeBackground);
    const int cx = fullRing.width / 2, cy = fullRing.height / 2;
    const double sweep = percent * kRingDegreesPerPercent;
    // For example, 50 percent sweeps 180 degrees as 540 rays from 0 to 179.67 degrees, covering
    // the upper half.
    for (int n = 0; n < sweep * kRaysPerDegree; ++n) {
        const double angle = n * kRadiansPerDegree / kRaysPerDegree;
        const double c = std::cos(angle), s = std::sin(angle);
        // Each ray steps one pixel at a time from the hub out to radius cx - 1, with coordinates
        // truncated.
        for (int i = 0; i < cx; ++i) {
            const int x = static_cast<int>(cx + c * i);
            const int y = static_cast<int>(cy - s * i);
            if (x < 0 || y < 0 || x >= ring.width || y >= ring.height) continue;
            ring.at(x, y) = fullRing.at(x, y);
        }
    }
    return ring;
}

void GaugeMotion::Aim(double newTarget) {
    target = newTarget;
    // When the value equals the goal, step is -1, and the next Tick stops at the goal at once.
    step = target > value ? 1 : -1;
}

bool GaugeMotion::Tick(double stepSize) {
    value += step * stepSize;
    // For example, value 0, goal 12 and stepSize 5 move to 5, then 10, then 15 cut to 12, where
    // Tick returns false.
    if ((step > 0 && value > target) || (step < 0 && value < target)) value = target;
    const bool reached = (step > 0 && value >= target) || (step < 0 && value <= target);
    return !reached;
}
