// Device changes as Windows broadcasts them, on the virtual clock: debounced rescans, the rescan
// timer while an operation runs, disks plugged in and out, and the one re-entry guard over drive
// work that waits pumping messages.
#include "app/drives/DriveSelection.h"
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using formtest::CommandTrace;
using formtest::MachineWith;
using formtest::MakerDisk;

namespace {

DEV_BROADCAST_HDR g_volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0};
DEV_BROADCAST_HDR g_port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};

class DeviceChangeForm : public FormTest {
protected:
    TfrmMainForm& Start(const std::string& machine) {
        TfrmMainForm& form = StartForm(machine);
        EXPECT_FALSE(form.notActivated);
        return form;
    }
    void Send(WPARAM event, DEV_BROADCAST_HDR* header = nullptr) {
        ::SendMessageW(Form().Handle(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(header));
    }
    int Rescans() { return Machine().Tree().ReenumerateCount - scansAtStart_; }
    void CountFromNow() { scansAtStart_ = Machine().Tree().ReenumerateCount; }
    sim::Drive& Drive(int n) { return *Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive" + std::to_string(n)); }
    // Runs `during` once, from inside the first IDENTIFY that drive `n` receives while `when` holds.
    void OnIdentify(int n, std::function<bool()> when, std::function<void()> during) {
        Drive(n).TestAnswer = [when, during, done = false](sim::AtaExchange& exchange) mutable {
            if (done || exchange.current.command != 0xEC || !when()) return;
            done = true;
            during();
        };
    }

    // A second Korvane drive, with a volume of its own.
    static formtest::Disk SecondDisk() {
        formtest::Disk disk = MakerDisk();
        disk.volumes = "D";
        return disk;
    }

    int scansAtStart_ = 0;
};

}  // namespace

TEST_F(DeviceChangeForm, NodeChangesAreDebouncedAndOtherEventsDisarm) {
    struct Step {
        double afterMs;  // clock step before the event
        WPARAM event;
        DEV_BROADCAST_HDR* header;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int rescans;
        int afterDebounce;  // once the debounce has ended: its trailing rescan, if one was due
    };
    const Case cases[] = {
        {"two node changes 1 s apart",
         {{0, DBT_DEVNODES_CHANGED, nullptr}, {1000, DBT_DEVNODES_CHANGED, nullptr}}, 1, 2},
        {"a volume arrival between them",
         {{0, DBT_DEVNODES_CHANGED, nullptr}, {500, DBT_DEVICEARRIVAL, &g_volume}, {500, DBT_DEVNODES_CHANGED, nullptr}},
         3, 3},
        {"a port arrival between them: no rescan of its own, but it disarms",
         {{0, DBT_DEVNODES_CHANGED, nullptr}, {500, DBT_DEVICEARRIVAL, &g_port}, {500, DBT_DEVNODES_CHANGED, nullptr}},
         2, 2},
        {"2.1 s apart", {{0, DBT_DEVNODES_CHANGED, nullptr}, {2100, DBT_DEVNODES_CHANGED, nullptr}}, 2, 2},
        {"a volume removal, and a null header that is never read",
         {{0, DBT_DEVICEREMOVECOMPLETE, &g_volume}, {0, DBT_DEVICEARRIVAL, nullptr}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMainForm& form = Start(MachineWith({MakerDisk()}));
        CountFromNow();
        for (const Step& step : c.steps) {
            Machine().Clock().AdvanceMilliseconds(step.afterMs);
            Send(step.event, step.header);
        }
        EXPECT_EQ(c.rescans, Rescans());
        StepClock(4000);
        EXPECT_EQ(c.afterDebounce, Rescans());
        EXPECT_EQ(0, form.cboDrives->ItemIndex());
        EXPECT_FALSE(form.tmrRescan->Enabled());
        TearDown();
        SetUp();
    }
}

// A pulled disk goes in steps: its volume first, its own node half a second later. The volume's
// removal rescans and the node change after it arms the debounce; the disk's node change falls
// inside it and leaves one trailing rescan at its end.
TEST_F(DeviceChangeForm, ADiskPulledAfterItsVolumeLeavesTheListWithinTheDebounce) {
    formtest::Disk pulled = SecondDisk();
    pulled.lines += "unplug-at = 10.5\n";
    pulled.volumeLines = "unplug-at = 10\n";
    TfrmMainForm& form = Start(MachineWith({MakerDisk(), pulled}));
    ASSERT_EQ(2u, form.drives.size());
    Machine().RestartTimeline();
    CountFromNow();
    // The broadcasts as Windows sends them, each step of the virtual clock.
    const auto runTo = [&](double seconds) {
        while (Machine().SecondsSinceStart() < seconds) {
            StepClock(10);
            for (const sim::DeviceBroadcast& broadcast : Machine().RunTimeline()) {
                DEV_BROADCAST_VOLUME volume{sizeof volume, DBT_DEVTYP_VOLUME, 0, broadcast.unitMask, 0};
                Send(broadcast.event, broadcast.unitMask != 0 ? reinterpret_cast<DEV_BROADCAST_HDR*>(&volume) : nullptr);
            }
        }
    };
    runTo(10.6);
    EXPECT_EQ(2, Rescans()) << "the volume's removal and the node change after it";
    EXPECT_EQ(2u, form.drives.size()) << "the disk's own node change fell inside the debounce";
    runTo(13);
    EXPECT_EQ(1u, form.drives.size());
    EXPECT_EQ(3, Rescans()) << "one trailing rescan";
    runTo(20);
    EXPECT_EQ(3, Rescans());
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[0]);
}

// A change that arrives before the first activation came after the first scan, and one during a
// scan may come after the scan walked past it: each is rescanned once that is over.
TEST_F(DeviceChangeForm, ChangesBeforeTheFirstActivationOrDuringAScanAreRescannedAfterIt) {
    struct Case {
        const char* what;
        bool notActivated, scanning;
    };
    for (const Case& c : {Case{"before the first activation", true, false}, Case{"during a scan", false, true}}) {
        SCOPED_TRACE(c.what);
        TfrmMainForm& form = Start(MachineWith({MakerDisk()}));
        CountFromNow();
        form.notActivated = c.notActivated;
        form.scanning = c.scanning;
        Send(DBT_DEVNODES_CHANGED);
        Send(DBT_DEVICEARRIVAL, &g_volume);
        EXPECT_EQ(0, Rescans());
        EXPECT_TRUE(form.tmrRescan->Enabled());
        StepClock(3000);
        EXPECT_EQ(0, Rescans()) << "not while it lasts";
        form.notActivated = false;
        form.scanning = false;
        StepClock(1000);
        EXPECT_EQ(1, Rescans());
        EXPECT_FALSE(form.tmrRescan->Enabled());
        TearDown();
        SetUp();
    }
}

TEST_F(DeviceChangeForm, ADiskPluggedInDuringAnEraseIsListedByTheFirstTickAfterIt) {
    formtest::Disk late = MakerDisk();
    late.lines += "plugged = no\n";
    late.volumes = "E";
    TfrmMainForm& form = Start(MachineWith({MakerDisk(), late}));
    ASSERT_EQ(1u, form.drives.size());
    CountFromNow();
    form.busyKind = busy::SecureFormat;
    Machine().PlugDisk("\\\\.\\PhysicalDrive1");
    Send(DBT_DEVNODES_CHANGED);
    Send(DBT_DEVICEARRIVAL, &g_volume);
    EXPECT_EQ(0, Rescans());
    EXPECT_TRUE(form.tmrRescan->Enabled());
    StepClock(3000);
    EXPECT_EQ(0, Rescans());
    EXPECT_TRUE(form.tmrRescan->Enabled());

    // The first tick after the operation ends rescans once and selects item 0.
    form.busyKind = busy::None;
    StepClock(1000);
    EXPECT_EQ(1, Rescans());
    EXPECT_FALSE(form.tmrRescan->Enabled());
    EXPECT_EQ(2u, form.drives.size());
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[0]);
    StepClock(5000);
    EXPECT_EQ(1, Rescans());
}

TEST_F(DeviceChangeForm, DisksPluggedInAndOutAreListedAfterTheBroadcast) {
    formtest::Disk late = MakerDisk();
    late.lines += "plugged = no\n";
    late.volumes = "E";
    TfrmMainForm& form = Start(MachineWith({MakerDisk(), late}));
    ASSERT_EQ(1u, form.drives.size());

    Machine().PlugDisk("\\\\.\\PhysicalDrive1");
    Send(DBT_DEVICEARRIVAL, &g_volume);
    ASSERT_EQ(2u, form.drives.size());
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(1).find(L"[E:]"));

    Machine().UnplugDisk("\\\\.\\PhysicalDrive0");
    Send(DBT_DEVICEREMOVECOMPLETE, &g_volume);
    ASSERT_EQ(1u, form.drives.size());
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(0).find(L"[E:]"));
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_FALSE(App().Terminated());
}

TEST_F(DeviceChangeForm, UnpluggingTheLastDiskSaysSoAndEndsTheProgram) {
    TfrmMainForm& form = Start(MachineWith({MakerDisk()}));
    const size_t boxesBefore = Boxes().size();
    Machine().UnplugDisk("\\\\.\\PhysicalDrive0");
    Send(DBT_DEVICEREMOVECOMPLETE, &g_volume);
    EXPECT_TRUE(form.drives.empty());
    const auto boxes = Boxes();
    ASSERT_EQ(boxesBefore + 1, boxes.size());
    EXPECT_EQ(form.Row(33), boxes.back().text);
    EXPECT_TRUE(App().Terminated());
}

// A refresh whose drive refuses its first opens waits 3 s twice, pumping messages. A volume
// arrival and a life tick that fall due meanwhile must neither rebuild the list under it nor send
// a second command to the drive; they run once the refresh is over.
TEST_F(DeviceChangeForm, EventsDuringARefreshsWaitsRunAfterIt) {
    TfrmMainForm& form = Start(MachineWith({MakerDisk()}));
    CountFromNow();
    sim::Drive& drive = Drive(0);
    CommandTrace trace(drive);
    drive.OpenFailures = 2;
    const _HARD_DRIVE* record = form.drives.data();
    const int lifeTicks = form.tmrLife->Ticks();

    // The life timer falls due inside the first wait, and a volume arrives with it (a broadcast
    // that carries a header is sent, never posted).
    Machine().Clock().AdvanceMilliseconds(600000 - 1000);
    bool listRebuilt = false;
    form.tmrLife->OnTimer = [&] {
        Send(DBT_DEVICEARRIVAL, &g_volume);
        listRebuilt = listRebuilt || form.drives.data() != record || form.drives.size() != 1;
        form.tmrLifeTimer();
    };
    form.RefreshDashboard();

    EXPECT_EQ(lifeTicks + 1, form.tmrLife->Ticks());
    EXPECT_FALSE(listRebuilt);
    EXPECT_EQ(0, Rescans());
    EXPECT_TRUE(form.tmrRescan->Enabled());
    // The refresh, then the kept tick's one refresh: two IDENTIFY commands, no pair broken.
    EXPECT_EQ(2u, trace.Count("EC"));
    EXPECT_EQ(2u, trace.Count("FC 0D53"));
    EXPECT_TRUE(trace.PairsUnbroken());

    // The rescan comes from the timer a second later, with its own selection.
    trace.names.clear();
    StepClock(1000);
    EXPECT_EQ(1, Rescans());
    EXPECT_FALSE(form.tmrRescan->Enabled());
    EXPECT_TRUE(trace.PairsUnbroken());
    EXPECT_EQ(form.curDrive, &form.drives[0]);
}

TEST_F(DeviceChangeForm, ALifeTickWhileTheLowLifeBoxIsOpenWaitsForItToClose) {
    TfrmMainForm& form = Start(MachineWith({MakerDisk("reserved-space = 15\n")}));
    const size_t before = Boxes().size();
    int open = 0, mostOpen = 0;
    testsupport::MessageBoxRecorder::Instance().WhileShown = [&] {
        ++open;
        mostOpen = std::max(mostOpen, open);
        if (open == 1 && Boxes().size() == before + 1) form.tmrLifeTimer();
        --open;
    };
    form.RefreshDashboard();
    testsupport::MessageBoxRecorder::Instance().WhileShown = nullptr;
    EXPECT_EQ(1, mostOpen);
    // The kept tick refreshed once more after the box had closed, and warned again.
    const auto boxes = Boxes();
    ASSERT_EQ(before + 2, boxes.size());
    EXPECT_EQ(boxes[before].text, boxes[before + 1].text);
}

// Drive waits pump messages, so a close can be handled inside a rescan. It is kept until the
// rescan has ended: the enumerator the scan runs on must outlive it.
TEST_F(DeviceChangeForm, ACloseRequestedDuringARescanClosesTheWindowOnceTheRescanHasEnded) {
    struct Case {
        const char* name;
        std::function<void(TfrmMainForm&)> close;
    };
    const Case cases[] = {
        {"the close label", [](TfrmMainForm& form) { form.lbCloseClick(); }},
        {"the tray's Close Quillbox", [](TfrmMainForm& form) { form.PopupMenu1.Click("CloseQuillbox1"); }},
        {"Alt+F4", [](TfrmMainForm& form) { ::SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMainForm& form = Start(MachineWith({MakerDisk(), SecondDisk()}));
        CountFromNow();
        const HWND window = form.Handle();
        bool keptOpen = false;
        OnIdentify(1, [&] { return form.scanning; }, [&] {
            c.close(form);
            keptOpen = ::IsWindow(window) && form.diskEnumerator != nullptr;
        });
        Send(DBT_DEVICEARRIVAL, &g_volume);
        EXPECT_TRUE(keptOpen);
        EXPECT_FALSE(::IsWindow(window));
        EXPECT_EQ(nullptr, form.diskEnumerator);
        EXPECT_TRUE(App().Terminated());
        // The rescan ran to its end, its selection included, and left no handle open.
        EXPECT_EQ(1, Rescans());
        ASSERT_EQ(2u, form.drives.size());
        EXPECT_EQ(form.curDrive, &form.drives[0]);
        EXPECT_TRUE(Machine().OpenHandles().empty());
        EXPECT_TRUE(Machine().Tree().OpenHandles().empty());
        TearDown();
        SetUp();
    }
}

// The scan sets its item 0 without a change notification; a choice the user makes while the
// rescan selects is the one in force once it has ended, everywhere on the window.
TEST_F(DeviceChangeForm, ASelectionMadeDuringARescanIsTheOneInForceAfterIt) {
    formtest::Disk other{"OTHER MAKER DISK 512", "", "D", {}};  // no pages of the maker's firmware
    TfrmMainForm& form = Start(MachineWith({MakerDisk("reserved-space = 60\n", "KORVANE QD1 512"), other}));
    ASSERT_TRUE(form.usbMode);
    CountFromNow();
    bool rescanning = false;
    OnIdentify(0, [&] { return rescanning && !form.scanning && form.cboDrives->Count() == 2; }, [&] {
        ::SendMessageW(form.cboDrives->Handle(), CB_SETCURSEL, 1, 0);
        ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(form.cboDrives->Id(), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(form.cboDrives->Handle()));
    });
    rescanning = true;
    Send(DBT_DEVICEARRIVAL, &g_volume);
    rescanning = false;
    EXPECT_EQ(1, Rescans());

    ASSERT_EQ(1, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[1]);
    EXPECT_FALSE(form.usbMode);
    EXPECT_FALSE(form.pcieMode);
    EXPECT_FALSE(form.warpCacheSupported);
    EXPECT_EQ(L"SATA SPEED", form.Label4->Caption());
    EXPECT_FALSE(form.lblLinkSpeed->Visible());
    // Another maker's disk: its actions are closed, its dashboard shows nothing of the first.
    EXPECT_FALSE(form.lbFormat->Visible() || form.lbScan->Visible() || form.lbUpdate->Visible());
    EXPECT_FALSE(form.lbCap->Visible());
    EXPECT_FALSE(form.imgARS->Visible() || form.imgHealth1->Visible());
    EXPECT_FALSE(form.tmrARS->Enabled());
    EXPECT_TRUE(form.cboDrives->Enabled() && form.lbClose->Visible());
}

// A drive whose answer fails in the middle of a scan: the drive layer reports it as a failed
// command, the scan ends as a scan does, and the next device change rescans.
TEST_F(DeviceChangeForm, AScanThatFailsLeavesTheListUsableAndTheNextChangeRescans) {
    TfrmMainForm& form = Start(MachineWith({MakerDisk(), SecondDisk()}));
    CountFromNow();
    bool thrown = false;
    OnIdentify(1, [&] { return form.scanning; }, [&] {
        thrown = true;
        throw std::runtime_error("the drive's answer failed");
    });
    Send(DBT_DEVICEARRIVAL, &g_volume);
    ASSERT_TRUE(thrown);
    EXPECT_EQ(1, Rescans());
    EXPECT_FALSE(form.scanning);
    EXPECT_TRUE(form.cboDrives->Enabled());
    ASSERT_EQ(int(form.drives.size()), form.cboDrives->Count());
    for (size_t i = 0; i < form.drives.size(); ++i)
        EXPECT_EQ(ui::Widen(DriveItemText(form.drives[i])), form.cboDrives->ItemText(int(i)));

    Send(DBT_DEVICEARRIVAL, &g_volume);
    EXPECT_EQ(2, Rescans());
    ASSERT_EQ(2u, form.drives.size());
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[0]);
}

// The box that says the last disk is gone ends the program: nothing that follows says it again.
TEST_F(DeviceChangeForm, TheLastDiskGoneIsSaidOnceWhateverFollows) {
    struct Case {
        const char* name;
        bool timerArmed;  // an earlier change that met other drive work left the rescan to the timer
    };
    const Case cases[] = {{"a node change right after the volume's removal", false},
                          {"the rescan timer ticking after it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMainForm& form = Start(MachineWith({MakerDisk()}));
        const size_t boxesBefore = Boxes().size();
        form.tmrRescan->SetEnabled(c.timerArmed);
        Machine().UnplugDisk("\\\\.\\PhysicalDrive0");
        Send(DBT_DEVICEREMOVECOMPLETE, &g_volume);
        ASSERT_TRUE(App().Terminated());
        if (c.timerArmed) StepClock(3000);
        else Send(DBT_DEVNODES_CHANGED);
        const auto boxes = Boxes();
        ASSERT_EQ(boxesBefore + 1, boxes.size());
        EXPECT_EQ(form.Row(33), boxes.back().text);
        TearDown();
        SetUp();
    }
}
