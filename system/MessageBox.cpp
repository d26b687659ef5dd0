#include "system/MessageBox.h"

#include <commctrl.h>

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
    if (comctl == nullptr) comctl = ::LoadLibraryW(L"comctl32.dll");
    if (comctl == nullptr) return nullptr;
    // Through the generic function type, which any function pointer may be cast to and from.
    auto generic = reinterpret_cast<void (*)()>(::GetProcAddress(comctl, "TaskDialogIndirect"));
    return reinterpret_cast<TaskDialogIndirectFn>(generic);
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
