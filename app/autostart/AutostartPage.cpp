// The tray's "Stay on Corner": starting with Windows, switched by the menu item whose picture
// shows the state (app/Autostart.h).
#include "app/MainForm.h"

#include "app/Autostart.h"

void TfrmMainForm::pmCancelClick() {
    pmCancel->imageIndex = SwitchAutoRun(pmCancel->imageIndex, ui::Narrow(ui::ModulePath()));
}
