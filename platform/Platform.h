// The one seam between the program and everything that reaches hardware or the device tree.
//
// Production forwards every operation to Windows unchanged; the simulated machine (sim/) installs
// a table of its own so that tests and the simulated build run without real drives. Registry,
// files, processes, windows and HTTP do not pass through here: they are called directly.
#pragma once

#include <windows.h>

namespace platform {

struct Ops {
    // Device paths ("\\.\PhysicalDrive0", device-interface paths, "\\.\HCD0").
    decltype(&::CreateFileA) OpenDevice;
    decltype(&::CloseHandle) CloseDevice;
    decltype(&::DeviceIoControl) DeviceIoControl;

    // The calling thread's last error, as the operations above leave it.
    decltype(&::GetLastError) GetLastError;
    decltype(&::SetLastError) SetLastError;

    // Clocks.
    decltype(&::QueryPerformanceCounter) QueryPerformanceCounter;
    decltype(&::QueryPerformanceFrequency) QueryPerformanceFrequency;
    decltype(&::GetTickCount64) GetTickCount64;

    // Lets the calling thread rest for up to `milliseconds`. With `wakeOnMessage` the rest ends
    // early when a message arrives for the thread (the user-interface thread's waits).
    void (*Idle)(DWORD milliseconds, bool wakeOnMessage);

    // Volumes: the roots of the machine's volumes ("C:\"), a root's drive type and its space.
    decltype(&::GetLogicalDriveStringsA) GetLogicalDriveStringsA;
    decltype(&::GetDriveTypeA) GetDriveTypeA;
    decltype(&::GetDiskFreeSpaceExA) GetDiskFreeSpaceExA;

    // Libraries that a machine may lack (the format libraries): whether they load is the
    // machine's to say.
    decltype(&::LoadLibraryA) LoadLibraryA;
    decltype(&::GetModuleHandleA) GetModuleHandleA;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::FreeLibrary) FreeLibrary;
};

// The table in force: Windows itself unless another one was installed.
const Ops& Api();

// The table that forwards to Windows.
const Ops& WindowsOps();

// Puts `ops` in force until Restore (the table must outlive its use).
void Install(const Ops& ops);
void Restore();

}  // namespace platform
