// The secure-format tab: the questions, the frozen drive's replug, and the erase in
// SecureEraseThread while the window stays in busy state 3.
#include "app/MainForm.h"

#include "app/drives/DriveSelection.h"
#include "app/format/SecureFormat.h"
#include "app/format/ShutdownBlock.h"

void TfrmMainForm::lbFormatClick() {
    // Its re-identify and its worker use the form's drive object: never inside other drive work
    // (like the other actions' clicks, one that arrives then is dropped). Holding the guard through
    // the questions keeps a rescan from rebuilding `drives` under them.
    if (driveWork.Held()) return;
    driveWork.Run([this] { StartSecureFormat(); });
}

void TfrmMainForm::StartSecureFormat() {
    if (busyKind != busy::None || eraseThread) return;
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size()) return;
    eraseIndex = index;
    curDrive = &drives[size_t(index)];
    pcieMode = curDrive->ControllerBusNumber > 0;

    if (RefusedAsWindowsDisk()) return;
    // The drive as it is now: what the user confirms, and what every later IDENTIFY must find.
    DriveIdentity confirmed;
    if (!PrecheckSecureFormat(confirmed)) return;
    if (!ReplugWhileFrozen(confirmed)) return;
    if (!ConfirmSecureFormat()) return;
    StartEraseWorker(confirmed);
}

bool TfrmMainForm::RefusedAsWindowsDisk() {
    // The disks Windows runs and starts from are never erased; no drive command is sent to them,
    // nor to a drive that can't be told apart from them.
    switch (WindowsDiskOf(curDrive->Device_Path)) {
    case WindowsDisk::No:
        return false;
    case WindowsDisk::Holds:
        ShowMsg(Row(kWindowsDriveRow), msgkind::Error);
        return true;
    case WindowsDisk::Unknown:
        ShowMsg(Row(kWindowsUnknownRow), msgkind::Error);
        return true;
    }
    return true;
}

bool TfrmMainForm::ReplugWhileFrozen(const DriveIdentity& confirmed) {
    // A frozen drive takes no erase until it has been replugged, and the same drive must come back.
    while (curDrive->Identify.SecurityFrozen) {
        if (!ShowMsg(Row(kReplugRow), msgkind::Question, Row(kContinueRow), Row(kCancelRow))) return false;
        DriveIdentity replugged;
        if (!PrecheckSecureFormat(replugged)) return false;
        if (replugged != confirmed) {
            ShowMsg(Row(kDriveChangedRow), msgkind::Error);
            RescanSequence();
            return false;
        }
    }
    return true;
}

bool TfrmMainForm::ConfirmSecureFormat() {
    const _HARD_DRIVE confirmedRecord = *curDrive;
    const std::wstring question = SecureFormatQuestion(Row(kConfirmFormatRow), DriveItemText(*curDrive));
    if (!ShowMsg(question, msgkind::Question)) return false;
    // The selection cannot change under a modal box, and the guard keeps rescans away; a list
    // rebuilt all the same may keep its storage, so the record under the selection must be the
    // confirmed drive's. The worker compares the drive itself.
    if (cboDrives->ItemIndex() != eraseIndex || size_t(eraseIndex) >= drives.size() ||
        !SameDriveRecord(drives[size_t(eraseIndex)], confirmedRecord)) {
        ShowMsg(Row(kDriveChangedRow), msgkind::Error);
        return false;
    }
    curDrive = &drives[size_t(eraseIndex)];
    return true;
}

void TfrmMainForm::StartEraseWorker(const DriveIdentity& confirmed) {
    eraseResult = 0;
    cboDrives->SetEnabled(false);
    cboDrives->Clear();
    busyKind = busy::SecureFormat;
    SetBusy(true);
    // The painter says so on the empty combo while the erase lasts.
    if (nCombo) nCombo->Paint(0, 0);
    // A session end would stop the worker mid-erase and leave the drive with the password: the
    // window refuses it meanwhile (QueryEndSession) and tells Windows why.
    shutdownblock::Create(Handle(), Row(kSessionEndBlockRow));

    eraseParam = SecureEraseParamFor(diskDevice.get(), curDrive, &eraseResult);
    eraseParam.Identity = confirmed;
    // The outcome names the drive as the user confirmed it: after the erase the list may change.
    eraseReport = {DriveItemText(*curDrive), SerialNumberOf(confirmed), curDrive->Identify.NormalEraseTime};
    eraseParam.Report = &eraseReport;
    eraseWatch.sent = false;
    eraseParam.Watch = &eraseWatch;
    eraseUnitClock_.reset();
    tmrErase->SetEnabled(true);
    eraseThread = std::make_unique<SecureEraseThread>(&eraseParam);
    // The notification is in place before the thread runs.
    eraseThread->SetTerminateNotification(Handle(), eraseDoneMessage_);
    lbFormat->SetVisible(false);
    lbFormatW->SetFontColor(textcolor::Closed);
    lbClose->SetVisible(false);
    if (!eraseThread->Start()) SecureEraseDone(eraseThread.get());
}

bool TfrmMainForm::PrecheckSecureFormat(DriveIdentity& identity) {
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size() || !diskDevice) return false;
    curDrive = &drives[size_t(index)];
    _HARD_DRIVE& drive = *curDrive;
    bool ready = false;
    driveWork.Run([&] {
        ready = ::PrecheckSecureFormat(*diskDevice, drive.Device_Path, &replies, AtaTargetOf(drive), drive.BusType,
                                       &drive.Identify, &identity);
    });
    return ready;
}

void TfrmMainForm::SecureEraseDone(Thread* sender) {
    if (!eraseThread || sender != eraseThread.get()) return;
    // Joined before its result is read; then it is gone.
    eraseThread->WaitFor();
    eraseThread.reset();
    tmrErase->SetEnabled(false);
    eraseUnitClock_.reset();

    shutdownblock::Destroy(Handle());

    // The items come back from the list the erase began with, not through ListDrives: the erase
    // changes no drive's model or WarpCache state, and ListDrives, where WarpCache is installed,
    // runs its installer once for each of the maker's drives to ask again.
    cboDrives->Clear();
    for (const _HARD_DRIVE& drive : drives) cboDrives->Add(ui::Widen(DriveItemText(drive)));
    cboDrives->SetItemIndex(eraseIndex);

    const SecureFormatOutcome outcome = SecureFormatOutcomeOf(eraseResult);
    ShowMsg(SecureFormatOutcomeText(eraseResult, langBase, eraseReport), outcome.kind);
    busyKind = busy::None;
    SetBusy(false);
    // Another drive took the confirmed one's place: the list no longer says what is plugged in.
    if (eraseResult == ResultCode::SecureEraseRefusedDriveChanged) RescanSequence();
}

void TfrmMainForm::tmrEraseTimer() {
    if (busyKind != busy::SecureFormat || !eraseWatch.sent) return;
    if (!eraseUnitClock_) {
        eraseUnitClock_ = std::make_unique<HiTimer>();
        eraseUnitClock_->Start(true);
    }
    if (nCombo) nCombo->Paint(0, 0);
}

std::wstring TfrmMainForm::SecureFormatComboText() const {
    if (!eraseUnitClock_) return kSecureFormatComboText;
    return std::wstring(kSecureFormatComboText) + L" " +
           EraseElapsedText(eraseUnitClock_->GetElapsedSeconds(), eraseReport.estimateWord, langBase);
}

bool TfrmMainForm::QueryEndSession(LRESULT& result) const {
    // A forced end cannot be held; any other waits until the erase has ended. The answer does not
    // depend on the block reason, which Windows may fail to take.
    if (busyKind != busy::SecureFormat) return false;
    result = FALSE;
    return true;
}
