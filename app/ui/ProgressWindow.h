// A small window that stays on top while a long transfer runs: a caption, a progress bar and a
// Cancel button. It knows nothing of what it shows; its owner answers how far the work is and
// is told of the button and of the end, both as messages to this window.
#pragma once

#include "app/ui/Controls.h"
#include "app/ui/Window.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class ProgressWindow : public Window {
public:
    // The message a worker posts to Handle() when the work has ended; its wParam reaches OnDone.
    static constexpr UINT kDoneMessage = WM_APP + 0x51;

    ProgressWindow(const std::wstring& caption, const std::wstring& cancelCaption, HWND owner);

    // Shows the window without taking the focus from the owner.
    void Show();
    // 0 to 100.
    int Position() const;
    void SetPosition(int percent);
    HWND CancelButton() const { return cancel_ ? cancel_->Handle() : nullptr; }

    std::function<int()> Progress;          // asked a few times a second while shown
    std::function<void()> OnCancel;         // the Cancel button
    std::function<void(WPARAM)> OnDone;     // kDoneMessage arrived

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static constexpr int kCancelId = 1;
    HWND bar_ = nullptr;
    std::unique_ptr<PushButton> cancel_;
};

}  // namespace ui
