// The few real child windows of a form: the owner-drawn combo box and the push button.
#pragma once

#include "app/ui/Window.h"

#include <functional>
#include <string>

namespace ui {

// A drop-down list whose items the program draws (fixed item height). Without a drawing handler
// an item is its text, white on black.
class ComboBox : public Window {
public:
    ComboBox(HWND parent, int id, int left, int top, int width, int height, int itemHeight,
             HFONT font);

    int Id() const { return id_; }
    int ItemHeight() const { return itemHeight_; }

    int Count() const;
    // Off: changes to the items draw nothing (WM_SETREDRAW) until it is on again, which repaints
    // the combo once, at the next paint.
    void SetRedraw(bool redraw);
    void Clear();
    void Add(const std::wstring& text);
    std::wstring ItemText(int index) const;
    // -1 when no item is selected. Setting it fires no change event.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // The user chose another item.
    std::function<void()> OnChange;
    // Every notification of the combo, after OnChange (a painter that repaints on them).
    std::function<void(WORD)> OnNotify;
    // The combo was enabled again, whoever enabled it (its form gives it the keyboard back).
    std::function<void()> OnEnabled;
    // Draws one item (the list's items and the closed box's face); empty: the plain look.
    std::function<void(const DRAWITEMSTRUCT&)> OnDrawItem;

    // The form forwards the notifications of its child controls.
    void Command(WORD code);
    void DrawItem(const DRAWITEMSTRUCT& item);

    COLORREF BackColor = RGB(0, 0, 0);
    COLORREF TextColor = RGB(255, 255, 255);
    HFONT Font() const { return font_; }

    // The combo's window procedure as it is now, and its replacement: a painter that takes the
    // combo over keeps the previous procedure and chains to it.
    WNDPROC WindowProcedure() const;
    void SetWindowProcedure(WNDPROC procedure);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int id_;
    int itemHeight_;
    HFONT font_;
};

// A push button of the registered class "TButton": a superclass of the system button, so that it
// can be found by its class name.
class PushButton : public Window {
public:
    PushButton(HWND parent, int id, const std::wstring& caption, int left, int top, int width,
               int height);
    int Id() const { return id_; }
    std::function<void()> OnClick;
    void Command(WORD code);

private:
    int id_;
};

}  // namespace ui
