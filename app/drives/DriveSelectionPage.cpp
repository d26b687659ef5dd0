// The drive list in step with the machine: selection of a drive, the device-change broadcast,
// the deferred rescan and the drive combo's painter.
#include "app/MainForm.h"

#include "app/dashboard/DashboardValues.h"
#include "app/drives/DriveSelection.h"
#include "app/format/SecureFormat.h"
#include "app/TextRows.h"

#include <dbt.h>

void TfrmMainForm::InstallComboPainter() {
    NComboSetup setup;
    setup.Combo = cboDrives;
    setup.ItemIconImage = Image5;
    setup.StripImage = Image6;
    setup.ArrowImage = Image7;
    setup.SecondIconImage = Image11;
    setup.Flags = warpCacheOn;
    nCombo = std::make_unique<TNComboBox>(&setup);
    // The empty list of a scan or an erase says which of them runs.
    nCombo->EmptyFaceText = [this]() -> std::wstring {
        if (busyKind == busy::SecureFormat) return SecureFormatComboText();
        if (scanning) return Row(kScanningRow);
        return {};
    };
    nCombo->Install();
    nCombo->Paint(0, 0);
}


void TfrmMainForm::cboDrivesChange() { driveWork.Run([this] { SelectDriveNow(); }); }

void TfrmMainForm::PagesFollowSelection() {
    const int index = cboDrives->ItemIndex();
    const bool selected = index >= 0 && size_t(index) < drives.size();
    lblLinkSpeed->SetVisible(false);
    lblLinkSpeed->SetFontColor(kLinkSpeedIdleColour);
    lblLinkSpeed->SetCaption(ui::Widen(kNoLinkSpeedText));
    Label4->Hint = Row(kLinkSpeedTitleRow);
    Label4->SetCaption(L"SATA SPEED");
    ShowScanIdle();
    // The grid is read afresh when its tab shows (or at the selection's end while it does).
    smartData.clear();
    StringGrid1->SetRowCount(1);
    // The WarpCache switch as the scan found the drive; opening its tab asks the installer again.
    const bool warpCacheOnHere = selected && size_t(index) < warpCacheOn.size() && warpCacheOn[size_t(index)] == 1;
    lbWarpCacheW->SetCaption(Row(warpCacheOnHere ? kWarpCacheDisableCaptionRow : kWarpCacheEnableCaptionRow));
    lbWarpCache->Tag = warpCacheOnHere ? 1 : 0;  // the switch's state lives in the click label's tag
    FitActionCaption(warpCache);
    // A selected drive's dashboard is read at the selection's end; without one it is empty now.
    if (!selected) ClearDashboard();
}

void TfrmMainForm::SelectDriveNow() {
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size()) return;
    curDrive = &drives[size_t(index)];
    pcieMode = false;
    warpCacheSupported = false;
    usbMode = false;
    PagesFollowSelection();

    const int busNumber = curDrive->ControllerBusNumber;
    const DriveSelection selection =
        SelectDrive(SelectedDriveOf(*curDrive), Row(kLinkSpeedTitleRow),
                    busNumber > 0 ? GetPcieLinkText(busNumber) : std::string(kNoLinkSpeedText));
    // Any controller bus but SAS first; the maker's drives then count a SAS bus too.
    pcieMode = busNumber > 0 && curDrive->BusType != "SAS";
    usbMode = selection.usbMode;
    ShowFormatNote(pcieMode);
    application.ProcessMessages();
    if (SelectionMoved(index)) return;
    curDrive = &drives[size_t(index)];
    if (!ShowSelectionGate(selection, index)) return;

    RefreshDashboard();
    RefreshTrimState();
    if (curTab == 7) RefreshSmartGrid();
}

void TfrmMainForm::ShowFormatNote(bool pcie) {
    // The secure-format note names PCI Express drives, which it does not serve.
    std::wstring caption = lbFormatInfo->Caption();
    if (pcie) ReplaceAll(caption, Row(kFormatNoteRow), Row(kFormatPcieNoteRow));
    else ReplaceAll(caption, Row(kFormatPcieNoteRow), Row(kFormatNoteRow));
    lbFormatInfo->SetCaption(caption);
}

bool TfrmMainForm::SelectionMoved(int index) {
    // Pending messages may choose another item: that choice selects instead of this one. The
    // user's was kept by the guard and selects once this work ends; any other is taken up here.
    if (cboDrives->ItemIndex() == index) return false;
    if (!driveWork.IsPending(ReentryGuard::Deferred::SelectionChange)) SelectDriveNow();
    return true;
}

bool TfrmMainForm::ShowSelectionGate(const DriveSelection& selection, int index) {
    if (selection.makerDrive) {
        pcieMode = selection.pcieMode;
        ShowFormatNote(pcieMode);
        warpCacheSupported = selection.warpCacheSupported;
        SetBusy(false);
        lblLinkSpeed->SetVisible(selection.linkSpeedVisible);
        lblLinkSpeed->SetFontColor(selection.linkSpeedColour);
        lblLinkSpeed->SetCaption(ui::Widen(selection.linkSpeedText));
        Label4->Hint = selection.headingHint;
        Label4->SetCaption(selection.headingCaption);
    } else {
        Label4->SetCaption(selection.headingCaption);
        // The four actions stay closed for drives of other makers.
        SetBusy(true);
    }
    application.ProcessMessages();
    return !SelectionMoved(index);
}

void TfrmMainForm::RescanSequence() {
    // The combo's change handler stays attached: the scan's own changes raise no change
    // notification, and a choice the user makes meanwhile is kept by the guard and selects once
    // the rescan has ended.
    driveWork.Run([this] {
        if (ScanDrives() > 0) {
            cboDrives->SetItemIndex(0);
            cboDrivesChange();
        } else {
            ShowMsg(Row(kNoHardDiskRow), msgkind::Information);
            application.Terminate();
        }
    });
}

bool TfrmMainForm::FormWindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Once the program is ending (the last disk gone and said so) the list is not scanned again:
    // a second scan would only say so once more.
    if (message == WM_DEVICECHANGE && !application.Terminated()) {
        // The broadcast header is read only when there is one.
        std::optional<DWORD> deviceType;
        if (lParam != 0) deviceType = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype;
        const DeviceChangeAction action =
            deviceChange.OnDeviceChange(wParam, deviceType, DriveWorkNow(), hiTimer.GetElapsedSeconds());
        switch (action) {
        case DeviceChangeAction::ArmRescanTimer:
            tmrRescan->SetEnabled(true);
            break;
        case DeviceChangeAction::RescanNodes:
        case DeviceChangeAction::RescanVolumes:
            DeviceChangeRescan(action);
            break;
        case DeviceChangeAction::PassOn:
            break;
        }
    }
    return oldWindowProc ? oldWindowProc(message, wParam, lParam, result) : false;
}

void TfrmMainForm::DeviceChangeRescan(DeviceChangeAction action) {
    try {
        RescanSequence();
    } catch (...) {
        // A rescan that fails leaves the list as the scan left it; the message goes on.
    }
    if (action != DeviceChangeAction::RescanNodes) return;
    // The debounce runs from here; its end looks for node changes it swallowed.
    hiTimer.Start(true);
    deviceChange.NodeRescanDone();
    tmrDebounce->SetEnabled(false);
    tmrDebounce->SetEnabled(true);
}

void TfrmMainForm::tmrDebounceTimer() {
    tmrDebounce->SetEnabled(false);
    if (application.Terminated()) return;
    const DeviceChangeAction action = deviceChange.DebounceEnded(DriveWorkNow());
    if (action == DeviceChangeAction::ArmRescanTimer) tmrRescan->SetEnabled(true);
    if (action == DeviceChangeAction::RescanNodes) DeviceChangeRescan(action);
}

DriveWorkState TfrmMainForm::DriveWorkNow() const {
    DriveWorkState state;
    state.scanning = scanning;
    state.notActivated = notActivated;
    state.busyKind = busyKind;
    state.guardHeld = driveWork.Held();
    return state;
}

void TfrmMainForm::tmrRescanTimer() {
    if (application.Terminated()) return;
    if (!DeviceChangeDebounce::RescanTimerMayRescan(DriveWorkNow())) return;  // try again a second later
    tmrRescan->SetEnabled(false);
    RescanSequence();
}
