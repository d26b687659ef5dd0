#include "system/MessageBox.h"

#include "system/SystemFolders.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>

namespace msgbox {
namespace {

std::atomic<Function> g_function{&ShowOnScreen};

UINT ClassicIcon(Icon icon) {
    switch (icon) {
    case Icon::Information: return MB_ICONINFORMATION;
    case Icon::Question: return MB_ICONQUESTION;
    case Icon::Warning: return MB_ICONWARNING;
    case Icon::Error: return MB_ICONHAND;
    case Icon::None: break;
    }
    return 0;
}

PCWSTR TaskDialogIcon(Icon icon) {
    switch (icon) {
    case Icon::Information: return TD_INFORMATION_ICON;
    case Icon::Warning: return TD_WARNING_ICON;
    case Icon::Error: return TD_ERROR_ICON;
    case Icon::Question:  // task dialogs have no question icon of their own: see SetMainIcon
    case Icon::None: break;
    }
    return nullptr;
}

// The box's main icon: one of the task dialog's own, or for a question the system's question
// icon handed over as an icon handle (a shared icon: nothing to release).
void SetMainIcon(TASKDIALOGCONFIG& config, Icon icon) {
    if (icon == Icon::Question) {
        config.dwFlags |= TDF_USE_HICON_MAIN;
        config.hMainIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION));
        return;
    }
    config.pszMainIcon = TaskDialogIcon(icon);
}

// TaskDialogIndirect exists only in common controls 6, which the manifest asks for; looked up at run
// time so that a process without it still shows a classic box.
using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

TaskDialogIndirectFn FindTaskDialog() {
    HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr) comctl = LoadSystemLibrary(L"comctl32.dll");
    if (comctl == nullptr) return nullptr;
    // Through the generic function type, which any function pointer may be cast to and from.
    auto generic = reinterpret_cast<void (*)()>(::GetProcAddress(comctl, "TaskDialogIndirect"));
    return reinterpret_cast<TaskDialogIndirectFn>(generic);
}

// The task dialog's width, in dialog units of its font (the system's message font): the program
// wraps its texts itself, so the box is made wide enough for the widest of those lines, measured
// in the main instruction's font, beside the main icon and within the margins; at most the work
// area. 0 (the dialog's own width) when the fonts can't be had.
UINT InstructionFitWidth(const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return 0;
    // The instruction is set bold and larger than the message font: by a quarter or a third,
    // depending on the system; measured at the larger.
    LOGFONTW instructionFace = metrics.lfMessageFont;
    instructionFace.lfHeight = instructionFace.lfHeight * 4 / 3;
    instructionFace.lfWeight = FW_BOLD;
    HFONT messageFont = ::CreateFontIndirectW(&metrics.lfMessageFont);
    HFONT instructionFont = ::CreateFontIndirectW(&instructionFace);
    HDC dc = ::GetDC(nullptr);
    UINT width = 0;
    if (messageFont != nullptr && instructionFont != nullptr && dc != nullptr) {
        // A dialog unit is a quarter of the font's average character width.
        static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        HGDIOBJ old = ::SelectObject(dc, messageFont);
        SIZE alphabet{};
        ::GetTextExtentPoint32W(dc, kAlphabet, 52, &alphabet);
        const int baseUnit = std::max(1, int((alphabet.cx / 26 + 1) / 2));
        ::SelectObject(dc, instructionFont);
        int widest = 0;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            RECT line{};
            ::DrawTextW(dc, text.c_str() + start, int(end - start), &line,
                        DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
            widest = std::max(widest, int(line.right - line.left));
            start = end + 1;
        }
        ::SelectObject(dc, old);
        const auto units = [baseUnit](int pixels) { return (pixels * 4 + baseUnit - 1) / baseUnit; };
        // Margins: before and after the icon, after the text, and one to spare.
        constexpr int kMarginUnits = 5;
        const int fit = units(widest) + units(::GetSystemMetrics(SM_CXICON)) + 4 * kMarginUnits;
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const int workUnits = (work.right - work.left) * 4 / baseUnit;
        width = UINT(workUnits > 0 ? std::min(fit, workUnits) : fit);
    }
    if (dc != nullptr) ::ReleaseDC(nullptr, dc);
    if (instructionFont != nullptr) ::DeleteObject(instructionFont);
    if (messageFont != nullptr) ::DeleteObject(messageFont);
    return width;
}

int ShowClassic(const Request& request) {
    const int answer = ::MessageBoxW(request.owner, request.text.c_str(), request.caption.c_str(),
                                     MB_OK | ClassicIcon(request.icon));
    if (request.buttons.empty()) return answer == IDOK ? IDOK : 0;
    // Without task dialogs only the first custom button can be offered.
    return answer == IDOK ? kFirstButton : 0;
}

}  // namespace

int ShowOnScreen(const Request& request) {
    TaskDialogIndirectFn taskDialog = request.buttons.empty() ? nullptr : FindTaskDialog();
    if (taskDialog == nullptr) return ShowClassic(request);

    std::vector<TASKDIALOG_BUTTON> buttons;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        buttons.push_back({kFirstButton + static_cast<int>(i), request.buttons[i].c_str()});
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = request.owner;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = request.caption.c_str();
    SetMainIcon(config, request.icon);
    config.pszMainInstruction = request.text.c_str();
    config.pszContent = L"";
    config.cxWidth = InstructionFitWidth(request.text);
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    config.nDefaultButton = request.defaultButton != 0 ? request.defaultButton : kFirstButton;

    int pressed = 0;
    if (FAILED(taskDialog(&config, &pressed, nullptr, nullptr))) return ShowClassic(request);
    return pressed >= kFirstButton ? pressed : 0;
}

int Show(const Request& request) { return g_function.load()(request); }

Function Replace(Function function) {
    return g_function.exchange(function != nullptr ? function : &ShowOnScreen);
}

}  // namespace msgbox
