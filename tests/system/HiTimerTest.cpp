/*
 * Tests the high-resolution stopwatch by swapping the platform calls it uses for a scripted
 * counter, frequency, coarse tick count and rest, so every reading and every wait can be traced in
 * counter units. SetUp clears the shared g_clock and installs a copy of the Windows call table
 * with those four calls replaced. TearDown puts the real calls back and re-registers
 * ProcessMessages as the pump for this thread, because several tests replace the pump globally.
 * The scripted tests cover calibration, readings and totals, waits, a pump that throws, a posted
 * quit and a machine without a counter. The last two tests run on a simulated machine and on the
 * real system.
 */
#include "system/HiTimer.h"

#include "platform/Platform.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A counter that the test scripts: each reading advances it by `step`, each rest by its time.
struct ScriptedClock {
    // At 1000000 one counter unit is one microsecond, so 0.5 s reads as 500000 units in the cases
    // below.
    int64_t frequency = 1000000;
    bool hasCounter = true;
    // Starts above zero, so the zero StartCount expected after a stop cannot come from a reading.
    int64_t now = 5000;
    // Added after each read, so two back-to-back reads differ by step; calibration measures
    // exactly that difference.
    int64_t step = 0;
    uint64_t ticks = 0;  // the coarse clock, in ms
    int reads = 0;
    int rests = 0;
    int wakingRests = 0;  // rests that a message would end
};
ScriptedClock g_clock;

// Reports the current value and then advances, so consecutive readings are step apart and each one
// is counted.
BOOL WINAPI ScriptedCounter(LARGE_INTEGER* value) {
    ++g_clock.reads;
    value->QuadPart = g_clock.now;
    g_clock.now += g_clock.step;
    return TRUE;
}
// Without a counter this reports frequency 0 and fails, which the timer takes as Unavailable.
BOOL WINAPI ScriptedFrequency(LARGE_INTEGER* value) {
    value->QuadPart = g_clock.hasCounter ? g_clock.frequency : 0;
    return g_clock.hasCounter;
}
ULONGLONG WINAPI ScriptedTicks() { return g_clock.ticks; }
// A rest moves both clocks by its length: 5 ms at 1 MHz adds 5000 to now and 5 to ticks.
void ScriptedIdle(DWORD ms, bool wakeOnMessage) {
    ++g_clock.rests;
    if (wakeOnMessage) ++g_clock.wakingRests;
    g_clock.now += ms * g_clock.frequency / 1000;
    g_clock.ticks += ms;
}

class HiTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_clock = {};
        // Starting from the real table keeps every call that is not replaced here real.
        ops_ = platform::WindowsOps();
        ops_.QueryPerformanceCounter = &ScriptedCounter;
        ops_.QueryPerformanceFrequency = &ScriptedFrequency;
        ops_.GetTickCount64 = &ScriptedTicks;
        ops_.Idle = &ScriptedIdle;
        platform::Install(ops_);
    }
    void TearDown() override {
        platform::Restore();
        HiTimer::SetMessagePump(&HiTimer::ProcessMessages, ::GetCurrentThreadId());
    }
    platform::Ops ops_{};
};

// With step 7 the timer's calibration pair reads values 7 apart, so Overhead is 7, and the counts
// and total are zero again afterwards.
TEST_F(HiTimerTest, CalibrationMeasuresOneStartStopPair) {
    g_clock.step = 7;
    HiTimer timer;
    EXPECT_EQ(timer.Frequency, 1000000);
    EXPECT_EQ(timer.Overhead, 7);
    EXPECT_EQ(timer.StartCount, 0);
    EXPECT_EQ(timer.StopCount, 0);
    EXPECT_EQ(timer.TotalTicks, 0);
    EXPECT_FALSE(timer.Unavailable);
}

// With overhead 4 and a start at 10000, a reading at 510004 gives 510004 - 10000 - 4 = 500000
// units, which is 0.5 s. A reading stores the counter in StopCount but leaves StartCount as it
// was.
TEST_F(HiTimerTest, ReadingsAreCounterDifferenceLessOverhead) {
    g_clock.step = 4;  // overhead 4
    HiTimer timer;
    g_clock.step = 0;
    g_clock.now = 10000;
    timer.Start(true);
    struct Case { int64_t counter; double seconds; };
    for (const Case c : {Case{10004, 0.0}, Case{510004, 0.5}, Case{1010004, 1.0}, Case{3010004, 3.0}}) {
        g_clock.now = c.counter;
        EXPECT_DOUBLE_EQ(timer.GetElapsedSeconds(), c.seconds) << c.counter;
        EXPECT_EQ(timer.StopCount, c.counter);
        EXPECT_EQ(timer.StartCount, 10000) << "the stopwatch keeps running";
    }
    // Stop adds 3010004 - 10000 - 4 to TotalTicks. The later 100-unit interval adds 100 - 4,
    // because overhead comes off each interval.
    timer.Stop();
    EXPECT_EQ(timer.TotalTicks, 3010004 - 10000 - 4);
    // Starting with false leaves the earlier total in place, so the second interval adds to the
    // first.
    timer.Start(false);
    g_clock.now += 100;
    timer.Stop();
    EXPECT_EQ(timer.TotalTicks, 3010004 - 10000 - 4 + 100 - 4) << "intervals add up until a reset";
    timer.Reset();
    EXPECT_EQ(timer.TotalTicks, 0);
}

// With StartCount 0 the timer counts as not started: the reading is 0.0 and the planted StopCount
// is left alone.
TEST_F(HiTimerTest, NeverStartedReadsZeroAndTouchesNothing) {
    HiTimer timer;
    timer.StopCount = 1234;
    EXPECT_EQ(timer.GetElapsedSeconds(), 0.0);
    EXPECT_EQ(timer.StopCount, 1234);
}

// At 1 MHz, 3 s must move the counter by 3000000 to 3005000 units and 10 ms by 10000 to 15000; the
// 5000-unit margin is 5 ms. Zero and negative amounts end without any rest.
TEST_F(HiTimerTest, WaitsLastTheirTimeAndRest) {
    struct Case { bool seconds; double amount; int64_t atLeastTicks; };
    for (const Case c : {Case{true, 3.0, 3000000}, Case{false, 10.0, 10000}, Case{false, 0.0, 0},
                         Case{true, -1.0, 0}}) {
        HiTimer timer;
        const int64_t before = g_clock.now;
        // g_clock is not cleared between loop cases, so the rest count is zeroed here for each
        // case.
        g_clock.rests = 0;
        if (c.seconds) timer.WaitSeconds(c.amount); else timer.WaitMilliseconds(c.amount);
        EXPECT_GE(g_clock.now - before, c.atLeastTicks) << c.amount;
        EXPECT_LE(g_clock.now - before, c.atLeastTicks + 5000) << "ends within one rest of its time";
        EXPECT_EQ(timer.StartCount, 0) << "stopped after the wait";
        if (c.atLeastTicks == 0) EXPECT_EQ(g_clock.rests, 0) << "a wait of 0 or less ends at once";
        else EXPECT_GT(g_clock.rests, 0) << "a wait rests instead of spinning";
    }
}

// The pump throws on every call, yet the wait still lasts its 50000 units and keeps calling the
// pump, so the exception does not leave the wait.
TEST_F(HiTimerTest, APumpThatThrowsDoesNotEndTheWait) {
    static int calls = 0;
    calls = 0;
    HiTimer::SetMessagePump([](WPARAM&) -> bool { ++calls; throw std::runtime_error("handler failed"); },
                            ::GetCurrentThreadId());
    HiTimer timer;
    const int64_t before = g_clock.now;
    timer.WaitMilliseconds(50);
    EXPECT_GE(g_clock.now - before, 50000);
    EXPECT_GT(calls, 1);
}

// A quit posted while a 3-second wait runs: the real pump takes it off the queue once, the wait
// pumps no more and rests without waking for messages for the rest of its time, and the quit is
// back in the queue, once, when the wait ends.
TEST_F(HiTimerTest, AQuitDuringAWaitIsKeptForTheLoopOutside) {
    // The pump posts a quit with code 7 on its third call and then runs the real pump, which takes
    // it off the queue.
    static int pumps = 0;
    pumps = 0;
    HiTimer::SetMessagePump(
        [](WPARAM& quitCode) {
            if (++pumps == 3) ::PostQuitMessage(7);
            return HiTimer::ProcessMessages(quitCode);
        },
        ::GetCurrentThreadId());
    HiTimer timer;
    const int64_t before = g_clock.now;
    timer.WaitSeconds(3);
    EXPECT_GE(g_clock.now - before, 3000000) << "the wait lasts its time";
    EXPECT_EQ(pumps, 3) << "no pumping after the quit";
    // Three pumps but only two waking rests: once the third pump has taken the quit, no later rest
    // wakes on messages.
    EXPECT_EQ(g_clock.wakingRests, 2) << "only the rests before the quit wake on messages";
    EXPECT_GT(g_clock.rests, 100) << "the rest of the wait rests in slices";

    MSG msg;
    // After the wait the quit is back in the queue exactly once, with its code 7 kept in wParam.
    ASSERT_TRUE(::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "posted once";
}

// The pump is registered for the test thread's id, so a wait on the worker thread never calls it.
TEST_F(HiTimerTest, OnlyTheUserInterfaceThreadPumps) {
    static std::atomic<int> calls{0};
    calls = 0;
    HiTimer::SetMessagePump([](WPARAM&) { ++calls; return false; }, ::GetCurrentThreadId());
    std::thread worker([] {
        HiTimer timer;
        timer.WaitMilliseconds(20);
    });
    worker.join();
    EXPECT_EQ(calls, 0);
}

// Without a counter, Start records nothing and readings are 0. The wait still ends, measured by
// the coarse tick count moving at least 30 ms.
TEST_F(HiTimerTest, WithoutCounterEverythingIsInertButWaitsStillEnd) {
    g_clock.hasCounter = false;
    HiTimer timer;
    EXPECT_TRUE(timer.Unavailable);
    timer.Start(true);
    EXPECT_EQ(timer.StartCount, 0);
    EXPECT_EQ(timer.GetElapsedSeconds(), 0.0);
    const uint64_t before = g_clock.ticks;
    timer.WaitMilliseconds(30);
    EXPECT_GE(g_clock.ticks - before, 30u);
}

class HiTimerOnSimulatedClock : public SimMachineTest {};

// The machine's clock must advance between 3 and 3.01 s while real time stays under 2 s.
TEST_F(HiTimerOnSimulatedClock, ThreeSecondWaitCostsNoRealTime) {
    sim::Machine& machine = UseMachine("");
    const double before = machine.Clock().Seconds();
    const ULONGLONG realStart = ::GetTickCount64();
    // Off the user-interface thread: no slice of the wait asks the window server for messages,
    // which on a loaded machine alone could take seconds; what is left is the wait's own time.
    std::thread([] {
        HiTimer timer;
        timer.WaitSeconds(3);
    }).join();
    EXPECT_GE(machine.Clock().Seconds() - before, 3.0);
    EXPECT_LT(machine.Clock().Seconds() - before, 3.01);
    EXPECT_LT(::GetTickCount64() - realStart, 2000u);  // a real wait would take the whole 3 s
}

// Real platform calls; the 16 ms allowance covers the coarse tick count.
TEST(HiTimerOnWindows, RealWaitLastsItsTime) {
    HiTimer timer;
    const ULONGLONG start = ::GetTickCount64();
    timer.WaitMilliseconds(30);
    EXPECT_GE(::GetTickCount64() - start + 16, 30u);  // the tick count is coarse
}

}  // namespace
