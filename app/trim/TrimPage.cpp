// The TRIM switch on the drive-status page: its pictures and cursor follow the setting for the
// selected drive, and a click turns TRIM on or off for the whole system. The state and the switch
// are app/trim/Trim.h's; the drive's own TRIM property is asked under the drive guard.
#include "app/MainForm.h"

#include "app/trim/Trim.h"
#include "discovery/DriveRules.h"

void TfrmMainForm::RefreshTrimState() {
    const int index = cboDrives->ItemIndex();
    const bool selected = index >= 0 && size_t(index) < drives.size();
    const bool makerDrive = selected && IsMakerModel(drives[size_t(index)].Identify.ModelName);
    TrimView view = TrimView::Unavailable;
    driveWork.Run([&] {
        view = ::RefreshTrimState(makerDrive, osCode, disableDeleteNotify, fsutilOutput, [&] {
            // fsutil ran meanwhile: the selection is taken again from its index.
            const int now = cboDrives->ItemIndex();
            if (now < 0 || size_t(now) >= drives.size() || !diskDevice) return 0;
            curDrive = &drives[size_t(now)];
            return diskDevice->GetTrimEnabled(curDrive->Device_Path.c_str());
        });
    });
    if (view == TrimView::Unavailable) {
        lbTrim->Cursor = ui::crDefault;
        imgTrimOn->SetVisible(false);
        imgTrimOnL->SetVisible(false);
        imgTrimOffL->SetVisible(false);
        imgTrimOff->SetVisible(true);
        return;
    }
    lbTrim->Cursor = ui::crHandPoint;
    imgTrimOn->SetVisible(view == TrimView::On);
    imgTrimOff->SetVisible(view == TrimView::Off);
}

void TfrmMainForm::lbTrimClick() {
    // The switch is live only while its cursor is the hand. A click that arrives inside drive
    // work (another click's wait for fsutil among it) is dropped: the refresh after the switch
    // asks the drive, and the work running owns the drive object.
    if (lbTrim->Cursor != ui::crHandPoint || driveWork.Held()) return;
    driveWork.Run([this] {
        const TrimView shown = imgTrimOn->Visible() ? TrimView::On : TrimView::Off;
        if (ClickTrimSwitch(shown, [this] { ShowMsg(Row(kTrimNoticeRow), msgkind::Information); })) {
            RefreshTrimState();
        }
    });
}

void TfrmMainForm::lbTrimMouseEnter() {
    const bool live = lbTrim->Cursor == ui::crHandPoint;
    imgTrimOnL->SetVisible(live && imgTrimOn->Visible());
    imgTrimOffL->SetVisible(live && imgTrimOff->Visible());
}

void TfrmMainForm::lbTrimMouseLeave() {
    imgTrimOnL->SetVisible(false);
    imgTrimOffL->SetVisible(false);
}
