// The main window's frame on a simulated machine: start-up, chrome, tabs, busy gate, tray, close.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool ActionOpen(const TfrmMainForm::Action& action) {
    return action.click->Visible() && action.text->FontColor() == textcolor::Open;
}

bool ActionClosed(const TfrmMainForm::Action& action) {
    return !action.click->Visible() && action.text->FontColor() == textcolor::Closed;
}

}  // namespace

TEST_F(FormTest, WithoutADiskTheWindowStillShowsOnceAndTheProgramEnds) {
    TfrmMainForm& form = StartForm();

    RECT client{};
    ::GetClientRect(form.Handle(), &client);
    EXPECT_EQ(540, client.right);
    EXPECT_EQ(390, client.bottom);
    EXPECT_EQ(0, ::GetWindowLongPtrW(form.Handle(), GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(L"QuillBox", form.Text());
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));
    EXPECT_EQ(1, form.curTab);
    EXPECT_TRUE(form.plTab[0]->Visible());
    EXPECT_FALSE(form.notActivated);
    EXPECT_TRUE(App().Terminated());
    // No Korvane drive: the one message of the first activation, and nothing for the missing disk.
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(form.Row(32).substr(0, 20), boxes[0].text.substr(0, 20));
    EXPECT_EQ(msgbox::Icon::Information, boxes[0].icon);
}

// One disk of another maker, holding C:.
constexpr char kForeignDriveMachine[] = R"(
[drive]
path = \\.\PhysicalDrive0
model = OTHER MAKER SSD 512
firmware = 1.0
scsi-address = 0 0 1 0

[node]
id = PCI\VEN_8086&DEV_A102\3&1
class = HDC
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = storahci
bus-number = 0

[node]
id = SCSI\Disk&Ven_&Prod_OTHER\4&1&0&000100
parent = PCI\VEN_8086&DEV_A102\3&1
class = DiskDrive
class-guid = {4d36e967-e325-11ce-bfc1-08002be10318}
service = disk
enumerator = SCSI
friendly-name = OTHER MAKER SSD 512
ui-number = 1
disk = \\.\PhysicalDrive0

[volume]
root = C:\
disk = 0
)";

TEST_F(FormTest, AForeignDriveOnlyGetsTheMessageOnceNotWhenOurOwnWindowGivesBackTheFocus) {
    TfrmMainForm& form = StartForm(kForeignDriveMachine);
    ASSERT_EQ(1, form.cboDrives->Count());
    EXPECT_EQ(0, form.makerCount);
    EXPECT_FALSE(App().Terminated());
    ASSERT_EQ(1u, Boxes().size());
    EXPECT_EQ(form.Row(32).substr(0, 20), Boxes()[0].text.substr(0, 20));

    // A window of ours takes the focus and closes, as a box does: the form is active again, and
    // that is no new activation (else the message would come back each time it is closed).
    for (int i = 0; i < 2; ++i) {
        HWND ours = ::CreateWindowExW(0, L"STATIC", L"ours", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                      form.Handle(), nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, ours);
        ::SetActiveWindow(ours);
        App().ProcessMessages();
        ::DestroyWindow(ours);
        App().ProcessMessages();
        EXPECT_EQ(form.Handle(), ::GetActiveWindow());
    }
    EXPECT_EQ(1u, Boxes().size());
}

TEST_F(FormTest, ComponentsOfTheLayoutExistWhereTheyBelong) {
    TfrmMainForm& form = StartForm();
    for (const char* name : {"lbVersion", "Image5", "Image6", "Image7", "Image11", "StringGrid1",
                             "AdvScrollBox1", "lbClose", "lbMini", "imgClose", "imgMini",
                             "lbFormat", "lbUpdate", "lbWarpCache", "lbScan", "imgT2h", "imgT3h",
                             "imgT5h", "imgT6h", "lbFormatInfo", "lbUpdateInfo", "lbInfo7",
                             "lbWarpCacheInfo", "lbDiagnosticInfo", "lbSmartInfo", "lbRScanW",
                             "lbWScanW", "pgRead", "pgWrite", "lbBackground", "Image12", "Label2",
                             "Label3", "Label4", "Label5", "Label7", "Label11", "Label44"}) {
        EXPECT_NE(nullptr, form.FindComponent(name)) << name;
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(8, form.plTab[size_t(i)]->Left()) << i;
        EXPECT_EQ(i + 1, form.btnTab[size_t(i)]->Tag);
    }
    // The combo painter's stores and the PCI list are never shown.
    EXPECT_FALSE(form.Image6->Visible());
    EXPECT_FALSE(form.cboPci->Visible());
    // Out of sight: the Restore button and the WarpCache tab.
    EXPECT_GE(form.Button1->Bounds().left, 540);
    EXPECT_GE(form.btnTab[4]->Left(), 540);
    EXPECT_EQ(L"Restore", form.Button1->Text());
    // Timers as laid out: only the life timer runs.
    EXPECT_EQ(50u, form.tmrUsed->Interval());
    EXPECT_EQ(10u, form.tmrARS->Interval());
    EXPECT_EQ(600000u, form.tmrLife->Interval());
    EXPECT_EQ(1000u, form.tmrRescan->Interval());
    EXPECT_EQ(1500u, form.tmrSpeed->Interval());
    EXPECT_TRUE(form.tmrLife->Enabled());
    EXPECT_FALSE(form.tmrUsed->Enabled() || form.tmrARS->Enabled() || form.tmrRescan->Enabled() ||
                 form.tmrSpeed->Enabled());
    // Features that are not there are not offered.
    EXPECT_TRUE(form.pmCancel->enabled && form.FWUpdate1->enabled && form.CloseQuillbox1->enabled);
    EXPECT_TRUE(form.btnTab[6]->Enabled());
    EXPECT_TRUE(ActionClosed(form.format) && ActionClosed(form.update) &&
                ActionClosed(form.warpCache) && ActionClosed(form.scan));
}

TEST_F(FormTest, VersionCaptionHasThreeNumbersOfTheFileVersion) {
    TfrmMainForm& form = StartForm();
    EXPECT_EQ(L"v1.2.3", form.lbVersion->Caption());  // the test program is 1.2.3.4
    EXPECT_EQ("1.2.3", form.GetExeVersion());
    // A file without a version resource gives no number, so the caption would read "v".
    EXPECT_EQ("", ExeVersionOf(ui::Widen(QB_SOURCE_DIR "/tests/fixtures/kr256-identify.bin")));
    EXPECT_EQ("", ExeVersionOf(L"Z:\\no\\such\\file.exe"));
}

TEST_F(FormTest, EachTabShowsItsOwnPageAndTheInformationPageHidesTheCombo) {
    TfrmMainForm& form = StartForm();
    for (int tab : {1, 2, 3, 4, 6, 5}) {
        form.btnTab1Click(*form.btnTab[size_t(tab - 1)]);
        EXPECT_EQ(tab, form.curTab);
        for (int page = 1; page <= 7; ++page) {
            EXPECT_EQ(page == tab, form.plTab[size_t(page - 1)]->Visible()) << tab << " " << page;
        }
        EXPECT_EQ(tab != 4, form.cboDrives->Visible()) << tab;
    }
    form.ShowTab(8);
    EXPECT_EQ(8, form.curTab);
    for (ui::Panel* page : form.plTab) EXPECT_FALSE(page->Visible());
}

TEST_F(FormTest, AClickOnATabButtonReachesItThroughTheMouse) {
    TfrmMainForm& form = StartForm();
    const POINT at = CentreOf(*form.btnTab[3]);
    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    ::SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(4, form.curTab);
    EXPECT_FALSE(form.cboDrives->Visible());
    // The S.M.A.R.T. tab takes its click and shows the drive combo again.
    form.ClickAt(CentreOf(*form.btnTab[6]));
    EXPECT_EQ(7, form.curTab);
    EXPECT_TRUE(form.cboDrives->Visible());
}

TEST_F(FormTest, BusyGateOpensAndClosesTheActionsByOperation) {
    TfrmMainForm& form = StartForm();
    for (int i = 0; i < 40; ++i) form.cboDrives->Add(L"drive " + std::to_wstring(i));
    form.cboDrives->SetItemIndex(2);
    form.warpCacheInstalled = true;

    struct Case {
        const char* what;
        bool busyNow;
        int32_t kind;
        bool pcie, supported;
        std::vector<int> warpOn;  // combo items with WarpCache on
        bool format, update, warpCache, scan, closeAndCombo;
    };
    const Case cases[] = {
        {"idle, other maker", true, 0, false, true, {}, false, false, false, false, true},
        {"scan read", true, 1, false, true, {}, false, false, false, true, false},
        {"scan write", true, 2, false, true, {}, false, false, false, true, false},
        {"secure format", true, 3, false, true, {}, false, false, false, false, false},
        {"update", true, 4, false, true, {}, false, false, false, false, false},
        {"warpcache switch", true, 5, false, true, {}, false, false, true, false, false},
        {"unknown kind", true, 9, false, true, {}, false, false, false, false, false},
        {"free, nothing flagged", false, 0, false, true, {}, true, true, true, true, true},
        {"free, not supported", false, 0, false, false, {}, true, true, false, true, true},
        {"free, flagged elsewhere", false, 0, false, true, {0}, true, true, false, true, true},
        {"free, flagged here", false, 0, false, true, {0, 2}, true, true, true, true, true},
        {"free, pcie", false, 0, true, true, {}, false, true, true, true, true},
        // Item 35 is beyond the 32 flags: it cannot be on, the selected item 2 stays usable.
        {"free, beyond 32", false, 0, false, true, {35}, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a free window.
        form.pcieMode = false;
        form.SetBusy(false);
        form.warpCacheOn.fill(0);
        for (int item : c.warpOn) {
            if (item < 32) form.warpCacheOn[size_t(item)] = 1;
        }
        form.pcieMode = c.pcie;
        form.warpCacheSupported = c.supported;
        form.busyKind = c.kind;
        form.lbFormatInfo->SetVisible(false);
        form.SetBusy(c.busyNow);
        EXPECT_EQ(c.format, ActionOpen(form.format));
        EXPECT_EQ(!c.format, ActionClosed(form.format));
        EXPECT_EQ(c.update, ActionOpen(form.update));
        EXPECT_EQ(c.warpCache, ActionOpen(form.warpCache));
        EXPECT_EQ(c.scan, ActionOpen(form.scan));
        EXPECT_EQ(c.closeAndCombo, form.lbClose->Visible());
        EXPECT_EQ(c.closeAndCombo, form.cboDrives->Enabled());
        EXPECT_EQ(c.pcie, form.lbFormatInfo->Visible());
        if (!c.busyNow) {
            EXPECT_EQ(0, form.busyKind);
        }
    }
}

TEST_F(FormTest, HoverShowsThePictureUnderTheMouseAndTheCaptureShowsIt) {
    TfrmMainForm& form = StartForm();
    const POINT close = CentreOf(*form.lbClose);
    Capture before = CaptureForm();
    EXPECT_FALSE(SameColour(Pictures::kCloseHover, before.At(close.x, close.y + 5)));

    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(close.x, close.y));
    EXPECT_TRUE(form.imgClose->Visible());
    Capture hovered = CaptureForm();
    EXPECT_TRUE(SameColour(Pictures::kCloseHover, hovered.At(close.x - 6, close.y + 6)));

    const POINT minimise = CentreOf(*form.lbMini);
    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(minimise.x, minimise.y));
    EXPECT_FALSE(form.imgClose->Visible());
    EXPECT_TRUE(form.imgMini->Visible());
    ::SendMessageW(form.Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(form.imgMini->Visible());

    // The background and its outline are the drawn pictures.
    EXPECT_TRUE(SameColour(Pictures::kOutline, hovered.At(270, 0), 40));
    EXPECT_TRUE(SameColour(Pictures::kBodyTop, hovered.At(270, 4), 12));
}

TEST_F(FormTest, MinimiseGoesToTheTrayAndTheRestoreButtonBringsTheWindowBack) {
    TfrmMainForm& form = StartForm();
    ASSERT_TRUE(form.RzTrayIcon1->Enabled());
    const size_t boxesAtStart = Boxes().size();

    form.ClickAt(CentreOf(*form.lbMini));
    app_->ProcessMessages();
    EXPECT_FALSE(::IsWindowVisible(form.Handle()));
    EXPECT_TRUE(form.RzTrayIcon1->AppHidden());

    form.btnTab1Click(*form.btnTab[3]);  // the information page, without the combo
    ::SendMessageW(form.Button1->Handle(), BM_CLICK, 0, 0);
    app_->ProcessMessages();
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));
    EXPECT_FALSE(::IsIconic(form.Handle()));
    // A restore is an activation: tab 1 with its combo, and the no-Korvane message again.
    EXPECT_EQ(1, form.curTab);
    EXPECT_TRUE(form.cboDrives->Visible());
    EXPECT_EQ(boxesAtStart + 1, Boxes().size());
}

TEST_F(FormTest, StartMinimisedMinimisesOnTheFirstActivationOnly) {
    sim::Machine& machine = UseMachine("");
    app_->UseClock([&machine] { return machine.Clock().Seconds() * 1000.0; });
    form_ = std::make_unique<TfrmMainForm>(*app_);
    app_->SetMainForm(form_.get());
    form_->FormCreate();
    form_->startMinimized = true;  // as an autostart value makes it
    form_->Show();
    app_->ProcessMessages();
    EXPECT_FALSE(::IsWindowVisible(form_->Handle()));

    form_->Button1Click();
    app_->ProcessMessages();
    EXPECT_TRUE(::IsWindowVisible(form_->Handle()));
    StepClock(100);
    EXPECT_TRUE(::IsWindowVisible(form_->Handle()));
}

TEST_F(FormTest, CloseIsRefusedWhileAnOperationRuns) {
    TfrmMainForm& form = StartForm();
    form.busyKind = busy::SecureFormat;
    form.SetBusy(true);
    EXPECT_FALSE(form.lbClose->Visible());

    ::SendMessageW(form.Handle(), WM_CLOSE, 0, 0);
    form.PopupMenu1.Click("CloseQuillbox1");
    form.lbCloseClick();
    EXPECT_TRUE(::IsWindow(form.Handle()));
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));

    form.SetBusy(false);
    form.PopupMenu1.Click("CloseQuillbox1");
    EXPECT_EQ(nullptr, form.Handle());  // destroyed: the program ends
    EXPECT_TRUE(App().Terminated());
    EXPECT_FALSE(form.RzTrayIcon1->Enabled());
}

TEST_F(FormTest, AMinuteAfterStartUpNoTimerTicks) {
    TfrmMainForm& form = StartForm();
    const int paints = form.PaintCount();
    StepClock(60'000);
    EXPECT_EQ(0, TimerTicks());
    EXPECT_EQ(paints, form.PaintCount());
}

TEST_F(FormTest, AnExceptionInAHandlerEndsInTheExceptionBox) {
    TfrmMainForm& form = StartForm();
    testsupport::MessageBoxRecorder::Instance().Reset();
    form.lbVersion->OnClick = [] { throw std::runtime_error("handler failed"); };
    const POINT at = CentreOf(*form.lbVersion);
    ::SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(L"handler failed", boxes[0].text);
    EXPECT_EQ(msgbox::Icon::Error, boxes[0].icon);
    EXPECT_TRUE(::IsWindow(form.Handle()));  // the window lives on
}

// The information page's box: the wheel, the scroll bar and the keys move the same position,
// which the bar shows, and the box shows the page's texts where that position puts them.
TEST_F(FormTest, TheInformationPageScrollsByWheelBarAndKeysAlike) {
    TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk()}));
    form.SelectLanguage(0x0419);  // the longest texts
    form.ApplyLanguage();
    form.btnTab1Click(*form.btnTab[3]);
    ui::ScrollBox& scroll = *form.infoScroll;
    HWND box = scroll.Handle();
    ASSERT_TRUE(::IsWindowVisible(box));
    ASSERT_TRUE(scroll.BarShown());
    const int page = form.AdvScrollBox1->Height();
    const int limit = scroll.ContentHeight() - page;
    ASSERT_GT(limit, 0);
    struct Step {
        const char* what;
        bool toBox;  // else to the window, which passes it on while the page shows
        UINT message;
        WPARAM wParam;
        int by;            // pixels from the position before
        bool toEnd = false;  // to the end, not by
    };
    const Step steps[] = {
        {"a wheel notch down", false, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 40},
        {"the down arrow", false, WM_KEYDOWN, VK_DOWN, 40},
        {"the bar's line up", true, WM_VSCROLL, SB_LINEUP, -40},
        {"Page Down", true, WM_KEYDOWN, VK_NEXT, page},
        {"End", true, WM_KEYDOWN, VK_END, 0, true},
        {"a wheel notch down at the end", true, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 40},
        {"Page Up", true, WM_KEYDOWN, VK_PRIOR, -page},
        {"Home", true, WM_KEYDOWN, VK_HOME, -limit},
        {"the up arrow at the top", true, WM_KEYDOWN, VK_UP, -40},
        {"the bar's bottom", true, WM_VSCROLL, SB_BOTTOM, 0, true},
    };
    int top = 0;
    for (const Step& step : steps) {
        ::SendMessageW(step.toBox ? box : form.Handle(), step.message, step.wParam, 0);
        top = step.toEnd ? limit : std::clamp(top + step.by, 0, limit);
        EXPECT_EQ(top, form.AdvScrollBox1->ScrollTop()) << step.what;
        SCROLLINFO info{sizeof(info), SIF_POS};
        ::GetScrollInfo(box, SB_VERT, &info);
        EXPECT_EQ(top, info.nPos) << step.what;
    }

    // On the screen, beside the bar: what the items paint, scrolled to the end.
    const Capture shot = CaptureForm();
    const RECT client = form.Surface().HostRect();
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    form.PaintSurface(memory, client, POINT{0, 0});
    const Capture painted = CaptureDc(memory, client.right, client.bottom);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    const RECT at = form.AdvScrollBox1->HostRect();
    int differ = 0, ink = 0;
    for (int y = at.top; y < at.bottom; ++y) {
        for (int x = at.left; x < at.left + scroll.ClientWidth(); ++x) {
            differ += shot.AtClient(x, y) != painted.At(x, y);
            ink += SameColour(RGB(255, 255, 255), painted.At(x, y), 60);
        }
    }
    EXPECT_GT(ink, 100) << "no text in the box";
    EXPECT_EQ(0, differ);
}
