#include "system/SystemFolders.h"

#include "system/PathText.h"

#include <windows.h>

namespace {

// `length` as the folder functions answer it: 0 when they fail, the size they need when the
// folder doesn't fit.
std::string FolderOf(const wchar_t* folder, UINT length) {
    return length == 0 || length >= MAX_PATH ? std::string() : Utf8Path(std::wstring_view(folder, length));
}

}  // namespace

std::string SystemFolder() {
    wchar_t folder[MAX_PATH];
    return FolderOf(folder, ::GetSystemDirectoryW(folder, MAX_PATH));
}

std::string WindowsFolder() {
    wchar_t folder[MAX_PATH];
    return FolderOf(folder, ::GetSystemWindowsDirectoryW(folder, MAX_PATH));
}

HMODULE LoadSystemLibrary(const wchar_t* name, decltype(&::LoadLibraryExW) load) {
    HMODULE module = load(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A Windows 7 without the update that brought the flag refuses it: then by the full path, its
    // own dependencies looked up from there first.
    if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        const std::string folder = SystemFolder();
        if (folder.empty()) return nullptr;
        const std::wstring path = WidePath(folder + "\\" + Utf8Path(name));
        module = load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}
