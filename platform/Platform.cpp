/*
 * Holds the production operation table, which forwards each platform operation straight to
 * Windows, and an atomic pointer to the table in force. Api reads that pointer with acquire
 * ordering, and Install and Restore store it with release ordering. A table filled in before
 * Install is therefore seen complete by a thread that calls Api afterwards. Install keeps only the
 * table's address, so the installed table must stay alive until Restore puts the Windows table
 * back.
 */
#include "platform/Platform.h"

#include <atomic>

namespace platform {
namespace {

// With wakeOnMessage the wait is on no handles, so only the timeout or input for the thread ends
// it. MWMO_INPUTAVAILABLE makes input already queued count as well.
void WindowsIdle(DWORD milliseconds, bool wakeOnMessage) {
    if (wakeOnMessage)
        ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    else
        ::Sleep(milliseconds);
}

// In the Windows table, port reads give 0 and port writes are dropped.
BYTE NoPortReadByte(WORD) { return 0; }
WORD NoPortReadWord(WORD) { return 0; }
DWORD NoPortReadDword(WORD) { return 0; }
void NoPortWriteByte(WORD, BYTE) {}
void NoPortWriteWord(WORD, WORD) {}
void NoPortWriteDword(WORD, DWORD) {}

// The table is filled by position, so each entry lands in the Ops field at the same place, and
// this order must follow the declaration. A wrong signature fails to compile, but two entries of
// the same type swapped would still compile.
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
    &::LoadLibraryExW,
    &::GetModuleHandleW,
    &::GetProcAddress,
    &::FreeLibrary,
    &::CM_Connect_MachineA,
    &::CM_Disconnect_Machine,
    &::CM_Locate_DevNode_ExA,
    &::CM_Reenumerate_DevNode_Ex,
    &::CM_Get_Child_Ex,
    &::CM_Get_Sibling_Ex,
    &::CM_Get_Parent_Ex,
    &::CM_Get_Device_ID_ExA,
    &::CM_Get_DevNode_Status_Ex,
    &::CM_Get_DevNode_Registry_Property_ExA,
    &::CM_Get_First_Log_Conf_Ex,
    &::CM_Get_Next_Res_Des_Ex,
    &::CM_Get_Res_Des_Data_Ex,
    &::CM_Free_Res_Des_Handle,
    &::CM_Free_Log_Conf_Handle,
    &::SetupDiGetClassDevsA,
    &::SetupDiEnumDeviceInfo,
    &::SetupDiDestroyDeviceInfoList,
    &::SetupDiGetClassImageList,
    &::SetupDiGetClassImageIndex,
    &::SetupDiDestroyClassImageList,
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
