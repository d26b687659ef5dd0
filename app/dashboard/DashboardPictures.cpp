/*
 * Paints the dashboard's pictures into pixel buffers that start all white. Digits light the fixed
 * segment rectangles picked by a per-digit mask, and the dot and the dash reuse the stroke and the
 * middle segment. The dial and the ring are filled pixel by pixel by radius and angle. The page
 * places the pictures using the same size constants the pictures are drawn with, so changing a
 * size changes both the shapes and their slots.
 */
#include "app/dashboard/DashboardPictures.h"

#include <cmath>

namespace {

constexpr int kStroke = 4;  // segment thickness

// Fills the half-open rectangle [left, right) x [top, bottom). Callers must keep it inside the
// picture, because at() indexes the vector directly.
void FillRect(PixelBuffer& picture, int left, int top, int right, int bottom, uint32_t pixel) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) picture.at(x, y) = pixel;
}

// The segment rectangles of a digit picture, a to g.
struct Segment { int left, top, right, bottom; };
// With a 40-pixel height the middle is row 20. b and f stop before row 19, c and e start at row
// 21, and g covers rows 18 to 21. Horizontal segments run from kStroke to width - kStroke, so the
// corner squares stay unlit.
constexpr int kMid = kDigitHeight / 2;
constexpr Segment kSegments[7] = {
    {kStroke, 0, kDigitWidth - kStroke, kStroke},                                  // a
    {kDigitWidth - kStroke, kStroke, kDigitWidth, kMid - 1},                        // b
    {kDigitWidth - kStroke, kMid + 1, kDigitWidth, kDigitHeight - kStroke},         // c
    {kStroke, kDigitHeight - kStroke, kDigitWidth - kStroke, kDigitHeight},         // d
    {0, kMid + 1, kStroke, kDigitHeight - kStroke},                                 // e
    {0, kStroke, kStroke, kMid - 1},                                                // f
    {kStroke, kMid - kStroke / 2, kDigitWidth - kStroke, kMid + kStroke / 2},       // g
};

// Paints the pixels between two radii around (cx, cy) whose angle (degrees, counter-clockwise
// from three o'clock, 0 to 360) `colourAt` gives a colour for; 0 leaves the pixel white.
template <typename ColourAt>
void FillAnnulus(PixelBuffer& picture, double cx, double cy, double inner, double outer, ColourAt colourAt) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Sampling at the pixel centre and flipping y makes the angle grow counter-clockwise
            // on screen.
            const double dx = x + 0.5 - cx, dy = cy - (y + 0.5);
            const double r = std::sqrt(dx * dx + dy * dy);
            // Both radii are inclusive.
            if (r < inner || r > outer) continue;
            double degrees = std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
            // atan2 gives -180 to 180, so the lower half is shifted to 180 to 360 and colourAt
            // sees a single range.
            if (degrees < 0) degrees += 360;
            if (const COLORREF c = colourAt(degrees); c != 0) picture.at(x, y) = DibPixel(c);
        }
    }
}

}  // namespace

uint8_t DigitSegments(int digit) {
    static constexpr uint8_t kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Any digit outside 0 to 9 gets an empty mask and therefore a blank picture.
    return digit >= 0 && digit <= 9 ? kDigits[digit] : 0;
}

PixelBuffer DrawDigit(int digit) {
    PixelBuffer picture(kDigitWidth, kDigitHeight, kGaugeBackground);
    const uint8_t segments = DigitSegments(digit);
    // Bit s of the mask lights kSegments[s].
    for (int s = 0; s < 7; ++s)
        if (segments & (1u << s))
            FillRect(picture, kSegments[s].left, kSegments[s].top, kSegments[s].right, kSegments[s].bottom,
                     DibPixel(kDigitColour));
    return picture;
}

PixelBuffer DrawDot() {
    PixelBuffer picture(kDotWidth, kDigitHeight, kGaugeBackground);
    // Centred in the 8-pixel width: columns 2 to 5, rows 36 to 39, a stroke-sized square on the
    // digits' baseline.
    FillRect(picture, (kDotWidth - kStroke) / 2, kDigitHeight - kStroke, (kDotWidth + kStroke) / 2, kDigitHeight,
             DibPixel(kDigitColour));
    return picture;
}

PixelBuffer DrawDash() {
    PixelBuffer picture(kDigitWidth, kDigitHeight, kGaugeBackground);
    // The same rectangle as a digit's g, so the dash sits exactly where a middle bar would.
    const Segment& g = kSegments[6];
    FillRect(picture, g.left, g.top, g.right, g.bottom, DibPixel(kDigitColour));
    return picture;
}

PixelBuffer DrawHealthDial() {
    // The needle's hub is the picture's centre; the needle points left at full life.
    PixelBuffer picture(kDialWidth, kDialHeight, kGaugeBackground);
    // The integer halves are 36 and 38, so the band runs from radius 28 to 36 and reaches the
    // picture's left and right edges.
    const double cx = kDialWidth / 2, cy = kDialHeight / 2;
    FillAnnulus(picture, cx, cy, cx - 8, cx, [](double degrees) -> COLORREF {
        // The lower half stays white, leaving a half-ring. 120 to 180 degrees is the left side,
        // where the needle points at position 0, that is, at full life.
        if (degrees > 180) return 0;
        if (degrees >= 120) return kDialGoodColour;
        if (degrees >= 60) return kDialFairColour;
        return kDialPoorColour;
    });
    return picture;
}

PixelBuffer DrawFullRing() {
    PixelBuffer picture(kRingSize, kRingSize, kGaugeBackground);
    // c is 65, so the band spans radius 49 to 63, all in kRingColour, with a 2-pixel white margin.
    const double c = kRingSize / 2;
    FillAnnulus(picture, c, c, c - 16, c - 2, [](double) { return kRingColour; });
    return picture;
}

PixelBuffer DrawThermometer(bool hot) {
    PixelBuffer picture(kThermometerWidth, kThermometerHeight, kGaugeBackground);
    const uint32_t colour = DibPixel(hot ? kTemperatureHotColour : kTemperatureNormalColour);
    const int cx = kThermometerWidth / 2;
    // The column: higher when hot.
    const int top = hot ? 4 : kThermometerHeight / 2;
    FillRect(picture, cx - 3, top, cx + 3, kThermometerHeight - 12, colour);
    // The bulb.
    const double bx = cx, by = kThermometerHeight - 10, r = 8;
    for (int y = 0; y < kThermometerHeight; ++y)
        for (int x = 0; x < kThermometerWidth; ++x)
            if ((x + 0.5 - bx) * (x + 0.5 - bx) + (y + 0.5 - by) * (y + 0.5 - by) <= r * r) picture.at(x, y) = colour;
    return picture;
}
