// A probe of whether a window answers while something runs.
#pragma once

#include "system/HandleWait.h"

#include <windows.h>

#include <atomic>

// Sends the window a message from another thread every few milliseconds, counting the answers
// that came within five seconds (a window that is merely slow on a loaded machine answers) and
// those that didn't, while `counting` is set.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window)
        : window_(window),
          firstAnswer_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          thread_(::CreateThread(nullptr, 0, &Run, this, 0, nullptr)) {}
    ~AnswerProbe() {
        stop_ = true;
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
        ::CloseHandle(firstAnswer_);
    }
    // Handles the window's messages (the caller's thread owns it) until the probe has had its
    // first answer (counted while `counting` is set): a case that ends at once then still finds
    // the probe answered. False when none came within ten seconds.
    bool AwaitFirstAnswer() { return WaitForHandleAnswering(firstAnswer_, 10000); }

    std::atomic<bool> counting{true};
    std::atomic<int> answered{0}, unanswered{0};

private:
    static DWORD WINAPI Run(void* self) {
        auto& probe = *static_cast<AnswerProbe*>(self);
        while (!probe.stop_) {
            if (probe.counting) {
                DWORD_PTR result = 0;
                const bool answered =
                    ::SendMessageTimeoutA(probe.window_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
                if (probe.counting) ++(answered ? probe.answered : probe.unanswered);
                if (answered) ::SetEvent(probe.firstAnswer_);
            }
            ::Sleep(5);
        }
        return 0;
    }
    HWND window_;
    std::atomic<bool> stop_{false};
    HANDLE firstAnswer_;
    HANDLE thread_;
};
