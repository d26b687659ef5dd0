// The smallest window program of the tree, the start-up benchmark's yardstick: one borderless
// window of the main window's size that fills itself and waits to be closed. With
// QUILLBOX_PAINT_REPORT set it writes the milliseconds from its creation to its first paint there.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// This is set on the first WM_PAINT, so the report is written once however many paints follow.
bool g_painted = false;

void ReportFirstPaint() {
    char report[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableA("QUILLBOX_PAINT_REPORT", report, MAX_PATH);
    // The call returns 0 when the variable is unset. When the path doesn't fit it returns the size
    // it needs, at least MAX_PATH. Either way nothing is reported.
    if (length == 0 || length >= MAX_PATH) return;
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
        return (unsigned long long)time.dwHighDateTime << 32 | time.dwLowDateTime;
    };
    // The file is opened to append, so several runs add their lines to one report.
    if (FILE* out = std::fopen(report, "a")) {
        // Both times are FILETIMEs counted in 100-nanosecond ticks, so the difference divided by
        // 10000 is milliseconds: for example, 52,000,000 ticks gives 5200 ms.
        std::fprintf(out, "first-paint-ms %f\n", double(ticks(now) - ticks(created)) / 10000.0);
        std::fclose(out);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint and EndPaint validate the invalid rectangle, so after the fill the window has
        // no update region left.
        HDC dc = ::BeginPaint(window, &paint);
        ::FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(::GetStockObject(DKGRAY_BRUSH)));
        ::EndPaint(window, &paint);
        if (!g_painted) {
            g_painted = true;
            ReportFirstPaint();
        }
        return 0;
    }
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = L"QuillboxBareWindow";
    ::RegisterClassExW(&windowClass);
    // WS_POPUP gives no border or caption, so the whole 540 by 390 window is client area and all
    // of it is painted.
    HWND window = ::CreateWindowExW(WS_EX_APPWINDOW, windowClass.lpszClassName, L"Bare window",
                                    WS_POPUP, 100, 100, 540, 390, nullptr, nullptr, instance, nullptr);
    ::ShowWindow(window, SW_SHOW);
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error. Requiring a positive value ends the loop
    // in both cases.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
