// The tray icon's menu lives no longer than the window it commands.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <gtest/gtest.h>

namespace {

// What is read from inside the menu's own message loop, which dispatches the messages posted to
// the probe window in their order.
constexpr UINT kCloseFromOutside = WM_APP + 1;  // closes the main window, as the desktop would
constexpr UINT kLookAfterClose = WM_APP + 2;    // reached inside the loop only if the menu outlived it

HWND g_window = nullptr;
bool g_menuOpenAtClose = false;
bool g_menuOutlivedTheWindow = false;

bool MenuOpen() {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(::GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0;
}

// A menu still open once the window has gone is recorded and ended here, so that the fault fails
// the test instead of hanging it.
void EndAnOutlivingMenu() {
    if (!MenuOpen()) return;
    g_menuOutlivedTheWindow = true;
    ::EndMenu();
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kCloseFromOutside) {
        g_menuOpenAtClose = MenuOpen();
        ::SendMessageW(g_window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (message == kLookAfterClose) {
        EndAnOutlivingMenu();
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Only for a menu that no posted message reaches any more: the bound on the test's length.
void CALLBACK EndForgottenMenu(HWND, UINT, UINT_PTR, DWORD) { EndAnOutlivingMenu(); }

}  // namespace

// The window is closed from outside while its tray menu is open, and nobody touches the menu: the
// menu ends with the window, nothing it offered runs, and the program can end.
TEST_F(FormTest, TheTrayMenuEndsWithTheWindowAndCommandsNothingAfterIt) {
    TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk()}));
    const HWND window = form.Handle(), tray = form.RzTrayIcon1->Handle();
    int commands = 0;
    for (ui::MenuItem& item : form.PopupMenu1.Items()) item.onClick = [&commands] { ++commands; };

    WNDCLASSEXW probeClass{};
    probeClass.cbSize = sizeof(probeClass);
    probeClass.lpfnWndProc = &ProbeProc;
    probeClass.hInstance = ::GetModuleHandleW(nullptr);
    probeClass.lpszClassName = L"QuillboxTrayMenuProbe";
    ::RegisterClassExW(&probeClass);
    const HWND probe = ::CreateWindowExW(0, probeClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, probeClass.hInstance, nullptr);
    ASSERT_NE(nullptr, probe);
    g_window = window;
    g_menuOpenAtClose = g_menuOutlivedTheWindow = false;
    ::PostMessageW(probe, kCloseFromOutside, 0, 0);
    ::PostMessageW(probe, kLookAfterClose, 0, 0);
    const UINT_PTR safety = ::SetTimer(nullptr, 0, 5000, &EndForgottenMenu);
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_RBUTTONUP);

    EXPECT_TRUE(g_menuOpenAtClose) << "the window closed while the menu was open";
    EXPECT_FALSE(g_menuOutlivedTheWindow);
    EXPECT_FALSE(MenuOpen());
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_TRUE(App().Terminated()) << "the program's message loop ends";
    EXPECT_EQ(0, commands);

    // The icon's later reports open no menu and restore nothing.
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_RBUTTONUP);
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_LBUTTONUP);
    EXPECT_FALSE(g_menuOutlivedTheWindow);
    EXPECT_EQ(0, commands);
    ::KillTimer(nullptr, safety);
    App().ProcessMessages();
    ::DestroyWindow(probe);
}
