/*
 * Turns each window message the drive combo handles into the repaints it needs, in order, and
 * updates the hover, pressed and tracking flags that later messages read. The painter calls
 * UpdateMouseState after the combo's own procedure has run, and uses Handles to pick the messages
 * it passes in.
 */
#include "app/drives/ComboMouseState.h"

ComboMouseUpdate ComboMouseState::UpdateMouseState(UINT message) {
    ComboMouseUpdate update;
    // Repaints are appended in call order, so the painter draws them in the order this switch asks
    // for.
    auto paint = [&](int cell, int hover) { update.paints.push_back({cell, hover}); };
    switch (message) {
        case WM_SETFOCUS: paint(1, 0); break;
        case WM_KILLFOCUS: paint(0, 0); break;
        case WM_PAINT:
            if (Pressed) paint(2, 0);
            else if (Hover) paint(1, 1);
            else paint(0, 0);
            break;
        case WM_ERASEBKGND: paint(0, 0); break;
        case WM_NCPAINT: paint(1, 0); break;
        // Pressed set here makes a later WM_PAINT draw the pressed cell 2 until the key comes up.
        case WM_KEYDOWN: paint(1, 0); Pressed = true; break;
        case WM_KEYUP: paint(1, 0); Pressed = false; break;
        case WM_MOUSEMOVE:
            // First move: Tracking is false, so trackLeave is set and the hot face painted once;
            // later moves only set Hover, with no repaint.
            if (!Tracking) {  // the mouse has entered
                Tracking = true;
                update.trackLeave = true;
                paint(1, 1);
            }
            Hover = true;
            break;
        // All three flags are cleared, so the next mouse move counts as the mouse entering again.
        case WM_MOUSELEAVE:
            Tracking = false;
            paint(0, 0);
            Hover = false;
            Pressed = false;
            break;
        case WM_LBUTTONDOWN: paint(2, 0); Pressed = true; break;
        case WM_LBUTTONUP: paint(1, 0); Pressed = false; break;
        case WM_LBUTTONDBLCLK: paint(1, 0); break;
        case BM_GETCHECK: paint(0, 0); break;  // 0x00F0
        default: break;
    }
    return update;
}

// Lists the same thirteen messages as the switch above; a message added there but not here is
// never passed in after the combo's own handling.
bool ComboMouseState::Handles(UINT message) {
    switch (message) {
        case WM_SETFOCUS: case WM_KILLFOCUS: case WM_PAINT: case WM_ERASEBKGND: case WM_NCPAINT:
        case WM_KEYDOWN: case WM_KEYUP: case WM_MOUSEMOVE: case WM_MOUSELEAVE: case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case BM_GETCHECK:
            return true;
        default:
            return false;
    }
}
