// The TRIM switch on the drive-status page, against the stand-in fsutil (tests/tools/fsutil) and
// a scratch key in place of the system's file-system key: what the pictures and the cursor show
// for the selected drive, the click, and the highlight.
#include "app/form/FeatureFixture.h"
#include "app/trim/Trim.h"
#include "app/testing/EndpointOverride.h"

#include "RegistryScratch.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

class TrimFormTest : public FormTest {
protected:
    // The scratch key is made before the test's own HKEY_CURRENT_USER is put in place, so that
    // the window (through the key's handle) and the stand-in (through its path) see the same one.
    TrimFormTest() : override_(Endpoints{WinePath(QB_FSUTIL_STANDIN), registry_.Key(), "", ""}) {}

    void SetUp() override {
        FormTest::SetUp();
        ::SetEnvironmentVariableA("QB_FSUTIL_KEY", registry_.Path().c_str());
        ::SetEnvironmentVariableA("QB_FSUTIL_LOG", (scratch_ / "fsutil.log").c_str());
    }
    void TearDown() override {
        for (const char* knob : {"QB_FSUTIL_KEY", "QB_FSUTIL_LOG", "QB_FSUTIL_OUTPUT", "QB_FSUTIL_HANG",
                                 "QB_FSUTIL_FLOOD"})
            ::SetEnvironmentVariableA(knob, nullptr);
        FormTest::TearDown();
    }

    void SetRegistry(std::optional<DWORD> value) {
        if (!value) {
            ::RegDeleteValueA(registry_.Key(), kDisableDeleteNotifyValue);
            return;
        }
        ::RegSetValueExA(registry_.Key(), kDisableDeleteNotifyValue, 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&*value), sizeof *value);
    }
    // The form on Windows 10 with the Korvane drive selected and the setting at `value`; the
    // start-up selection's fsutil query forgotten.
    TfrmMainForm& StartWithLiveSwitch(DWORD value) {
        SetRegistry(value);
        TfrmMainForm& form = StartForm(MakerAndOtherMachine("no"));
        ForgetFsutilRuns();
        form.osCode = 99;
        form.RefreshTrimState();
        return form;
    }
    void ForgetFsutilRuns() const { ::DeleteFileA((scratch_ / "fsutil.log").c_str()); }
    std::string FsutilRuns() const {
        const std::vector<uint8_t> bytes = ScratchFolder::Read(scratch_ / "fsutil.log");
        return {bytes.begin(), bytes.end()};
    }
    // "ON", "OFF" or "unavailable", from the pictures and the cursor.
    static std::string Shown(const TfrmMainForm& form) {
        if (form.lbTrim->Cursor == ui::crDefault) {
            const bool offOnly = form.imgTrimOff->Visible() && !form.imgTrimOn->Visible() &&
                                 !form.imgTrimOnL->Visible() && !form.imgTrimOffL->Visible();
            return offOnly ? "unavailable" : "unavailable, but not OFF alone";
        }
        if (form.lbTrim->Cursor != ui::crHandPoint) return "odd cursor";
        if (form.imgTrimOn->Visible() == form.imgTrimOff->Visible()) return "both or neither";
        return form.imgTrimOn->Visible() ? "ON" : "OFF";
    }

    RegistryScratch registry_;
    ScratchFolder scratch_;
    EndpointOverride override_;
};

TEST_F(TrimFormTest, TheSwitchFollowsTheSettingTheSystemAndTheSelectedDrive) {
    struct Case {
        const char* name;
        OsCode osCode;
        int item;                      // 0: the Korvane drive, 1: the other maker's disk
        int previous;                  // what the last refresh left
        std::optional<DWORD> registry;
        const char* output;            // the stand-in's query output; null: its own
        const char* driveTrim;
        std::string shown;
        int setting;
    };
    const Case cases[] = {
        {"Windows 7, value 0, ON text, drive off", 12, 0, 0, 0, "NTFS DisableDeleteNotify = 0", "no", "ON", 0},
        {"value 1", 12, 0, 0, 1, nullptr, "yes", "OFF", 1},
        {"value 0, no ON text, drive on", 99, 0, 0, 0, "nothing useful", "yes", "ON", 0},
        {"value 0, no ON text, drive off", 99, 0, 0, 0, "nothing useful", "no", "OFF", 0},
        {"Vista: the first refresh is live", 9, 0, 0, 0, nullptr, "yes", "OFF", -1},
        {"Vista: the ones after it are not", 9, 0, -1, 0, nullptr, "yes", "unavailable", -1},
        {"Windows 10 and later", 99, 0, 0, 0, nullptr, "no", "ON", 0},
        {"value missing", 99, 0, 0, std::nullopt, nullptr, "yes", "OFF", -1},
        {"another maker's disk", 99, 1, 0, 0, nullptr, "yes", "unavailable", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TfrmMainForm& form = StartForm(MakerAndOtherMachine(c.driveTrim));
        SetRegistry(c.registry);
        ::SetEnvironmentVariableA("QB_FSUTIL_OUTPUT", c.output);
        form.osCode = c.osCode;
        form.disableDeleteNotify = c.previous;
        form.cboDrives->SetItemIndex(c.item);
        // The highlight of a state that goes away goes with it.
        form.imgTrimOnL->SetVisible(true);
        form.imgTrimOffL->SetVisible(true);
        form.RefreshTrimState();
        EXPECT_EQ(Shown(form), c.shown);
        EXPECT_EQ(form.disableDeleteNotify, c.setting);
    }
}

TEST_F(TrimFormTest, AClickShowsTheNoticeSwitchesAndShowsTheNewState) {
    TfrmMainForm& form = StartWithLiveSwitch(0);
    ASSERT_EQ(Shown(form), "ON");
    testsupport::MessageBoxRecorder::Instance().Reset();

    form.ClickAt(CentreOf(*form.lbTrim));
    EXPECT_EQ(Shown(form), "OFF");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, WrapText(form.Row(28)));
    EXPECT_EQ(boxes[0].icon, msgbox::Icon::Information);

    form.ClickAt(CentreOf(*form.lbTrim));
    EXPECT_EQ(Shown(form), "ON");
    EXPECT_EQ(FsutilRuns(),
              "behavior query disabledeletenotify\n"
              "behavior set disabledeletenotify 1\n"
              "behavior query disabledeletenotify\n"
              "behavior set disabledeletenotify 0\n"
              "behavior query disabledeletenotify\n");
}

TEST_F(TrimFormTest, AQueryThatNeverEndsOrFloodsLeavesTheWindowAnswering) {
    const struct {
        const char* knob;
        bool lasts;  // the query lasts its whole time bound
    } cases[] = {{"QB_FSUTIL_HANG", true}, {"QB_FSUTIL_FLOOD", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        TearDown();
        SetUp();
        TfrmMainForm& form = StartWithLiveSwitch(0);
        ASSERT_EQ(Shown(form), "ON");
        ::SetEnvironmentVariableA(c.knob, "1");

        // Another thread asks the window, again and again, while the refresh's query runs, and
        // counts the answers that came before the query's end. How fast each comes depends on
        // the machine's load; that they come at all shows the window's messages running.
        std::atomic<bool> done{false};
        int answeredMeanwhile = 0;
        std::thread asker([&] {
            while (!done) {
                DWORD_PTR result = 0;
                if (::SendMessageTimeoutW(form.Handle(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) && !done)
                    ++answeredMeanwhile;
                ::Sleep(100);
            }
        });
        const ULONGLONG start = ::GetTickCount64();
        form.RefreshTrimState();
        const ULONGLONG took = ::GetTickCount64() - start;
        done = true;
        asker.join();

        EXPECT_LT(took, kFsutilQueryMilliseconds + 2500u);
        if (c.lasts) {
            EXPECT_GE(answeredMeanwhile, 3) << "the window answered while fsutil ran";
        }
        EXPECT_EQ(Shown(form), "OFF") << "a failed query is not ON";
        ::SetEnvironmentVariableA(c.knob, nullptr);
    }
}

TEST_F(TrimFormTest, AClickInsideOtherDriveWorkIsDropped) {
    TfrmMainForm& form = StartWithLiveSwitch(0);
    ASSERT_EQ(Shown(form), "ON");
    testsupport::MessageBoxRecorder::Instance().Reset();
    form.driveWork.Run([&] { form.lbTrimClick(); });
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FsutilRuns(), "behavior query disabledeletenotify\n");
    EXPECT_EQ(Shown(form), "ON");
}

TEST_F(TrimFormTest, AnUnavailableSwitchTakesNoClickAndNoHighlight) {
    SetRegistry(0);
    TfrmMainForm& form = StartForm(MakerAndOtherMachine("yes"));
    ForgetFsutilRuns();  // the start-up selection's query
    form.cboDrives->SetItemIndex(1);
    form.RefreshTrimState();
    ASSERT_EQ(Shown(form), "unavailable");
    testsupport::MessageBoxRecorder::Instance().Reset();

    const POINT at = CentreOf(*form.lbTrim);
    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    EXPECT_FALSE(form.imgTrimOnL->Visible() || form.imgTrimOffL->Visible());
    form.ClickAt(at);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(FsutilRuns(), "");
}

TEST_F(TrimFormTest, TheLiveSwitchHighlightsItsStateUnderTheHand) {
    TfrmMainForm& form = StartWithLiveSwitch(1);
    ASSERT_EQ(Shown(form), "OFF");

    const POINT at = CentreOf(*form.lbTrim);
    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    EXPECT_TRUE(form.imgTrimOffL->Visible());
    EXPECT_FALSE(form.imgTrimOnL->Visible());
    // A point of the face, clear of the knob and the word.
    const RECT picture = form.imgTrimOff->HostRect();
    const POINT face{picture.left + 38, picture.top + 4};
    EXPECT_TRUE(SameColour(Pictures::kTrimOffLit, CaptureForm().At(face.x, face.y)));
    // The hand over the live switch.
    EXPECT_EQ(::SendMessageW(form.Handle(), WM_SETCURSOR, WPARAM(form.Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));

    ::SendMessageW(form.Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(form.imgTrimOnL->Visible() || form.imgTrimOffL->Visible());
    EXPECT_TRUE(SameColour(Pictures::kTrimOff, CaptureForm().At(face.x, face.y)));
}

}  // namespace
