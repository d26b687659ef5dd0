/*
 * Runs a Thread's life: Start makes the OS thread on Run only once, Run calls Execute and then
 * DoTerminate, and the destructor joins before it closes the handle.
 */
#include "app/Thread.h"

Thread::~Thread() {
    WaitFor();
    if (handle_) ::CloseHandle(handle_);
}

void Thread::SetTerminateNotification(HWND window, UINT message) {
    notifyWindow_ = window;
    notifyMessage_ = message;
}

bool Thread::Start() {
    if (handle_) return false;
    handle_ = ::CreateThread(nullptr, 0, &Thread::Run, this, 0, nullptr);
    return handle_ != nullptr;
}

void Thread::WaitFor() {
    if (handle_) ::WaitForSingleObject(handle_, INFINITE);
}

void Thread::DoTerminate() {
    if (notifyWindow_) ::PostMessageA(notifyWindow_, notifyMessage_, reinterpret_cast<WPARAM>(this), 0);
}

DWORD WINAPI Thread::Run(void* self) {
    Thread* thread = static_cast<Thread*>(self);
    try {
        thread->Execute();
    } catch (...) {
    }
    // Reached whether Execute returned or threw, so the end is announced either way.
    thread->DoTerminate();
    return 0;
}
