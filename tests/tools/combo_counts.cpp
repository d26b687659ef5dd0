// Watches the item count of the topmost visible combo box of a program's window (the main
// window's drive list) and waits until it has gone through the given counts in order. Prints
// every settled count as it is seen ("count 2").
//
// A rescan empties and refills the list while it pumps messages, with the combo disabled: a count
// settles only when the combo was enabled before and after it was read and two reads in a row
// agree. Exit code 0 once the counts were seen, 1 when the window didn't appear or its counts
// didn't come within the bound, or the first count was another.
//     combo_counts <window class> <seconds> <count>...
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMilliseconds = 20;
constexpr UINT kReplyMilliseconds = 5000;

struct Search {
    HWND found = nullptr;
    LONG top = 0;
};

BOOL CALLBACK TopmostCombo(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    RECT box{};
    if (_wcsicmp(name, L"ComboBox") != 0 || !::IsWindowVisible(window) || !::GetWindowRect(window, &box)) return TRUE;
    if (search->found == nullptr || box.top < search->top) *search = {window, box.top};
    return TRUE;
}

HWND DriveCombo(const wchar_t* windowClass) {
    const HWND window = ::FindWindowW(windowClass, nullptr);
    if (window == nullptr || !::IsWindowVisible(window)) return nullptr;
    Search search;
    ::EnumChildWindows(window, &TopmostCombo, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The count, when the combo was enabled around the read; -1 otherwise.
int EnabledCount(HWND combo) {
    if (!::IsWindowEnabled(combo)) return -1;
    DWORD_PTR count = 0;
    if (!::SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_NORMAL, kReplyMilliseconds, &count)) return -1;
    return ::IsWindowEnabled(combo) ? static_cast<int>(count) : -1;
}

// On failure: the visible top-level windows of the program, a box that may stand in the way.
BOOL CALLBACK ListWindow(HWND window, LPARAM data) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != static_cast<DWORD>(data) || !::IsWindowVisible(window)) return TRUE;
    wchar_t name[64] = {}, title[256] = {};
    ::GetClassNameW(window, name, 64);
    ::GetWindowTextW(window, title, 256);
    std::fprintf(stderr, "combo_counts: window %ls \"%ls\"%s\n", name, title,
                 window == ::GetForegroundWindow() ? " (in the foreground)" : "");
    return TRUE;
}

void ListWindows(HWND combo) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(combo, &process);
    ::EnumWindows(&ListWindow, static_cast<LPARAM>(process));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const wchar_t* windowClass = argv[1];
    const ULONGLONG deadline = ::GetTickCount64() + 1000 * std::wcstoull(argv[2], nullptr, 10);
    std::vector<int> expected;
    for (int i = 3; i < argc; ++i) expected.push_back(static_cast<int>(std::wcstol(argv[i], nullptr, 10)));

    size_t matched = 0;
    int previous = -1, settled = -1;
    HWND combo = nullptr;
    bool foreground = false;
    while (matched < expected.size() && ::GetTickCount64() < deadline) {
        ::Sleep(kPollMilliseconds);
        if (combo == nullptr || !::IsWindow(combo)) {
            combo = DriveCombo(windowClass);
            previous = -1;
            continue;
        }
        if (!foreground && ::GetForegroundWindow() == ::GetAncestor(combo, GA_ROOT)) {
            foreground = true;
            std::printf("foreground\n");
            std::fflush(stdout);
        }
        const int count = EnabledCount(combo);
        if (count >= 0 && count == previous && count != settled) {
            settled = count;
            std::printf("count %d\n", settled);
            std::fflush(stdout);
            if (settled == expected[matched]) {
                ++matched;
            } else if (matched == 0) {
                std::fprintf(stderr, "combo_counts: the list began with %d items\n", settled);
                return 1;
            }
        }
        previous = count;
    }
    if (matched == expected.size()) return 0;
    std::fprintf(stderr, "combo_counts: %s\n", combo == nullptr ? "no window with a combo box" : "the counts did not come");
    if (combo != nullptr) ListWindows(combo);
    return 1;
}
