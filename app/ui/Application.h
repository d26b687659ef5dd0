// The application object: the message loop and its one-pass pump, termination, minimise and
// restore of the main window, the timers, and the exception box that every handler's escaping
// exception ends in.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {

class Form;
class Timer;

class Application {
public:
    explicit Application(HINSTANCE instance = ::GetModuleHandleW(nullptr));
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application that owns this thread's windows (the one most recently constructed).
    static Application* Current();
    // The current application's instance; the program module's when none has been made.
    static HINSTANCE CurrentInstance();

    HINSTANCE Instance() const { return instance_; }

    // The program file's full path, and its folder without a trailing backslash, as the system
    // gives them. Tests point them elsewhere.
    const std::wstring& ExePath() const { return exePath_; }
    const std::wstring& ExeFolder() const { return exeFolder_; }
    void SetExePath(std::wstring path);

    void SetMainForm(Form* form) { mainForm_ = form; }
    Form* MainForm() const { return mainForm_; }

    // Runs the message loop until termination is requested; a request made before the loop
    // starts ends it at its first turn.
    int Run();
    // Handles every message waiting for this thread, then the timers that are due. Stops at
    // WM_QUIT, which ends the application: true, with the quit's code.
    bool ProcessMessages(WPARAM& quitCode);
    void ProcessMessages() {
        WPARAM quitCode = 0;
        ProcessMessages(quitCode);
    }
    // The message-pumping waits' pump: ProcessMessages of the current application.
    static bool PumpCurrent(WPARAM& quitCode);

    void Terminate();
    bool Terminated() const { return terminated_; }

    // Minimise and restore of the whole application. Whoever takes them over (the tray icon)
    // installs handlers; without one the main form is minimised and restored in place.
    std::function<void()> OnMinimize;
    std::function<void()> OnRestore;
    void Minimize();
    void Restore();

    // Runs once, when the main form has finished its first paint.
    std::function<void()> OnFirstPaint;
    // Timer events fired since the application started.
    int TimerTicks() const { return timerTicks_; }

    // The exception box: every exception that leaves an event handler ends here.
    void ShowException(const std::string& text);

    // Runs an event handler; whatever escapes it goes to the exception box, never further.
    template <class F>
    static void Guard(F&& handler) noexcept {
        try {
            handler();
        } catch (const std::exception& e) {
            ReportException(e.what());
        } catch (...) {
            ReportException("");
        }
    }

    // Timers tick on Windows' own timers unless a clock is given here: then they fall due by
    // that clock (milliseconds) and fire inside ProcessMessages. Tests step the virtual clock.
    void UseClock(std::function<double()> nowMilliseconds);
    bool HasClock() const { return static_cast<bool>(clock_); }
    double ClockMilliseconds() const { return clock_ ? clock_() : 0.0; }

private:
    friend class Timer;
    static void ReportException(const char* text) noexcept;
    // One message of the loop or the pump to its window.
    void Dispatch(MSG& msg);
    void AddTimer(Timer* timer);
    void RemoveTimer(Timer* timer);
    void FireDueTimers();
    HWND TimerWindow();
    static LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    std::wstring exePath_, exeFolder_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    Application* previous_ = nullptr;
    std::function<double()> clock_;
    std::vector<Timer*> timers_;
    HWND timerWindow_ = nullptr;
    int timerTicks_ = 0;
};

// Converts between the program's 8-bit texts and the UTF-16 the windows take. Never for a path:
// those are kept as system/PathText.h says.
std::wstring Widen(const std::string& text, UINT codePage = CP_ACP);
std::string Narrow(const std::wstring& text, UINT codePage = CP_ACP);
// The full path of a module of this process (null: the program file); empty when it can't be had.
std::wstring ModulePath(HINSTANCE instance = nullptr);

}  // namespace ui
