// The secure-format tab on a simulated machine: the erase in its worker with the window locked,
// each outcome's message, the frozen drive's replug, and the drive Windows runs from.
#include "app/DriveSelection.h"
#include "app/Language.h"
#include "app/form/Disks.h"
#include "app/form/FeatureFixture.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::MessageBoxRecorder;

constexpr int kYes = msgbox::kFirstButton;
constexpr int kNo = msgbox::kFirstButton + 1;

const char kErased[] = "KORVANE KR256 SSD";

class FormatPageTest : public FormTest {
protected:
    // Starts a machine with a second drive before the one to erase and selects that one.
    TfrmMainForm& StartOn(const std::string& keys, const std::string& volumes = "E") {
        TfrmMainForm& form = StartForm(formtest::MachineWith({{"KORVANE KR128 SSD", "security = supported\n", "D"},
                                                              {kErased, keys, volumes}}));
        form.SetBusy(false);  // a Korvane drive opens the actions
        for (size_t i = 0; i < form.drives.size(); ++i) {
            if (form.drives[i].Identify.ModelName.starts_with(kErased)) index_ = int(i);
        }
        EXPECT_GE(index_, 0);
        form.cboDrives->SetItemIndex(index_);
        path_ = form.drives[size_t(index_)].Device_Path;
        return form;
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

    int index_ = -1;
    std::string path_;
};

}  // namespace

TEST_F(FormatPageTest, EachErasesOutcomeAfterTheWindowWasLockedWhileTheWorkerRan) {
    struct Case {
        const char* what;
        const char* faults;
        int row;
        msgbox::Icon icon;
        bool password;  // the password follows the text
        bool mediaErased;
    };
    const Case cases[] = {
        {"completed", "", 16, msgbox::Icon::Information, false, true},
        {"erase unit fails", "fault = 0xF4 abort\n", 17, msgbox::Icon::Error, false, false},
        {"erase unit and disable password fail", "fault = 0xF4 abort\nfault = 0xF6 abort\n", 77,
         msgbox::Icon::Error, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxRecorder::Instance().Reset();
        if (form_) ::DestroyWindow(form_->Handle());
        form_.reset();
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
        const std::wstring outcome = form.Row(c.row) + (c.password ? L"mulberry" : L"");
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
        EXPECT_LE(1, Sent(0xF4)) << "the erase reached the drive";
    }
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

TEST_F(FormatPageTest, TheDriveWindowsRunsFromIsRefusedBeforeAnythingIsSent) {
    // Under wine as on Windows, the Windows folder lies on C:.
    TfrmMainForm& form = StartOn("security = supported frozen\n", "F C");
    Machine().ClearRequests();
    const size_t before = Boxes().size();
    for (int click = 0; click < 2; ++click) form.lbFormatClick();

    const auto boxes = Boxes();
    ASSERT_EQ(before + 2, boxes.size()) << "one refusal per click, no frozen question";
    EXPECT_EQ(WrapText(form.Row(75)), boxes[before].text);
    EXPECT_EQ(msgbox::Icon::Error, boxes[before].icon);
    EXPECT_TRUE(Machine().Requests().empty());
    ExpectUnchanged(form);
}

TEST_F(FormatPageTest, AFrozenDriveAsksForTheReplugUntilItIsNoLongerFrozen) {
    TfrmMainForm& form = StartOn("security = supported frozen\n");
    ASSERT_TRUE(form.drives[size_t(index_)].Identify.SecurityFrozen);
    const int identifies = Sent(0xEC);

    // Cancel at the question: nothing is sent.
    MessageBoxRecorder::Instance().Script({kNo});
    size_t before = Boxes().size();
    form.lbFormatClick();
    ASSERT_EQ(before + 1, Boxes().size());
    EXPECT_EQ(WrapText(form.Row(42)), Boxes().back().text);
    EXPECT_EQ((std::vector<std::wstring>{form.Row(14), form.Row(51)}), Boxes().back().buttons);
    EXPECT_EQ(identifies, Sent(0xEC));
    ExpectUnchanged(form);

    // Continue twice: the drive is still frozen after the first re-identify; the user replugs it
    // while the second question is up, and the confirmation follows.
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
    EXPECT_EQ(identifies + 2, Sent(0xEC));
    EXPECT_FALSE(form.drives[size_t(index_)].Identify.SecurityFrozen) << "the record was refreshed in place";
    ExpectUnchanged(form);

    // A re-identify that fails ends the click silently.
    Erased().Security.frozenAtPowerOn = true;
    Erased().PowerCycle(Machine());
    form.drives[size_t(index_)].Identify.SecurityFrozen = 1;
    MessageBoxRecorder::Instance().WhileShown = nullptr;
    MessageBoxRecorder::Instance().Script({kYes});
    Erased().OpenFailures = 100;
    before = Boxes().size();
    form.lbFormatClick();
    EXPECT_EQ(before + 1, Boxes().size());
    Erased().OpenFailures = 0;
    ExpectUnchanged(form);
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
