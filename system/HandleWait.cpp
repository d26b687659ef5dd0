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

bool WaitForHandleAnswering(HANDLE handle, DWORD limitMilliseconds) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        const ULONGLONG spent = ::GetTickCount64() - start;
        // A stream of messages doesn't stretch the wait past its limit.
        if (spent >= limitMilliseconds) return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        const DWORD state = ::MsgWaitForMultipleObjects(1, &handle, FALSE, DWORD(limitMilliseconds - spent),
                                                        QS_ALLINPUT);
        if (state != WAIT_OBJECT_0 + 1) return state == WAIT_OBJECT_0;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The loop that owns the thread ends on it: it is put back, and the rest is waited out.
                ::PostQuitMessage(int(message.wParam));
                const ULONGLONG now = ::GetTickCount64() - start;
                return ::WaitForSingleObject(handle, now >= limitMilliseconds ? 0 : DWORD(limitMilliseconds - now)) ==
                       WAIT_OBJECT_0;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}
