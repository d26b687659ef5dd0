/*
 * Checks ComboMouseState one message at a time. Each case sets the three flags, feeds one message
 * to UpdateMouseState, and compares the repaints it asks for, whether it asks to track the mouse's
 * leave, and the flags afterwards. A second test feeds a sequence of messages and compares the
 * repaints in order.
 */
#include "app/drives/ComboMouseState.h"

#include <gtest/gtest.h>

namespace {

// The members are in the order the cases' braces give them: hover, pressed, tracking.
struct Flags { bool hover, pressed, tracking; };

TEST(ComboMouseState, RepaintsAndStateForEachMessage) {
    struct Case {
        const char* what;
        UINT message;
        Flags before;
        std::vector<ComboPaint> paints;
        Flags after;
        bool trackLeave;
    };
    // Only the first mouse move, with Tracking clear, asks to track the leave; a move with
    // Tracking already set repaints nothing.
    const Case cases[] = {
        {"focus", WM_SETFOCUS, {1, 1, 1}, {{1, 0}}, {1, 1, 1}, false},
        {"focus lost", WM_KILLFOCUS, {1, 1, 1}, {{0, 0}}, {1, 1, 1}, false},
        {"paint pressed", WM_PAINT, {1, 1, 1}, {{2, 0}}, {1, 1, 1}, false},
        {"paint hovered", WM_PAINT, {1, 0, 1}, {{1, 1}}, {1, 0, 1}, false},
        {"paint normal", WM_PAINT, {0, 0, 0}, {{0, 0}}, {0, 0, 0}, false},
        {"erase", WM_ERASEBKGND, {1, 0, 1}, {{0, 0}}, {1, 0, 1}, false},
        {"frame", WM_NCPAINT, {0, 0, 0}, {{1, 0}}, {0, 0, 0}, false},
        {"key down", WM_KEYDOWN, {0, 0, 0}, {{1, 0}}, {0, 1, 0}, false},
        {"key up", WM_KEYUP, {0, 1, 0}, {{1, 0}}, {0, 0, 0}, false},
        {"mouse enters", WM_MOUSEMOVE, {0, 0, 0}, {{1, 1}}, {1, 0, 1}, true},
        {"mouse moves on", WM_MOUSEMOVE, {1, 0, 1}, {}, {1, 0, 1}, false},
        {"mouse leaves", WM_MOUSELEAVE, {1, 1, 1}, {{0, 0}}, {0, 0, 0}, false},
        {"button down", WM_LBUTTONDOWN, {1, 0, 1}, {{2, 0}}, {1, 1, 1}, false},
        {"button up", WM_LBUTTONUP, {1, 1, 1}, {{1, 0}}, {1, 0, 1}, false},
        {"double click", WM_LBUTTONDBLCLK, {1, 0, 1}, {{1, 0}}, {1, 0, 1}, false},
        {"0x00F0", 0x00F0, {1, 1, 1}, {{0, 0}}, {1, 1, 1}, false},
        {"other", WM_TIMER, {1, 1, 1}, {}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComboMouseState state;
        state.Hover = c.before.hover;
        state.Pressed = c.before.pressed;
        state.Tracking = c.before.tracking;
        const ComboMouseUpdate update = state.UpdateMouseState(c.message);
        EXPECT_EQ(update.paints, c.paints);
        EXPECT_EQ(update.trackLeave, c.trackLeave);
        EXPECT_EQ(state.Hover, c.after.hover);
        EXPECT_EQ(state.Pressed, c.after.pressed);
        EXPECT_EQ(state.Tracking, c.after.tracking);
        // Handles depends on the message alone: in this table every message except WM_TIMER is
        // handled, 0x00F0 included.
        EXPECT_EQ(ComboMouseState::Handles(c.message), c.message != WM_TIMER);
    }
}

TEST(ComboMouseState, EnterPressLeaveEnterAgain) {
    // A leave clears Pressed, so the next paint after re-entering is the hot cell, not the pressed one.
    ComboMouseState state;
    std::vector<ComboPaint> paints;
    // The repaints of each message are appended in order.
    for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSELEAVE, WM_MOUSEMOVE, WM_PAINT})
        for (const ComboPaint& p : state.UpdateMouseState(message).paints) paints.push_back(p);
    // The move after the leave gives the same pair as the first move, and the closing WM_PAINT,
    // with Hover set and Pressed clear, gives that pair again.
    const std::vector<ComboPaint> expected = {{1, 1}, {2, 0}, {0, 0}, {1, 1}, {1, 1}};
    EXPECT_EQ(paints, expected);
}

}  // namespace
