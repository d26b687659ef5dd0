#include "app/ui/Tray.h"

#include "app/ui/Application.h"
#include "app/ui/Form.h"

#include <shellapi.h>

namespace ui {
namespace {

// Adds the icon to the notification area. The shell takes a while to answer: the icon is added
// from the message loop, so that the window shows first.
constexpr UINT kAddIconMessage = WM_APP + 2;
constexpr wchar_t kTrayWindowClass[] = L"QuillboxTray";

}  // namespace

// --- PopupMenu --------------------------------------------------------------------------------

MenuItem& PopupMenu::Add(std::string name, std::wstring caption, std::function<void()> onClick) {
    items_.push_back(MenuItem{std::move(name), std::move(caption), true, -1, std::move(onClick)});
    return items_.back();
}

MenuItem* PopupMenu::Find(const std::string& name) {
    for (MenuItem& item : items_) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

std::string PopupMenu::Popup(HWND owner, POINT at) {
    HMENU menu = ::CreatePopupMenu();
    for (size_t i = 0; i < items_.size(); ++i) {
        UINT flags = MF_STRING | (items_[i].enabled ? MF_ENABLED : MF_GRAYED);
        if (items_[i].imageIndex == 1) flags |= MF_CHECKED;
        ::AppendMenuW(menu, flags, UINT_PTR(i + 1), items_[i].caption.c_str());
    }
    // The owner must be in front, or the menu stays open when the user clicks elsewhere.
    ::SetForegroundWindow(owner);
    const int chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN,
                                        at.x, at.y, 0, owner, nullptr);
    ::PostMessageW(owner, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (chosen > 0 && size_t(chosen) <= items_.size()) return items_[size_t(chosen - 1)].name;
    return {};
}

void PopupMenu::Click(const std::string& name) {
    MenuItem* item = Find(name);
    if (item != nullptr && item->enabled && item->onClick) Application::Guard(item->onClick);
}

// --- TrayIcon ---------------------------------------------------------------------------------

TrayIcon::TrayIcon(Application& application, Form& form, HICON icon, std::wstring hint,
                   PopupMenu& menu)
    : application_(application), form_(form), icon_(icon), hint_(std::move(hint)), menu_(menu) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Window::ClassProc;
    windowClass.hInstance = application.Instance();
    windowClass.lpszClassName = kTrayWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered already
    // A hidden top-level window (not message-only): the shell broadcasts "TaskbarCreated" to
    // top-level windows when it restarts, and the icon must then be added again.
    ::CreateWindowExW(0, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                      application.Instance(), this);
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
}

TrayIcon::~TrayIcon() {
    if (menuOpen_) ::EndMenu();
    if (shown_) Notify(NIM_DELETE);
    if (application_.OnMinimize) application_.OnMinimize = nullptr;
    if (application_.OnRestore) application_.OnRestore = nullptr;
}

bool TrayIcon::Notify(DWORD action) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = handle_;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = TrayIcon::kCallbackMessage;
    data.hIcon = icon_;
    lstrcpynW(data.szTip, hint_.c_str(), int(std::size(data.szTip)));
    return ::Shell_NotifyIconW(action, &data) != FALSE;
}

void TrayIcon::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) {
        ::PostMessageW(handle_, kAddIconMessage, 0, 0);
        application_.OnMinimize = [this] { MinimizeApp(); };
        application_.OnRestore = [this] { RestoreApp(); };
    } else {
        // The menu's modal loop would outlive the window it commands.
        if (menuOpen_) ::EndMenu();
        if (shown_) Notify(NIM_DELETE);
        shown_ = false;
        application_.OnMinimize = nullptr;
        application_.OnRestore = nullptr;
    }
}

void TrayIcon::ShowMenu() {
    POINT at{};
    ::GetCursorPos(&at);
    menuOpen_ = true;
    const std::string chosen = menu_.Popup(handle_, at);
    menuOpen_ = false;
    // A choice made as the window went is no command any more.
    if (!chosen.empty() && enabled_ && form_.Handle() != nullptr) menu_.Click(chosen);
}

void TrayIcon::MinimizeApp() {
    hidden_ = true;
    ::ShowWindow(form_.Handle(), SW_HIDE);
}

void TrayIcon::RestoreApp() {
    const bool wasHidden = hidden_ || !::IsWindowVisible(form_.Handle()) || ::IsIconic(form_.Handle());
    hidden_ = false;
    // A restore is an activation of the form, as the first showing is.
    if (wasHidden) form_.ArmActivation();
    ::ShowWindow(form_.Handle(), ::IsIconic(form_.Handle()) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(form_.Handle());
}

LRESULT TrayIcon::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TrayIcon::kCallbackMessage) {
        // What the icon reported before it was taken away arrives too late to command anything.
        if (!enabled_ || form_.Handle() == nullptr) return 0;
        switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            RestoreApp();
            break;
        case WM_RBUTTONUP:
            ShowMenu();
            break;
        default:
            break;
        }
        return 0;
    }
    if (message == kAddIconMessage) {
        if (enabled_ && !shown_) shown_ = Notify(NIM_ADD);
        return 0;
    }
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        if (enabled_) shown_ = Notify(NIM_ADD);
        return 0;
    }
    return PassOn(message, wParam, lParam);
}

}  // namespace ui
