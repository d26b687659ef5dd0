#include "system/StartEnvironment.h"

#include <windows.h>

#include <cwchar>
#include <string>

std::vector<wchar_t> SystemPathEnvironment() {
    wchar_t system[MAX_PATH], windows[MAX_PATH];
    const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
    const UINT windowsLength = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH || windowsLength == 0 || windowsLength >= MAX_PATH) return {};
    const std::wstring systemFolder(system, systemLength);
    const std::wstring path = L"Path=" + systemFolder + L";" + std::wstring(windows, windowsLength) + L";" +
                              systemFolder + L"\\Wbem";
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings == nullptr) return {};
    std::vector<wchar_t> block;
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (::_wcsnicmp(entry, L"Path=", 5) == 0) continue;
        block.insert(block.end(), entry, entry + std::wcslen(entry) + 1);
    }
    ::FreeEnvironmentStringsW(strings);
    block.insert(block.end(), path.c_str(), path.c_str() + path.size() + 1);
    block.push_back(L'\0');
    return block;
}
