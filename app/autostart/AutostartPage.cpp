// The tray's "Stay on Corner": starting with Windows, switched by the menu item whose picture
// shows the state (app/autostart/Autostart.h).
#include "app/MainForm.h"

#include "app/autostart/Autostart.h"
#include "system/PathText.h"

void TfrmMainForm::pmCancelClick() {
    pmCancel->imageIndex = SwitchAutoRun(pmCancel->imageIndex, Utf8Path(application.ExePath()));
}
