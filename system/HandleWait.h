// Waiting for a process or thread to end while the user-interface thread's messages keep running.
#pragma once

#include <windows.h>

// Waits until `handle` is signalled or `limitMilliseconds` of real time have passed: true when it
// was signalled. On the user-interface thread the messages are pumped meanwhile (HiTimer's waits);
// on any other thread it only waits.
bool WaitForHandlePumping(HANDLE handle, DWORD limitMilliseconds);

// Waits until `handle` is signalled or `limitMilliseconds` of real time have passed: true when it
// was signalled. The thread's window messages are handled meanwhile, so that its windows keep
// answering, but not the application's timers: no simulated time passes, and no animation or
// poll runs inside the wait.
bool WaitForHandleAnswering(HANDLE handle, DWORD limitMilliseconds);
