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
    onAnswer_ = nullptr;
}

void MessageBoxRecorder::OnAnswer(std::function<void(size_t box, int answer)> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    onAnswer_ = std::move(action);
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
    std::function<void(size_t, int)> action;
    size_t box = 0;
    int answer = request.buttons.empty() ? IDOK : msgbox::kFirstButton;
    {
        std::lock_guard<std::mutex> lock(self.mutex_);
        box = self.boxes_.size();
        self.boxes_.push_back(request);
        if (!self.answers_.empty()) {
            answer = self.answers_.front();
            self.answers_.pop_front();
        }
        action = self.onAnswer_;
    }
    if (action) action(box, answer);
    return answer;
}

}  // namespace testsupport
