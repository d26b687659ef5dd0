// The drive combo's hover and pressed state and the repaints each window message calls for,
// apart from any window. The combo learns that the mouse has entered from its first mouse move
// and asks Windows (TrackMouseEvent) to report the leave.
#pragma once

#include <windows.h>

#include <vector>

// A repaint of the closed combo: the strip's cell (0 normal, 1 hot, 2 pressed) and whether the
// border shows the hover colour.
struct ComboPaint {
    int cell;
    int hover;
    friend bool operator==(const ComboPaint&, const ComboPaint&) = default;
};

struct ComboMouseUpdate {
    std::vector<ComboPaint> paints;  // in order
    bool trackLeave = false;         // ask for WM_MOUSELEAVE now
};

class ComboMouseState {
public:
    bool Hover = false;
    bool Pressed = false;
    bool Tracking = false;  // a leave has been asked for and has not come yet

    // Updates the state for `message` (after the combo's own handling) and says what to repaint.
    // A mouse move while not tracking is the mouse entering; WM_MOUSELEAVE is it leaving.
    ComboMouseUpdate UpdateMouseState(UINT message);

    // Whether UpdateMouseState takes `message`.
    static bool Handles(UINT message);
};
