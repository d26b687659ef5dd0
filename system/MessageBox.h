// The one function through which every message box of the program passes.
//
// Production shows a task dialog (custom push buttons numbered from 100) or, for a plain box
// without custom buttons, a classic message box. Tests replace it with a recorder that answers as
// scripted, so that nothing ever waits on a modal box.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace msgbox {

enum class Icon { None, Information, Question, Warning, Error };

struct Request {
    HWND owner = nullptr;
    std::wstring caption;                 // the window title
    std::wstring text;                    // the main text (a task dialog's main instruction)
    Icon icon = Icon::None;
    // Custom push buttons, numbered kFirstButton, kFirstButton + 1, ... in this order. Empty: a
    // plain box with the one OK button, which answers IDOK.
    std::vector<std::wstring> buttons;
    int defaultButton = 0;                // 0: the first button
};

// Task dialogs number custom buttons from here.
constexpr int kFirstButton = 100;

// Returns the number of the pressed button (IDOK for a plain box), or 0 when the box was closed
// without one or could not be shown.
using Function = int (*)(const Request& request);

int Show(const Request& request);

// Puts `function` in force (nullptr: the production one) and returns the one it replaces.
Function Replace(Function function);

// The production function.
int ShowOnScreen(const Request& request);

}  // namespace msgbox
