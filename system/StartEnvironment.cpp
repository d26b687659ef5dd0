/*
 * Builds a UTF-16 environment block from this process's variables and drops each one whose name
 * starts with Path= in any case. It then appends a single Path of the system folder, the Windows
 * folder and the system folder's Wbem.
 */
#include "system/StartEnvironment.h"

#include "system/PathText.h"
#include "system/SystemFolders.h"

#include <windows.h>

#include <cwchar>
#include <string>

std::vector<wchar_t> SystemPathEnvironment() {
    const std::wstring systemFolder = WidePath(SystemFolder());
    const std::wstring windowsFolder = WidePath(WindowsFolder());
    if (systemFolder.empty() || windowsFolder.empty()) return {};
    const std::wstring path = L"Path=" + systemFolder + L";" + windowsFolder + L";" + systemFolder + L"\\Wbem";
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings == nullptr) return {};
    std::vector<wchar_t> block;
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (::_wcsnicmp(entry, L"Path=", 5) == 0) continue;
        block.insert(block.end(), entry, entry + std::wcslen(entry) + 1);
    }
    ::FreeEnvironmentStringsW(strings);
    // The +1 keeps the string's own NUL, and the NUL pushed next ends the block.
    block.insert(block.end(), path.c_str(), path.c_str() + path.size() + 1);
    block.push_back(L'\0');
    return block;
}
