#include "app/dashboard/DashboardPictures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Which of the seven segments a digit picture shows, read at each segment's middle.
uint8_t ReadSegments(const PixelBuffer& picture) {
    const POINT middles[7] = {{12, 1}, {22, 10}, {22, 30}, {12, 38}, {1, 30}, {1, 10}, {12, 20}};
    uint8_t lit = 0;
    for (int s = 0; s < 7; ++s)
        if (picture.at(middles[s].x, middles[s].y) == DibPixel(kDigitColour)) lit |= 1u << s;
    return lit;
}

TEST(DashboardPictures, DigitsShowTheirSegmentsAndDifferFromEachOther) {
    EXPECT_EQ(ReadSegments(DrawDigit(8)), 0x7F);
    EXPECT_EQ(ReadSegments(DrawDigit(1)), 0x06);  // the right-hand segments only
    EXPECT_EQ(ReadSegments(DrawDigit(6)), 0x7D);
    EXPECT_EQ(ReadSegments(DrawDigit(0)), 0x3F);
    std::set<uint8_t> seen;
    for (int d = 0; d <= 9; ++d) {
        EXPECT_EQ(ReadSegments(DrawDigit(d)), DigitSegments(d)) << d;
        seen.insert(ReadSegments(DrawDigit(d)));
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(ReadSegments(DrawDash()), 0x40);  // the middle only
    const PixelBuffer dot = DrawDot();
    EXPECT_EQ(dot.at(kDotWidth / 2, kDigitHeight - 1), DibPixel(kDigitColour));
    EXPECT_EQ(dot.at(kDotWidth / 2, kDigitHeight / 2), kGaugeBackground);
}

TEST(DashboardPictures, FullRingIsCopiedWithoutGapsAtOneHundredPercent) {
    const PixelBuffer full = DrawFullRing();
    EXPECT_EQ(full.at(kRingSize / 2, kRingSize / 2), kGaugeBackground);  // the hole shows through
    EXPECT_EQ(full.at(kRingSize / 2 + 56, kRingSize / 2), DibPixel(kRingColour));
    // The rays must reach every pixel of the ring, or the full gauge shows holes.
    const PixelBuffer drawn = DrawUsedRing(full, 100);
    int missing = 0;
    for (size_t i = 0; i < full.pixels.size(); ++i) missing += drawn.pixels[i] != full.pixels[i];
    EXPECT_EQ(missing, 0);
}

TEST(DashboardPictures, DialRunsFromGoodUnderTheStartToPoorUnderTheEnd) {
    const PixelBuffer dial = DrawHealthDial();
    // Where the needle points at 0, 50 and 100, a little inside its tip.
    EXPECT_EQ(dial.at(3, 36), DibPixel(kDialGoodColour));
    EXPECT_EQ(dial.at(36, 5), DibPixel(kDialFairColour));
    EXPECT_EQ(dial.at(68, 36), DibPixel(kDialPoorColour));
    EXPECT_EQ(dial.at(36, 70), kGaugeBackground);  // nothing below the hub
}

TEST(DashboardPictures, HotThermometerRisesHigher) {
    EXPECT_EQ(DrawThermometer(true).at(kThermometerWidth / 2, 10), DibPixel(kTemperatureHotColour));
    EXPECT_EQ(DrawThermometer(false).at(kThermometerWidth / 2, 10), kGaugeBackground);
}

}  // namespace
