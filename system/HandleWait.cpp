#include "system/HandleWait.h"

#include "system/HiTimer.h"

namespace {

// Between two looks at the handle: short against the waits it serves (seconds), long enough to
// cost no processor time.
constexpr double kSliceMilliseconds = 10;

}  // namespace

bool WaitForHandlePumping(HANDLE handle, DWORD limitMilliseconds) {
    // The limit is real time: a process or a thread doesn't follow a simulated clock.
    const ULONGLONG start = ::GetTickCount64();
    HiTimer timer;
    for (;;) {
        const DWORD state = ::WaitForSingleObject(handle, 0);
        if (state != WAIT_TIMEOUT) return state == WAIT_OBJECT_0;
        if (::GetTickCount64() - start >= limitMilliseconds) return false;
        timer.WaitMilliseconds(kSliceMilliseconds);
        // A stopwatch without real time behind it (the simulated clock) must not spin.
        ::WaitForSingleObject(handle, 1);
    }
}
