// The main window's texts in the user's language, and its message boxes.
#include "app/Language.h"
#include "app/form/FormFixture.h"

#include <commctrl.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using testsupport::MessageBoxRecorder;

int CentredLeft(const ui::Item& reference, const ui::Item& item) {
    // The left at which `item` sits centred on `reference`: a reference at 100 that is 110 wide
    // and an item 50 wide give 130. An odd difference rounds down.
    return reference.Left() + (reference.Width() - item.Width()) / 2;
}

}  // namespace

// Kinds 1 to 3 each show exactly one box, owned by the form and defaulting to its first button.
// Kinds 0 and 4 show nothing and return false. Only a question answered with its first button
// returns true.
TEST_F(FormTest, ShowMsgShowsEachKindWithItsTitleIconButtonsAndAnswer) {
    TfrmMainForm& form = StartForm();
    form.SelectLanguage(0x0409);
    struct Case {
        const char* what;
        int kind;
        std::wstring first, second;
        int answer;  // the button the recorder presses, 0 for closing the box
        bool shown;
        msgbox::Icon icon;
        // Row 37 titles questions and information, and row 39 titles errors.
        int titleRow;
        std::vector<std::wstring> buttons;
        bool result;
    };
    const Case cases[] = {
        {"question, yes", 2, L"", L"", 100, true, msgbox::Icon::Question, 37, {L"Yes", L"No"}, true},
        {"question, no", 2, L"", L"", 101, true, msgbox::Icon::Question, 37, {L"Yes", L"No"}, false},
        {"question, closed", 2, L"", L"", 0, true, msgbox::Icon::Question, 37, {L"Yes", L"No"}, false},
        {"own captions, first", 2, L"Continue", L"Cancel", 100, true, msgbox::Icon::Question, 37,
         {L"Continue", L"Cancel"}, true},
        {"own captions, second", 2, L"Continue", L"Cancel", 101, true, msgbox::Icon::Question, 37,
         {L"Continue", L"Cancel"}, false},
        {"information, OK", 1, L"", L"", 100, true, msgbox::Icon::Information, 37, {L"OK"}, false},
        {"information ignores captions", 1, L"A", L"B", 100, true, msgbox::Icon::Information, 37,
         {L"OK"}, false},
        {"error, OK", 3, L"", L"", 100, true, msgbox::Icon::Error, 39, {L"OK"}, false},
        {"kind 0", 0, L"", L"", 100, false, msgbox::Icon::None, 0, {}, false},
        {"kind 4", 4, L"", L"", 100, false, msgbox::Icon::None, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxRecorder::Instance().Reset();
        // One scripted answer per case: 100 presses the first button, 101 the second, and 0 closes
        // the box.
        MessageBoxRecorder::Instance().Script({c.answer});
        EXPECT_EQ(c.result, form.ShowMsg(L"Something happened.", c.kind, c.first, c.second));
        const auto boxes = Boxes();
        // An ASSERT failure here ends the whole test, not just this case.
        ASSERT_EQ(c.shown ? 1u : 0u, boxes.size());
        if (!c.shown) continue;
        EXPECT_EQ(form.Row(c.titleRow), boxes[0].caption);
        EXPECT_EQ(c.icon, boxes[0].icon);
        EXPECT_EQ(c.buttons, boxes[0].buttons);
        EXPECT_EQ(msgbox::kFirstButton, boxes[0].defaultButton);
        EXPECT_EQ(L"Something happened.", boxes[0].text);
        EXPECT_EQ(form.Handle(), boxes[0].owner);
    }
    // Titles in English, as the language tables give them.
    EXPECT_EQ(L"Information \u2026", form.Row(37));
    EXPECT_EQ(L"Error \u2026", form.Row(39));
}

TEST_F(FormTest, ShowMsgWrapsTheTextAtSixtyColumns) {
    TfrmMainForm& form = StartForm();
    MessageBoxRecorder::Instance().Reset();
    // The sentence is longer than 60 characters, so the wrap must break it at least once.
    const std::wstring sentence =
        L"The quick brown fox jumps over the lazy dog again and again until the "
        L"evening falls on the quiet field.";
    form.ShowMsg(sentence, msgkind::Information);
    const std::wstring shown = Boxes().at(0).text;
    const size_t feed = shown.find(L'\n');
    ASSERT_NE(std::wstring::npos, feed);
    EXPECT_LE(feed, 60u);
    // The blank the break falls after stays at the end of the first line rather than being
    // dropped.
    EXPECT_EQ(L' ', shown[feed - 1]);  // broken after the last blank of the first 60 characters
}

TEST_F(FormTest, ApplyLanguageFillsCaptionsHintsMenuAndGridInEnglish) {
    TfrmMainForm& form = StartForm();
    // English selects language base 30000 for the rows the form's captions come from.
    form.SelectLanguage(0x0409);
    form.ApplyLanguage();
    EXPECT_EQ(30000, form.langBase);
    EXPECT_EQ(L"Continue", form.lbFormatW->Caption());
    EXPECT_EQ(L"Go", form.lbUpdateW->Caption());
    EXPECT_EQ(L"Enable", form.lbWarpCacheW->Caption());
    EXPECT_EQ(L"Diagnostic scan", form.lbScanW->Caption());
    EXPECT_EQ(L"Read Scan", form.lbRScanW->Caption());
    EXPECT_EQ(L"Write Scan", form.lbWScanW->Caption());
    EXPECT_EQ(form.Row(13), form.lbFormatInfo->Caption());  // no PCI Express drive selected
    EXPECT_EQ(form.Row(18), form.lbUpdateInfo->Caption());
    EXPECT_EQ(form.Row(26), form.lbInfo[6]->Caption());
    EXPECT_EQ(form.Row(30), form.lbWarpCacheInfo->Caption());
    EXPECT_EQ(form.Row(72), form.lbDiagnosticInfo->Caption());
    EXPECT_EQ(L"SMART details", form.lbSmartInfo->Caption());

    EXPECT_EQ(L"DRIVE STATUS", form.btnTab[0]->Hint);
    EXPECT_EQ(L"Korvane Rapid Reach Technology", form.btnTab[4]->Hint);
    EXPECT_EQ(L"Diagnostic scan", form.btnTab[5]->Hint);
    EXPECT_EQ(L"SMART details", form.btnTab[6]->Hint);
    EXPECT_EQ(L"SATA SPEED", form.Label4->Hint);
    EXPECT_EQ(L"TRIM Indicator/Switch", form.Label44->Hint);
    EXPECT_EQ(L"Stay on Corner", form.pmCancel->caption);
    EXPECT_EQ(L"Firmware Update", form.FWUpdate1->caption);
    EXPECT_EQ(L"Close Quillbox", form.CloseQuillbox1->caption);
    const wchar_t* headers[5] = {L"ID", L"Description", L"Raw", L"Normalized", L"Threshold"};
    // The grid's header row is row 0, in columns 0 to 4.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(headers[c], form.StringGrid1->Cell(c, 0));

    // The mouse over a tab button shows its hint.
    const POINT at = CentreOf(*form.btnTab[3]);
    ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(L"Quillbox INFO", form.ShownHint());
}

TEST_F(FormTest, LayoutCentresStacksAndWrapsTheLabelsByLanguage) {
    TfrmMainForm& form = StartForm();
    struct Case {
        uint16_t languageId;
        bool scanWraps;
    };
    // Of these language ids, the Italian, Portuguese and Russian ones expect the scan caption to
    // wrap, while the English, German and Japanese ones wrap only if their line is too wide.
    for (const Case& c : {Case{0x0409, false}, Case{0x0410, true}, Case{0x0816, true},
                          Case{0x0407, false}, Case{0x0411, false}, Case{0x0419, true}}) {
        SCOPED_TRACE(c.languageId);
        form.SelectLanguage(c.languageId);
        form.ApplyLanguage();
        EXPECT_EQ(CentredLeft(*form.imgT2h, *form.lbFormatW), form.lbFormatW->Left());
        EXPECT_EQ(CentredLeft(*form.imgT3h, *form.lbUpdateW), form.lbUpdateW->Left());
        EXPECT_EQ(CentredLeft(*form.imgT5h, *form.lbWarpCacheW), form.lbWarpCacheW->Left());
        EXPECT_EQ(CentredLeft(*form.pgRead, *form.lbRScanW), form.lbRScanW->Left());
        EXPECT_EQ(CentredLeft(*form.pgWrite, *form.lbWScanW), form.lbWScanW->Left());
        // The scan caption also wraps in any language whose line is wider than its button; a
        // word wider than the button widens the button about its centre.
        const ui::Label& scanCaption = *form.lbScanW;
        // A line wider than 102 pixels (110 - 8) counts as too wide for the button.
        const bool lineTooWide =
            ui::Label::MeasureText(scanCaption.Font(), scanCaption.Caption()).cx > 110 - 8;
        const ui::Item& scanButton = *form.imgT6h;
        EXPECT_GE(scanButton.Width(), 110);
        // The button keeps its centre at 382 (327 + 55) however wide it grows: widened to 130, its
        // left is 317.
        EXPECT_EQ(327 + 110 / 2, scanButton.Left() + scanButton.Width() / 2);
        if (c.scanWraps || lineTooWide) {
            EXPECT_TRUE(form.lbScanW->WordWrap());
            EXPECT_FALSE(form.lbScanW->AutoSize());
            EXPECT_EQ(scanButton.Left(), form.lbScanW->Left());
            EXPECT_EQ(scanButton.Width(), form.lbScanW->Width());
            // Only a caption exactly 34 high has its top checked, at 159. A taller one is only
            // bounded below.
            if (form.lbScanW->Height() == 34) EXPECT_EQ(159, form.lbScanW->Top());
            EXPECT_GE(form.lbScanW->Height(), 34);
        } else {
            EXPECT_FALSE(form.lbScanW->WordWrap());
            EXPECT_EQ(165, form.lbScanW->Top());
            EXPECT_EQ(CentredLeft(*form.imgT6h, *form.lbScanW), form.lbScanW->Left());
        }
        // Each information label starts 10 pixels below the bottom of the one before. Heights are
        // checked for every label but the last.
        for (size_t i = 1; i < form.lbInfo.size(); ++i) {
            EXPECT_GT(form.lbInfo[i - 1]->Height(), 0);
            EXPECT_EQ(form.lbInfo[i - 1]->Top() + form.lbInfo[i - 1]->Height() + 10,
                      form.lbInfo[i]->Top());
        }
        // The background ends exactly where the seventh information label begins.
        EXPECT_EQ(form.lbInfo[6]->Top(), form.lbBackground->Height());
        EXPECT_EQ((form.Image12->Width() - form.lbSmartInfo->Width()) / 2, form.lbSmartInfo->Left());
        for (int column = 2; column <= 4; ++column) {
            const int text = ui::Label::MeasureText(form.StringGrid1->Font(),
                                                    form.StringGrid1->Cell(column, 0)).cx;
            // Columns 2 to 4 each leave at least 30 pixels beyond their header's text.
            EXPECT_GE(form.StringGrid1->ColumnWidth(column) - 30, text) << column;
        }
    }
}

namespace {

// Presses a button of the task dialog that this thread shows, from inside the dialog's own loop.
int g_pressButton = 0;

// "#32770" is the window class of a dialog. Returning FALSE after posting stops the enumeration,
// so only the first dialog found gets the click.
BOOL CALLBACK PressInTaskDialog(HWND window, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    if (std::wstring(name) != L"#32770") return TRUE;
    ::PostMessageW(window, TDM_CLICK_BUTTON, WPARAM(g_pressButton), 0);
    return FALSE;
}

// A timer set with no window is dispatched by whichever message loop the thread is running, here
// the dialog's modal loop. Ticks before the dialog exists find nothing and do nothing.
void CALLBACK PressWhenShown(HWND, UINT, UINT_PTR timer, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &PressInTaskDialog, 0);
}

}  // namespace

TEST_F(FormTest, ARealTaskDialogAnswersWithThePressedCustomButton) {
    TfrmMainForm& form = StartForm();
    // Replace returns the function it displaces, here the recorder, so it can be put back once the
    // real dialogs have been shown.
    const msgbox::Function recorder = msgbox::Replace(nullptr);  // the production box
    for (int press : {101, 100}) {
        g_pressButton = press;
        // ShowMsg blocks inside the dialog's loop, where this 100 ms timer keeps firing until the
        // press lands.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &PressWhenShown);
        const bool first = form.ShowMsg(L"Continue?", msgkind::Question, L"Continue", L"Cancel");
        ::KillTimer(nullptr, timer);
        // Pressing 100 must make ShowMsg report the first button, and pressing 101 must not.
        EXPECT_EQ(press == 100, first) << press;
    }
    msgbox::Replace(recorder);
}

namespace {

// The icon of the task dialog this thread shows, read from inside the dialog's own loop, which
// then presses its second button.
HICON g_shownIcon = nullptr;
// Set apart from the icon so the test can tell a dialog never found from one found without an
// icon.
bool g_dialogSeen = false;

BOOL CALLBACK ReadIconStatic(HWND child, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Static") != 0) return TRUE;
    // Only a Static with the SS_ICON style holds the dialog's icon, and other statics are skipped.
    if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
    g_shownIcon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
    // The enumeration goes on while no icon has been read and stops at the first one found.
    return g_shownIcon == nullptr;
}

BOOL CALLBACK ReadIconAndAnswer(HWND window, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    if (std::wstring(name) != L"#32770") return TRUE;
    g_dialogSeen = true;
    ::EnumChildWindows(window, &ReadIconStatic, 0);
    ::PostMessageW(window, TDM_CLICK_BUTTON, WPARAM(msgbox::kFirstButton + 1), 0);
    return FALSE;
}

void CALLBACK ReadIconWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &ReadIconAndAnswer, 0);
}

}  // namespace

TEST_F(FormTest, ARealQuestionBoxShowsTheQuestionIcon) {
    TfrmMainForm& form = StartForm();
    const msgbox::Function recorder = msgbox::Replace(nullptr);  // the production box
    g_shownIcon = nullptr;
    g_dialogSeen = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &ReadIconWhenShown);
    EXPECT_FALSE(form.ShowMsg(L"Go on?", msgkind::Question));
    ::KillTimer(nullptr, timer);
    msgbox::Replace(recorder);
    EXPECT_TRUE(g_dialogSeen);
    // LoadIconW with no instance returns the system's shared question icon, whose handle the
    // dialog's icon must equal.
    EXPECT_EQ(::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION)), g_shownIcon);
}

namespace {

// The main instruction of the task dialog this thread shows, read from inside the dialog's own
// loop, which then presses its button: the control's height and its font's line height.
struct InstructionSeen {
    std::wstring text;  // looked for
    // The static's client height, which grows with the number of lines it shows.
    int height = 0;
    // The tmHeight of the static's own font, one line's height.
    int lineHeight = 0;
};
InstructionSeen g_instruction;

BOOL CALLBACK ReadInstructionStatic(HWND child, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Static") != 0) return TRUE;
    // One extra character leaves room for the terminator, and the resize then keeps just the
    // characters GetWindowTextW copied.
    std::wstring text(size_t(::GetWindowTextLengthW(child)) + 1, L'\0');
    text.resize(size_t(::GetWindowTextW(child, text.data(), int(text.size()))));
    // Only the static whose text is exactly the wrapped instruction is measured.
    if (text != g_instruction.text) return TRUE;
    RECT client{};
    ::GetClientRect(child, &client);
    g_instruction.height = client.bottom;
    HDC dc = ::GetDC(child);
    // The font the static reports is selected into its DC so the metrics are those of the text
    // actually shown.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(child, dc);
    g_instruction.lineHeight = metrics.tmHeight;
    return FALSE;
}

BOOL CALLBACK ReadInstructionAndAnswer(HWND window, LPARAM) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    if (std::wstring(name) != L"#32770") return TRUE;
    ::EnumChildWindows(window, &ReadInstructionStatic, 0);
    ::PostMessageW(window, TDM_CLICK_BUTTON, WPARAM(msgbox::kFirstButton), 0);
    return FALSE;
}

void CALLBACK ReadInstructionWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &ReadInstructionAndAnswer, 0);
}

}  // namespace

// The program wraps its texts to 60 columns; the box is wide enough that none of those lines is
// broken again: the instruction takes as many lines as the wrapped text has.
TEST_F(FormTest, ARealTaskDialogKeepsTheLinesTheProgramWrapped) {
    TfrmMainForm& form = StartForm();
    const std::wstring texts[] = {
        L"This utility is designed specifically for Korvane SSDs only. Please connect a Korvane SSD "
        L"and start it again, or contact the support for help with other drives.",
        L"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
    };
    const msgbox::Function recorder = msgbox::Replace(nullptr);  // the production box
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(ui::Narrow(text));
        // The looked-for text is wrapped the same way ShowMsg wraps it, so it matches the static's
        // text exactly.
        g_instruction = InstructionSeen{WrapText(text)};
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &ReadInstructionWhenShown);
        form.ShowMsg(text, msgkind::Information);
        ::KillTimer(nullptr, timer);
        // The line count is the line feeds plus one, so two feeds mean three lines and an expected
        // height of three line heights.
        const int lines = int(std::count(g_instruction.text.begin(), g_instruction.text.end(), L'\n')) + 1;
        // The line height stays 0 when no static carried the wrapped text.
        ASSERT_GT(g_instruction.lineHeight, 0) << "no instruction found";
        EXPECT_EQ(lines * g_instruction.lineHeight, g_instruction.height) << lines << " lines";
    }
    msgbox::Replace(recorder);
}
