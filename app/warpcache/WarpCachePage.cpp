// The RAM-cache tab: what it tells on opening, its button, and the switch behind the button. The
// installer runs themselves are app/warpcache/WarpCache's.
#include "app/MainForm.h"

namespace {

constexpr int kWarpCacheTab = 5;
// The installer gave no answer: the button is left as it is.
constexpr int kNoAnswer = -1;

// The requirements row names the service pack only here, where it matters.
std::wstring WithServicePack(std::wstring text) {
    static constexpr wchar_t kWindows7[] = L"Windows 7";
    const size_t at = text.find(kWindows7);
    if (at != std::wstring::npos)
        text.replace(at, std::size(kWindows7) - 1, L"Windows 7 Service Pack 1");
    return text;
}

}  // namespace

void TfrmMainForm::InitWarpCacheTab() {
    if (curTab != kWarpCacheTab) return;
    if (!warpCacheSupported) {
        ShowMsg(Row(kWarpCacheNotSupportedRow), msgkind::Information);
        return;
    }
    if (!warpCacheInstalled) {
        ShowMsg(WithServicePack(Row(kWarpCacheRequirementsRow)), msgkind::Information);
        return;
    }
    ShowMsg(WarpCacheInstalledNote(langBase), msgkind::Information);

    driveWork.Run([this] {
        const int selected = cboDrives->ItemIndex();
        if (selected < 0 || size_t(selected) >= drives.size()) return;
        curDrive = &drives[size_t(selected)];
        const int state = GetWarpCacheState(WarpCacheSetup(), curDrive->DiskNumber);
        if (state == kNoAnswer) return;
        const bool on = state > 0;
        lbWarpCacheW->SetCaption(Row(on ? kWarpCacheDisableCaptionRow : kWarpCacheEnableCaptionRow));
        lbWarpCache->Tag = on ? 1 : 0;
        // The caption stays centred on its button.
        FitActionCaption(warpCache);
    });
}

void TfrmMainForm::lbWarpCacheClick() {
    // A click that comes in while drive work or another switch waits on the message loop is
    // dropped: a switch nested in a switch would run the installer against itself, and one kept
    // for later might meet another selection.
    if (driveWork.Held()) return;

    bool restart = false;
    driveWork.Run([this, &restart] {
        busyKind = busy::WarpCache;
        SetBusy(true);
        // The gate opens again however the switch ends.
        struct Reopen {
            TfrmMainForm& form;
            ~Reopen() { form.SetBusy(false); }
        } reopen{*this};

        const int selected = cboDrives->ItemIndex();
        if (selected < 0 || size_t(selected) >= drives.size()) return;
        curDrive = &drives[size_t(selected)];
        const WarpCacheSwitchOutcome outcome =
            SwitchWarpCache(WarpCacheSetup(), curDrive->DiskNumber, lbWarpCache->Tag != 0);
        if (outcome.done) {
            // Drives past the 32nd have no flag.
            if (size_t(selected) < warpCacheOn.size()) warpCacheOn[size_t(selected)] = outcome.on;
            WarpCacheFlagsChanged();
            restart = ShowMsg(Row(outcome.messageRow), msgkind::Question);
        } else {
            ShowMsg(Row(outcome.messageRow), msgkind::Information);
        }
        InitWarpCacheTab();
    });

    if (restart) {
        // Whatever the restart request returns, this program is done.
        RequestRestart();
        application.Terminate();
    }
}

void TfrmMainForm::WarpCacheFlagsChanged() {
    // The drive combo shows the selected drive's new icon.
    if (nCombo) {
        nCombo->SetItemFlags(warpCacheOn);
        nCombo->Paint(0, 0);
    }
}
