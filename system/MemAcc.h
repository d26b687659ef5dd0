// The memory-access kit: installed and opened beside the port-I/O kit; nothing beyond opening
// and closing it is used.
#pragma once

#include <windows.h>

namespace memacc {
using OpenLibraryFn = BOOL(WINAPI*)();
using CloseLibraryFn = BOOL(WINAPI*)();
// The entry points that are bound but never called.
using UnusedFn = FARPROC;
}  // namespace memacc

// Installs the kit when this process has not tried yet, loads its library from the system folder,
// binds the sixteen entry points and opens the kit; Ready says whether maOpenLibrary succeeded.
class TMemAcc {
public:
    TMemAcc();
    ~TMemAcc();
    TMemAcc(const TMemAcc&) = delete;
    TMemAcc& operator=(const TMemAcc&) = delete;

    static bool IsWow64();
    bool Install();

    HMODULE Module = nullptr;

    memacc::OpenLibraryFn maOpenLibrary = nullptr;
    memacc::CloseLibraryFn maCloseLibrary = nullptr;
    memacc::UnusedFn maUnmapPhysicalMemory = nullptr;
    memacc::UnusedFn maMapPhysToLinear = nullptr;
    memacc::UnusedFn maGetLastState = nullptr;
    memacc::UnusedFn maGetVersion = nullptr;
    memacc::UnusedFn maGetDeviceBaseAddress = nullptr;
    memacc::UnusedFn maGetPCIDeviceInfo = nullptr;
    memacc::UnusedFn maAllocSystemBuffer = nullptr;
    memacc::UnusedFn maFreeSystemBuffer = nullptr;
    memacc::UnusedFn maPeekB = nullptr;
    memacc::UnusedFn maPeekW = nullptr;
    memacc::UnusedFn maPeekD = nullptr;
    memacc::UnusedFn maPokeB = nullptr;
    memacc::UnusedFn maPokeW = nullptr;
    memacc::UnusedFn maPokeD = nullptr;

    bool Wow64 = false;
    bool Ready = false;
};
