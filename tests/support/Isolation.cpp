/*
 * Gives each Isolation a fresh folder under the system temp path, named from the process id and a
 * per-process counter, with temp and program subfolders inside. The constructor points TEMP and
 * TMP at the temp one; the destructor restores the old values and then deletes the whole tree.
 */
#include "support/Isolation.h"

#include <shellapi.h>

#include <atomic>

namespace testsupport {
namespace {

// Atomic, so two Isolations built at once on different threads still get different folder names.
std::atomic<int> g_serial{0};

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    // A length of 0 means unset, and MAX_PATH or more is the size a longer value would need.
    // Either case gives an empty string, and the destructor then clears the variable instead of
    // restoring it.
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

void RemoveTree(const std::wstring& folder) {
    std::wstring from = folder;
    from.push_back(L'\0');  // the list ends with a second zero
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&operation);
}

}  // namespace

Isolation::Isolation() {
    const std::wstring unique =
        std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(g_serial++);
    oldTemp_ = Environment(L"TEMP");
    oldTmp_ = Environment(L"TMP");
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    root_ = std::wstring(base) + L"qbtest-" + unique;
    temp_ = root_ + L"\\temp\\";
    program_ = root_ + L"\\program";
    ::CreateDirectoryW(root_.c_str(), nullptr);
    ::CreateDirectoryW(temp_.c_str(), nullptr);
    ::CreateDirectoryW(program_.c_str(), nullptr);
    ::SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    ::SetEnvironmentVariableW(L"TMP", temp_.c_str());
}

Isolation::~Isolation() {
    ::SetEnvironmentVariableW(L"TEMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str());
    ::SetEnvironmentVariableW(L"TMP", oldTmp_.empty() ? nullptr : oldTmp_.c_str());
    RemoveTree(root_);
}

}  // namespace testsupport
