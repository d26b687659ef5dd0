#include "platform/Platform.h"

#include <atomic>

namespace platform {
namespace {

void WindowsIdle(DWORD milliseconds, bool wakeOnMessage) {
    if (wakeOnMessage)
        ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    else
        ::Sleep(milliseconds);
}

BYTE NoPortReadByte(WORD) { return 0; }
WORD NoPortReadWord(WORD) { return 0; }
DWORD NoPortReadDword(WORD) { return 0; }
void NoPortWriteByte(WORD, BYTE) {}
void NoPortWriteWord(WORD, WORD) {}
void NoPortWriteDword(WORD, DWORD) {}

const Ops kWindowsOps = {
    &::CreateFileA,
    &::CloseHandle,
    &::DeviceIoControl,
    &::GetLastError,
    &::SetLastError,
    &::QueryPerformanceCounter,
    &::QueryPerformanceFrequency,
    &::GetTickCount64,
    &WindowsIdle,
    &::GetLogicalDriveStringsA,
    &::GetDriveTypeA,
    &::GetDiskFreeSpaceExA,
    &::LoadLibraryA,
    &::GetModuleHandleA,
    &::GetProcAddress,
    &::FreeLibrary,
    &NoPortReadByte,
    &NoPortReadWord,
    &NoPortReadDword,
    &NoPortWriteByte,
    &NoPortWriteWord,
    &NoPortWriteDword,
};

std::atomic<const Ops*> g_current{&kWindowsOps};

}  // namespace

const Ops& Api() { return *g_current.load(std::memory_order_acquire); }
const Ops& WindowsOps() { return kWindowsOps; }
void Install(const Ops& ops) { g_current.store(&ops, std::memory_order_release); }
void Restore() { g_current.store(&kWindowsOps, std::memory_order_release); }

}  // namespace platform
