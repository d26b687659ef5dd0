/*
 * Checks the dashboard's figures against worked values. These are capacity in GiB and its text,
 * free and used space with the used share, the unit choice in space text, the link speed and its
 * digit pictures, drive life from a percent or from attribute AD, and the model lists.
 */
#include "app/dashboard/DashboardValues.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kGiB = 1ull << 30;

TEST(DashboardValues, A256GigabyteDriveWith100GiBFree) {
    // This matches 256 × 10^9 bytes over 2^30, which is 238.4185791015625, shown to one decimal in
    // six places.
    const double capacity = CapacityGiB(256);
    EXPECT_DOUBLE_EQ(capacity, 238.41857910156250);
    EXPECT_EQ(CapacityText(capacity), " 238.4");

    // Free space goes in as bytes. 100 GiB free of 238.42 leaves 138.42 used, and 138.42 / 238.42
    // gives the 58.057 percent checked below.
    const SpaceFigures figures = SpaceFiguresFor(capacity, 100 * kGiB);
    EXPECT_EQ(SpaceText(figures.freeKiB), " 100.0 GB");
    EXPECT_EQ(SpaceText(figures.usedKiB), " 138.4 GB");
    EXPECT_NEAR(figures.usedPercent, 58.05696, 5e-6);
}

TEST(DashboardValues, SpaceTextUnitsNeedMoreThanOneOfTheirKind) {
    struct Case { double kib; const char* text; };
    // A figure moves to the larger unit only past 1024 of the smaller: 1048576 KiB stays 1024.0
    // MB, one more becomes 1.0 GB, and a negative figure shows nothing.
    const Case cases[] = {
        {1048576, "1024.0 MB"},   // exactly 1 GiB
        {1048577, "   1.0 GB"},
        {1024, "1024.0 KB"},
        {1536, "   1.5 MB"},
        {0, "   0.0 KB"},
        {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SpaceText(c.kib), c.text) << c.kib;
    EXPECT_EQ(CapacityText(-1), "");
}

TEST(DashboardValues, FailedOrUnknownReadsShowNoValue) {
    const SpaceFigures noFree = SpaceFiguresFor(238.4, std::nullopt);
    EXPECT_LT(noFree.freeKiB, 0);
    EXPECT_LT(noFree.usedKiB, 0);
    EXPECT_EQ(noFree.usedPercent, 0);

    const SpaceFigures noCapacity = SpaceFiguresFor(0, 4 * kGiB);
    EXPECT_EQ(SpaceText(noCapacity.freeKiB), "   4.0 GB");
    EXPECT_EQ(noCapacity.usedPercent, 0);  // no division by an unknown capacity
}

TEST(DashboardValues, LinkSpeedFromCodeOrFallback) {
    struct Case { std::optional<int> code; const char* model; double speed; bool dash; int whole, tenth; };
    // A known code gives its speed, while code 5 gives 0 and a dash. With no code the model
    // decides, and a model that gives -1 shows a dash as well.
    const Case cases[] = {
        {1, "KORVANE KR", 1.5, false, 1, 5},
        {2, "KORVANE KR", 3.0, false, 3, 0},
        {3, "Heron", 6.0, false, 6, 0},
        {5, "KORVANE KR", 0, true, 0, 0},
        {std::nullopt, "KORVANE QD2 R4TA", 6.0, false, 6, 0},
        {std::nullopt, "Heron R3T", -1, true, 0, 0},
    };
    for (const Case& c : cases) {
        const double speed = LinkSpeedShown(c.code, c.model);
        EXPECT_EQ(speed, c.speed) << c.model;
        const LinkSpeedDigits digits = LinkSpeedDigitsFor(speed);
        EXPECT_EQ(digits.dash, c.dash);
        if (!c.dash) {
            EXPECT_TRUE(digits.digitsShown);
            EXPECT_EQ(DigitPictureName(digits.whole), "imgS" + std::to_string(c.whole));
            EXPECT_EQ(DigitPictureName(digits.tenth), "imgS" + std::to_string(c.tenth));
        }
    }
    EXPECT_FALSE(LinkSpeedDigitsFor(12.0).digitsShown);  // no picture for 12

    EXPECT_TRUE(ReadsLinkSpeed(false, "SATA"));
    EXPECT_FALSE(ReadsLinkSpeed(true, "SATA"));
    EXPECT_FALSE(ReadsLinkSpeed(false, "USB"));
}

// Only a share from 0 to 100 percent is a reading of the drive's life.
TEST(DashboardValues, LifeFromReservedSpaceIsKnownOnlyAsAPercent) {
    struct Case { int64_t life; bool known; double goal; bool warn; };
    // In these cases the goal is 100 minus the life, and a goal above 80 warns: 19 left warns, 20
    // doesn't. A value outside 0..100 is unknown and doesn't warn.
    const Case cases[] = {
        {15, true, 85, true},  {20, true, 80, false}, {0, true, 100, true}, {19, true, 81, true},
        {100, true, 0, false}, {-1, false, 0, false}, {-5, false, 0, false}, {101, false, 0, false},
        {250, false, 0, false},
    };
    for (const Case& c : cases) {
        const LifeReading r = LifeFromPercent(c.life);
        EXPECT_EQ(r.known, c.known) << c.life;
        if (c.known) EXPECT_EQ(r.goal, c.goal) << c.life;
        EXPECT_EQ(r.warn, c.warn) << c.life;
    }
}

_SMART_ATTRIBUTE_DATA Row(const char* id, const char* raw) {
    _SMART_ATTRIBUTE_DATA row;
    row.Id = id;
    row.RawText = raw;
    return row;
}

TEST(DashboardValues, LifeFromAttributeAD) {
    struct Case { const char* raw; double goal; bool warn; };
    // The raw count is trimmed of spaces at either end, and these cases fit a goal of count / 30
    // capped at 100: 2700 gives 90 and 1800 gives 60. As with a percent, a goal above 80 warns.
    const Case cases[] = {
        {"2700        ", 90, true},
        {"        3000", 100, true},
        {"3300", 100, true},  // past the scale: no life left, not a goal beyond the dial
        {"0", 0, false},
        {"1800", 60, false},
    };
    for (const Case& c : cases) {
        const LifeReading r = LifeFromAttributes({Row("09", "5"), Row("AD", c.raw)});
        EXPECT_TRUE(r.known) << c.raw;
        EXPECT_EQ(r.goal, c.goal) << c.raw;
        EXPECT_EQ(r.warn, c.warn) << c.raw;
    }
    // Rows match on their id regardless of case, and the first match wins.
    EXPECT_EQ(LifeFromAttributes({Row("ad", "2700"), Row("AD", "0")}).goal, 90);  // the first row counts

    // An empty list, no AD row, a blank raw value or a raw value with a non-digit all leave life
    // unknown.
    EXPECT_FALSE(LifeFromAttributes({}).known);
    EXPECT_FALSE(LifeFromAttributes({Row("09", "2700")}).known);
    EXPECT_FALSE(LifeFromAttributes({Row("AD", "            ")}).known);
    EXPECT_FALSE(LifeFromAttributes({Row("AD", "27x0")}).known);
}

TEST(DashboardValues, ModelLists) {
    // The maker's name must begin the model and match its case.
    EXPECT_TRUE(IsDashboardMakerModel("KORVANE QD2 R4TA"));
    EXPECT_TRUE(IsDashboardMakerModel("Heron 256"));
    EXPECT_FALSE(IsDashboardMakerModel(" KORVANE KR"));
    EXPECT_FALSE(IsDashboardMakerModel("korvane kr"));
    EXPECT_TRUE(HasLifeAttribute("KORVANE KR R4TA"));
    EXPECT_FALSE(HasLifeAttribute("KORVANE KR R4TC"));
}

}  // namespace
