// The drive list's combo on the form: its components, the scan that fills `drives` and the items
// made from them.
#include "app/MainForm.h"

#include "app/drives/DriveSelection.h"

void TfrmMainForm::BuildComboPictureStores() {
    // Hidden stores of the drive combo's painter.
    ui::Container& surface = Surface();
    Image5 = Make<ui::Picture>(&surface, "Image5", pictures->itemIcon);
    Image6 = Make<ui::Picture>(&surface, "Image6", pictures->stateStrip);
    Image7 = Make<ui::Picture>(&surface, "Image7", pictures->arrow);
    Image11 = Make<ui::Picture>(&surface, "Image11", pictures->secondIcon);
    Image5->SetBounds(560, 10, 32, 32);
    Image6->SetBounds(560, 50, 1560, 38);
    Image7->SetBounds(600, 10, 16, 16);
    Image11->SetBounds(620, 10, 32, 32);
    for (ui::Picture* store : {Image5, Image6, Image7, Image11}) store->SetVisible(false);
}

void TfrmMainForm::BuildDriveCombo() {
    cboDrives = MakeCombo(10, 34, 520, 300, 32, font_);
    cboDrives->Add(L"                                                  SCAN DEVICES ...");
    // A choice of the user's made while drive work runs is kept and runs once it has ended.
    cboDrives->OnChange = [this] {
        driveWork.RunOrDefer(ReentryGuard::Deferred::SelectionChange, [this] { cboDrivesChange(); });
    };
}

int32_t TfrmMainForm::ScanDrives() {
    if (scanning) return 0;
    // The scan waits for drives pumping messages: under the guard, nothing rebuilds the list or
    // sends a drive command meanwhile.
    driveWork.Run([this] { ScanDrivesNow(); });
    return int32_t(drives.size());
}

void TfrmMainForm::ScanDrivesNow() {
    scanning = true;
    deviceChange.ScanStarted();
    // However the scan ends, the next device change may scan again.
    struct ScanEnd {
        bool& scanning;
        ~ScanEnd() { scanning = false; }
    } scanEnd{scanning};
    cboDrives->SetEnabled(false);
    cboDrives->Clear();
    curDrive = nullptr;
    PagesFollowSelection();
    // The painter says "Scanning ..." on the empty combo until the list is filled again.
    if (nCombo) nCombo->Paint(0, 0);
    try {
        if (diskEnumerator) {
            diskEnumerator->IncludeAllDrives();
            diskEnumerator->EnumerateDrives(drives);
        }
    } catch (...) {
        // The combo lists what the scan left in `drives`, and can be used again.
        ListDrives();
        throw;
    }
    ListDrives();
}

void TfrmMainForm::ListDrives() {
    // Refilled out of sight: the face keeps saying "Scanning ..." until the new items are in, and
    // is painted once after, with the item its caller selects.
    cboDrives->SetRedraw(false);
    struct RedrawOn {
        ui::ComboBox& combo;
        ~RedrawOn() { combo.SetRedraw(true); }
    } redrawOn{*cboDrives};
    cboDrives->Clear();
    makerCount = 0;
    warpCacheOn.fill(0);
    for (size_t i = 0; i < drives.size(); ++i) {
        const _HARD_DRIVE& drive = drives[i];
        if (IsListedMakerModel(drive.Identify.ModelName)) {
            ++makerCount;
            // Flags exist for the first 32 items only.
            if (warpCacheInstalled && i < warpCacheOn.size()) {
                warpCacheOn[i] = GetWarpCacheState(WarpCacheSetup(), drive.DiskNumber) > 0 ? 1 : 0;
            }
        }
        cboDrives->Add(ui::Widen(DriveItemText(drive)));
    }
    cboDrives->SetEnabled(true);
    if (nCombo) nCombo->SetItemFlags(warpCacheOn);
}
