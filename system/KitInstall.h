// Installing the port-access kits: their library goes into the system folder, their kernel
// driver into the system "drivers" folder and runs as a demand-start kernel-driver service.
//
// The files come from a table the executable supplies (SetStoredKitFiles). The program itself
// supplies none, so there each kit's installation fails at once and touches nothing; test
// programs and the simulated build supply stand-ins. Only what is provably ours is replaced or
// removed: a file whose bytes are the stored ones, and a service of the kit's name whose image is
// that driver file. Anything else of the same name belongs to another program and is left alone.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// One stored file: its bytes, owned by the executable for the life of the process.
struct StoredFile {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

struct StoredKit {
    StoredFile library;   // the DLL, written to the system folder
    StoredFile driver32;  // the driver for 32-bit Windows
    StoredFile driver64;  // the driver for 64-bit Windows
};

struct StoredKitFiles {
    StoredKit ntPort;
    StoredKit memAcc;
};

// Puts the executable's kit files in force (null: none). The table must outlive its use.
void SetStoredKitFiles(const StoredKitFiles* files);
const StoredKitFiles* StoredKitFilesInForce();

enum class Kit { NtPort, MemAcc };

// What one kit installs: its service, library and driver file names.
struct KitNames {
    Kit kit;
    const char* service;
    const char* library;
    const char* driver;
};
extern const KitNames kNtPortNames;  // "zntport", "ntport.dll", "zntport.sys"
extern const KitNames kMemAccNames;  // "MEMACC", "memacc.dll", "memacc.sys"

// Per process and kit: 0 not yet installed, 1 installed, 2 installation failed. An installation
// is tried at most once per process.
namespace kitstate {
inline constexpr int NotInstalled = 0;
inline constexpr int Installed = 1;
inline constexpr int Failed = 2;
}  // namespace kitstate
int KitInstallState(Kit kit);
void SetKitInstallState(Kit kit, int state);
// The kit's installation as this process has it: the earlier outcome, or InstallKitFiles when
// none was tried yet. The state is left for the caller to record.
bool InstallKitOnce(const KitNames& names, bool wow64);
void ResetKitInstallState();  // tests only: both kits back to 0

// Paths here are UTF-8 (system/PathText.h).
// The system folder with a trailing backslash, and its "drivers" folder; empty when Windows
// cannot say.
std::string GetSystemDir();
std::string GetSystemDriversDir();
// The file's size, 0 when it does not exist or cannot be opened.
DWORD GetFileSizeByName(const std::string& path);

// The process is a 32-bit process on 64-bit Windows.
bool ProcessIsWow64();
// File-system redirection of a WoW64 process, switched off and back; false when Windows has no
// such call or refuses it.
bool DisableWow64Redirection(PVOID* oldValue);
bool RevertWow64Redirection(PVOID oldValue);

// Service routines: non-zero on success, 0 on failure (the last error then says why).
int StopDriverService(const char* name);
int RemoveDriverService(const char* name);  // stops it first
int CreateDriverService(const char* driverPath, const char* name);  // removes one of that name first
int StartDriverService(const char* name);  // already running counts as success

// The whole installation of one kit (files, service, start); true when its service runs. It
// refuses, touching nothing, when the executable stores no files for the kit or when a file or
// service of the kit's names belongs to another program.
bool InstallKitFiles(const KitNames& names, bool wow64);
// Removes the kit's service and files as far as they are ours.
void RemoveKitFiles(const KitNames& names, bool wow64);

// The full path by which a kit's library is loaded.
std::string KitLibraryPath(const KitNames& names);

// Binds a library's export by name into a typed slot; false (slot null) when the library lacks it.
template <typename Function>
bool BindExport(HMODULE module, const char* name, Function& slot) {
    // Through void (*)(), the one function pointer type that converts without a warning.
    slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
    return slot != nullptr;
}
