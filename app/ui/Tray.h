// The notification-area icon with its popup menu. While enabled it shows its icon and takes over
// the application's minimise and restore: minimising hides the main window into the icon, and a
// click on the icon (or Restore) shows it again.
#pragma once

#include "app/ui/Window.h"

#include <windows.h>

#include <functional>
#include <string>
#include <deque>

namespace ui {

class Application;
class Form;

struct MenuItem {
    std::string name;
    std::wstring caption;
    bool enabled = true;
    int imageIndex = -1;  // 1: the entry is marked as chosen
    std::function<void()> onClick;
};

class PopupMenu {
public:
    MenuItem& Add(std::string name, std::wstring caption, std::function<void()> onClick = {});
    MenuItem* Find(const std::string& name);
    // Entries stay where they are while others are added: callers keep pointers to them.
    std::deque<MenuItem>& Items() { return items_; }
    // Shows the menu at a screen point until the user chooses or it is ended (EndMenu); the
    // chosen entry's name, empty for none. The caller runs it.
    std::string Popup(HWND owner, POINT at);
    // Runs an entry's handler as a click on it does, when it is enabled.
    void Click(const std::string& name);

private:
    std::deque<MenuItem> items_;
};

class TrayIcon : public Window {
public:
    // What the shell sends the icon's window for the mouse over the icon (lParam: the mouse message).
    static constexpr UINT kCallbackMessage = WM_APP + 1;

    TrayIcon(Application& application, Form& form, HICON icon, std::wstring hint, PopupMenu& menu);
    ~TrayIcon() override;

    bool Enabled() const { return enabled_; }
    // Disabled (as when its window goes), the icon leaves the notification area, an open menu
    // of it ends, and what the icon still reports does nothing.
    void SetEnabled(bool enabled);

    // Hides the application into the notification area; shows it again and brings it to front.
    void MinimizeApp();
    void RestoreApp();
    bool AppHidden() const { return hidden_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool Notify(DWORD action);
    // The menu from the icon; its choice runs only while the icon is still enabled.
    void ShowMenu();

    Application& application_;
    Form& form_;
    HICON icon_;
    std::wstring hint_;
    PopupMenu& menu_;
    bool enabled_ = false;
    bool shown_ = false;
    bool hidden_ = false;
    bool menuOpen_ = false;
    UINT taskbarCreated_ = 0;
};

}  // namespace ui
