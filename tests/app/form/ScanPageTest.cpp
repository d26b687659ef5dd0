// The diagnostic-scan tab on a simulated machine with the real scan library: a run to its pass,
// a cancel, and the refusals (no library, no volume).
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"
#include "app/Language.h"
#include "speedtest/testing/ScanFileSize.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// The scan files of this process in C:\ (the test prefix's own C: drive).
int OwnScanFiles() {
    const std::string pattern = "C:\\QuillboxScan-" + std::to_string(::GetCurrentProcessId()) + "-*";
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do ++count;
    while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return count;
}

class ScanPageTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "4194304");
    }
    void TearDown() override {
        if (form_ && form_->speedTestDll) form_->StopSpeedTest();
        EXPECT_EQ(nullptr, ::GetModuleHandleA(kSpeedTestLibraryName)) << "every load released";
        EXPECT_EQ(0, OwnScanFiles());
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, nullptr);
        FormTest::TearDown();
    }

    // The library where the program looks for it: beside the program (by default the test's own
    // program folder).
    void PlaceLibrary(const std::wstring& folder = {}) {
        const std::wstring from = ui::Widen(testsupport::ProgramFolder()) + L"\\SpeedTestDll.dll";
        const std::wstring to = (folder.empty() ? isolation_->ProgramFolder() : folder) + L"\\SpeedTestDll.dll";
        ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE));
    }

    // Polls as the timer does, a virtual 1.5 s apart, until the scan has ended (or a minute).
    void RunToTheEnd() {
        for (int i = 0; i < 3000 && Form().lbScan->Tag != 0; ++i) {
            ::Sleep(20);
            StepClock(kScanPollMilliseconds);
        }
    }

    void ExpectIdle(const TfrmMainForm& form) {
        EXPECT_EQ(0, form.lbScan->Tag);
        EXPECT_EQ(busy::None, form.busyKind);
        EXPECT_FALSE(form.tmrSpeed->Enabled());
        EXPECT_EQ(form.Row(49), form.lbScanW->Caption());
        EXPECT_TRUE(form.lbClose->Visible());
        EXPECT_TRUE(form.cboDrives->Enabled());
        EXPECT_EQ(nullptr, form.speedTestDll);
    }
};

const formtest::Disk kOnC{"KORVANE KR256 SSD", "", "C"};

}  // namespace

TEST_F(ScanPageTest, ARunOnTheWindowsVolumePassesBothScansAndShowsTheSpeeds) {
    PlaceLibrary();
    TfrmMainForm& form = StartForm(formtest::MachineWith({kOnC}));
    form.SetBusy(false);  // a Korvane drive opens the actions
    form.btnTab1Click(*form.btnTab[5]);
    form.lbScanClick();

    EXPECT_EQ(1, form.lbScan->Tag);
    EXPECT_EQ(busy::ScanRead, form.busyKind);
    EXPECT_EQ(form.Row(51), form.lbScanW->Caption());
    EXPECT_TRUE(form.tmrSpeed->Enabled());
    EXPECT_TRUE(form.pgRead->Enabled());
    EXPECT_EQ(L"SCANNING", form.lbRRet->Caption());
    EXPECT_EQ(L"WAITING", form.lbWRet->Caption());
    EXPECT_FALSE(form.lbClose->Visible());
    EXPECT_FALSE(form.cboDrives->Enabled());
    EXPECT_TRUE(form.lbScan->Visible()) << "the scan's own label cancels it";
    EXPECT_NE(nullptr, form.speedTestDll);

    RunToTheEnd();
    ExpectIdle(form);
    for (const ui::Label* word : {form.lbRRet, form.lbWRet}) {
        EXPECT_EQ(L"PASS", word->Caption());
        EXPECT_EQ(kScanPassColor, word->FontColor());
    }
    for (const ui::ProgressRing* ring : {form.pgRead, form.pgWrite}) {
        EXPECT_EQ(100, ring->Position());
        EXPECT_EQ(kRingProgressColor, ring->InactiveColor);
        EXPECT_FALSE(ring->Enabled());
    }
    for (const ui::Label* speed : {form.lbRSpeed, form.lbWSpeed}) {
        EXPECT_TRUE(speed->Visible());
        ASSERT_GE(speed->Caption().size(), 10u);
        EXPECT_EQ(L" MB/s", speed->Caption().substr(speed->Caption().size() - 5));
        EXPECT_GT(std::stod(speed->Caption()), 0.0);
    }

    // A second run loads the library afresh.
    form.lbScanClick();
    EXPECT_NE(nullptr, form.speedTestDll);
    EXPECT_FALSE(form.lbRSpeed->Visible());
    RunToTheEnd();
    EXPECT_EQ(L"PASS", form.lbWRet->Caption());
}

TEST_F(ScanPageTest, FromAFolderNamedOutsideTheCodePageTheLibraryIsFoundAndTheScanPasses) {
    PlaceLibrary(UseFolderNamedOutsideTheCodePage());
    TfrmMainForm& form = StartForm(formtest::MachineWith({kOnC}));
    form.SetBusy(false);
    form.btnTab1Click(*form.btnTab[5]);
    const size_t before = Boxes().size();
    form.lbScanClick();
    EXPECT_EQ(before, Boxes().size()) << "no box saying the component is missing";
    ASSERT_NE(nullptr, form.speedTestDll);
    RunToTheEnd();
    ExpectIdle(form);
    EXPECT_EQ(L"PASS", form.lbRRet->Caption());
    EXPECT_EQ(L"PASS", form.lbWRet->Caption());
}

// A scan disables the drive combo, which had the keyboard: once it has passed, the combo has the
// keyboard back and its arrows choose the drive.
TEST_F(ScanPageTest, AfterAScanTheDriveComboHasTheKeyboardBack) {
    PlaceLibrary();
    TfrmMainForm& form = StartForm(formtest::MachineWith({kOnC, {"KORVANE KR256 SSD", "", "D"}}));
    form.SetBusy(false);  // a Korvane drive opens the actions
    PressKey(VK_TAB);
    ASSERT_EQ(form.cboDrives->Handle(), ::GetFocus());
    form.btnTab1Click(*form.btnTab[5]);
    form.lbScanClick();
    ASSERT_FALSE(form.cboDrives->Enabled());

    RunToTheEnd();
    ExpectIdle(form);
    EXPECT_EQ(L"PASS", form.lbWRet->Caption());
    EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus());
    PressKey(VK_DOWN);
    EXPECT_EQ(1, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[1]);
}

TEST_F(ScanPageTest, CancelStopsTheLibraryAndReturnsToIdle) {
    PlaceLibrary();
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "268435456");
    TfrmMainForm& form = StartForm(formtest::MachineWith({kOnC}));
    form.lbScanClick();
    ASSERT_EQ(1, form.lbScan->Tag);

    // At once, with no poll between: on a loaded machine the library's worker may pass even this
    // scan before the window's starved thread polls, and a poll that sees the end leaves nothing
    // to cancel. The cancel itself holds whether or not the worker has ended.
    form.lbScanClick();
    ExpectIdle(form);
    EXPECT_EQ(0, OwnScanFiles()) << "the file is gone once the cancel returns";
    for (const ui::Label* word : {form.lbRRet, form.lbWRet}) {
        EXPECT_EQ(L"STOP", word->Caption());
        EXPECT_EQ(kScanWordColor, word->FontColor());
    }
    EXPECT_EQ(0, form.pgRead->Position());
    EXPECT_EQ(kRingInactiveColor, form.pgRead->InactiveColor);
    EXPECT_FALSE(form.lbRSpeed->Visible());
}

TEST_F(ScanPageTest, WithoutTheLibraryOrAVolumeOrASelectionNoScanRuns) {
    struct Case {
        const char* what;
        bool library;
        std::vector<std::string> roots;
        int item;
        int row;  // the box; 0: none
        msgbox::Icon icon;
    };
    const Case cases[] = {
        {"library missing", false, {"C:\\"}, 0, 74, msgbox::Icon::Error},
        {"no volume", true, {}, 0, 71, msgbox::Icon::Information},
        {"no selection", true, {"C:\\"}, -1, 0, msgbox::Icon::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring placed = isolation_->ProgramFolder() + L"\\SpeedTestDll.dll";
        ::DeleteFileW(placed.c_str());
        if (c.library) PlaceLibrary();
        testsupport::MessageBoxRecorder::Instance().Reset();
        if (form_) ::DestroyWindow(form_->Handle());
        form_.reset();
        TfrmMainForm& form = StartForm(formtest::MachineWith({kOnC}));
        // A disk without a volume is not listed by the scan: its record is made so here.
        form.drives[0].DriveRoots = c.roots;
        form.cboDrives->SetItemIndex(c.item);
        const size_t before = Boxes().size();
        form.lbScanClick();

        const auto boxes = Boxes();
        if (c.row == 0) {
            EXPECT_EQ(before, boxes.size());
        } else {
            ASSERT_EQ(before + 1, boxes.size());
            EXPECT_EQ(WrapText(form.Row(c.row)), boxes.back().text);
            EXPECT_EQ(c.icon, boxes.back().icon);
        }
        ExpectIdle(form);
        EXPECT_EQ(L"STOP", form.lbRRet->Caption());
        EXPECT_FALSE(form.pgRead->Enabled());
        StepClock(3 * kScanPollMilliseconds);
        EXPECT_EQ(0, form.tmrSpeed->Ticks()) << "nothing polls";
    }
}
