#include "app/ui/Form.h"

#include "app/ui/Application.h"
#include "app/ui/Controls.h"
#include "app/ui/ScrollBox.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

namespace ui {
namespace {

void RegisterFormClass(HINSTANCE instance, const std::wstring& className, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(instance, className.c_str(), &existing)) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's icon is resource 1 when the executable carries one.
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = className.c_str();
    ::RegisterClassExW(&windowClass);
}

// A point of the form's client area in the item's own coordinates.
POINT InItem(const Item& item, POINT point) {
    const RECT at = item.HostRect();
    return POINT{point.x - at.left, point.y - at.top};
}

}  // namespace

Form::Form(const std::wstring& className, const std::wstring& caption, int width, int height)
    : surface_(*this) {
    HINSTANCE instance = Application::CurrentInstance();
    RegisterFormClass(instance, className, &Window::ClassProc);
    surface_.SetBounds(0, 0, width, height);
    // A control parent: the dialog manager's Tab and arrow keys reach the real controls.
    ::CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, className.c_str(), caption.c_str(),
                      WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                      CW_USEDEFAULT, width, height, nullptr, nullptr, instance, this);
}

Form::~Form() {
    if (tooltip_ != nullptr) ::DestroyWindow(tooltip_);
    combos_.clear();
    buttons_.clear();
    scrollBoxes_.clear();
    // Later items may lie inside earlier ones: release them last-made first.
    while (!items_.empty()) items_.pop_back();
}

ComboBox* Form::MakeCombo(int left, int top, int width, int height, int itemHeight, HFONT font) {
    combos_.push_back(std::make_unique<ComboBox>(handle_, nextControlId_++, left, top, width,
                                                 height, itemHeight, font));
    ComboBox* combo = combos_.back().get();
    combo->OnEnabled = [this, combo] { ControlEnabled(combo->Handle()); };
    return combo;
}

PushButton* Form::MakeButton(const std::wstring& caption, int left, int top, int width, int height) {
    buttons_.push_back(
        std::make_unique<PushButton>(handle_, nextControlId_++, caption, left, top, width, height));
    return buttons_.back().get();
}

ScrollBox* Form::MakeScrollBox(Container& box) {
    scrollBoxes_.push_back(std::make_unique<ScrollBox>(*this, box));
    return scrollBoxes_.back().get();
}

void Form::SetSize(int width, int height) {
    surface_.SetBounds(0, 0, width, height);
    ::SetWindowPos(handle_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::CenterOnScreen() {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int left = work.left + ((work.right - work.left) - Width()) / 2;
    const int top = work.top + ((work.bottom - work.top) - Height()) / 2;
    ::SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::Show() {
    // Painted before it is activated: the first activation may open a box, and the window is
    // then already drawn behind it rather than after it.
    ::ShowWindow(handle_, SW_SHOWNA);
    ::UpdateWindow(handle_);
    ::SetForegroundWindow(handle_);
    if (::GetActiveWindow() != handle_) ::SetActiveWindow(handle_);
}

void Form::Close() { ::SendMessageW(handle_, WM_CLOSE, 0, 0); }

void Form::RestoreFocus() {
    const HWND focus = ::GetFocus();
    if (::IsIconic(handle_) || (focus != nullptr && (focus == handle_ || ::IsChild(handle_, focus)))) return;
    // The control that had the keyboard when the window was left, as in a dialog; else the window.
    ::SetFocus(TakesKeyboard(keyboardControl_) ? keyboardControl_ : handle_);
}

bool Form::TakesKeyboard(HWND control) const {
    return control != nullptr && ::IsChild(handle_, control) && ::IsWindowVisible(control) &&
           ::IsWindowEnabled(control);
}

void Form::LendKeyboard(HWND control) {
    if (::GetActiveWindow() != handle_ || ::IsIconic(handle_)) return;
    keyboardLentTo_ = control;
    ::SetFocus(control);
}

void Form::KeyboardBack() {
    const HWND lent = std::exchange(keyboardLentTo_, nullptr);
    if (::GetActiveWindow() != handle_ || ::IsIconic(handle_)) return;
    const HWND focus = ::GetFocus();
    // Another usable control keeps the keyboard; so does the window (or nowhere) unless a page took
    // it: a page's control hidden by its position keeps the keyboard, one hidden outright hands it
    // to the window.
    if (TakesKeyboard(focus) && focus != lent) return;
    const bool stranded = focus != nullptr && focus != handle_ && ::IsChild(handle_, focus);
    if (lent == nullptr && !stranded) return;
    ::SetFocus(TakesKeyboard(keyboardControl_) ? keyboardControl_ : FirstTabStop());
}

HWND Form::FirstTabStop() const {
    // The dialog manager's order: the child windows' own.
    for (HWND child = ::GetWindow(handle_, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if ((::GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) != 0 && TakesKeyboard(child)) return child;
    }
    return handle_;
}

void Form::ControlEnabled(HWND control) {
    if (control != keyboardControl_ || ::GetActiveWindow() != handle_ || ::IsIconic(handle_) ||
        !::IsWindowVisible(control)) {
        return;
    }
    const HWND focus = ::GetFocus();
    if (focus == nullptr || focus == handle_) ::SetFocus(control);
}

void Form::InvalidateArea(const RECT& area) {
    // A hidden window is painted whole when it is shown: building the window while hidden
    // (hundreds of item changes) needs no invalidation.
    if (handle_ == nullptr || !::IsWindowVisible(handle_)) return;
    ::InvalidateRect(handle_, &area, FALSE);
    // A scroll box paints the items under it: its part of the area too.
    for (const auto& box : scrollBoxes_) {
        if (box->Handle() == nullptr || !::IsWindowVisible(box->Handle())) continue;
        const RECT bounds = box->Bounds();
        RECT overlap{};
        if (!::IntersectRect(&overlap, &area, &bounds)) continue;
        ::OffsetRect(&overlap, -bounds.left, -bounds.top);
        ::InvalidateRect(box->Handle(), &overlap, FALSE);
    }
}

void Form::PaintNow() {
    ::RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Form::PaintSurface(HDC dc, const RECT& area, POINT at) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    // In one block, so that no item shows half drawn.
    HDC buffer = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = ::SelectObject(buffer, bitmap);
    const RECT all{0, 0, width, height};
    ::FillRect(buffer, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    surface_.Paint(buffer, -area.left, -area.top);
    ::BitBlt(dc, at.x, at.y, width, height, buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(buffer);
}

void Form::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(handle_, &paint);
    PaintSurface(dc, paint.rcPaint, POINT{paint.rcPaint.left, paint.rcPaint.top});
    ::EndPaint(handle_, &paint);
    ++paintCount_;
    Application* application = Application::Current();
    if (paintCount_ == 1 && application != nullptr && application->MainForm() == this &&
        application->OnFirstPaint) {
        application->OnFirstPaint();
    }
}

void Form::MouseAt(const POINT* point) {
    Item* item = point != nullptr
                     ? surface_.ItemAt(*point, [](const Item& i) { return i.TakesMouse(); })
                     : nullptr;
    if (point != nullptr) UpdateHint(*point);
    if (item == hotItem_) return;
    Item* left = hotItem_;
    hotItem_ = item;
    if (left != nullptr) {
        left->SetHot(false);
        if (left->OnMouseLeave) left->OnMouseLeave();
    }
    if (item != nullptr) {
        item->SetHot(true);
        if (item->OnMouseEnter) item->OnMouseEnter();
    }
}

void Form::ClickAt(POINT point) {
    MouseAt(&point);
    Item* item = surface_.ItemAt(point, [](const Item& i) { return i.TakesMouse(); });
    if (item != nullptr && item->OnClick) item->OnClick();
}

void Form::MakeTooltip() {
    HINSTANCE instance = Application::CurrentInstance();
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr,
                                 instance, nullptr);
    if (tooltip_ != nullptr) {
        TOOLINFOW tool{};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = handle_;
        tool.uId = 1;
        tool.rect = RECT{0, 0, 4096, 4096};
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
        ::SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
    }
}

void Form::UpdateHint(POINT point) {
    Item* item = surface_.ItemAt(point, [](const Item& i) { return !i.Hint.empty(); });
    const std::wstring hint = item != nullptr ? item->Hint : std::wstring();
    if (hint == shownHint_) return;
    shownHint_ = hint;
    // Made when a first hint is due: a window of its own is start-up time few runs need.
    if (tooltip_ == nullptr && !hint.empty()) MakeTooltip();
    if (tooltip_ == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = handle_;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(shownHint_.c_str());
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tooltip_, TTM_ACTIVATE, shownHint_.empty() ? FALSE : TRUE, 0);
}

// The mouse over the surface: hot and pressed items, the hand cursor, moving the window.
std::optional<LRESULT> Form::HandleMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE: {
        if (!trackingMouse_) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, handle_, 0};
            trackingMouse_ = ::TrackMouseEvent(&track) != FALSE;
        }
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        MouseAt(&point);
        if (pressedItem_ != nullptr && (wParam & MK_LBUTTON) != 0) {
            pressedItem_->MouseDrag(InItem(*pressedItem_, point));
        }
        return 0;
    }
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT && hotItem_ != nullptr && hotItem_->Cursor == crHandPoint) {
            ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
            return TRUE;
        }
        return std::nullopt;
    case WM_MOUSELEAVE:
        trackingMouse_ = false;
        MouseAt(nullptr);
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        pressedItem_ = surface_.ItemAt(point, [](const Item& i) { return i.TakesMouse(); });
        if (pressedItem_ != nullptr) {
            ::SetCapture(handle_);
            pressedItem_->MouseDown(InItem(*pressedItem_, point));
        } else {
            // The window has no title bar: it is moved by any place that is not a control.
            ::ReleaseCapture();
            ::SendMessageW(handle_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        ::ReleaseCapture();
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Item* item = surface_.ItemAt(point, [](const Item& i) { return i.TakesMouse(); });
        Item* pressed = pressedItem_;
        pressedItem_ = nullptr;
        if (item != nullptr && item == pressed && item->OnClick) item->OnClick();
        return 0;
    }
    default:
        return std::nullopt;
    }
}

// What the controls ask of their parent: commands, owner drawing and colours.
std::optional<LRESULT> Form::HandleControlMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        for (auto& combo : combos_) {
            if (combo->Id() != id) continue;
            if (HIWORD(wParam) == CBN_SETFOCUS) keyboardControl_ = combo->Handle();
            combo->Command(HIWORD(wParam));
        }
        for (auto& button : buttons_) {
            if (button->Id() == id) button->Command(HIWORD(wParam));
        }
        return 0;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        for (auto& combo : combos_) {
            if (combo->Id() == int(item->CtlID)) {
                combo->DrawItem(*item);
                return TRUE;
            }
        }
        return std::nullopt;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        for (auto& combo : combos_) {
            if (combo->Id() == int(item->CtlID)) {
                item->itemHeight = UINT(combo->ItemHeight());
                return TRUE;
            }
        }
        return std::nullopt;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(::GetStockObject(BLACK_BRUSH));
    }
    default:
        return std::nullopt;
    }
}

// The keyboard: the control that had it comes back on activation; tab and the arrows.
std::optional<LRESULT> Form::HandleFocus(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus != nullptr && ::IsChild(handle_, focus)) keyboardControl_ = focus;
            return 0;
        }
        if (activationArmed_) {
            activationArmed_ = false;
            if (OnActivate) OnActivate();
        }
        RestoreFocus();
        return 0;
    case WM_GETDLGCODE:
        // Tab moves between the controls; the arrows stay the window's (its pages scroll by them).
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NEXTDLGCTL: {
        // The dialog manager's next control: the given one, or the next (or previous) tab stop.
        const HWND next = lParam != 0 ? reinterpret_cast<HWND>(wParam)
                                      : ::GetNextDlgTabItem(handle_, ::GetFocus(), wParam != 0);
        if (next != nullptr && (next == handle_ || ::IsChild(handle_, next))) ::SetFocus(next);
        return 0;
    }
    default:
        return std::nullopt;
    }
}

// Minimizing, closing and the end of the window.
std::optional<LRESULT> Form::HandleLifeCycle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            if (Application* application = Application::Current()) application->Minimize();
            return 0;
        }
        return std::nullopt;
    case WM_CLOSE:
        if (OnCloseQuery && !OnCloseQuery()) return 0;
        ::DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        if (OnDestroy) OnDestroy();
        if (Application* application = Application::Current()) {
            if (application->MainForm() == this) application->Terminate();
        }
        return 0;
    default:
        return std::nullopt;
    }
}

LRESULT Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (OnMessage) {
        LRESULT result = 0;
        if (OnMessage(message, wParam, lParam, result)) return result;
    }
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        break;
    }
    for (auto step : {&Form::HandleMouse, &Form::HandleControlMessage, &Form::HandleFocus, &Form::HandleLifeCycle}) {
        if (const std::optional<LRESULT> result = (this->*step)(message, wParam, lParam)) return *result;
    }
    return PassOn(message, wParam, lParam);
}

}  // namespace ui
