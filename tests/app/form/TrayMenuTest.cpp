// The tray icon's menu lives no longer than the window it commands.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <gtest/gtest.h>

namespace {

bool g_menuOutlivedTheWindow = false;

// Ends a menu that is still open long after the window went, so that the fault fails the test
// instead of hanging it.
void CALLBACK EndForgottenMenu(HWND, UINT, UINT_PTR, DWORD) {
    g_menuOutlivedTheWindow = true;
    ::EndMenu();
}

}  // namespace

// A close arrives while the menu is open, and the user then goes on to choose "FW Update" with the
// keyboard: the menu has ended with the window, and nothing it offered runs.
TEST_F(FormTest, TheTrayMenuEndsWithTheWindowAndCommandsNothingAfterIt) {
    TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk()}));
    const HWND window = form.Handle(), tray = form.RzTrayIcon1->Handle();
    int commands = 0;
    for (ui::MenuItem& item : form.PopupMenu1.Items()) item.onClick = [&commands] { ++commands; };

    g_menuOutlivedTheWindow = false;
    const UINT_PTR safety = ::SetTimer(nullptr, 0, 3000, &EndForgottenMenu);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        ::PostMessageW(tray, WM_KEYDOWN, key, 0);
        ::PostMessageW(tray, WM_KEYUP, key, 0);
    }
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_RBUTTONUP);

    EXPECT_FALSE(::IsWindow(window));
    EXPECT_FALSE(g_menuOutlivedTheWindow);
    EXPECT_EQ(0, commands);

    // The icon's later reports open no menu and restore nothing.
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_RBUTTONUP);
    ::SendMessageW(tray, ui::TrayIcon::kCallbackMessage, 1, WM_LBUTTONUP);
    EXPECT_FALSE(g_menuOutlivedTheWindow);
    EXPECT_EQ(0, commands);
    ::KillTimer(nullptr, safety);
    App().ProcessMessages();
}
