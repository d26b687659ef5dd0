// The libraries of the simulated machine (docs/simulated-machine.md, [library]).
#include "sim/Libraries.h"

#include "sim/LibraryDescription.h"
#include "sim/Machine.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sim {
namespace {

// The function addresses handed out lie inside the module's made-up image; nothing calls them.
constexpr uintptr_t kExportSpacing = 0x10;
// Handles start at 0x7F000000 and step by kModuleSpacing, so fmifs.dll gets 0x7F000000 and
// Shell32.dll 0x7F010000; each module's exports sit kFirstExport past its handle, kExportSpacing
// apart.
constexpr uintptr_t kFirstExport = 0x1000;
constexpr uintptr_t kModuleSpacing = 0x10000;

// The machine's library names are ASCII; any other letter matches none of them.
std::string AsciiName(const wchar_t* name) {
    std::string ascii;
    for (; *name != L'\0'; ++name) ascii += *name < 0x80 ? char(*name) : '?';
    return ascii;
}

// Every Sim library function goes through here, so a library call made while no machine is
// installed throws std::logic_error instead of answering.
LibraryTable& Table() {
    Machine* machine = Current();
    if (!machine) throw std::logic_error("no simulated machine is installed");
    return machine->Libraries();
}

}  // namespace

LibraryTable::LibraryTable() {
    Put({"fmifs.dll", true, true, {"FormatEx", "EnableVolumeCompression"}});
    Put({"Shell32.dll", true, true, {"SHFormatDrive"}});
}

// Each Put takes a fresh handle and overwrites the whole entry, so a replaced library gets the new
// value's load count (0 from Describe) and its old handle no longer matches.
Library& LibraryTable::Put(Library library) {
    library.handle = nextHandle_;
    nextHandle_ += kModuleSpacing;
    Library& stored = libraries_[PathKey(library.name)];
    stored = std::move(library);
    return stored;
}

// Without an exports key the new entry keeps the exports already stored under the same name, so a
// fmifs.dll section that only turns off present still lists FormatEx and EnableVolumeCompression;
// an unknown name without exports gets none.
void LibraryTable::Describe(SectionReader& section) {
    LibraryDescription description = ReadLibraryDescription(section);
    Library library;
    library.name = std::move(description.name);
    library.present = description.present;
    library.moduleHandle = description.moduleHandle;
    if (description.exports) {
        library.exports = std::move(*description.exports);
    } else if (const Library* known = Find(library.name)) {
        library.exports = known->exports;
    }
    std::lock_guard<std::mutex> guard(lock_);
    Put(std::move(library));
}

Library* LibraryTable::Find(const std::string& name) {
    const auto it = libraries_.find(PathKey(name));
    return it == libraries_.end() ? nullptr : &it->second;
}

// A handle matches only while its library has loads, so once Free brings the count to 0 it is as
// unknown as a made-up one.
Library* LibraryTable::FindLoaded(HMODULE module) {
    for (auto& [key, library] : libraries_)
        if (library.loads > 0 && library.handle == reinterpret_cast<uintptr_t>(module)) return &library;
    return nullptr;
}

// The name matches without regard to case through PathKey; each successful load adds one that a
// Free must take back, as Loads shows.
HMODULE LibraryTable::Load(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    Library* library = name ? Find(name) : nullptr;
    if (!library || !library->present) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++library->loads;
    ::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(library->handle);
}

// Unlike Load this adds no load, and it answers only for a loaded library whose moduleHandle flag
// is set.
HMODULE LibraryTable::ModuleHandle(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    const Library* library = name ? Find(name) : nullptr;
    if (!library || library->loads == 0 || !library->moduleHandle) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(library->handle);
}

FARPROC LibraryTable::ProcAddress(HMODULE module, const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    const Library* library = FindLoaded(module);
    if (!library) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A name whose pointer fits in 16 bits is an ordinal: the simulated libraries export none.
    const bool byName = reinterpret_cast<uintptr_t>(name) > 0xFFFF;
    const auto found = byName ? std::find(library->exports.begin(), library->exports.end(), name)
                              : library->exports.end();
    if (found == library->exports.end()) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // EnableVolumeCompression, second export of fmifs.dll, is 0x7F000000 + 0x1000 + 0x10 * 1 =
    // 0x7F001010.
    const uintptr_t address = library->handle + kFirstExport + kExportSpacing * (found - library->exports.begin());
    return reinterpret_cast<FARPROC>(address);
}

BOOL LibraryTable::Free(HMODULE module) {
    std::lock_guard<std::mutex> guard(lock_);
    Library* library = FindLoaded(module);
    if (!library) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // A successful Free leaves the last error as it was.
    --library->loads;
    return TRUE;
}

int LibraryTable::Loads(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = libraries_.find(PathKey(name));
    return it == libraries_.end() ? 0 : it->second.loads;
}

HMODULE WINAPI SimLoadLibraryEx(LPCWSTR name, HANDLE, DWORD flags) {
    // Only the LOAD_LIBRARY_SEARCH_SYSTEM32 bit is tested; other flags may come with it.
    if (!(flags & LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return Table().Load(name ? AsciiName(name).c_str() : nullptr);
}
HMODULE WINAPI SimGetModuleHandle(LPCWSTR name) {
    return Table().ModuleHandle(name ? AsciiName(name).c_str() : nullptr);
}
FARPROC WINAPI SimGetProcAddress(HMODULE module, LPCSTR name) { return Table().ProcAddress(module, name); }
BOOL WINAPI SimFreeLibrary(HMODULE module) { return Table().Free(module); }

}  // namespace sim
