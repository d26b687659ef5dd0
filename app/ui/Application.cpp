/*
 * Keeps one application object current per thread and owns its message loop, its timers and its
 * exception box. Construction stacks the new object over the previous current one, sets up the
 * common controls and hands HiTimer this thread's pump; destruction undoes these in reverse. Run
 * waits with GetMessage, while ProcessMessages drains the queue with PeekMessage; both pass each
 * message through Dispatch and then, only when a clock is set, fire the timers that are due. Each
 * Timer registers with its application and ticks either on a Windows timer of a hidden
 * message-only window, found again by its id, or on a due time read against the clock.
 */
#include "app/ui/Application.h"

#include "app/ui/Form.h"
#include "app/ui/Timer.h"
#include "system/HiTimer.h"
#include "system/MessageBox.h"

#include <commctrl.h>

#include <algorithm>

namespace ui {
namespace {

// thread_local, so each thread has its own current application; the constructor pushes onto it and
// the destructor pops back to previous_.
thread_local Application* g_current = nullptr;
constexpr wchar_t kTimerWindowClass[] = L"QuillboxTimers";

// Everything before the last backslash or slash: "C:\a\b.exe" gives "C:\a"; a path with neither
// gives an empty folder.
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

// When the name is cut short, GetModuleFileNameW returns the full buffer size, so the buffer
// doubles (MAX_PATH, twice that, and so on) until the length fits; 0 means failure and gives
// empty.
std::wstring ModulePath(HINSTANCE instance) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(instance, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Two passes: the first measures the result, the second fills it. A measure of 0 leaves the result
// empty.
std::wstring Widen(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

// Measures, then converts, as Widen does.
std::string Narrow(const std::wstring& text, UINT codePage) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string narrow(size_t(std::max(length, 0)), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), narrow.data(), length,
                          nullptr, nullptr);
    return narrow;
}

void Application::SetExePath(std::wstring path) {
    // The folder is taken before the path is moved away.
    exeFolder_ = FolderOf(path);
    exePath_ = std::move(path);
}

Application::Application(HINSTANCE instance)
    : instance_(instance), previous_(g_current) {
    // A null module is the program file, whatever instance was passed.
    SetExePath(ModulePath(nullptr));
    g_current = this;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    // HiTimer's message-pumping waits call PumpCurrent, which reaches whichever application is
    // current.
    HiTimer::SetMessagePump(&Application::PumpCurrent, ::GetCurrentThreadId());
}

// Each Windows timer is killed before its window goes; once no application is left, HiTimer gets
// its own pump back.
Application::~Application() {
    for (Timer* timer : timers_) timer->Disarm();
    if (timerWindow_ != nullptr) ::DestroyWindow(timerWindow_);
    g_current = previous_;
    if (g_current == nullptr) HiTimer::SetMessagePump(&HiTimer::ProcessMessages, ::GetCurrentThreadId());
}

Application* Application::Current() { return g_current; }

HINSTANCE Application::CurrentInstance() {
    return g_current != nullptr ? g_current->Instance() : ::GetModuleHandleW(nullptr);
}

void Application::Dispatch(MSG& msg) {
    // The main form takes the keyboard as a dialog does: Tab moves between its controls, and the
    // keys a control wants (a combo's arrows) reach it. Its messages are dispatched there too.
    const HWND form = mainForm_ != nullptr ? mainForm_->Handle() : nullptr;
    // Only messages for the form or one of its children are offered to IsDialogMessageW; a message
    // it handles is neither translated nor dispatched.
    if (form != nullptr && (msg.hwnd == form || ::IsChild(form, msg.hwnd)) && ::IsDialogMessageW(form, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

int Application::Run() {
    MSG msg;
    while (!terminated_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 a failure; either one ends the loop.
        if (got == 0 || got == -1) break;
        Dispatch(msg);
        // Under a clock, timers are checked only after a message arrives.
        if (clock_) FireDueTimers();
    }
    terminated_ = true;
    return 0;
}

bool Application::ProcessMessages(WPARAM& quitCode) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT stops the drain at once: the remaining messages stay queued and no timer fires
        // on this pass.
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            quitCode = msg.wParam;
            return true;
        }
        Dispatch(msg);
    }
    if (clock_) FireDueTimers();
    return false;
}

bool Application::PumpCurrent(WPARAM& quitCode) {
    return g_current != nullptr && g_current->ProcessMessages(quitCode);
}

void Application::Terminate() {
    // A second request posts nothing.
    if (terminated_) return;
    terminated_ = true;
    // Wakes a loop that sleeps in GetMessage.
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

void Application::Minimize() {
    if (OnMinimize) {
        OnMinimize();
    } else if (mainForm_ != nullptr && mainForm_->Handle() != nullptr) {
        ::ShowWindow(mainForm_->Handle(), SW_MINIMIZE);
    }
}

void Application::Restore() {
    if (OnRestore) {
        OnRestore();
    } else if (mainForm_ != nullptr && mainForm_->Handle() != nullptr) {
        ::ShowWindow(mainForm_->Handle(), SW_RESTORE);
    }
}

void Application::ShowException(const std::string& text) {
    msgbox::Request request;
    request.owner = mainForm_ != nullptr ? mainForm_->Handle() : nullptr;
    request.caption = L"Quillbox";
    // Widened with the default code page, CP_ACP.
    request.text = Widen(text);
    request.icon = msgbox::Icon::Error;
    msgbox::Show(request);
}

// Runs inside Guard's catch blocks, so nothing may leave it; without a current application nothing
// is shown.
void Application::ReportException(const char* text) noexcept {
    try {
        if (g_current != nullptr) g_current->ShowException(text);
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

void Application::UseClock(std::function<double()> nowMilliseconds) {
    // Each timer is disarmed under the old mode and re-armed under the new, so an enabled timer
    // with interval 250 armed at clock 1000 falls due at 1250.
    for (Timer* timer : timers_) timer->Disarm();
    clock_ = std::move(nowMilliseconds);
    for (Timer* timer : timers_) {
        if (timer->enabled_) timer->Arm();
    }
}

void Application::AddTimer(Timer* timer) { timers_.push_back(timer); }

void Application::RemoveTimer(Timer* timer) {
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void Application::FireDueTimers() {
    const double now = clock_();
    // A handler may enable, disable or delete timers: walk a copy and re-check membership.
    const std::vector<Timer*> snapshot = timers_;
    for (Timer* timer : snapshot) {
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
        if (!timer->enabled_ || now < timer->due_) continue;
        // The next due time counts from now, not from the old due time: due 1250, now 1400,
        // interval 250 fires once and next falls due at 1650.
        timer->due_ = now + timer->interval_;
        timer->Fire();
    }
}

// Made on first need; its pointer is kept in GWLP_USERDATA for TimerWindowProc.
HWND Application::TimerWindow() {
    if (timerWindow_ != nullptr) return timerWindow_;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Application::TimerWindowProc;
    windowClass.hInstance = instance_;
    windowClass.lpszClassName = kTimerWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when registered already
    timerWindow_ = ::CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, instance_, nullptr);
    ::SetWindowLongPtrW(timerWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return timerWindow_;
}

LRESULT CALLBACK Application::TimerWindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_TIMER) {
        auto* application =
            reinterpret_cast<Application*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (application != nullptr) {
            for (Timer* timer : application->timers_) {
                // The timer is found by the id passed to SetTimer; only the first match fires.
                if (timer->id_ == wParam) {
                    timer->Fire();
                    break;
                }
            }
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// --- Timer ------------------------------------------------------------------------------------

namespace {
// One counter for the whole process, so ids are never reused while it runs.
UINT_PTR g_nextTimerId = 1;
}

Timer::Timer(Application& application, UINT intervalMs, bool enabled)
    : application_(application), interval_(intervalMs), id_(g_nextTimerId++) {
    // Registered before SetEnabled, so arming already finds the application's clock and window.
    application_.AddTimer(this);
    SetEnabled(enabled);
}

Timer::~Timer() {
    Disarm();
    application_.RemoveTimer(this);
}

void Timer::SetEnabled(bool enabled) {
    // Enabling a timer that is already enabled keeps its due time.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) {
        Arm();
    } else {
        Disarm();
    }
}

void Timer::Arm() {
    if (application_.HasClock()) {
        // Under a clock an interval of 0 makes the timer due on every pass; without one it starts
        // no Windows timer and never fires.
        due_ = application_.ClockMilliseconds() + interval_;
    } else if (interval_ > 0) {
        ::SetTimer(application_.TimerWindow(), id_, interval_, nullptr);
    }
}

void Timer::Disarm() {
    // Only Windows timers are killed; under a clock, FireDueTimers skips the timer through its
    // enabled_ flag.
    if (application_.timerWindow_ != nullptr) ::KillTimer(application_.timerWindow_, id_);
}

void Timer::Fire() {
    ++ticks_;
    ++application_.timerTicks_;
    // Both counters rise even without a handler; whatever the handler throws goes to the exception
    // box.
    if (OnTimer) Application::Guard(OnTimer);
}

}  // namespace ui
