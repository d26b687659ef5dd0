// Starts a program and waits for the first paint of its top-level window of a class: the window
// shown with nothing left to paint. Prints "first-paint-seen-ms <ms>", the milliseconds from the
// process's creation to that moment (counted as the programs' own paint reports count them), then
// waits for the program to end, so that a script that waits for this tool knows the program gone.
// Exit code 0, or 1 when no window of the program painted within 30 s or it didn't end within 60 s
// after.
//     first_paint <class name> <working folder> <program> [arguments...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kPatienceMilliseconds = 30000;
constexpr DWORD kEndMilliseconds = 60000;

struct Search {
    std::wstring className;
    DWORD processId = 0;
    bool painted = false;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t name[128] = {};
    ::GetClassNameW(window, name, 128);
    if (owner != search->processId || search->className != name) return TRUE;
    // A shown window keeps an update region until its first WM_PAINT has been handled.
    search->painted = ::IsWindowVisible(window) && !::GetUpdateRect(window, nullptr, FALSE);
    return !search->painted;
}

uint64_t Ticks(const FILETIME& time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    std::wstring commandLine;
    for (int i = 3; i < argc; ++i) {
        if (i > 3) commandLine += L' ';
        commandLine += L'"' + std::wstring(argv[i]) + L'"';
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, argv[2], &startup,
                          &process)) {
        std::fprintf(stderr, "first_paint: cannot start the program (error %lu)\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(process.hThread);
    Search search{argv[1], process.dwProcessId};
    const ULONGLONG deadline = ::GetTickCount64() + kPatienceMilliseconds;
    while (!search.painted && ::GetTickCount64() < deadline) {
        ::EnumWindows(&CheckWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.painted) ::Sleep(1);
    }
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    ::GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    if (!search.painted) {
        std::fprintf(stderr, "first_paint: no window of class %ls painted\n", argv[1]);
        ::CloseHandle(process.hProcess);
        return 1;
    }
    std::printf("first-paint-seen-ms %f\n", double(Ticks(now) - Ticks(created)) / 10000.0);
    std::fflush(stdout);
    const DWORD ended = ::WaitForSingleObject(process.hProcess, kEndMilliseconds);
    ::CloseHandle(process.hProcess);
    return ended == WAIT_OBJECT_0 ? 0 : 1;
}
