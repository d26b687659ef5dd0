// The dashboard's pictures, drawn by code as pixels (top-down 32-bit DIB order, 0x00RRGGBB) on the
// white that transparent pictures leave out: the link-speed digits as seven-segment shapes (no
// font, so they look the same everywhere), the dot and the dash, the life dial, the full ring
// that the used-space ring copies from, and the two temperature pictures.
#pragma once

#include "app/dashboard/Gauges.h"

#include <windows.h>

#include <cstdint>

inline constexpr int kDigitWidth = 24;
inline constexpr int kDigitHeight = 40;
inline constexpr int kDotWidth = 8;
inline constexpr int kDialWidth = 72;    // the size of the needle's picture
inline constexpr int kDialHeight = 76;
inline constexpr int kRingSize = 130;    // the size of the ring's picture
inline constexpr int kThermometerWidth = 20;
inline constexpr int kThermometerHeight = 60;

// Colours (0x00BBGGRR) the pictures are made of, for tests that sample a capture.
inline constexpr COLORREF kDigitColour = RGB(0, 159, 232);
inline constexpr COLORREF kRingColour = RGB(58, 144, 200);
inline constexpr COLORREF kDialGoodColour = RGB(60, 190, 80);
inline constexpr COLORREF kDialFairColour = RGB(240, 200, 40);
inline constexpr COLORREF kDialPoorColour = RGB(220, 50, 40);
inline constexpr COLORREF kTemperatureNormalColour = RGB(60, 160, 230);
inline constexpr COLORREF kTemperatureHotColour = RGB(220, 50, 40);

// A COLORREF as a pixel of a 32-bit DIB.
constexpr uint32_t DibPixel(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The segments of a seven-segment digit, bit 0 = a (top) to bit 6 = g (middle): a top, b upper
// right, c lower right, d bottom, e lower left, f upper left.
uint8_t DigitSegments(int digit);

PixelBuffer DrawDigit(int digit);   // imgS0 to imgS9
PixelBuffer DrawDot();              // imgDot: the decimal point at the digits' baseline
PixelBuffer DrawDash();             // imgDash: the middle segment, shown instead of a speed
PixelBuffer DrawHealthDial();       // imgHealth1: half-ring, good on the left to poor on the right
PixelBuffer DrawFullRing();         // imgUsed100
PixelBuffer DrawThermometer(bool hot);  // imgTemp1 (normal), imgTemp2 (hot)
