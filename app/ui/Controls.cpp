/*
 * Builds a form's real child controls. The combo box is an owner-drawn drop-down list; its parent
 * form forwards its commands to Command and its drawing to DrawItem, and a handler can replace the
 * default drawing. The push button belongs to a class registered once per instance as a copy of
 * the system button, whose procedure answers BM_CLICK by sending BN_CLICKED to the parent straight
 * away and passes every other message on to the system procedure.
 */
#include "app/ui/Controls.h"

#include "app/ui/Application.h"

#include <windowsx.h>

namespace ui {

// --- ComboBox ---------------------------------------------------------------------------------

ComboBox::ComboBox(HWND parent, int id, int left, int top, int width, int height, int itemHeight,
                   HFONT font)
    : id_(id), itemHeight_(itemHeight), font_(font) {
    HWND handle = ::CreateWindowExW(
        0, L"COMBOBOX", L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
            CBS_HASSTRINGS,
        left, top, width, height, parent, reinterpret_cast<HMENU>(INT_PTR(id)),
        Application::Current() != nullptr ? Application::Current()->Instance() : nullptr, nullptr);
    Subclass(handle);
    ::SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SendMessageW(handle, CB_SETITEMHEIGHT, WPARAM(-1), itemHeight - 6 > 0 ? itemHeight - 6 : itemHeight);
    ::SendMessageW(handle, CB_SETITEMHEIGHT, 0, itemHeight);
}

int ComboBox::Count() const { return int(::SendMessageW(handle_, CB_GETCOUNT, 0, 0)); }

void ComboBox::SetRedraw(bool redraw) {
    ::SendMessageW(handle_, WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
    if (redraw) ::InvalidateRect(handle_, nullptr, FALSE);
}

void ComboBox::Clear() { ::SendMessageW(handle_, CB_RESETCONTENT, 0, 0); }

void ComboBox::Add(const std::wstring& text) {
    ::SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring ComboBox::ItemText(int index) const {
    // An unknown index gives CB_ERR and an empty text; otherwise the buffer has one extra place
    // for the terminator, which is cut off afterwards.
    const LRESULT length = ::SendMessageW(handle_, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR) return {};
    std::wstring text(size_t(length) + 1, L'\0');
    ::SendMessageW(handle_, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    return text;
}

int ComboBox::ItemIndex() const { return int(::SendMessageW(handle_, CB_GETCURSEL, 0, 0)); }

void ComboBox::SetItemIndex(int index) { ::SendMessageW(handle_, CB_SETCURSEL, WPARAM(index), 0); }

void ComboBox::Command(WORD code) {
    // OnChange runs only on a change of selection, and before OnNotify, which gets every code
    // including that one.
    if (code == CBN_SELCHANGE && OnChange) OnChange();
    if (OnNotify) OnNotify(code);
}

LRESULT ComboBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message is handled first, so the combo is already enabled when OnEnabled runs; disabling
    // it raises nothing.
    const LRESULT result = PassOn(message, wParam, lParam);
    if (message == WM_ENABLE && wParam != FALSE && OnEnabled) OnEnabled();
    return result;
}

void ComboBox::DrawItem(const DRAWITEMSTRUCT& item) {
    // A handler replaces the whole default drawing, background included.
    if (OnDrawItem) {
        OnDrawItem(item);
        return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    HBRUSH brush = ::CreateSolidBrush(selected ? RGB(0, 90, 160) : BackColor);
    ::FillRect(item.hDC, &item.rcItem, brush);
    ::DeleteObject(brush);
    // An itemID of -1 has no item to show (an empty list), so only the background is filled.
    if (item.itemID == UINT(-1)) return;
    const std::wstring text = ItemText(int(item.itemID));
    RECT rect = item.rcItem;
    rect.left += 6;
    HGDIOBJ old = ::SelectObject(item.hDC, font_);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, TextColor);
    ::DrawTextW(item.hDC, text.c_str(), int(text.size()), &rect,
                DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    ::SelectObject(item.hDC, old);
}

WNDPROC ComboBox::WindowProcedure() const {
    return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(handle_, GWLP_WNDPROC));
}

void ComboBox::SetWindowProcedure(WNDPROC procedure) {
    ::SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

// --- PushButton -------------------------------------------------------------------------------

namespace {

constexpr wchar_t kButtonClass[] = L"TButton";
// Set when the class is registered and used by ButtonProc for every message except BM_CLICK.
WNDPROC g_systemButtonProc = nullptr;

// The system button, except that BM_CLICK notifies the parent at once: the button the second
// instance clicks lies outside the window's visible area, and may be hidden with it.
LRESULT CALLBACK ButtonProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // BM_CLICK never reaches the system procedure: the parent gets BN_CLICKED with the button's id
    // and handle, and the click answers 0.
    if (message == BM_CLICK) {
        ::SendMessageW(::GetParent(handle), WM_COMMAND,
                       MAKEWPARAM(::GetDlgCtrlID(handle), BN_CLICKED),
                       reinterpret_cast<LPARAM>(handle));
        return 0;
    }
    return ::CallWindowProcW(g_systemButtonProc, handle, message, wParam, lParam);
}

void RegisterButtonClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // Already registered for this instance: the class and g_systemButtonProc are kept as they are.
    if (::GetClassInfoExW(instance, kButtonClass, &existing)) return;
    WNDCLASSEXW button{};
    button.cbSize = sizeof(button);
    ::GetClassInfoExW(nullptr, L"BUTTON", &button);
    g_systemButtonProc = button.lpfnWndProc;
    button.lpfnWndProc = &ButtonProc;
    button.hInstance = instance;
    button.lpszClassName = kButtonClass;
    // With CS_GLOBALCLASS cleared, the class belongs to this instance alone.
    button.style &= ~CS_GLOBALCLASS;
    ::RegisterClassExW(&button);
}

}  // namespace

PushButton::PushButton(HWND parent, int id, const std::wstring& caption, int left, int top,
                       int width, int height)
    : id_(id) {
    // The same instance registers the class and creates the window, so the class name resolves.
    HINSTANCE instance = Application::CurrentInstance();
    RegisterButtonClass(instance);
    HWND handle = ::CreateWindowExW(0, kButtonClass, caption.c_str(),
                                    WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, left, top, width, height,
                                    parent, reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
    Subclass(handle);
}

void PushButton::Command(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick();
}

}  // namespace ui
