// The tray's "Stay on Corner": starting with Windows, switched by the menu item whose picture
// shows the state (app/Autostart.h).
#include "app/MainForm.h"

#include "app/Autostart.h"

namespace {

// The running program's full path, as Windows started it.
std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return ui::Narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

void TfrmMainForm::pmCancelClick() {
    pmCancel->imageIndex = SwitchAutoRun(pmCancel->imageIndex, ProgramPath());
}
