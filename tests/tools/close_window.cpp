// Asks every top-level window of a class to close (WM_CLOSE), as the scripts end a program they
// started under wine. Exit code 0 when one was found, 1 otherwise.
//     close_window <class name>
#include <windows.h>

#include <string>

namespace {

struct Search {
    std::wstring className;
    int found = 0;
};

BOOL CALLBACK CloseIfMatching(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    if (search->className == name) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ++search->found;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    Search search{argv[1]};
    ::EnumWindows(&CloseIfMatching, reinterpret_cast<LPARAM>(&search));
    return search.found > 0 ? 0 : 1;
}
