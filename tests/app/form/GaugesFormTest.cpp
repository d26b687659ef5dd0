// The gauges as the form draws and moves them: the ring copied from its template, the needle's
// picture, the timers' steps, and the start-up needle.
#include "app/dashboard/DashboardPictures.h"
#include "app/PictureBitmap.h"
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <cmath>
#include <gtest/gtest.h>

using formtest::MachineWith;
using formtest::MakerDisk;

class GaugesForm : public FormTest {
public:
    void StepClockPublic(double ms) { StepClock(ms); }
};

namespace {

// The values the ring's timer stops at, one per tick, until it stays off.
std::vector<double> RingTicks(GaugesForm& test, TfrmMainForm& form, double from, double goal) {
    form.tmrUsed->SetEnabled(false);
    form.usedValue = from;
    form.usedTarget = goal;
    form.usedStep = goal > from ? 1 : -1;
    std::vector<double> values;
    form.tmrUsed->OnTimer = [&] {
        form.tmrUsedTimer();
        values.push_back(form.usedValue);
    };
    form.tmrUsed->SetEnabled(true);
    for (int i = 0; i < 40 && form.tmrUsed->Enabled(); ++i) test.StepClockPublic(50);
    return values;
}

}  // namespace

TEST_F(GaugesForm, TheRingStepsFivePercentPerTickAndStopsOnItsGoal) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    StepClock(2000);
    EXPECT_EQ((std::vector<double>{5, 10, 15, 20, 25, 30, 35, 40}), RingTicks(*this, form, 0, 40));
    EXPECT_FALSE(form.tmrUsed->Enabled());
    EXPECT_EQ((std::vector<double>{5, 10, 15, 20, 25, 30, 35, 40, 42}), RingTicks(*this, form, 0, 42));
    const std::vector<double> down = RingTicks(*this, form, 58.05696, 20);
    ASSERT_EQ(8u, down.size());
    EXPECT_NEAR(53.05696, down[0], 1e-9);
    EXPECT_NEAR(23.05696, down[6], 1e-9);
    EXPECT_EQ(20, down[7]);
    EXPECT_FALSE(form.tmrUsed->Enabled());
}

TEST_F(GaugesForm, TheRingCopiesEachPixelFromTheSamePlaceOfItsTemplate) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    StepClock(2000);
    // A template whose every pixel has a colour of its own.
    PixelBuffer distinct(kRingSize, kRingSize, 0);
    for (int y = 0; y < kRingSize; ++y)
        for (int x = 0; x < kRingSize; ++x) distinct.at(x, y) = uint32_t(y * kRingSize + x + 1);
    HBITMAP template100 = TransparentBitmap(distinct);
    HBITMAP kept = form.imgUsed100->Bitmap();
    form.imgUsed100->SetBitmap(template100);

    const int c = kRingSize / 2;
    const auto at = [&](double degrees, int radius) {
        const double a = degrees * 3.14159265358979 / 180;
        return POINT{int(c + std::cos(a) * radius), int(c - std::sin(a) * radius)};
    };
    struct Case {
        double percent;
        std::vector<double> filled, empty;  // angles sampled at radius 40
    };
    const Case cases[] = {{0, {}, {1, 90, 180, 270}}, {50, {1, 90, 175}, {185, 270, 350}}, {100, {1, 90, 180, 270, 350}, {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.percent);
        form.DrawUsedRing(k.percent);
        const PixelBuffer ring = PixelsOf(form.imgUsed->Bitmap());
        ASSERT_EQ(kRingSize, ring.width);
        int copied = 0;
        for (int y = 0; y < kRingSize; ++y) {
            for (int x = 0; x < kRingSize; ++x) {
                if (ring.at(x, y) == kGaugeBackground) continue;
                ++copied;
                ASSERT_EQ(distinct.at(x, y), ring.at(x, y)) << x << "," << y;
            }
        }
        EXPECT_EQ(k.percent == 0, copied == 0);
        for (double a : k.filled) EXPECT_NE(kGaugeBackground, ring.at(at(a, 40).x, at(a, 40).y)) << a;
        for (double a : k.empty) EXPECT_EQ(kGaugeBackground, ring.at(at(a, 40).x, at(a, 40).y)) << a;
    }
    form.imgUsed100->SetBitmap(kept);
    ::DeleteObject(template100);
}

TEST_F(GaugesForm, TheNeedlesPictureReachesItsTipOrIsHidden) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    ASSERT_EQ(72, form.imgARS->Width());
    ASSERT_EQ(76, form.imgARS->Height());
    struct Case {
        int position;
        POINT nearTip;  // one pixel back from the tip toward the hub (a line leaves out its end)
    };
    for (const Case& c : {Case{0, {1, 38}}, Case{25, {11, 13}}, Case{50, {36, 3}}, Case{100, {70, 38}}}) {
        SCOPED_TRACE(c.position);
        form.DrawHealthNeedle(form.imgARS, c.position);
        EXPECT_TRUE(form.imgARS->Visible());
        const PixelBuffer needle = PixelsOf(form.imgARS->Bitmap());
        const uint32_t pixel = needle.at(c.nearTip.x, c.nearTip.y);
        EXPECT_TRUE(SameColour(RGB(0x8A, 0x8A, 0x8A), RGB(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF), 8))
            << std::hex << pixel;
        // The corners stay transparent.
        EXPECT_EQ(kGaugeBackground, needle.at(0, 0));
        EXPECT_EQ(kGaugeBackground, needle.at(71, 75));
    }
    form.DrawHealthNeedle(form.imgARS, -1);
    EXPECT_FALSE(form.imgARS->Visible());
    // A tick of a running animation shows it again.
    form.healthValue = 40;
    form.healthTarget = 45;
    form.healthStep = 1;
    form.tmrARSTimer();
    EXPECT_TRUE(form.imgARS->Visible());
    EXPECT_EQ(41, form.healthValue);
}

TEST_F(GaugesForm, TheStartUpNeedleLandsOnItsGoalAtTheFirstTick) {
    // Chosen against the field's start value 0, the step is +1; the form then puts the needle
    // at 100, so the first tick passes the goal and is cut to it.
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk("reserved-space = 90\n")}));
    EXPECT_EQ(100, form.healthValue);
    EXPECT_EQ(1, form.healthStep);
    EXPECT_EQ(10, form.healthTarget);
    ASSERT_TRUE(form.tmrARS->Enabled());
    StepClock(10);
    EXPECT_EQ(10, form.healthValue);
    EXPECT_FALSE(form.tmrARS->Enabled());
    EXPECT_TRUE(form.imgARS->Visible());
}
