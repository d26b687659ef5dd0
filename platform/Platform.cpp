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
};

std::atomic<const Ops*> g_current{&kWindowsOps};

}  // namespace

const Ops& Api() { return *g_current.load(std::memory_order_acquire); }
const Ops& WindowsOps() { return kWindowsOps; }
void Install(const Ops& ops) { g_current.store(&ops, std::memory_order_release); }
void Restore() { g_current.store(&kWindowsOps, std::memory_order_release); }

}  // namespace platform
