// A worker thread of the application: Execute runs on a thread of its own, and when it has
// returned (or thrown) the thread posts one message to a window of the user-interface thread.
// The handler of that message joins the thread (WaitFor) before it reads what Execute left, and
// then destroys the object; the destructor joins a thread that still runs.
#pragma once

#include <windows.h>

class Thread {
public:
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Sets where the end is announced: `message` posted to `window` with this object as WPARAM.
    // A null window announces nothing.
    void SetTerminateNotification(HWND window, UINT message);

    // Starts the thread (once); false when it could not be made.
    bool Start();
    // Waits until Execute has returned and the thread has ended; at once when it never started.
    void WaitFor();
    bool Started() const { return handle_ != nullptr; }

protected:
    // Made suspended: nothing runs before Start.
    Thread() = default;
    // The thread's work. An exception that escapes it is dropped.
    virtual void Execute() = 0;
    // Runs on the thread after Execute: posts the terminate notification.
    virtual void DoTerminate();

private:
    static DWORD WINAPI Run(void* self);

    HANDLE handle_ = nullptr;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
};
