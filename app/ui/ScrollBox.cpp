/*
 * Gives a container of window-less items a real child window with a vertical scroll bar, placed
 * over the container's rectangle on the form. The scroll position lives in the container's
 * ScrollTop, and the window's bar only mirrors it. Every move, whether from the bar, the wheel or
 * the keys, ends in ScrollTo, which clamps the position to between 0 and Limit. SetContentHeight
 * sets the range, and Follow must be called whenever the box's page is shown, hidden or moved.
 * Painting is handed back to the form, which draws its items into this window's device context.
 */
#include "app/ui/ScrollBox.h"

#include "app/ui/Application.h"
#include "app/ui/Form.h"

#include <algorithm>

namespace ui {
namespace {

constexpr wchar_t kScrollBoxClass[] = L"QuillboxScrollBox";

void RegisterScrollBoxClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // The class is registered once per instance; later boxes return here.
    if (::GetClassInfoExW(instance, kScrollBoxClass, &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kScrollBoxClass;
    ::RegisterClassExW(&windowClass);
}

}  // namespace

ScrollBox::ScrollBox(Form& form, Container& box) : form_(form), box_(box) {
    HINSTANCE instance = Application::CurrentInstance();
    RegisterScrollBoxClass(instance, &Window::ClassProc);
    const RECT at = box.HostRect();
    ::CreateWindowExW(0, kScrollBoxClass, L"", WS_CHILD | WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS, at.left,
                      at.top, at.right - at.left, at.bottom - at.top, form.Handle(), nullptr, instance, this);
    // This places the window, sets its visibility and gives the bar its range for a content height
    // of 0 until SetContentHeight is called.
    Follow();
}

void ScrollBox::SetContentHeight(int pixels) {
    contentHeight_ = std::max(pixels, 0);
    UpdateBar();
    // Re-clamping keeps the view inside shrunk contents: with a 300-pixel box, content cut from
    // 1000 to 500 pulls a top of 600 back to 200.
    ScrollTo(box_.ScrollTop());
}

// With 1000 pixels of content in a 300-pixel box, the limit is 700; contents that fit give 0.
int ScrollBox::Limit() const { return std::max(contentHeight_ - box_.Height(), 0); }

void ScrollBox::ScrollTo(int top) {
    top = std::clamp(top, 0, Limit());
    // The container scrolls even without a window, so the items move regardless.
    box_.SetScrollTop(top);
    if (handle_ == nullptr) return;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_POS;
    info.nPos = top;
    ::SetScrollInfo(handle_, SB_VERT, &info, TRUE);
}

void ScrollBox::UpdateBar() {
    if (handle_ == nullptr) return;
    // Range and page in pixels: the bar shows while the contents are taller than the box.
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // A range of 0 to 999 with a 300-pixel page lets the thumb reach 700, which is Limit. When the
    // page covers the whole range, the system hides the bar.
    info.nMax = std::max(contentHeight_ - 1, 0);
    info.nPage = UINT(box_.Height());
    info.nPos = box_.ScrollTop();
    ::SetScrollInfo(handle_, SB_VERT, &info, TRUE);
}

void ScrollBox::Follow() {
    if (handle_ == nullptr) return;
    const RECT at = box_.HostRect();
    const bool showing = box_.Showing();
    ::SetWindowPos(handle_, HWND_TOP, at.left, at.top, at.right - at.left, at.bottom - at.top,
                   SWP_NOACTIVATE | (showing ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    UpdateBar();
}

bool ScrollBox::BarShown() const {
    return handle_ != nullptr && (::GetWindowLongW(handle_, GWL_STYLE) & WS_VSCROLL) != 0 &&
           contentHeight_ > box_.Height();
}

int ScrollBox::ClientWidth() const {
    RECT client{};
    if (handle_ != nullptr) ::GetClientRect(handle_, &client);
    // The client rectangle starts at 0, so right is the width; without a window it is 0.
    return client.right;
}

int ScrollBox::TopFor(int request) const {
    const int top = box_.ScrollTop();
    switch (request) {
    // These results are not clamped here; ScrollTo clamps them.
    case SB_LINEUP: return top - kLinePixels;
    case SB_LINEDOWN: return top + kLinePixels;
    case SB_PAGEUP: return top - box_.Height();
    case SB_PAGEDOWN: return top + box_.Height();
    case SB_TOP: return 0;
    case SB_BOTTOM: return Limit();
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(handle_, SB_VERT, &info);
        // The track position is in range units, which are pixels here.
        return info.nTrackPos;
    }
    default: return top;
    }
}

void ScrollBox::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(handle_, &paint);
    // The form's items as the form would paint them here, the box's own among them.
    const RECT at = box_.HostRect();
    // The dirty rectangle is in the box's coordinates. For a box at (20,100), a dirty (0,0,50,30)
    // becomes form area (20,100,70,130), drawn at dc point (0,0).
    RECT area = paint.rcPaint;
    ::OffsetRect(&area, at.left, at.top);
    form_.PaintSurface(dc, area, POINT{paint.rcPaint.left, paint.rcPaint.top});
    ::EndPaint(handle_, &paint);
}

LRESULT ScrollBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        // Skipping the erase avoids a flash, since Paint covers the whole dirty area.
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_VSCROLL:
        ScrollTo(TopFor(LOWORD(wParam)));
        return 0;
    case WM_MOUSEWHEEL:
        // One notch (WHEEL_DELTA) away from the user moves the top up by 40 pixels; a notch toward
        // the user moves it down by 40.
        ScrollTo(box_.ScrollTop() - GET_WHEEL_DELTA_WPARAM(wParam) * kLinePixels / WHEEL_DELTA);
        return 0;
    case WM_GETDLGCODE:
        // Asking for the arrow keys keeps dialog navigation from taking them.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
        int request = -1;
        switch (wParam) {
        case VK_UP: request = SB_LINEUP; break;
        case VK_DOWN: request = SB_LINEDOWN; break;
        case VK_PRIOR: request = SB_PAGEUP; break;
        case VK_NEXT: request = SB_PAGEDOWN; break;
        case VK_HOME: request = SB_TOP; break;
        case VK_END: request = SB_BOTTOM; break;
        default: break;
        }
        if (request < 0) break;
        ScrollTo(TopFor(request));
        return 0;
    }
    case WM_LBUTTONDOWN: {
        // The box takes the focus for the keyboard; the press, as anywhere on the form that is no
        // control, moves the window.
        ::SetFocus(handle_);
        // The short casts keep coordinates left of or above the window negative.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ::MapWindowPoints(handle_, form_.Handle(), &point, 1);
        ::SendMessageW(form_.Handle(), WM_LBUTTONDOWN, wParam, MAKELPARAM(point.x, point.y));
        return 0;
    }
    default:
        break;
    }
    return PassOn(message, wParam, lParam);
}

}  // namespace ui
