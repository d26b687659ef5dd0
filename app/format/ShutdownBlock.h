// The shutdown block reason of the main window: the calls go through a replaceable pair, so that
// tests record them (under wine ShutdownBlockReasonCreate fails with error 120).
#pragma once

#include <windows.h>

#include <string>

namespace shutdownblock {

struct Calls {
    BOOL(WINAPI* Create)(HWND window, LPCWSTR reason);
    BOOL(WINAPI* Destroy)(HWND window);
};

// Puts `calls` in force (both null: the system's) and returns the pair it replaces.
Calls Replace(const Calls& calls);

// The system's pair.
Calls SystemCalls();

// Through the pair in force; whether they succeed changes nothing for the caller's answer to a
// session end, which Windows may show the reason with or not.
BOOL Create(HWND window, const std::wstring& reason);
BOOL Destroy(HWND window);

}  // namespace shutdownblock
