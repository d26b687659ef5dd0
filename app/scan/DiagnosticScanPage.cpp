// The diagnostic-scan tab: a read scan and then a write scan of the selected drive's first volume
// by the scan library beside the program, polled by tmrSpeed, shown on two rings.
#include "app/MainForm.h"
#include "system/PathText.h"

namespace {

void CentreUnder(ui::Label* word, const ui::Item& ring) {
    word->SetLeft(ring.Left() + (ring.Width() - word->Width()) / 2);
}

void ApplyRing(ui::ProgressRing* ring, const RingChange& change) {
    if (change.paint != RingPaint::Unchanged) {
        const RingColors colors = Repaint(change.paint, {ring->ActiveColor, ring->InactiveColor,
                                                         ring->TransitionColor, ring->ProgressColor});
        ring->ActiveColor = colors.active;
        ring->InactiveColor = colors.inactive;
        ring->TransitionColor = colors.transition;
        ring->ProgressColor = colors.progress;
        ring->Invalidate();
    }
    if (change.position >= 0) ring->SetPosition(change.position);
    if (change.enabled >= 0) ring->SetEnabled(change.enabled != 0);
}

void ApplyWord(ui::Label* word, const ui::Item& ring, const WordChange& change) {
    if (change.text.empty()) return;
    word->SetCaption(change.text);
    word->SetFontColor(change.color);
    CentreUnder(word, ring);
}

}  // namespace

void TfrmMainForm::LayoutScanCaption() {
    // Some languages always wrap it in the button's box; the others when its line is too wide.
    constexpr int kLineOffset = 10;
    FitActionCaption(scan, IsScanLabelLanguage(langBase), kLineOffset);
}

int TfrmMainForm::StartSpeedTest(const wchar_t* root) {
    return ::StartSpeedTest(speedTestDll, SpeedTestLibraryPath(Utf8Path(programFolder)), root);
}

int TfrmMainForm::GetSpeedTestStatus(SpeedTestStatusRecord* record) {
    return ::GetSpeedTestStatus(speedTestDll, record);
}

int TfrmMainForm::StopSpeedTest() { return ::StopSpeedTest(speedTestDll); }

void TfrmMainForm::ApplyScanLook(const ScanLook& look) {
    ApplyRing(pgRead, look.read);
    ApplyRing(pgWrite, look.write);
    ApplyWord(lbRRet, *pgRead, look.readWord);
    ApplyWord(lbWRet, *pgWrite, look.writeWord);
    if (look.busyKind >= 0) busyKind = look.busyKind;
    if (look.speedsShown >= 0) {
        // Hidden speeds keep no figures of an earlier scan.
        lbRSpeed->SetCaption(look.readSpeedText);
        lbWSpeed->SetCaption(look.writeSpeedText);
        CentreUnder(lbRSpeed, *pgRead);
        CentreUnder(lbWSpeed, *pgWrite);
        lbRSpeed->SetVisible(look.speedsShown == 1);
        lbWSpeed->SetVisible(look.speedsShown == 1);
    }
    if (look.timer >= 0) tmrSpeed->SetEnabled(look.timer == 1);
    if (look.releaseLibrary) ReleaseSpeedTest(speedTestDll);
    if (look.idle) {
        lbScan->Tag = 0;
        lbScanW->SetFontColor(textcolor::Open);
        lbScanW->SetCaption(Row(kScanCaptionRow));
        LayoutScanCaption();
        SetBusy(false);
    }
}

void TfrmMainForm::ScanStopPath() { ApplyScanLook(ScanStoppedLook()); }

void TfrmMainForm::ShowScanIdle() {
    // A running scan keeps its look: it ends through its own poll or cancel.
    if (lbScan->Tag == 0) ApplyScanLook(ScanIdleLook());
}

void TfrmMainForm::lbScanClick() {
    if (lbScan->Tag != 0) {
        // Returns once the library's worker has ended and its file is gone.
        StopSpeedTest();
        ScanStopPath();
        return;
    }
    // A start during other drive work would have that work's end undo the busy state: like the
    // other actions' clicks, it is dropped.
    if (driveWork.Held()) return;
    StartScan();
}

void TfrmMainForm::StartScan() {
    if (lbScan->Tag != 0 || busyKind != busy::None) return;
    // The selected entry first: without one there is nothing to scan.
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size()) return;
    curDrive = &drives[size_t(index)];

    lbScan->Tag = 1;
    lbScanW->SetCaption(Row(kScanCancelRow));
    LayoutScanCaption();
    ApplyScanLook(ScanStartingLook());
    SetBusy(true);

    if (curDrive->DriveRoots.empty()) {
        ShowMsg(Row(kScanNoVolumeRow), msgkind::Information);
        ScanStopPath();
        return;
    }
    const std::array<wchar_t, 4> root = ScanRootArgument(curDrive->DriveRoots.front());
    const int started = StartSpeedTest(root.data());
    if (started == 0) {
        ShowMsg(Row(kScanNotEnoughSpaceRow), msgkind::Information);
        ScanStopPath();
        return;
    }
    if (started < 0) {
        // Without its library there is no scan to poll.
        ShowMsg(Row(kScanComponentMissingRow), msgkind::Error);
        ScanStopPath();
        return;
    }
    ApplyScanLook(ScanStartedLook());
}

void TfrmMainForm::tmrSpeedTimer() {
    // The look of every poll disables the timer first and re-arms it only while the scan runs,
    // so polls never overlap.
    tmrSpeed->SetEnabled(false);
    SpeedTestStatusRecord record{};
    const int status = GetSpeedTestStatus(&record);
    ApplyScanLook(ScanPollLook(status, record));
}
