/*
 * Wraps a window handle and routes its messages to the virtual HandleMessage. ClassProc serves
 * windows of our own classes: it binds the object at WM_NCCREATE from the creation data.
 * SubclassProc serves existing controls whose old procedure Subclass keeps. Both find the object
 * through a window property and go through Dispatch, which runs the handler under
 * Application::Guard and unbinds the object at WM_NCDESTROY.
 */
#include "app/ui/Window.h"

#include "app/ui/Application.h"

namespace ui {
namespace {
// Name of the window property holding the object pointer; both window procedures look the object
// up by it.
constexpr wchar_t kObjectProperty[] = L"Quillbox.Window";
}

// The property goes first, so messages sent while the window is torn down no longer reach this
// object.
Window::~Window() {
    if (handle_ == nullptr) return;
    const HWND handle = handle_;
    ::RemovePropW(handle, kObjectProperty);
    if (previous_ != nullptr) {
        ::SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    }
    handle_ = nullptr;
    ::DestroyWindow(handle);
}

void Window::SetBounds(int left, int top, int width, int height) {
    ::SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Window::Bounds() const {
    RECT rect{};
    ::GetWindowRect(handle_, &rect);
    const HWND parent = ::GetParent(handle_);
    // GetParent also returns the owner of a top-level window, so only a WS_CHILD window is mapped
    // into its parent's client coordinates.
    if (parent != nullptr && (::GetWindowLongPtrW(handle_, GWL_STYLE) & WS_CHILD)) {
        ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

int Window::Width() const {
    const RECT rect = Bounds();
    return rect.right - rect.left;
}

int Window::Height() const {
    const RECT rect = Bounds();
    return rect.bottom - rect.top;
}

void Window::SetVisible(bool visible) {
    ::ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

bool Window::Visible() const {
    return (::GetWindowLongPtrW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Window::SetEnabled(bool enabled) { ::EnableWindow(handle_, enabled ? TRUE : FALSE); }

bool Window::Enabled() const { return ::IsWindowEnabled(handle_) != FALSE; }

void Window::SetText(const std::wstring& text) { ::SetWindowTextW(handle_, text.c_str()); }

std::wstring Window::Text() const {
    // The buffer holds one more character for the terminator. GetWindowTextW returns the count
    // copied without it, so for "abc" the buffer is 4 and is resized to 3.
    std::wstring text(size_t(::GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(size_t(::GetWindowTextW(handle_, text.data(), int(text.size()))));
    return text;
}

// The property is set before the procedure is swapped, so the first message SubclassProc sees
// already finds the object.
void Window::Subclass(HWND handle) {
    handle_ = handle;
    ::SetPropW(handle, kObjectProperty, this);
    previous_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::SubclassProc)));
}

Window* Window::FromCreateParams(HWND handle, UINT message, LPARAM lParam) {
    // Only WM_NCCREATE carries the creation data. Messages before it find no property and fall to
    // DefWindowProcW in ClassProc.
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (window != nullptr) {
            window->handle_ = handle;
            ::SetPropW(handle, kObjectProperty, window);
        }
        return window;
    }
    return static_cast<Window*>(::GetPropW(handle, kObjectProperty));
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PassOn(message, wParam, lParam);
}

LRESULT Window::PassOn(UINT message, WPARAM wParam, LPARAM lParam) {
    if (previous_ != nullptr) return ::CallWindowProcW(previous_, handle_, message, wParam, lParam);
    return ::DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT Window::Dispatch(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool handled = false;
    Application::Guard([&] {
        result = window->HandleMessage(message, wParam, lParam);
        handled = true;
    });
    // If the handler threw, Guard returns without setting handled, and the message is answered
    // with 0.
    if (!handled && message != WM_PAINT) return 0;
    if (!handled) ::ValidateRect(window->handle_, nullptr);  // a failed paint must not repeat forever
    // WM_NCDESTROY is a window's last message. Clearing handle_ makes the destructor skip
    // RemovePropW and DestroyWindow.
    if (message == WM_NCDESTROY) {
        ::RemovePropW(window->handle_, kObjectProperty);
        window->handle_ = nullptr;
    }
    return result;
}

LRESULT CALLBACK Window::ClassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = FromCreateParams(handle, message, lParam);
    if (window == nullptr) return ::DefWindowProcW(handle, message, wParam, lParam);
    return Dispatch(window, message, wParam, lParam);
}

LRESULT CALLBACK Window::SubclassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = static_cast<Window*>(::GetPropW(handle, kObjectProperty));
    if (window == nullptr) return ::DefWindowProcW(handle, message, wParam, lParam);
    return Dispatch(window, message, wParam, lParam);
}

}  // namespace ui
