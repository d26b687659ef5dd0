// A system library loaded by name comes from the system folder alone, on a Windows that knows the
// search flag and on one that refuses it.
#include "system/SystemFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Load {
    std::wstring name;
    DWORD flags;
};
std::vector<Load> g_loads;
DWORD g_firstError = ERROR_SUCCESS;  // what the first load fails with; ERROR_SUCCESS: it loads

HMODULE WINAPI RecordLoad(LPCWSTR name, HANDLE, DWORD flags) {
    g_loads.push_back({name, flags});
    if (g_loads.size() == 1 && g_firstError != ERROR_SUCCESS) {
        ::SetLastError(g_firstError);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(0x10000);
}

TEST(LoadSystemLibrary, SearchesTheSystemFolderAloneOrLoadsByItsFullPath) {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::wstring fullPath = std::wstring(system, length) + L"\\fmifs.dll";
    struct Case {
        const char* what;
        DWORD firstError;
        std::vector<std::wstring> names;
        std::vector<DWORD> flags;
        bool loaded;
    };
    const Case cases[] = {
        {"the flag known", ERROR_SUCCESS, {L"fmifs.dll"}, {LOAD_LIBRARY_SEARCH_SYSTEM32}, true},
        // Windows 7 without the update that brought the flag.
        {"the flag refused", ERROR_INVALID_PARAMETER, {L"fmifs.dll", fullPath},
         {LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH}, true},
        {"not in the system folder", ERROR_MOD_NOT_FOUND, {L"fmifs.dll"}, {LOAD_LIBRARY_SEARCH_SYSTEM32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_loads.clear();
        g_firstError = c.firstError;
        EXPECT_EQ(LoadSystemLibrary(L"fmifs.dll", &RecordLoad) != nullptr, c.loaded);
        ASSERT_EQ(g_loads.size(), c.names.size());
        for (size_t i = 0; i < g_loads.size(); ++i) {
            EXPECT_EQ(g_loads[i].name, c.names[i]);
            EXPECT_EQ(g_loads[i].flags, c.flags[i]);
        }
    }
}

}  // namespace
