// A timer of the application: an interval, an enabled switch and a handler. It ticks on Windows'
// own timers, or by the application's clock when one is given (tests).
#pragma once

#include <windows.h>

#include <functional>

namespace ui {

class Application;

class Timer {
public:
    Timer(Application& application, UINT intervalMs, bool enabled);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    UINT Interval() const { return interval_; }

    std::function<void()> OnTimer;

    // How often this timer has fired.
    int Ticks() const { return ticks_; }

private:
    friend class Application;
    void Arm();
    void Disarm();
    void Fire();

    Application& application_;
    UINT interval_;
    bool enabled_ = false;
    UINT_PTR id_;
    double due_ = 0.0;  // by the application's clock
    int ticks_ = 0;
};

}  // namespace ui
