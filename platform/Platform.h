// The one seam between the program and everything that reaches hardware or the device tree.
//
// Production forwards every operation to Windows unchanged; the simulated machine (sim/) installs
// a table of its own so that tests and the simulated build run without real drives. Registry,
// files, processes, windows and HTTP do not pass through here: they are called directly.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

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
    decltype(&::LoadLibraryExW) LoadLibraryExW;
    decltype(&::GetModuleHandleW) GetModuleHandleW;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::FreeLibrary) FreeLibrary;

    // Configuration manager: the device tree, its registry properties and allocated resources.
    // A null machine handle (or name) means the local machine.
    decltype(&::CM_Connect_MachineA) CM_Connect_MachineA;
    decltype(&::CM_Disconnect_Machine) CM_Disconnect_Machine;
    decltype(&::CM_Locate_DevNode_ExA) CM_Locate_DevNode_ExA;
    decltype(&::CM_Reenumerate_DevNode_Ex) CM_Reenumerate_DevNode_Ex;
    decltype(&::CM_Get_Child_Ex) CM_Get_Child_Ex;
    decltype(&::CM_Get_Sibling_Ex) CM_Get_Sibling_Ex;
    decltype(&::CM_Get_Parent_Ex) CM_Get_Parent_Ex;
    decltype(&::CM_Get_Device_ID_ExA) CM_Get_Device_ID_ExA;
    decltype(&::CM_Get_DevNode_Status_Ex) CM_Get_DevNode_Status_Ex;
    decltype(&::CM_Get_DevNode_Registry_Property_ExA) CM_Get_DevNode_Registry_Property_ExA;
    decltype(&::CM_Get_First_Log_Conf_Ex) CM_Get_First_Log_Conf_Ex;
    decltype(&::CM_Get_Next_Res_Des_Ex) CM_Get_Next_Res_Des_Ex;
    decltype(&::CM_Get_Res_Des_Data_Ex) CM_Get_Res_Des_Data_Ex;
    decltype(&::CM_Free_Res_Des_Handle) CM_Free_Res_Des_Handle;
    decltype(&::CM_Free_Log_Conf_Handle) CM_Free_Log_Conf_Handle;

    // SetupAPI: device-information sets of an interface class, and the class image list.
    decltype(&::SetupDiGetClassDevsA) SetupDiGetClassDevsA;
    decltype(&::SetupDiEnumDeviceInfo) SetupDiEnumDeviceInfo;
    decltype(&::SetupDiDestroyDeviceInfoList) SetupDiDestroyDeviceInfoList;
    decltype(&::SetupDiGetClassImageList) SetupDiGetClassImageList;
    decltype(&::SetupDiGetClassImageIndex) SetupDiGetClassImageIndex;
    decltype(&::SetupDiDestroyClassImageList) SetupDiDestroyClassImageList;

    // I/O ports, 8, 16 and 32 bits wide (PCI configuration mechanism #1 at 0xCF8/0xCFC). Windows
    // gives a user-mode program no port access of its own: there reads give 0 and writes do
    // nothing, and real port traffic goes through the port-access kit's driver instead.
    BYTE (*PortReadByte)(WORD port);
    WORD (*PortReadWord)(WORD port);
    DWORD (*PortReadDword)(WORD port);
    void (*PortWriteByte)(WORD port, BYTE value);
    void (*PortWriteWord)(WORD port, WORD value);
    void (*PortWriteDword)(WORD port, DWORD value);
};

// The table in force: Windows itself unless another one was installed.
const Ops& Api();

// The table that forwards to Windows.
const Ops& WindowsOps();

// Puts `ops` in force until Restore (the table must outlive its use).
void Install(const Ops& ops);
void Restore();

}  // namespace platform
