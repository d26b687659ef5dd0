// The secure-format tab on a simulated machine: the erase in its worker with the window locked,
// each outcome's message, the frozen drive's replug, and the drive Windows runs from.
#include "app/drives/DriveSelection.h"
#include "app/Language.h"
#include "app/format/SecureFormat.h"
#include "app/format/ShutdownBlock.h"
#include "app/SystemPartitionScratch.h"
#include "app/form/Disks.h"
#include "app/form/FeatureFixture.h"
#include "sim/Volumes.h"
#include "support/ScopedUserHive.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using testsupport::MessageBoxRecorder;

constexpr int kYes = msgbox::kFirstButton;
constexpr int kNo = msgbox::kFirstButton + 1;

const char kErased[] = "KORVANE KR256 SSD";

// Records the window's shutdown block reason calls while it lives; each fails, as under wine, with
// error 120.
struct BlockReasonCalls {
    BlockReasonCalls() : system_(shutdownblock::Replace({&Create, &Destroy})) { calls.clear(); }
    ~BlockReasonCalls() { shutdownblock::Replace(system_); }

    struct Call {
        HWND window;
        bool create;
        std::wstring reason;
    };
    static inline std::vector<Call> calls;
    static BOOL WINAPI Create(HWND window, LPCWSTR reason) {
        calls.push_back({window, true, reason});
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    static BOOL WINAPI Destroy(HWND window) {
        calls.push_back({window, false, L""});
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }

private:
    shutdownblock::Calls system_;
};

class FormatPageTest : public FormTest {
protected:
    void TearDown() override {
        systemPartition_.reset();
        FormTest::TearDown();
    }

    // Starts a machine with a second drive before the one to erase and selects that one. Windows
    // runs from C: on `windowsDisks` and starts from the system partition on `systemDisks`
    // (disk 0 is the first drive, disk 1 the one to erase); `windowsKeys` are further keys of C:.
    TfrmMainForm& StartOn(const std::string& keys, const std::string& volumes = "E",
                          const std::string& windowsDisks = "0", const std::string& systemDisks = "0",
                          const std::string& windowsKeys = "") {
        std::vector<formtest::Disk> disks = {{"KORVANE KR128 SSD", "security = supported\n", "D"}, {kErased, keys, volumes}};
        if (erasedFirst_) std::swap(disks[0], disks[1]);
        const std::string machine =
            formtest::MachineWith(disks) +
            "\n[volume]\nroot = C:\\\n" + (windowsDisks.empty() ? "" : "disk = " + windowsDisks + "\n") +
            windowsKeys + "\n[volume]\ndevice = \\Device\\HarddiskVolume1\nsystem-partition = yes\ndisk = " +
            systemDisks + "\n";
        TfrmMainForm& form = StartForm(machine);
        systemPartition_ = std::make_unique<SystemPartitionScratch>(sim::SystemPartitionDevice(Machine()));
        form.SetBusy(false);  // a Korvane drive opens the actions
        for (size_t i = 0; i < form.drives.size(); ++i) {
            if (form.drives[i].Identify.ModelName.starts_with(kErased)) index_ = int(i);
        }
        EXPECT_GE(index_, 0);
        form.cboDrives->SetItemIndex(index_);
        path_ = form.drives[size_t(index_)].Device_Path;
        return form;
    }

    // Restarts the form for the next case of a table.
    void Restart() {
        MessageBoxRecorder::Instance().Reset();
        systemPartition_.reset();
        if (form_) ::DestroyWindow(form_->Handle());
        form_.reset();
        index_ = -1;
    }

    sim::Drive& Erased() { return *Machine().FindAs<sim::Drive>(path_); }

    int Sent(uint8_t command) {
        const auto& log = Erased().AtaLog();
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const sim::AtaRecord& r) { return r.current.command == command; }));
    }
    int SecurityCommandsSent() {
        int sent = 0;
        for (uint8_t command = 0xF1; command <= 0xF6; ++command) sent += Sent(command);
        return sent;
    }

    // Lets the worker's end reach the window.
    void WaitForTheErase() { ASSERT_TRUE(RunUntil(App(), [&] { return !Form().eraseThread; })); }

    void ExpectUnchanged(const TfrmMainForm& form) {
        EXPECT_EQ(busy::None, form.busyKind);
        EXPECT_EQ(nullptr, form.eraseThread);
        EXPECT_TRUE(form.cboDrives->Enabled());
        EXPECT_EQ(int(form.drives.size()), form.cboDrives->Count());
        EXPECT_TRUE(form.lbClose->Visible());
        EXPECT_EQ(0, SecurityCommandsSent());
    }

    // The paragraph that names the erase's password, as the outcome's text follows its row with it.
    static std::wstring PasswordNamed(TfrmMainForm& form, const std::wstring& password) {
        return L"\n\n" + FillRow(form.Row(kErasePasswordRow), {{L"password", password}, {L"setting", kPasswordSettingName}});
    }

    // The paragraph that names the drive, as the outcome's text starts with it: the item the user
    // confirmed and the drive's serial number.
    std::wstring DriveNamed(TfrmMainForm& form, const std::wstring& item) {
        return FillRow(form.Row(kDriveNamedRow), {{L"drive", item}}) + L"\n" +
               FillRow(form.Row(kSerialNumberRow), {{L"serial", ui::Widen(Erased().Profile().serial)}}) + L"\n\n";
    }

    int index_ = -1;
    bool erasedFirst_ = false;  // the drive to erase is disk 0
    std::string path_;
    std::unique_ptr<SystemPartitionScratch> systemPartition_;
};

}  // namespace

TEST_F(FormatPageTest, EachErasesOutcomeAfterTheWindowWasLockedWhileTheWorkerRan) {
    struct Case {
        const char* what;
        const char* faults;
        int row;
        msgbox::Icon icon;
        bool password;  // the drive is named first, the password last
        int data;       // the paragraph that says what became of the data, or 0
        bool mediaErased;
        bool eraseSent = true;
    };
    const Case cases[] = {
        {"completed", "", 16, msgbox::Icon::Information, false, 0, true},
        // ERASE UNIT went to the drive: not "nothing was erased", though it refused.
        {"erase unit fails", "fault = 0xF4 abort\n", 17, msgbox::Icon::Error, false, kErasedInPartRow, false},
        {"erase unit and disable password fail", "fault = 0xF4 abort\nfault = 0xF6 abort\n", kPasswordLeftRow,
         msgbox::Icon::Error, true, kErasedInPartRow, false},
        {"prepare and disable password fail", "fault = 0xF3 abort\nfault = 0xF6 abort\n", kPasswordLeftRow,
         msgbox::Icon::Error, true, kNothingErasedRow, false, false},
        {"no security feature set", "identify-word = 82 0x0001\n", 81, msgbox::Icon::Error, false, 0, false, false},
        {"password attempts expired", "identify-word = 128 0x0011\n", 82, msgbox::Icon::Error, false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        TfrmMainForm& form = StartOn(std::string("security = supported\n") + c.faults);
        const size_t before = Boxes().size();
        const std::wstring item = form.cboDrives->ItemText(index_);

        form.lbFormatClick();
        // The worker has its own thread: what the window shows until its end is handled.
        EXPECT_EQ(busy::SecureFormat, form.busyKind);
        EXPECT_NE(nullptr, form.eraseThread);
        EXPECT_EQ(0, form.cboDrives->Count());
        EXPECT_FALSE(form.cboDrives->Enabled());
        EXPECT_FALSE(form.lbClose->Visible());
        EXPECT_FALSE(form.lbFormat->Visible());
        EXPECT_EQ(textcolor::Closed, form.lbFormatW->FontColor());
        EXPECT_FALSE(form.lbScan->Visible());
        WaitForTheErase();

        const auto boxes = Boxes();
        ASSERT_EQ(before + 2, boxes.size());
        // The confirmation names the drive.
        EXPECT_EQ(WrapText(form.Row(15) + L"\n" + item), boxes[before].text);
        EXPECT_EQ(msgbox::Icon::Question, boxes[before].icon);
        EXPECT_EQ((std::vector<std::wstring>{L"Yes", L"No"}), boxes[before].buttons);
        const std::wstring outcome = (c.password ? DriveNamed(form, item) : L"") + form.Row(c.row) +
                                     (c.data ? L"\n\n" + form.Row(c.data) : L"") +
                                     (c.password ? PasswordNamed(form, L"mulberry") : L"");
        EXPECT_EQ(WrapText(outcome), boxes[before + 1].text);
        EXPECT_EQ(c.icon, boxes[before + 1].icon);

        EXPECT_EQ(busy::None, form.busyKind);
        EXPECT_TRUE(form.lbClose->Visible());
        EXPECT_TRUE(form.cboDrives->Enabled());
        ASSERT_EQ(int(form.drives.size()), form.cboDrives->Count());
        EXPECT_EQ(index_, form.cboDrives->ItemIndex()) << "the erased drive stays selected";
        EXPECT_EQ(item, form.cboDrives->ItemText(index_));
        EXPECT_EQ(c.mediaErased, Erased().Security.mediaErased);
        EXPECT_EQ(c.password, Erased().Profile().security.enabled);
        EXPECT_EQ(c.eraseSent, Sent(0xF4) >= 1) << "the erase reached the drive";
    }
}

// The erase empties and disables the drive combo, which had the keyboard: once it has ended, the
// combo has the keyboard back and its arrows choose the drive.
TEST_F(FormatPageTest, AfterAnEraseTheDriveComboHasTheKeyboardBack) {
    TfrmMainForm& form = StartOn("security = supported\n");
    ASSERT_EQ(1, index_);
    PressKey(VK_TAB);
    ASSERT_EQ(form.cboDrives->Handle(), ::GetFocus());
    form.lbFormatClick();
    ASSERT_FALSE(form.cboDrives->Enabled());
    WaitForTheErase();

    ASSERT_TRUE(Erased().Security.mediaErased);
    EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus());
    PressKey(VK_UP);
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(form.curDrive, &form.drives[0]);
}

// The erase empties the combo, whose face says so for as long as the erase lasts, repaints and all.
TEST_F(FormatPageTest, TheEmptyComboSaysSecureFormatWhileTheEraseRuns) {
    TfrmMainForm& form = StartOn("security = supported\n");
    form.lbFormatClick();
    // The worker's end is a message to the window: until it is handled the erase lasts.
    ASSERT_EQ(busy::SecureFormat, form.busyKind);
    ASSERT_EQ(0, form.cboDrives->Count());
    EXPECT_GT(CentredNoteInk(*form.cboDrives, kSecureFormatComboText), 20) << "no text on the combo";
    WaitForTheErase();
}

TEST_F(FormatPageTest, NoAtTheConfirmationOrAClickInsideDriveWorkChangesNothing) {
    TfrmMainForm& form = StartOn("security = supported\n");
    MessageBoxRecorder::Instance().Script({kNo});
    form.lbFormatClick();
    ExpectUnchanged(form);
    EXPECT_EQ(index_, form.cboDrives->ItemIndex());

    // A click while other drive work waits is dropped: no question, nothing sent.
    const size_t before = Boxes().size();
    form.driveWork.Run([&] { form.lbFormatClick(); });
    EXPECT_EQ(before, Boxes().size());
    ExpectUnchanged(form);
}

TEST_F(FormatPageTest, EveryDiskWindowsRunsOrStartsFromIsRefusedBeforeAnyDriveCommand) {
    struct Case {
        const char* what;
        const char* volumes;  // of the drive to erase
        const char* windowsDisks;
        const char* systemDisks;
    };
    // Each time, both drives hold Windows or the system partition.
    const Case cases[] = {
        {"Windows on the drive", "F", "1", "0"},
        // Windows spans both disks: the scan lists C: on neither, and both are refused.
        {"Windows spanning disks 0 and 1", "F", "0 1", "0"},
        {"the system partition on the drive", "F", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        TfrmMainForm& form = StartOn("security = supported frozen\n", c.volumes, c.windowsDisks, c.systemDisks);
        std::vector<int> refused;
        for (int item = 0; item < 2; ++item) {
            form.cboDrives->SetItemIndex(item == 0 ? index_ : 1 - index_);
            sim::Drive& drive = *Machine().FindAs<sim::Drive>(form.drives[size_t(form.cboDrives->ItemIndex())].Device_Path);
            const size_t commands = drive.AtaLog().size();
            const size_t before = Boxes().size();
            form.lbFormatClick();
            ASSERT_EQ(before + 1, Boxes().size());
            if (Boxes().back().text == WrapText(form.Row(75))) refused.push_back(item);
            EXPECT_EQ(msgbox::Icon::Error, Boxes().back().icon);
            EXPECT_EQ(commands, drive.AtaLog().size()) << "no drive command";
        }
        EXPECT_EQ((std::vector<int>{0, 1}), refused);
        form.cboDrives->SetItemIndex(index_);
        ExpectUnchanged(form);
    }
}

TEST_F(FormatPageTest, AWindowsCheckThatCannotBeMadeRefusesTheErase) {
    struct Case {
        const char* what;
        const char* windowsDisks;
        const char* windowsKeys;
        bool systemPartitionNamed;
    };
    const Case cases[] = {
        {"the Windows volume's extents fail", "", "", true},
        {"the Windows volume does not open", "0", "open-failures = 100\n", true},
        {"no system partition named", "0", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        TfrmMainForm& form = StartOn("security = supported\n", "E", c.windowsDisks, "0", c.windowsKeys);
        if (!c.systemPartitionNamed) {
            systemPartition_.reset();
            systemPartition_ = std::make_unique<SystemPartitionScratch>("");
        }
        const size_t commands = Erased().AtaLog().size();
        const size_t before = Boxes().size();
        form.lbFormatClick();
        ASSERT_EQ(before + 1, Boxes().size());
        EXPECT_EQ(WrapText(form.Row(80)), Boxes().back().text);
        EXPECT_EQ(msgbox::Icon::Error, Boxes().back().icon);
        EXPECT_EQ(commands, Erased().AtaLog().size()) << "no drive command";
        ExpectUnchanged(form);
    }
}

TEST_F(FormatPageTest, ADrivePasswordItsOwnerSetIsKept) {
    TfrmMainForm& form = StartOn("security = supported enabled\nuser-password = owner-pw\n");
    const size_t before = Boxes().size();
    form.lbFormatClick();
    WaitForTheErase();
    ASSERT_EQ(before + 2, Boxes().size());
    EXPECT_EQ(WrapText(DriveNamed(form, form.cboDrives->ItemText(index_)) + form.Row(78) + L"mulberry"),
              Boxes().back().text);
    EXPECT_EQ(msgbox::Icon::Error, Boxes().back().icon);
    EXPECT_EQ(0, SecurityCommandsSent());
    EXPECT_TRUE(Erased().Profile().security.enabled);
    EXPECT_FALSE(Erased().Security.mediaErased);
}

TEST_F(FormatPageTest, AnotherUnitInTheConfirmedDrivesPlaceIsNotErased) {
    // While the confirmation is up, another unit of the same model takes the drive's place.
    TfrmMainForm& form = StartOn("security = supported\n");
    const int scans = Machine().Tree().ReenumerateCount;
    const size_t before = Boxes().size();
    MessageBoxRecorder::Instance().WhileShown = [&] {
        if (Boxes().size() == before + 1) Erased().Profile().serial = "SN-SWAPPED";
    };
    form.lbFormatClick();
    WaitForTheErase();
    MessageBoxRecorder::Instance().WhileShown = nullptr;
    ASSERT_LE(before + 2, Boxes().size());
    EXPECT_EQ(WrapText(form.Row(15) + L"\n" + form.cboDrives->ItemText(index_)), Boxes()[before].text);
    EXPECT_EQ(WrapText(form.Row(79)), Boxes()[before + 1].text);
    EXPECT_EQ(msgbox::Icon::Error, Boxes()[before + 1].icon);
    EXPECT_EQ(0, SecurityCommandsSent());
    EXPECT_FALSE(Erased().Security.mediaErased);
    EXPECT_EQ(scans + 1, Machine().Tree().ReenumerateCount) << "the rescan sequence follows";
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(busy::None, form.busyKind);
}

TEST_F(FormatPageTest, AnotherUnitAfterTheFrozenDrivesReplugIsNotErased) {
    TfrmMainForm& form = StartOn("security = supported frozen\n");
    const int scans = Machine().Tree().ReenumerateCount;
    const size_t before = Boxes().size();
    // The user replugs while the question is up, and another unit, not frozen, comes back.
    MessageBoxRecorder::Instance().Script({kYes, kYes});
    MessageBoxRecorder::Instance().WhileShown = [&] {
        if (Boxes().size() != before + 1) return;
        Erased().Profile().serial = "SN-SWAPPED";
        Erased().Security.frozenAtPowerOn = false;
        Erased().PowerCycle(Machine());
    };
    form.lbFormatClick();
    MessageBoxRecorder::Instance().WhileShown = nullptr;
    ASSERT_EQ(before + 2, Boxes().size()) << "no confirmation";
    EXPECT_EQ(WrapText(form.Row(42)), Boxes()[before].text);
    EXPECT_EQ(WrapText(form.Row(79)), Boxes()[before + 1].text);
    EXPECT_EQ(msgbox::Icon::Error, Boxes()[before + 1].icon);
    EXPECT_EQ(scans + 1, Machine().Tree().ReenumerateCount) << "the rescan sequence follows";
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(busy::None, form.busyKind);
    EXPECT_EQ(nullptr, form.eraseThread);
    EXPECT_EQ(0, SecurityCommandsSent());
}

TEST_F(FormatPageTest, AFrozenDriveAsksForTheReplugUntilItIsNoLongerFrozen) {
    TfrmMainForm& form = StartOn("security = supported frozen\n");
    ASSERT_TRUE(form.drives[size_t(index_)].Identify.SecurityFrozen);
    int identifies = Sent(0xEC);

    // Cancel at the question: nothing is sent after the click's own IDENTIFY.
    MessageBoxRecorder::Instance().Script({kNo});
    size_t before = Boxes().size();
    form.lbFormatClick();
    ASSERT_EQ(before + 1, Boxes().size());
    EXPECT_EQ(WrapText(form.Row(42)), Boxes().back().text);
    EXPECT_EQ((std::vector<std::wstring>{form.Row(14), form.Row(51)}), Boxes().back().buttons);
    EXPECT_EQ(identifies + 1, Sent(0xEC));
    ExpectUnchanged(form);

    // Continue twice: the drive is still frozen after the first re-identify; the user replugs it
    // while the second question is up, and the confirmation follows.
    identifies = Sent(0xEC);
    before = Boxes().size();
    MessageBoxRecorder::Instance().Script({kYes, kYes, kNo});
    MessageBoxRecorder::Instance().WhileShown = [&] {
        if (Boxes().size() != before + 2) return;
        Erased().Security.frozenAtPowerOn = false;
        Erased().PowerCycle(Machine());
    };
    form.lbFormatClick();
    const auto boxes = Boxes();
    ASSERT_EQ(before + 3, boxes.size());
    EXPECT_EQ(WrapText(form.Row(42)), boxes[before].text);
    EXPECT_EQ(WrapText(form.Row(42)), boxes[before + 1].text);
    EXPECT_EQ(WrapText(form.Row(15) + L"\n" + form.cboDrives->ItemText(index_)), boxes[before + 2].text);
    EXPECT_EQ(identifies + 3, Sent(0xEC));
    EXPECT_FALSE(form.drives[size_t(index_)].Identify.SecurityFrozen) << "the record was refreshed in place";
    ExpectUnchanged(form);

    // A re-identify that fails ends the click silently: the click's own, and the replug's.
    Erased().Security.frozenAtPowerOn = true;
    Erased().PowerCycle(Machine());
    bool identifyFails = false;
    Erased().TestAnswer = [&](sim::AtaExchange& exchange) {
        if (identifyFails && exchange.current.command == 0xEC) exchange.ioctlError = ERROR_IO_DEVICE;
    };
    for (const bool atTheReplug : {false, true}) {
        SCOPED_TRACE(atTheReplug ? "at the replug" : "at the click");
        MessageBoxRecorder::Instance().Script({kYes});
        MessageBoxRecorder::Instance().WhileShown = [&] { identifyFails = true; };
        identifyFails = !atTheReplug;
        before = Boxes().size();
        form.lbFormatClick();
        EXPECT_EQ(before + (atTheReplug ? 1 : 0), Boxes().size());
        identifyFails = false;
        ExpectUnchanged(form);
    }
    MessageBoxRecorder::Instance().WhileShown = nullptr;
    Erased().TestAnswer = nullptr;
}

TEST_F(FormatPageTest, ADeviceChangeDuringTheEraseRescansOnceWhenItHasEnded) {
    TfrmMainForm& form = StartOn("security = supported\n");
    const int scans = Machine().Tree().ReenumerateCount;
    form.lbFormatClick();
    ASSERT_EQ(busy::SecureFormat, form.busyKind);
    ::SendMessageW(form.Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(scans, Machine().Tree().ReenumerateCount) << "the list stays as the worker found it";
    WaitForTheErase();

    StepClock(5000);
    EXPECT_EQ(scans + 1, Machine().Tree().ReenumerateCount) << "the kept rescan, once the erase has ended";
    StepClock(5000);
    EXPECT_EQ(scans + 1, Machine().Tree().ReenumerateCount);
    EXPECT_EQ(busy::None, form.busyKind);
}

TEST_F(FormatPageTest, ASessionEndWaitsForTheErase) {
    const BlockReasonCalls recorded;
    TfrmMainForm& form = StartOn("security = supported\n");
    const HWND window = form.Handle();
    auto queryEnd = [&] { return ::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF); };

    EXPECT_NE(FALSE, queryEnd()) << "nothing held before the erase";
    form.busyKind = busy::ScanRead;
    EXPECT_NE(FALSE, queryEnd()) << "nor during a scan";
    form.busyKind = busy::None;
    EXPECT_TRUE(BlockReasonCalls::calls.empty());

    form.lbFormatClick();
    ASSERT_EQ(busy::SecureFormat, form.busyKind);
    EXPECT_EQ(FALSE, queryEnd()) << "though the block reason failed";
    ASSERT_EQ(1u, BlockReasonCalls::calls.size());
    EXPECT_TRUE(BlockReasonCalls::calls[0].create);
    EXPECT_EQ(window, BlockReasonCalls::calls[0].window);
    EXPECT_EQ(form.Row(83), BlockReasonCalls::calls[0].reason);

    WaitForTheErase();
    ASSERT_EQ(2u, BlockReasonCalls::calls.size());
    EXPECT_FALSE(BlockReasonCalls::calls[1].create);
    EXPECT_EQ(window, BlockReasonCalls::calls[1].window);
    EXPECT_NE(FALSE, queryEnd());
    EXPECT_TRUE(Erased().Security.mediaErased);
}

TEST_F(FormatPageTest, AListRebuiltUnderTheConfirmationStartsNoErase) {
    // The drive to erase is first: the rebuilt list selects item 0 again, in the same storage, and
    // another unit of the same model is there now.
    erasedFirst_ = true;
    TfrmMainForm& form = StartOn("security = supported\n", "E", "1", "1");
    ASSERT_EQ(0, index_);
    const size_t before = Boxes().size();
    MessageBoxRecorder::Instance().WhileShown = [&] {
        if (Boxes().size() != before + 1) return;
        Erased().Profile().serial = "SN-SWAPPED";
        form.RescanSequence();
    };
    form.lbFormatClick();
    MessageBoxRecorder::Instance().WhileShown = nullptr;
    EXPECT_EQ(nullptr, form.eraseThread) << "no worker started";
    EXPECT_EQ(busy::None, form.busyKind);
    ASSERT_EQ(before + 2, Boxes().size());
    EXPECT_EQ(WrapText(form.Row(79)), Boxes().back().text);
    EXPECT_EQ(msgbox::Icon::Error, Boxes().back().icon);
    EXPECT_EQ(0, SecurityCommandsSent());
    EXPECT_FALSE(Erased().Security.mediaErased);
}

// Each end that may leave the erase's password on the drive names the drive, shows its own row,
// what became of the data, and then the password as it was sent, or the part a short move gave the
// drive; a setting that can't be sent shows why, and nothing reaches the drive.
TEST_F(FormatPageTest, EachEndThatMayLeaveThePasswordShowsItsRowAndThePassword) {
    enum class Cycle { None, LockedAtTheRetry, LockedAndExpiredAtTheRetry };
    struct Case {
        const char* what;
        const char* keys;
        const wchar_t* setting;  // the password setting
        int row;
        int data = 0;            // the paragraph on the data, or 0
        Cycle cycle = Cycle::None;
        int attempts = 5;        // the drive's password attempts left at the start
        const wchar_t* part = nullptr;  // the password's part a short SET PASSWORD gave the drive
    };
    const Case cases[] = {
        {"password kept", "fault = 0xF4 abort\nfault = 0xF6 abort\n", L"Quill 42", kPasswordLeftRow, kErasedInPartRow},
        // ERASE UNIT times out (240 s for a 400 s erase); a power cycle during its retry stops the
        // erase part way and locks the drive, which refuses UNLOCK.
        {"locked now after an interrupted erase", "identify-word = 89 1\nerase-time = 400\nfault = 0xF2 abort\n",
         L"mulberry", kDriveLockedRow, kErasedInPartRow, Cycle::LockedAtTheRetry},
        // The same drive showing its count expired: no UNLOCK, and the power cycle comes first.
        {"locked now, count expired", "identify-word = 89 1\nerase-time = 400\n", L"mulberry", kDriveLockedRow,
         kErasedInPartRow, Cycle::LockedAndExpiredAtTheRetry},
        {"may still be erasing", "fault = 0xF4 unplug\n", L"mulberry", kMayStillBeErasingRow},
        // Six bytes of SET PASSWORD's sector: the control word and "mulb". No password command is
        // sent that could spend the drive's last attempt.
        {"SET PASSWORD moved short, one attempt left", "fault = 0xF1 short-data 6\n", L"mulberry", kPasswordLeftRow,
         kNothingErasedRow, Cycle::None, 1, L"mulb"},
        {"setting of 33 bytes", "", L"0123456789abcdefghijklmnopqrstuvw", kPasswordSettingRefusedRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        testsupport::ScopedUserHive::SetWideString("Software\\Quillbox", "SecureErasePassword", c.setting);
        TfrmMainForm& form = StartOn(std::string("security = supported\n") + c.keys);
        Erased().Security.attemptsLeft = c.attempts;
        int prepares = 0;
        Erased().TestAnswer = [&](sim::AtaExchange& exchange) {
            if (c.cycle == Cycle::None || exchange.current.command != 0xF3 || ++prepares != 2) return;
            Erased().PowerCycle(Machine());
            if (c.cycle == Cycle::LockedAndExpiredAtTheRetry) {
                Erased().Profile().security.countExpired = true;
                Erased().Security.attemptsLeft = 0;
            }
        };
        const size_t before = Boxes().size();
        const std::wstring item = form.cboDrives->ItemText(index_);
        form.lbFormatClick();
        WaitForTheErase();
        Erased().TestAnswer = nullptr;
        ASSERT_EQ(before + 2, Boxes().size());
        const bool password = c.row != kPasswordSettingRefusedRow;
        std::wstring expected = (password ? DriveNamed(form, item) : L"") + form.Row(c.row);
        if (c.row == kMayStillBeErasingRow) expected = FillRow(expected, {{L"time", form.Row(kMoreThanEightHoursRow)}});
        if (c.row == kPasswordSettingRefusedRow) expected = FillRow(expected, {{L"setting", kPasswordSettingName}});
        if (c.data) expected += L"\n\n" + form.Row(c.data);
        // An expired count and a password moved short withhold every password command.
        if (c.cycle == Cycle::LockedAndExpiredAtTheRetry || c.part) expected += L"\n\n" + form.Row(kNoRemovalSentRow);
        if (c.cycle == Cycle::LockedAndExpiredAtTheRetry) expected += L"\n\n" + form.Row(kPowerCycleFirstRow);
        if (c.part) {
            expected += L"\n\n" + FillRow(form.Row(kPasswordMovedShortRow), {{L"bytes", L"6"},
                                                                             {L"part", c.part},
                                                                             {L"password", c.setting},
                                                                             {L"setting", kPasswordSettingName}});
        } else if (password) {
            expected += PasswordNamed(form, c.setting);
        }
        EXPECT_EQ(WrapText(expected), Boxes().back().text);
        EXPECT_EQ(msgbox::Icon::Error, Boxes().back().icon);
        EXPECT_EQ(password, SecurityCommandsSent() > 0);
        EXPECT_EQ(busy::None, form.busyKind);
        if (c.cycle != Cycle::LockedAndExpiredAtTheRetry) {
            EXPECT_EQ(c.attempts, Erased().Security.attemptsLeft) << "no attempt spent";
        }
        if (c.cycle != Cycle::None) {
            // The erase ran 300 s of its 400 before the power cycle stopped it: ERASE UNIT's 240 s
            // time-out, then the 60 s the retry's PREPARE waited for the busy drive.
            EXPECT_DOUBLE_EQ(Erased().Security.erasedShare, 0.75);
            EXPECT_FALSE(Erased().Security.mediaErased);
            EXPECT_EQ(c.cycle == Cycle::LockedAtTheRetry ? 1 : 0, Sent(0xF2)) << "UNLOCK only while the count lasts";
        }
    }
}

// While ERASE UNIT runs, the combo's note gives the minutes since it was sent and the drive's
// estimate, at least once a minute; the rest of the busy state stays as it is.
TEST_F(FormatPageTest, ALongEraseShowsTheMinutesElapsedAndTheEstimate) {
    TfrmMainForm& form = StartOn("security = supported\nidentify-word = 89 30\n");  // 60 minutes
    std::atomic<bool> erasing{false}, release{false};
    Erased().TestAnswer = [&](sim::AtaExchange& exchange) {
        if (exchange.current.command != 0xF4) return;
        erasing = true;
        while (!release) ::Sleep(1);
    };
    form.lbFormatClick();
    ASSERT_TRUE(RunUntil(App(), [&] { return erasing.load(); }));
    EXPECT_EQ(kSecureFormatComboText, form.nCombo->EmptyFaceText());
    const auto shown = [&](int minutes) {
        return std::wstring(kSecureFormatComboText) + L" " + std::to_wstring(minutes) +
               L" min elapsed, the drive\u2019s estimate: 60 minutes";
    };
    StepClock(10000);
    EXPECT_EQ(shown(0), form.nCombo->EmptyFaceText());
    for (int minute = 1; minute <= 3; ++minute) {
        const int ticks = form.tmrErase->Ticks();
        StepClock(60000);
        EXPECT_GE(form.tmrErase->Ticks(), ticks + 1) << "at least once a minute";
        EXPECT_EQ(shown(minute), form.nCombo->EmptyFaceText());
        EXPECT_EQ(busy::SecureFormat, form.busyKind);
        EXPECT_EQ(0, form.cboDrives->Count());
        EXPECT_FALSE(form.cboDrives->Enabled());
        EXPECT_FALSE(form.lbClose->Visible());
    }
    EXPECT_GT(CentredNoteInk(*form.cboDrives, shown(3)), 20) << "no text on the combo";
    release = true;
    WaitForTheErase();
    Erased().TestAnswer = nullptr;
    EXPECT_EQ(L"", form.nCombo->EmptyFaceText());
    EXPECT_FALSE(form.tmrErase->Enabled());
}
