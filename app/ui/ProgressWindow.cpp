/*
 * Shows how far a piece of work has come in a topmost tool window holding a progress bar and a
 * Cancel button. The constructor registers the window class once, builds the window and its two
 * children, and centres it over the owner without showing it. Show makes it visible without
 * activating it and starts a 200 ms timer; each tick asks Progress for a percentage and puts it on
 * the bar. A worker ends the display by posting kDoneMessage: the timer stops, the bar takes its
 * last value, the window hides, and OnDone receives the message's wParam.
 */
#include "app/ui/ProgressWindow.h"

#include "app/ui/Application.h"

#include <commctrl.h>

namespace ui {
namespace {

constexpr wchar_t kClassName[] = L"QuillboxProgress";
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressIntervalMilliseconds = 200;
constexpr int kClientWidth = 320;
constexpr int kClientHeight = 96;

}  // namespace

ProgressWindow::ProgressWindow(const std::wstring& caption, const std::wstring& cancelCaption, HWND owner) {
    HINSTANCE instance = Application::CurrentInstance();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // The class is registered only when GetClassInfoExW finds none, so later progress windows
    // reuse it.
    if (!::GetClassInfoExW(instance, kClassName, &existing)) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Window::ClassProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kClassName;
        ::RegisterClassExW(&windowClass);
    }
    // A caption without a close box: the transfer ends by itself or by Cancel.
    const DWORD style = WS_POPUP | WS_CAPTION;
    // The 320 by 96 client area grows by the caption and border, using the same style and extended
    // style as the window created next.
    RECT frame{0, 0, kClientWidth, kClientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, caption.c_str(), style, CW_USEDEFAULT,
                      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                      instance, this);
    // When creation fails, no bar or button is made, so Position returns 0 and SetPosition does
    // nothing.
    if (handle_ == nullptr) return;
    bar_ = ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 16, 16, kClientWidth - 32, 20,
                             handle_, nullptr, instance, nullptr);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
    // The button is centred under the bar: (320 - 90) / 2 = 115 pixels from the left, with its top
    // 16 pixels below the bar's bottom edge at 36.
    cancel_ = std::make_unique<PushButton>(handle_, kCancelId, cancelCaption, (kClientWidth - 90) / 2, 52, 90, 26);
    ::SendMessageW(cancel_->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                   FALSE);
    // Centred over the owner (or the screen without one).
    RECT over{};
    // Without an owner, or when its rectangle cannot be read, the window is centred on the desktop
    // work area instead.
    if (owner == nullptr || !::GetWindowRect(owner, &over)) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    const RECT own = Bounds();
    const int width = own.right - own.left, height = own.bottom - own.top;
    ::SetWindowPos(handle_, HWND_TOPMOST, over.left + ((over.right - over.left) - width) / 2,
                   over.top + ((over.bottom - over.top) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void ProgressWindow::Show() {
    if (handle_ == nullptr) return;
    ::ShowWindow(handle_, SW_SHOWNA);
    ::SetTimer(handle_, kProgressTimer, kProgressIntervalMilliseconds, nullptr);
}

int ProgressWindow::Position() const {
    return bar_ != nullptr ? int(::SendMessageW(bar_, PBM_GETPOS, 0, 0)) : 0;
}

void ProgressWindow::SetPosition(int percent) {
    // Out-of-range values are clamped before reaching the bar, so 150 shows as 100 and -5 as 0.
    if (bar_ != nullptr) ::SendMessageW(bar_, PBM_SETPOS, WPARAM(percent < 0 ? 0 : percent > 100 ? 100 : percent), 0);
}

LRESULT ProgressWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kCancelId && HIWORD(wParam) == BN_CLICKED) {
            if (OnCancel) OnCancel();
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kProgressTimer) {
            // Ticks from other timer ids fall through to PassOn.
            if (Progress) SetPosition(Progress());
            return 0;
        }
        break;
    case kDoneMessage:
        ::KillTimer(handle_, kProgressTimer);
        // The last reading is taken before hiding, so a bar that stood at 80 at the last tick
        // still ends at the final value.
        if (Progress) SetPosition(Progress());
        ::ShowWindow(handle_, SW_HIDE);
        if (OnDone) OnDone(wParam);
        return 0;
    case WM_CLOSE:
        return 0;  // only Cancel or the end close it
    default:
        break;
    }
    return PassOn(message, wParam, lParam);
}

}  // namespace ui
