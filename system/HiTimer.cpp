#include "system/HiTimer.h"

#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Longest rest between two readings of a wait: short enough that the stopwatch ends the wait
// within a few milliseconds of its time, long enough that a wait costs no processor time.
constexpr DWORD kIdleSliceMs = 5;

std::atomic<HiTimer::MessagePump> g_pump{&HiTimer::ProcessMessages};
// Static initialisation runs on the thread that starts the program: the user-interface thread.
std::atomic<DWORD> g_uiThread{::GetCurrentThreadId()};

}  // namespace

HiTimer::HiTimer() {
    LARGE_INTEGER frequency{};
    if (!platform::Api().QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) {
        Unavailable = true;
        return;
    }
    Frequency = frequency.QuadPart;
    StartRaw();
    Stop();
    Overhead = TotalTicks;
    StartCount = StopCount = TotalTicks = 0;
}

HiTimer::~HiTimer() {
    if (!Unavailable && StartCount != 0) Stop();
}

int64_t HiTimer::Counter() const {
    LARGE_INTEGER now{};
    platform::Api().QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void HiTimer::Start(bool reset) {
    if (Unavailable) return;
    if (reset) Reset();
    StartCount = Counter();
}

void HiTimer::StartRaw() { StartCount = Counter(); }

void HiTimer::Stop() {
    if (Unavailable) return;
    StopCount = Counter();
    TotalTicks += StopCount - StartCount - Overhead;
    StartCount = 0;
}

void HiTimer::Reset() {
    if (StartCount != 0) Stop();
    TotalTicks = 0;
}

double HiTimer::GetElapsedSeconds() {
    if (Unavailable || StartCount == 0) return 0.0;
    StopCount = Counter();
    const int64_t ticks = StopCount - StartCount - Overhead;
    return static_cast<double>(ticks) / static_cast<double>(Frequency);
}

void HiTimer::WaitSeconds(double seconds) { Wait(seconds * 1000.0); }
void HiTimer::WaitMilliseconds(double milliseconds) { Wait(milliseconds); }

void HiTimer::Wait(double milliseconds) {
    const platform::Ops& api = platform::Api();
    const bool onUiThread = ::GetCurrentThreadId() == g_uiThread.load();

    // Without a performance counter every reading is 0: the coarse tick count ends the wait.
    const uint64_t fallbackStart = Unavailable ? api.GetTickCount64() : 0;
    auto elapsedMs = [&]() -> double {
        if (Unavailable) return static_cast<double>(api.GetTickCount64() - fallbackStart);
        return GetElapsedSeconds() * 1000.0;
    };

    // Once the pump has met WM_QUIT the wait pumps no more: the quit is kept and posted again
    // when the wait ends, and meanwhile the wait rests instead of meeting it over and over.
    bool quitMet = false;
    WPARAM quitCode = 0;
    Start(true);
    for (;;) {
        const double elapsed = elapsedMs();
        if (elapsed >= milliseconds) break;
        if (onUiThread && !quitMet) {
            try {
                if (MessagePump pump = g_pump.load()) quitMet = pump(quitCode);
            } catch (...) {
                // A handler that fails must not cut the wait short.
            }
        }
        const double remaining = std::ceil(milliseconds - elapsed);
        api.Idle(static_cast<DWORD>(std::clamp(remaining, 1.0, double(kIdleSliceMs))), onUiThread && !quitMet);
    }
    Stop();
    if (quitMet) ::PostQuitMessage(static_cast<int>(quitCode));
}

void HiTimer::SetMessagePump(MessagePump pump, DWORD uiThreadId) {
    g_pump.store(pump);
    g_uiThread.store(uiThreadId);
}

bool HiTimer::ProcessMessages(WPARAM& quitCode) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitCode = msg.wParam;
            return true;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return false;
}
