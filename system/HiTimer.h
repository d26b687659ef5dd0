// The system's one clock: a stopwatch on the performance counter, and the only way it waits.
#pragma once

#include <windows.h>

#include <cstdint>

class HiTimer {
public:
    // What a wait runs between readings on the user-interface thread (the application's
    // ProcessMessages). It answers true when it took WM_QUIT off the queue, with the quit's exit
    // code. Exceptions it throws are dropped.
    using MessagePump = bool (*)(WPARAM& quitCode);

    HiTimer();
    ~HiTimer();
    HiTimer(const HiTimer&) = delete;
    HiTimer& operator=(const HiTimer&) = delete;

    void Start(bool reset);
    void StartRaw();
    void Stop();
    void Reset();
    double GetElapsedSeconds();

    // Both keep the user-interface thread's message loop running for the whole wait; on any other
    // thread they only wait. A wait that meets WM_QUIT stops pumping, rests for the rest of its
    // time and posts the quit again when it ends, so that the loop outside sees it.
    void WaitSeconds(double seconds);
    void WaitMilliseconds(double milliseconds);

    // The pump and the thread it belongs to. By default: a PeekMessage/DispatchMessage loop, and
    // the thread that started the program.
    static void SetMessagePump(MessagePump pump, DWORD uiThreadId);
    // Dispatches the messages waiting in the thread's queue; stops at WM_QUIT, which it takes off
    // the queue and reports.
    static bool ProcessMessages(WPARAM& quitCode);

    int64_t Frequency = 0;
    int64_t StartCount = 0;
    int64_t StopCount = 0;
    int64_t TotalTicks = 0;
    int64_t Overhead = 0;
    bool Unavailable = false;

private:
    int64_t Counter() const;
    void Wait(double milliseconds);
};
