// Every page follows the selected drive: whatever a page showed of one drive is gone once another
// is selected, by the user or by a rescan that finds the first one gone. What a page shows then is
// what a window started with only the selected drive shows.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"
#include "speedtest/testing/ScanFileSize.h"
#include "support/ProgramFolder.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

using formtest::Disk;
using formtest::MachineWith;

namespace {

// Two Korvane drives that differ in everything the pages show: size, life, attributes.
Disk DriveA() {
    return Disk{"KORVANE KR-256R3T",
                "maker-firmware = yes\nreserved-space = 95\n"
                "attribute = 0x05 flags=0x0033 current=100 raw=3\n"
                "attribute = 0x09 flags=0x0032 current=99 raw=1234\nthreshold = 0x05 10\n",
                "C"};
}
Disk DriveB() {
    return Disk{"KORVANE KR-512R3T",
                "maker-firmware = yes\nreserved-space = 40\nsectors = 1000215216\n"
                "attribute = 0xC7 flags=0x0032 current=100 raw=7\nthreshold = 0xC7 0\n",
                "D"};
}

// What the page of tab `tab` shows, item by item (shown or not, texts, ring states, grid rows);
// pictures only by whether they show.
std::string PageShown(TfrmMainForm& form, int tab) {
    std::ostringstream shown;
    const std::function<void(const ui::Container&)> walk = [&](const ui::Container& container) {
        for (const ui::Item* item : container.Children()) {
            shown << item->Name() << (item->Visible() ? " shown" : " hidden");
            if (const auto* label = dynamic_cast<const ui::Label*>(item))
                shown << " '" << ui::Narrow(label->Caption()) << "' " << std::hex << label->FontColor() << std::dec;
            if (const auto* ring = dynamic_cast<const ui::ProgressRing*>(item))
                shown << " at " << ring->Position() << (ring->Enabled() ? " enabled" : " disabled") << std::hex << " "
                      << ring->ActiveColor << " " << ring->InactiveColor << " " << ring->TransitionColor << " "
                      << ring->ProgressColor << std::dec;
            if (const auto* grid = dynamic_cast<const ui::Grid*>(item))
                for (int row = 1; row < grid->RowCount(); ++row)
                    for (int column = 0; column < grid->ColumnCount(); ++column)
                        shown << " [" << ui::Narrow(grid->Cell(column, row)) << "]";
            shown << "\n";
            if (const auto* inner = dynamic_cast<const ui::Container*>(item)) walk(*inner);
        }
    };
    walk(*form.plTab[size_t(tab - 1)]);
    return shown.str();
}

// The pages that speak of a drive: drive status, secure format, update, diagnostic scan, S.M.A.R.T.
constexpr int kDrivePages[] = {1, 2, 3, 6, 7};

class SelectionPages : public FormTest {
protected:
    void TearDown() override {
        if (form_ && form_->speedTestDll) form_->StopSpeedTest();
        FormTest::TearDown();
    }

    void PlaceScanLibrary() {
        const std::wstring from = ui::Widen(testsupport::ProgramFolder()) + L"\\SpeedTestDll.dll";
        const std::wstring to = isolation_->ProgramFolder() + L"\\SpeedTestDll.dll";
        ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE));
    }

    // Every page of the selected drive (item 0) filled: a scan run to its pass, the grid read,
    // the dashboard with its gauges at rest; then tab `tab` shown.
    void FillPages(TfrmMainForm& form, int tab) {
        form.btnTab1Click(*form.btnTab[6]);
        ASSERT_GT(form.StringGrid1->RowCount(), 1);
        form.btnTab1Click(*form.btnTab[5]);
        form.lbScanClick();
        for (int i = 0; i < 3000 && form.lbScan->Tag != 0; ++i) {
            ::Sleep(20);
            StepClock(kScanPollMilliseconds);
        }
        ASSERT_EQ(L"PASS", form.lbWRet->Caption());
        form.btnTab1Click(*form.btnTab[size_t(tab - 1)]);
        StepClock(6000);
    }

    std::map<int, std::string> Pages(TfrmMainForm& form) {
        std::map<int, std::string> pages;
        for (int tab : kDrivePages) pages[tab] = PageShown(form, tab);
        return pages;
    }
};

}  // namespace

TEST_F(SelectionPages, NothingOfTheDriveSelectedBeforeRemainsOnAnyPage) {
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "4194304");
    PlaceScanLibrary();
    struct Case {
        const char* how;
        bool rescan;  // by a rescan that finds the first drive gone; else by the user's choice
        int tab;      // the page shown meanwhile
    };
    const Case cases[] = {
        {"chosen by hand on the drive-status page", false, 1},
        {"chosen by hand on the scan page", false, 6},
        {"chosen by hand on the S.M.A.R.T. page", false, 7},
        {"a rescan without the first drive, on the drive-status page", true, 1},
        {"a rescan without the first drive, on the scan page", true, 6},
        {"a rescan without the first drive, on the S.M.A.R.T. page", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // What the pages of the second drive alone show on that tab.
        StartForm(MachineWith({DriveB()}));
        Form().btnTab1Click(*Form().btnTab[size_t(c.tab - 1)]);
        StepClock(6000);
        const std::map<int, std::string> driveB = Pages(Form());
        RestartApplication();

        TfrmMainForm& form = StartForm(MachineWith({DriveA(), DriveB()}));
        FillPages(form, c.tab);
        if (HasFatalFailure()) return;
        const std::map<int, std::string> driveA = Pages(form);
        for (int tab : {1, 6}) EXPECT_NE(driveB.at(tab), driveA.at(tab)) << "tab " << tab << " shows the first drive";
        if (c.tab == 7) EXPECT_NE(driveB.at(7), driveA.at(7));

        if (c.rescan) {
            Machine().UnplugDisk("\\\\.\\PhysicalDrive0");
            DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0};
            ::SendMessageW(form.Handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
            ASSERT_EQ(1u, form.drives.size());
        } else {
            ::SendMessageW(form.cboDrives->Handle(), CB_SETCURSEL, 1, 0);
            ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(form.cboDrives->Id(), CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(form.cboDrives->Handle()));
        }
        StepClock(6000);
        ASSERT_TRUE(form.curDrive->Identify.ModelName.starts_with("KORVANE KR-512R3T"));
        const std::map<int, std::string> after = Pages(form);
        for (int tab : kDrivePages) EXPECT_EQ(driveB.at(tab), after.at(tab)) << "tab " << tab;
        RestartApplication();
    }
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, nullptr);
}
