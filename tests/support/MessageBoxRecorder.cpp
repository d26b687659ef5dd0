/*
 * Keeps one process-wide recorder in a function-local static. Once Install has run, its Answer is
 * what msgbox calls for each box: it records the request, runs WhileShown, then hands out the next
 * scripted answer.
 */
#include "support/MessageBoxRecorder.h"

namespace testsupport {

MessageBoxRecorder& MessageBoxRecorder::Instance() {
    static MessageBoxRecorder recorder;
    return recorder;
}

void MessageBoxRecorder::Install() { msgbox::Replace(&MessageBoxRecorder::Answer); }

void MessageBoxRecorder::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
    answers_.clear();
    WhileShown = nullptr;
}

void MessageBoxRecorder::Script(std::vector<int> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
}

std::vector<msgbox::Request> MessageBoxRecorder::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

int MessageBoxRecorder::Answer(const msgbox::Request& request) {
    MessageBoxRecorder& self = Instance();
    {
        std::lock_guard<std::mutex> lock(self.mutex_);
        self.boxes_.push_back(request);
    }
    // Runs with the mutex released, so the callback may call Boxes, Script or Reset without
    // deadlocking.
    if (self.WhileShown) self.WhileShown();
    std::lock_guard<std::mutex> lock(self.mutex_);
    if (!self.answers_.empty()) {
        const int answer = self.answers_.front();
        self.answers_.pop_front();
        return answer;
    }
    return request.buttons.empty() ? IDOK : msgbox::kFirstButton;
}

}  // namespace testsupport
