// Records every message box a test causes and answers it as scripted, so no test ever waits on a
// modal box. The tests' common main puts it in force; by default every box is answered with its
// first button (IDOK for a plain box).
#pragma once

#include "system/MessageBox.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace testsupport {

class MessageBoxRecorder {
public:
    static MessageBoxRecorder& Instance();

    // Puts the recorder in force as the one message-box function.
    static void Install();

    // Forgets the boxes seen and the answers scripted.
    void Reset();

    // The next boxes are answered with these, in order: a button number (kFirstButton + i), IDOK,
    // or 0 for a box closed without a button. Once they run out, the first button again.
    void Script(std::vector<int> answers);

    std::vector<msgbox::Request> Boxes() const;

    // Runs while each box is open (after it is recorded, before it is answered), as the
    // messages a modal box pumps would: events that reach the program while a box is shown.
    std::function<void()> WhileShown;

private:
    static int Answer(const msgbox::Request& request);

    mutable std::mutex mutex_;
    std::vector<msgbox::Request> boxes_;
    std::deque<int> answers_;
};

}  // namespace testsupport
