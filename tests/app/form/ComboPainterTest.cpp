// The drive combo's painter on the window: list items with their icons and whole texts, the
// closed combo's face and border under the mouse, and the whole page on the default machine.
#include "app/dashboard/DashboardPictures.h"
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include "sim/Drive.h"
#include "system/HiTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using formtest::MachineWith;
using formtest::MakerDisk;

namespace {

constexpr COLORREF kItemIconAccent = RGB(0, 159, 232);
constexpr COLORREF kSecondIconAccent = RGB(120, 200, 80);
constexpr COLORREF kHotFace = RGB(200, 220, 236);

// One list item drawn into a bitmap of its own; its pixels, 0x00BBGGRR.
struct DrawnItem {
    int width, height;
    std::vector<COLORREF> pixels;
    COLORREF At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

DrawnItem DrawItem(TNComboBox& painter, int index, UINT state, int width) {
    DrawnItem drawn{width, 32, {}};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    HGDIOBJ oldFont = ::SelectObject(dc, painter.Combo->Font());
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_COMBOBOX;
    item.itemID = UINT(index);
    item.itemState = state;
    item.hwndItem = painter.Combo->Handle();
    item.hDC = dc;
    item.rcItem = RECT{0, 0, width, 32};
    painter.DrawListItem(item);
    ::GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < width * 32; ++i) drawn.pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
    ::SelectObject(dc, oldFont);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(bitmap);
    return drawn;
}

}  // namespace

TEST_F(FormTest, ListItemsShowTheirIconByFlagAndTheirWholeText) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    ASSERT_NE(nullptr, form.nCombo);
    TNComboBox& painter = *form.nCombo;
    form.cboDrives->Clear();
    for (int i = 0; i < 33; ++i) form.cboDrives->Add(L"DRIVE " + std::to_wstring(i));
    const std::wstring longText = std::wstring(199, L'i') + L"W";
    form.cboDrives->Add(longText);
    std::array<int32_t, 32> flags;
    flags.fill(1);
    painter.SetItemFlags(flags);

    // Flags exist for 32 items: the 33rd and later always show the first icon.
    const int iconY = 19;  // the icon's accent, 10 pixels in and centred on 32 rows
    EXPECT_TRUE(SameColour(kSecondIconAccent, DrawItem(painter, 31, 0, 300).At(20, iconY)));
    const DrawnItem item33 = DrawItem(painter, 32, 0, 300);
    EXPECT_TRUE(SameColour(kItemIconAccent, item33.At(20, iconY)));
    EXPECT_EQ(TNComboBox::kListBackground, item33.At(299, 1));
    // Selected: the hot cell of the strip.
    EXPECT_TRUE(SameColour(kHotFace, DrawItem(painter, 32, ODS_SELECTED, 300).At(150, 16), 12));
    // No item (an empty combo's face): the icon and no text.
    const DrawnItem none = DrawItem(painter, -1, 0, 300);
    EXPECT_TRUE(SameColour(kItemIconAccent, none.At(20, iconY)));
    for (int x = 60; x < 300; ++x) ASSERT_EQ(TNComboBox::kListBackground, none.At(x, 16)) << x;

    // A 200-character item is drawn whole: there is text beyond what 128 characters cover.
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ oldFont = ::SelectObject(screen, form.cboDrives->Font());
    SIZE first128{};
    ::GetTextExtentPoint32W(screen, longText.c_str(), 128, &first128);
    SIZE whole{};
    ::GetTextExtentPoint32W(screen, longText.c_str(), int(longText.size()), &whole);
    ::SelectObject(screen, oldFont);
    ::ReleaseDC(nullptr, screen);
    const int textLeft = 32 + TNComboBox::kTextGap;
    const DrawnItem longItem = DrawItem(painter, 33, 0, textLeft + whole.cx + 10);
    bool inkPast128 = false;
    for (int x = textLeft + first128.cx + 1; x < textLeft + whole.cx; ++x)
        for (int y = 0; y < 32; ++y) inkPast128 = inkPast128 || longItem.At(x, y) != TNComboBox::kListBackground;
    EXPECT_TRUE(inkPast128);
}

TEST_F(FormTest, TheClosedComboLightsItsBorderUnderTheMouse) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    TNComboBox& painter = *form.nCombo;
    HWND combo = form.cboDrives->Handle();
    const RECT bounds = form.cboDrives->Bounds();
    const int midY = (bounds.top + bounds.bottom) / 2;
    // The 2-pixel pen is centred on the combo's edge: its inner half shows.
    const auto border = [&](const FormTest::Capture& shot) { return shot.At(bounds.left, midY); };

    ::SendMessageW(combo, WM_MOUSEMOVE, 0, MAKELPARAM(100, 10));
    EXPECT_TRUE(painter.Hover());
    Capture entered = CaptureForm();
    EXPECT_TRUE(SameColour(TNComboBox::kHoverBorder, border(entered))) << std::hex << border(entered);
    EXPECT_TRUE(SameColour(kHotFace, entered.At(bounds.left + 300, midY), 12));

    ::SendMessageW(combo, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 10));
    ::SendMessageW(combo, WM_KEYDOWN, VK_ESCAPE, 0);  // closes the list the click opened
    EXPECT_TRUE(painter.Pressed());
    ::SendMessageW(combo, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(painter.Hover());
    EXPECT_FALSE(painter.Pressed());
    Capture left = CaptureForm();
    EXPECT_TRUE(SameColour(TNComboBox::kBorder, border(left))) << std::hex << border(left);
    EXPECT_FALSE(SameColour(kHotFace, left.At(bounds.left + 300, midY), 12));
}

TEST_F(FormTest, TheDefaultMachineAtRestShowsItsSpeedRingAndNeedle) {
    TfrmMainForm& form = StartForm(SourceText("sim/machines/default.machine"));
    StepClock(3000);
    EXPECT_FALSE(form.tmrUsed->Enabled() || form.tmrARS->Enabled());
    EXPECT_NEAR(58.05696, form.usedValue, 1e-4);
    EXPECT_EQ(5, form.healthValue);
    const Capture shot = CaptureForm();
    const auto hostOf = [](const ui::Item& item) { return item.HostRect(); };
    const auto is = [&](COLORREF colour, const ui::Item& item, int x, int y) {
        const RECT r = hostOf(item);
        return SameColour(colour, shot.At(r.left + x, r.top + y), 12);
    };

    // Six: the upper left segment, not the upper right; zero: the top, not the middle.
    EXPECT_TRUE(is(kDigitColour, *form.imgSata1, 2, 10));
    EXPECT_FALSE(is(kDigitColour, *form.imgSata1, kDigitWidth - 2, 10));
    EXPECT_TRUE(is(kDigitColour, *form.imgSata2, 12, 2));
    EXPECT_FALSE(is(kDigitColour, *form.imgSata2, 12, kDigitHeight / 2));
    EXPECT_TRUE(is(kDigitColour, *form.imgDot, kDotWidth / 2, kDigitHeight - 2));

    // The ring to 58 %: the top is filled, the bottom is not.
    const int c = kRingSize / 2;
    EXPECT_TRUE(is(kRingColour, *form.imgUsed, c, c - 56));
    EXPECT_FALSE(is(kRingColour, *form.imgUsed, c, c + 56));

    // The needle at 5 points left, a little up, from the hub: a grey line over the dial.
    EXPECT_TRUE(is(RGB(0x8A, 0x8A, 0x8A), *form.imgARS, 18, 35));
    EXPECT_FALSE(is(RGB(0x8A, 0x8A, 0x8A), *form.imgARS, 54, 35));
}

TEST_F(FormTest, TheOpenedListShowsEveryDrivesTextBesideItsIcon) {
    formtest::Disk second = MakerDisk();
    second.volumes = "D";
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk(), second, formtest::Disk{"NORDAHL ND1000 HDD"}}));
    HWND combo = form.cboDrives->Handle();
    const int items = form.cboDrives->Count();
    ASSERT_EQ(3, items);

    ::SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetComboBoxInfo(combo, &info));
    HWND list = info.hwndList;
    ASSERT_TRUE(::IsWindowVisible(list));
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);

    const Capture shot = CaptureClient(list);

    // The item's text is black on the light list and on the hot cell of the selected item.
    const int rowHeight = int(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(rowHeight, 0);
    const int textLeft = TNComboBox::kIconLeft + 32 + TNComboBox::kTextGap / 2;
    ASSERT_GE(shot.height, items * rowHeight);
    for (int row = 0; row < items; ++row) {
        int ink = 0;
        for (int y = row * rowHeight; y < (row + 1) * rowHeight; ++y) {
            for (int x = textLeft; x < shot.width; ++x) ink += SameColour(shot.At(x, y), RGB(0, 0, 0), 40);
        }
        EXPECT_GT(ink, 20) << "row " << row << " shows no text";
    }
    ::SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

namespace {

// Runs inside every drive wait of the user-interface thread: the window's messages first, as the
// program's own pump does, then `probe`.
std::function<void()> g_insideWait;

bool PumpThenProbe(WPARAM& quitCode) {
    const bool quit = ui::Application::PumpCurrent(quitCode);
    if (g_insideWait) g_insideWait();
    return quit;
}

}  // namespace

// A rescan empties the combo and waits for drives pumping messages: the combo repaints itself
// meanwhile, and its face must still say that the scan runs.
TEST_F(FormTest, TheEmptyComboSaysScanningWhileTheRescanWaitsForDrives) {
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
    // After the scan's first command the drive refuses its next open: the scan waits to try again.
    sim::Drive& drive = *Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive0");
    drive.TestAnswer = [&form, &drive, refused = false](sim::AtaExchange&) mutable {
        if (refused || !form.scanning) return;
        refused = true;
        drive.OpenFailures = 1;
    };
    int ink = -1;
    g_insideWait = [&] {
        if (ink >= 0 || !form.scanning) return;
        EXPECT_EQ(0, form.cboDrives->Count());
        ink = CentredNoteInk(*form.cboDrives, form.Row(34));
    };
    HiTimer::SetMessagePump(&PumpThenProbe, ::GetCurrentThreadId());
    form.RescanSequence();
    HiTimer::SetMessagePump(&ui::Application::PumpCurrent, ::GetCurrentThreadId());
    g_insideWait = nullptr;
    ASSERT_GE(ink, 0) << "the scan waited for no drive";
    EXPECT_GT(ink, 20) << "no text on the combo";
}

namespace {

// Called after every message sent to the combo, and after every item drawing the window does for
// it: the frames a fast camera sees between the steps of a refill.
std::function<void()> g_afterComboMessage;
HWND g_watchedCombo = nullptr;

LRESULT CALLBACK AfterSentMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && g_afterComboMessage) {
        const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        if (sent->hwnd == g_watchedCombo || sent->message == WM_DRAWITEM) g_afterComboMessage();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// A rescan clears the combo, scans, refills it and selects: on the screen, at every step, the face
// is the painter's, and it says something: the drive shown, or "Scanning ..." while the scan lasts.
TEST_F(FormTest, ARescanNeverShowsABareOrUnpaintedCombo) {
    formtest::Disk second = MakerDisk();
    second.volumes = "D";
    TfrmMainForm& form = StartForm(MachineWith({MakerDisk(), second}));
    HWND combo = form.cboDrives->Handle();
    // The painter's bare faces, one per cell of its strip: no item selected, none missing.
    form.cboDrives->SetItemIndex(-1);
    std::vector<Capture> bare;
    for (int cell = 0; cell < 3; ++cell) {
        form.nCombo->Paint(cell, 0);
        bare.push_back(CaptureClient(combo));
    }
    form.cboDrives->SetItemIndex(0);
    ::RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // Pixels of `frame` away from the nearest bare face: its words, or everything if unpainted.
    const auto words = [&](const Capture& frame) {
        int fewest = frame.width * frame.height;
        for (const Capture& face : bare) {
            int differ = 0;
            for (size_t i = 0; i < frame.pixels.size() && i < face.pixels.size(); ++i)
                differ += !SameColour(frame.pixels[i], face.pixels[i], 40);
            fewest = std::min(fewest, differ);
        }
        return fewest;
    };
    std::vector<Capture> frames;
    g_watchedCombo = combo;
    g_afterComboMessage = [&] { frames.push_back(CaptureClient(combo)); };
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &AfterSentMessage, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    form.RescanSequence();
    App().ProcessMessages();
    g_afterComboMessage();
    ::UnhookWindowsHookEx(hook);
    g_afterComboMessage = nullptr;

    ASSERT_GT(frames.size(), 5u);
    const int area = frames.front().width * frames.front().height;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int differ = words(frames[i]);
        EXPECT_LT(differ, area / 4) << "frame " << i << " is not the painter's face";
        EXPECT_GT(differ, 30) << "frame " << i << " says nothing";
    }
    // The last frame shows the drive selected.
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    EXPECT_EQ(2, form.cboDrives->Count());
}
