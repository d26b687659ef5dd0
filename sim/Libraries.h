// The libraries a simulated machine has, for the library look-ups of the seam: which ones load,
// which functions each exports, and which are loaded now.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class SectionReader;

struct Library {
    std::string name;                  // "fmifs.dll"
    bool present = true;               // false: LoadLibrary fails with 126
    bool moduleHandle = true;          // false: GetModuleHandle fails with 126 even when loaded
    std::vector<std::string> exports;  // GetProcAddress finds these; any other name fails with 127
    int loads = 0;                     // LoadLibrary calls not yet matched by FreeLibrary
    uintptr_t handle = 0;              // the module handle while loaded
};

class LibraryTable {
public:
    // A machine has the format libraries of Windows unless its description says otherwise:
    // fmifs.dll with FormatEx and EnableVolumeCompression, Shell32.dll with SHFormatDrive.
    LibraryTable();

    // Adds or replaces (by name, without regard to case) the library of a [library] section.
    void Describe(SectionReader& section);

    HMODULE Load(const char* name);
    HMODULE ModuleHandle(const char* name);
    FARPROC ProcAddress(HMODULE module, const char* name);
    BOOL Free(HMODULE module);

    // How many loads of `name` are not yet released.
    int Loads(const std::string& name) const;

private:
    Library* Find(const std::string& name);
    Library* FindLoaded(HMODULE module);
    Library& Put(Library library);

    mutable std::mutex lock_;
    std::map<std::string, Library> libraries_;  // by upper-case name
    uintptr_t nextHandle_ = 0x7F000000;
};

// The library look-ups of the seam, served by the machine in force. The machine's libraries are
// its system folder's: a load by name that doesn't search that folder alone
// (LOAD_LIBRARY_SEARCH_SYSTEM32) finds none of them.
HMODULE WINAPI SimLoadLibraryEx(LPCWSTR name, HANDLE file, DWORD flags);
HMODULE WINAPI SimGetModuleHandle(LPCWSTR name);
FARPROC WINAPI SimGetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI SimFreeLibrary(HMODULE module);

}  // namespace sim
