#include "app/dashboard/Gauges.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(HealthNeedle, TipsOnTheDial) {
    struct Case { int position; LONG x, y; };
    const Case cases[] = {{0, 0, 38}, {25, 10, 12}, {50, 36, 2}, {100, 72, 38}};
    for (const Case& c : cases) {
        const Needle needle = DrawHealthNeedle(72, 76, c.position);
        ASSERT_TRUE(needle.visible);
        EXPECT_EQ(needle.tip.x, c.x) << c.position;
        EXPECT_EQ(needle.tip.y, c.y) << c.position;
        for (const NeedleLine& line : needle.lines) {
            EXPECT_EQ(line.to.x, c.x);
            EXPECT_EQ(line.to.y, c.y);
        }
    }
}

TEST(HealthNeedle, BasePointsFlankTheHubAcrossTheNeedle) {
    // At 0 the needle is level: the base points lie on the rising diagonal through the hub.
    const Needle level = DrawHealthNeedle(72, 76, 0);
    EXPECT_EQ(level.lines[0].from.x, 37);
    EXPECT_EQ(level.lines[0].from.y, 39);
    EXPECT_EQ(level.lines[1].from.x, 34);
    EXPECT_EQ(level.lines[1].from.y, 36);
    EXPECT_EQ(level.lines[2].from.x, 36);
    EXPECT_EQ(level.lines[2].from.y, 38);
    EXPECT_EQ(level.lines[0].colour, 0x868686u);
    EXPECT_EQ(level.lines[2].penWidth, 1);
}

TEST(HealthNeedle, NegativePositionHidesIt) {
    EXPECT_FALSE(DrawHealthNeedle(72, 76, -1).visible);
}

// A template whose every pixel has a colour of its own, none of them white.
PixelBuffer DistinctTemplate() {
    PixelBuffer full(130, 130, 0);
    for (size_t i = 0; i < full.pixels.size(); ++i) full.pixels[i] = uint32_t(i + 1);
    return full;
}

TEST(UsedRing, CopiesTheSweptRaysFromTheTemplate) {
    const PixelBuffer full = DistinctTemplate();
    const int cx = 65, cy = 65;
    struct Case { double percent; int minCopied, maxCopied; };

    const PixelBuffer empty = DrawUsedRing(full, 0);
    EXPECT_EQ(empty.pixels, std::vector<uint32_t>(130 * 130, kGaugeBackground));

    const PixelBuffer half = DrawUsedRing(full, 50);
    const PixelBuffer whole = DrawUsedRing(full, 100);
    int copiedHalf = 0, copiedWhole = 0;
    for (int y = 0; y < 130; ++y) {
        for (int x = 0; x < 130; ++x) {
            // Every pixel is white or the template's own, at the same place.
            if (half.at(x, y) != kGaugeBackground) {
                ++copiedHalf;
                EXPECT_EQ(half.at(x, y), full.at(x, y));
                EXPECT_LE(y, cy) << x;  // half a turn counter-clockwise from three o'clock: the top
            }
            if (whole.at(x, y) != kGaugeBackground) {
                ++copiedWhole;
                EXPECT_EQ(whole.at(x, y), full.at(x, y));
            }
        }
    }
    EXPECT_GT(copiedWhole, copiedHalf * 3 / 2);
    // The rays start at three o'clock and reach 64 pixels out; the corners stay white.
    for (int i = 0; i < cx; ++i) EXPECT_EQ(half.at(cx + i, cy), full.at(cx + i, cy));
    EXPECT_EQ(half.at(cx, cy - 64), full.at(cx, cy - 64));
    EXPECT_EQ(half.at(cx - 30, cy + 30), kGaugeBackground);
    EXPECT_EQ(whole.at(cx - 30, cy + 30), full.at(cx - 30, cy + 30));
    EXPECT_EQ(whole.at(cx + 30, cy + 30), full.at(cx + 30, cy + 30));
    EXPECT_EQ(whole.at(0, 0), kGaugeBackground);
    EXPECT_EQ(whole.at(129, 129), kGaugeBackground);
}

std::vector<double> RunTimer(GaugeMotion& motion, double stepSize) {
    std::vector<double> drawn;
    bool armed = true;
    while (armed && drawn.size() < 1000) {
        armed = motion.Tick(stepSize);
        drawn.push_back(motion.value);
    }
    return drawn;
}

TEST(GaugeMotion, RingStepsToItsGoalAndStops) {
    struct Case { double from, to; std::vector<double> drawn; };
    const Case cases[] = {
        {0, 40, {5, 10, 15, 20, 25, 30, 35, 40}},
        {0, 42, {5, 10, 15, 20, 25, 30, 35, 40, 42}},
        {58.05696, 20, {53.05696, 48.05696, 43.05696, 38.05696, 33.05696, 28.05696, 23.05696, 20}},
    };
    for (const Case& c : cases) {
        GaugeMotion ring{c.from};
        ring.Aim(c.to);
        const std::vector<double> drawn = RunTimer(ring, kRingStepPercent);
        ASSERT_EQ(drawn.size(), c.drawn.size()) << c.to;
        for (size_t i = 0; i < drawn.size(); ++i) EXPECT_NEAR(drawn[i], c.drawn[i], 1e-9);
        EXPECT_EQ(ring.value, c.to);
    }
}

TEST(GaugeMotion, StartUpNeedleLandsAtOnce) {
    // The first refresh aims from the field's start value 0; the form then puts the needle at 100.
    GaugeMotion needle;
    needle.Aim(85);
    needle.value = 100;
    EXPECT_FALSE(needle.Tick(kNeedleStepUnits));
    EXPECT_EQ(needle.value, 85);
}

TEST(GaugeMotion, NewGoalTakesEffectAtTheNextTick) {
    GaugeMotion needle{100};
    needle.Aim(80);
    EXPECT_TRUE(needle.Tick(kNeedleStepUnits));
    EXPECT_EQ(needle.value, 99);
    needle.Aim(100);  // back up from 99
    EXPECT_FALSE(needle.Tick(kNeedleStepUnits));
    EXPECT_EQ(needle.value, 100);
}

}  // namespace
