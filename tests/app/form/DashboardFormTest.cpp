// The dashboard on simulated drives: capacity and space, link speed as digit pictures, the
// remaining life behind the needle and its warning, and a drive of another maker.
#include "app/Language.h"
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <gtest/gtest.h>

using formtest::CommandTrace;
using formtest::Disk;
using formtest::MachineWith;
using formtest::MakerDisk;

namespace {

// Volume lines of 255,000,000,000 bytes with 107,374,182,400 free, which is 100 × 2^30. That is
// why the cases below expect " 100.0 GB" free.
constexpr char kHundredGiBFree[] = "total-bytes = 255000000000\nfree-bytes = 107374182400\n";

// Takes the disk by value, so each caller gets its own copy with the volume lines swapped in.
Disk WithVolume(Disk disk, const std::string& volumeLines) {
    disk.volumeLines = volumeLines;
    return disk;
}

// Another maker's firmware answers no vendor-unique command: every read of the maker's pages fails.
Disk WithoutMakerPages(const std::string& model, const std::string& lines = "") {
    // Builds a disk with no vendor-unique pages and only the given model and attribute lines. It
    // is used for both other makers' drives and Korvane models that need the attribute path.
    return Disk{model, lines, std::string(1, 'C'), {}};
}

// Reads the link speed back from the pictures, not from a number on the form. It returns "dash",
// or a figure such as "6.0", or "?" followed by the digits found when there are not exactly two.
std::string SpeedShown(TfrmMainForm& form) {
    // When the dash shows, none of the digit parts may show with it.
    if (form.imgDash->Visible()) {
        EXPECT_FALSE(form.imgSata1->Visible() || form.imgSata2->Visible() || form.imgDot->Visible() ||
                     form.lbSataUnit->Visible());
        return "dash";
    }
    EXPECT_TRUE(form.imgDot->Visible() && form.lbSataUnit->Visible());
    std::string digits;
    for (ui::Picture* shown : {form.imgSata1, form.imgSata2}) {
        for (int d = 0; d < 10; ++d) {
            // Each of the two digit pictures is matched by bitmap identity against the ten-entry
            // table imgS. A picture that shares no bitmap adds no digit and yields the "?" form.
            if (form.imgS[size_t(d)]->Bitmap() == shown->Bitmap()) digits += char('0' + d);
        }
    }
    // Two digits "60" become "6.0": the first digit, a dot, then the rest.
    return digits.size() == 2 ? digits.substr(0, 1) + "." + digits.substr(1) : "?" + digits;
}

}  // namespace

TEST_F(FormTest, CapacitySpaceAndLinkSpeedOfKorvaneDrives) {
    struct Case {
        const char* name;
        Disk disk;
        int busNumber;
        const wchar_t* capacity;
        const wchar_t* freeSpace;
        const wchar_t* usedSpace;
        double ringGoal;
        const char* speed;
        bool speedAsked;
    };
    // The expected figures fit used = capacity − free, for example 238.4 − 100.0 = 138.4. The ring
    // goal fits the used share: 138.4 of 238.4 is about 58.05 %, and 237.4 of 238.4 is 99.58 %.
    // Speed codes 1, 2 and 3 show 1.5, 3.0 and 6.0, and code 5 shows the dash. A PCI Express bus
    // also shows the dash and is never asked.
    const Case cases[] = {
        {"256 GB, 100 GiB free, code 3", WithVolume(MakerDisk(), kHundredGiBFree), 0, L" 238.4", L" 100.0 GB",
         L" 138.4 GB", 58.05696, "6.0", true},
        {"1 GiB free exactly, code 2",
         WithVolume(MakerDisk("sata-speed = 2\n"), "total-bytes = 255000000000\nfree-bytes = 1073741824\n"), 0,
         L" 238.4", L"1024.0 MB", L" 237.4 GB", 99.58, "3.0", true},
        {"code 1", WithVolume(MakerDisk("sata-speed = 1\n"), kHundredGiBFree), 0, L" 238.4", L" 100.0 GB",
         L" 138.4 GB", 58.05696, "1.5", true},
        {"code 5", WithVolume(MakerDisk("sata-speed = 5\n"), kHundredGiBFree), 0, L" 238.4", L" 100.0 GB",
         L" 138.4 GB", 58.05696, "dash", true},
        {"speed read failing on KORVANE QD", WithVolume(WithoutMakerPages("KORVANE QD256 SSD"), kHundredGiBFree),
         0, L" 238.4", L" 100.0 GB", L" 138.4 GB", 58.05696, "6.0", true},
        {"PCI Express controller", WithVolume(MakerDisk(), kHundredGiBFree), 2, L" 238.4", L" 100.0 GB",
         L" 138.4 GB", 58.05696, "dash", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh form on a machine of its own, with the bus number from the
        // case.
        TfrmMainForm& form = StartForm(MachineWith({c.disk}, c.busNumber));
        // The trace is attached after start-up, so it counts only the commands that the refresh
        // below sends.
        CommandTrace trace(*Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive0"));
        form.RefreshDashboard();
        EXPECT_TRUE(form.lbCap->Visible());
        EXPECT_EQ(c.capacity, form.lbCap->Caption());
        EXPECT_EQ(c.freeSpace, form.lbFreeCap->Caption());
        EXPECT_EQ(c.usedSpace, form.lbUsedCap->Caption());
        EXPECT_NEAR(c.ringGoal, form.usedTarget, 0.01);
        EXPECT_TRUE(form.tmrUsed->Enabled());
        EXPECT_EQ(c.speed, SpeedShown(form));
        // "FC 0D51" is counted as the speed request. When the read fails on a KORVANE QD drive,
        // the request is still sent once and "6.0" is still expected.
        EXPECT_EQ(c.speedAsked ? 1u : 0u, trace.Count("FC 0D51"));
        EXPECT_TRUE(form.imgTemp1->Visible());
        EXPECT_FALSE(form.imgTemp2->Visible());
        // The fixture is torn down and set up again, so that no form, machine or message box from
        // one case leaks into the next.
        TearDown();
        SetUp();
    }
}

// The second drive has D: and E:, chosen after a first drive whose ring is full to its goal. Free
// and used space are the drive's only when every one of its volumes tells its free space.
TEST_F(FormTest, SpaceOfADriveIsKnownOnlyWhenEveryVolumeTellsItsFreeSpace) {
    struct Case {
        const char* name;
        const char* volumeE;
        const wchar_t* freeSpace;
        const wchar_t* usedSpace;
        double ringGoal;  // negative: the ring stays empty
    };
    // In the first case D: gives 100 GiB free and E: gives 20 GiB. The sum is 120.0 GB free, and
    // 238.4 − 120.0 = 118.4 used. The expected ring goal is then 118.4 of 238.4, about 49.67 %.
    const Case cases[] = {
        {"both answer: their sum", "free-bytes = 21474836480\n", L" 120.0 GB", L" 118.4 GB", 49.66836},
        // As a locked encrypted volume answers.
        {"E: can't tell its free space", "free-space-error = 21\n", L"", L"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk second = WithVolume(MakerDisk(), "total-bytes = 200000000000\nfree-bytes = 107374182400\n");
        second.volumes = "D";
        // Appends a [volume] section for E: on disk 1, so the second drive carries both D: and E:.
        // Only E:'s free-space line differs from case to case.
        const std::string machine = MachineWith({WithVolume(MakerDisk(), kHundredGiBFree), second}) +
                                    "\n[volume]\nroot = E:\\\ndisk = 1\ntotal-bytes = 50000000000\n" + c.volumeE;
        TfrmMainForm& form = StartForm(machine);
        // Lets the first drive's ring reach its goal, so that the switch later begins from a full,
        // drawn ring.
        StepClock(2000);
        ASSERT_NE(nullptr, form.imgUsed->Bitmap());
        ASSERT_NEAR(58.05696, form.usedValue, 0.01);

        form.cboDrives->SetItemIndex(1);
        // The selection handler is called directly after the index is set, so its effects can be
        // checked right away.
        form.cboDrivesChange();
        // Both roots must be listed for the drive, or the sum and the unknown case would not be
        // tested.
        ASSERT_EQ((std::vector<std::string>{"D:\\", "E:\\"}), form.drives[1].DriveRoots);
        EXPECT_EQ(L" 238.4", form.lbCap->Caption());
        EXPECT_EQ(c.freeSpace, form.lbFreeCap->Caption());
        EXPECT_EQ(c.usedSpace, form.lbUsedCap->Caption());
        if (c.ringGoal >= 0) {
            EXPECT_NEAR(c.ringGoal, form.usedTarget, 0.01);
            StepClock(2000);
            EXPECT_NEAR(c.ringGoal, form.usedValue, 0.01);
            EXPECT_NE(nullptr, form.imgUsed->Bitmap());
        } else {
            // Emptied at once, not run down from the first drive's share.
            EXPECT_FALSE(form.tmrUsed->Enabled());
            EXPECT_EQ(nullptr, form.imgUsed->Bitmap());
            // The clock runs on to show that no later tick draws a ring from the first drive's
            // share.
            StepClock(2000);
            EXPECT_EQ(nullptr, form.imgUsed->Bitmap());
            EXPECT_EQ(0, form.usedValue);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FormTest, UsbDrivesAreNotAskedForTheSataSpeed) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    CommandTrace trace(*Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive0"));
    // The bus type is changed after start-up, so only the re-selection below sees a USB drive.
    form.drives[0].BusType = "USB";
    form.cboDrivesChange();
    EXPECT_EQ(0u, trace.Count("FC 0D51"));
    // A USB drive gets one "FC 0D53" instead of the speed request. It also shows the dash and
    // relabels the caption to "USB SPEED".
    EXPECT_EQ(1u, trace.Count("FC 0D53"));
    EXPECT_EQ("dash", SpeedShown(form));
    EXPECT_EQ(L"USB SPEED", form.Label4->Caption());
}

TEST_F(FormTest, RemainingLifeSetsTheNeedlesGoalAndWarnsBelowTwentyPercent) {
    struct Case {
        const char* name;
        Disk disk;
        bool known;
        double goal;
        bool warns;
    };
    const std::string r4ta = "KORVANE KR R4TA 256";
    // The expected goal fits 100 − reserved space, for example 15 → 85, and is the worn share. The
    // warning fits a goal above 80: 80 does not warn, 81 does. Attribute 0xAD fits raw/30, so 2700
    // → 90. Raw 3300 is capped at 100. The attribute path holds only for the listed model.
    const Case cases[] = {
        {"reserved space 15", MakerDisk("reserved-space = 15\n"), true, 85, true},
        {"reserved space 20", MakerDisk("reserved-space = 20\n"), true, 80, false},
        {"reserved space 19", MakerDisk("reserved-space = 19\n"), true, 81, true},
        {"reserved space 0", MakerDisk("reserved-space = 0\n"), true, 100, true},
        // A share outside 0..100 is no life figure: neither a worn-out drive nor full life.
        {"reserved space -1", MakerDisk("reserved-space = -1\n"), false, 0, false},
        {"reserved space -5", MakerDisk("reserved-space = -5\n"), false, 0, false},
        {"reserved space 101", MakerDisk("reserved-space = 101\n"), false, 0, false},
        {"reserved space 250", MakerDisk("reserved-space = 250\n"), false, 0, false},
        {"AD raw 2700", WithoutMakerPages(r4ta, "attribute = 0xAD raw=2700\n"), true, 90, true},
        {"AD raw 3000", WithoutMakerPages(r4ta, "attribute = 0xAD raw=3000\n"), true, 100, true},
        {"AD raw 3300 is no life left", WithoutMakerPages(r4ta, "attribute = 0xAD raw=3300\n"), true, 100, true},
        {"AD row missing", WithoutMakerPages(r4ta, "attribute = 0x09 raw=5\n"), false, 0, false},
        {"model outside the list", WithoutMakerPages("KORVANE KR256 SSD", "attribute = 0xAD raw=2700\n"), false,
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMainForm& form = StartForm(MachineWith({c.disk}));
        // Message boxes are counted after start-up, so the check below sees only the boxes added
        // by the refresh.
        const size_t boxes = Boxes().size();
        EXPECT_EQ(c.known, form.imgHealth1->Visible());
        if (c.known) {
            EXPECT_EQ(c.goal, form.healthTarget);
            StepClock(2000);
            EXPECT_TRUE(form.imgARS->Visible());
            EXPECT_EQ(c.goal, form.healthValue);
            EXPECT_FALSE(form.tmrARS->Enabled());
        } else {
            EXPECT_FALSE(form.imgARS->Visible());
            // An unknown life leaves healthValue at 100 and runs no needle timer.
            EXPECT_EQ(100, form.healthValue);
            EXPECT_FALSE(form.tmrARS->Enabled());
        }
        // The first selection warned at start-up; a refresh warns again.
        form.RefreshDashboard();
        const auto shown = Boxes();
        // Exactly one new box for each warning case, and none otherwise.
        ASSERT_EQ(boxes + (c.warns ? 1 : 0), shown.size());
        if (c.warns) {
            EXPECT_EQ(WrapText(form.Row(12)), shown.back().text);
            EXPECT_EQ(msgbox::Icon::Information, shown.back().icon);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FormTest, AWornDriveAtStartUpShowsTheLowLifeWarning) {
    // Reserved space 5 gives a goal of 95, so the warning box comes from the first selection at
    // start-up with no refresh.
    StartForm(MachineWith({MakerDisk("reserved-space = 5\n")}));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(WrapText(Form().Row(12)), boxes[0].text);
}

TEST_F(FormTest, AnotherMakersDriveAfterAKorvaneDriveShowsNothingOfIt) {
    Disk other = WithoutMakerPages("OTHER MAKER DISK 512");
    other.volumes = "D";
    TfrmMainForm& form = StartForm(MachineWith({WithVolume(MakerDisk("reserved-space = 60\n"), kHundredGiBFree), other}));
    StepClock(2000);
    ASSERT_TRUE(form.lbCap->Visible());
    ASSERT_NE(nullptr, form.imgUsed->Bitmap());
    ASSERT_TRUE(form.imgARS->Visible());

    // Traces the second drive only from the switch on. The empty trace shows the switch sends it
    // no command at all.
    CommandTrace trace(*Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive1"));
    form.cboDrives->SetItemIndex(1);
    form.cboDrivesChange();
    // Nothing is sent to another maker's drive: no speed, space or life read.
    EXPECT_TRUE(trace.names.empty());
    EXPECT_FALSE(form.lbCap->Visible());
    EXPECT_EQ(L"", form.lbFreeCap->Caption());
    EXPECT_EQ(L"", form.lbUsedCap->Caption());
    EXPECT_EQ(nullptr, form.imgUsed->Bitmap());
    EXPECT_EQ("dash", SpeedShown(form));
    EXPECT_FALSE(form.imgARS->Visible());
    EXPECT_FALSE(form.imgHealth1->Visible());
    EXPECT_FALSE(form.imgTemp1->Visible() || form.imgTemp2->Visible());
    EXPECT_EQ(100, form.healthValue);
    // The ring stays empty: no animation runs for it.
    StepClock(1000);
    EXPECT_EQ(nullptr, form.imgUsed->Bitmap());
    // The actions are closed for it.
    EXPECT_FALSE(form.lbFormat->Visible());
    EXPECT_FALSE(form.lbScan->Visible());
}

// The needle of a Korvane drive still moves when another drive is chosen. A drive whose life is
// not known shows no needle: the animation stops with the switch and draws nothing afterwards.
TEST_F(FormTest, ChoosingADriveWithoutLifeStopsTheRunningNeedle) {
    struct Case {
        const char* name;
        Disk next;
    };
    Disk other = WithoutMakerPages("OTHER MAKER DISK 512");
    Disk unknown = WithoutMakerPages("KORVANE KR256 SSD");
    other.volumes = unknown.volumes = "E";
    const Case cases[] = {{"another maker's disk", other}, {"a Korvane drive of unknown life", unknown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk second = MakerDisk("reserved-space = 40\n");
        second.volumes = "D";
        // The first drive, with reserved space 95, puts the needle at 5. The second, with 40,
        // gives it a goal of 60 to run toward.
        TfrmMainForm& form = StartForm(MachineWith({MakerDisk("reserved-space = 95\n"), second, c.next}));
        StepClock(20);
        ASSERT_EQ(5, form.healthValue);
        // The second drive's needle sets off from 5 toward 60, one unit a tick.
        form.cboDrives->SetItemIndex(1);
        form.cboDrivesChange();
        ASSERT_TRUE(form.tmrARS->Enabled());
        // Lets the needle's animation run partway, so that the switch below interrupts a live
        // timer.
        StepClock(30);
        ASSERT_TRUE(form.imgARS->Visible());

        int ticksDuringSwitch = 0;
        // The tick is wrapped to count any tick fired while the switch itself runs. The real
        // handler still runs.
        form.tmrARS->OnTimer = [&] {
            ++ticksDuringSwitch;
            form.tmrARSTimer();
        };
        form.cboDrives->SetItemIndex(2);
        form.cboDrivesChange();
        // The switch must stop the needle without running a tick during it.
        EXPECT_EQ(0, ticksDuringSwitch);
        StepClock(50);
        EXPECT_FALSE(form.tmrARS->Enabled());
        EXPECT_FALSE(form.imgARS->Visible());
        // After 50 ms more, the needle is off, hidden and has no bitmap: no late tick redrew it.
        EXPECT_EQ(nullptr, form.imgARS->Bitmap());
        EXPECT_FALSE(form.imgHealth1->Visible());
        EXPECT_EQ(100, form.healthValue);
        TearDown();
        SetUp();
    }
}

// A gauge's tick lets messages through before it arms its timer again: a selection handled
// there ends the gauge's run, and the tick must not start it again.
TEST_F(FormTest, ASelectionInsideAGaugesTickLeavesNoStaleGauge) {
    struct Case {
        const char* name;
        Disk next;
        bool ringStops;  // a Korvane drive's ring runs on for it
    };
    Disk other = WithoutMakerPages("OTHER MAKER DISK 512");
    Disk unknown = WithoutMakerPages("KORVANE KR256 SSD");
    other.volumes = unknown.volumes = "E";
    // ringStops is true only for another maker's disk. The Korvane drive of unknown life keeps a
    // ring, so only its needle must stop.
    const Case cases[] = {{"another maker's disk", other, true}, {"a Korvane drive of unknown life", unknown, false}};
    for (const Case& c : cases) {
        // Each case runs twice, once with the selection arriving inside the needle's tick and once
        // inside the ring's tick: four runs in all.
        for (const bool inNeedleTick : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inNeedleTick ? ", needle's tick" : ", ring's tick"));
            Disk second = WithVolume(MakerDisk("reserved-space = 40\n"), kHundredGiBFree);
            second.volumes = "D";
            TfrmMainForm& form = StartForm(MachineWith({MakerDisk("reserved-space = 95\n"), second, c.next}));
            StepClock(2000);
            form.cboDrives->SetItemIndex(1);
            form.cboDrivesChange();
            ASSERT_TRUE(form.tmrARS->Enabled());
            ASSERT_TRUE(form.tmrUsed->Enabled());

            ui::Timer& timer = inNeedleTick ? *form.tmrARS : *form.tmrUsed;
            int ticks = 0;
            timer.OnTimer = [&] {
                // Only the first tick changes the selection. CBN_SELCHANGE is posted, not sent, so
                // the form handles it when the tick's own handler pumps messages.
                if (++ticks == 1) {
                    // The user's choice arrives while the tick has drawn and pumps messages.
                    form.cboDrives->SetItemIndex(2);
                    ::PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(form.cboDrives->Id(), CBN_SELCHANGE),
                                   LPARAM(form.cboDrives->Handle()));
                }
                // Calls the real tick handler after the selection has been queued. The handler's
                // pump delivers it before the timer is armed again.
                if (inNeedleTick) form.tmrARSTimer();
                else form.tmrUsedTimer();
            };
            StepClock(50);
            // Confirms that the posted selection was handled within the 50 ms.
            ASSERT_EQ(2, form.cboDrives->ItemIndex());
            ASSERT_GE(ticks, 1);
            // A further second shows that the tick did not re-arm or redraw the stopped gauge
            // after the selection ended it.
            StepClock(1000);
            EXPECT_FALSE(form.tmrARS->Enabled());
            EXPECT_FALSE(form.imgARS->Visible());
            EXPECT_EQ(nullptr, form.imgARS->Bitmap());
            EXPECT_FALSE(form.imgHealth1->Visible());
            if (c.ringStops) {
                // Only here does the ring have to be stopped and empty as well.
                EXPECT_FALSE(form.tmrUsed->Enabled());
                EXPECT_EQ(nullptr, form.imgUsed->Bitmap());
            }
            TearDown();
            SetUp();
        }
    }
}
