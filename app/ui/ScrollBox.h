// A scroll box: a child window of the form over a container of its items, with a vertical scroll
// bar while the contents are taller than the box. The items keep no window of their own, so the
// box paints the form's items where it lies; it scrolls the container by the bar, the mouse
// wheel and, when it has the focus, the keyboard (arrows, Page Up/Down, Home, End).
#pragma once

#include "app/ui/Items.h"
#include "app/ui/Window.h"

namespace ui {

class Form;

class ScrollBox : public Window {
public:
    // What one wheel notch or arrow key moves, in pixels.
    static constexpr int kLinePixels = 40;

    ScrollBox(Form& form, Container& box);

    Container& Box() { return box_; }
    // The height of the contents: the bar's range.
    void SetContentHeight(int pixels);
    int ContentHeight() const { return contentHeight_; }
    // Scrolls the contents so that `top` lies at the box's top, kept within the range.
    void ScrollTo(int top);
    // Takes the box's place and visibility on the form (after its page was shown or hidden).
    void Follow();
    // The bar is shown.
    bool BarShown() const;
    // The width the contents have beside the bar.
    int ClientWidth() const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void UpdateBar();
    int Limit() const;
    // The scroll position for a scroll-bar request (SB_...), or the current one.
    int TopFor(int request) const;

    Form& form_;
    Container& box_;
    int contentHeight_ = 0;
};

}  // namespace ui
