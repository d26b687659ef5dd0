// The firmware-tool update on the window: the tab's action and the tray's item, the question to
// the server, the download with its progress window, and what follows its end. The decisions and
// the transfers are app/update/Update.h's; this file gives them the form's boxes, drive and busy state.
#include "app/MainForm.h"

#include "app/update/FirmwareName.h"
#include "app/Language.h"
#include "app/TextRows.h"
#include "system/MessageBox.h"
#include "system/PathText.h"

namespace {

// A row's text, then the line (a path, or a cause in ASCII) on a line of its own.
std::wstring BoxText(TfrmMainForm& form, int row, const std::string& line) {
    if (row == update::kNoRow) return WidePath(line);
    return line.empty() ? form.Row(row) : form.Row(row) + L"\n" + WidePath(line);
}

update::Dialogs FormDialogs(TfrmMainForm& form) {
    update::Dialogs dialogs;
    dialogs.information = [&form](int row, const std::string& line) {
        form.ShowMsg(BoxText(form, row, line), msgkind::Information);
    };
    dialogs.refused = [&form](const update::Refusal& refusal) {
        // Row 76, then the check that refused the update.
        const std::wstring text = form.Row(kUnsafeUpdateRow) + L"\n" + BoxText(form, refusal.row, refusal.line);
        form.ShowMsg(text, msgkind::Error);
    };
    dialogs.question = [&form](int row, const std::string& first, const std::string& second) {
        const int answer = form.ShowQuestion(form.Row(row), ui::Widen(first), ui::Widen(second));
        if (answer == msgbox::kFirstButton) return update::Answer::First;
        if (answer == msgbox::kFirstButton + 1) return update::Answer::Second;
        return update::Answer::Closed;
    };
    return dialogs;
}

// A check's busy state: on as it starts, ended as the selected drive allows.
std::function<void(bool)> CheckBusyGate(TfrmMainForm& form) {
    return [&form](bool now) { now ? form.SetBusy(true) : form.EndBusy(); };
}

int Percent(const update::Download& transfer) {
    const uint64_t expected = transfer.Expected();
    return expected == 0 ? 0 : int(transfer.Received() * 100 / expected);
}

}  // namespace

void TfrmMainForm::ConnectUpdateTrimAutostart() {
    lbUpdate->OnClick = [this] { lbUpdateClick(); };

    // The switch sits under the TRIM title of the drive-status page: the two states, the
    // highlighted look of each over them, and the label that takes the mouse on top.
    ui::Panel* page = plTab[0];
    const int left = Label44->Left(), top = Label44->Top() + 22;
    auto picture = [&](const char* name, HBITMAP bitmap, bool visible) {
        ui::Picture* item = Make<ui::Picture>(page, name, bitmap);
        item->SetBounds(left, top, Pictures::kTrimWidth, Pictures::kTrimHeight);
        item->SetVisible(visible);
        item->Cursor = ui::crHandPoint;
        return item;
    };
    imgTrimOn = picture("imgTrimOn", pictures->trimOn, true);
    imgTrimOff = picture("imgTrimOff", pictures->trimOff, true);
    imgTrimOnL = picture("imgTrimOnL", pictures->trimOnLit, false);
    imgTrimOffL = picture("imgTrimOffL", pictures->trimOffLit, false);
    lbTrim = Make<ui::Label>(page, "lbTrim", font_);
    lbTrim->SetBounds(left - 1, top - 1, Pictures::kTrimWidth + 4, Pictures::kTrimHeight + 2);
    lbTrim->Cursor = ui::crHandPoint;
    lbTrim->OnClick = [this] { lbTrimClick(); };
    lbTrim->OnMouseEnter = [this] { lbTrimMouseEnter(); };
    lbTrim->OnMouseLeave = [this] { lbTrimMouseLeave(); };

    pmCancel->enabled = true;
    pmCancel->onClick = [this] { pmCancelClick(); };
    FWUpdate1->enabled = true;
    FWUpdate1->onClick = [this] { FWUpdate1Click(); };
}

// --- the check --------------------------------------------------------------------------------

void TfrmMainForm::lbUpdateClick() {
    // A click that arrives inside another drive command's wait is dropped: the check reads the
    // drive, and that command still owns the drive object.
    if (driveWork.Held()) return;
    update::RunBusyCheck(busyKind, CheckBusyGate(*this), [this] { return CheckUpdate(); });
}

void TfrmMainForm::FWUpdate1Click() {
    if (driveWork.Held()) return;
    std::vector<std::string> models;
    for (const _HARD_DRIVE& drive : drives) models.emplace_back(drive.Identify.ModelName);
    update::RunTrayUpdate(
        busyKind, CheckBusyGate(*this), makerCount, models, [this] { return CheckUpdate(); },
        [this](int row, const std::string&) { ShowMsg(Row(row), msgkind::Information); });
}

std::string TfrmMainForm::ReadFirmwareName() {
    std::string name;
    driveWork.Run([&] {
        const int index = cboDrives->ItemIndex();
        if (index < 0 || size_t(index) >= drives.size() || !diskDevice) return;
        curDrive = &drives[size_t(index)];
        name = ::ReadFirmwareName(*diskDevice, &replies, *curDrive);
    });
    return name;
}

bool TfrmMainForm::CheckUpdate() {
    updateIsDos = false;
    update::CheckContext context;
    context.executableFolder = Utf8Path(programFolder);
    context.timeoutMilliseconds = updateTimeoutMilliseconds;
    update::PendingDownload pending;
    if (!update::CheckUpdate(context, ReadFirmwareName(), FormDialogs(*this), pending)) return false;
    updateIsDos = pending.tool == UpdateTool::Dos;

    // The previous download has ended (the busy state kept a second one from starting).
    WebCopy1.reset();
    auto copy = std::make_unique<UpdateDownload>();
    copy->pending = pending;
    copy->window = std::make_unique<ui::ProgressWindow>(L"Downloading", L"Cancel", Handle());
    UpdateDownload& running = *copy;
    copy->window->Progress = [&running] { return Percent(running.transfer); };
    copy->window->OnCancel = [this] { WebCopy1CopyCancel(); };
    copy->window->OnDone = [this](WPARAM) { WebCopy1CopyDone(); };
    if (copy->window->Handle() == nullptr ||
        !copy->transfer.Start(pending.address, pending.file, copy->window->Handle(),
                              ui::ProgressWindow::kDoneMessage, updateTimeoutMilliseconds)) {
        return false;
    }
    copy->window->Show();
    WebCopy1 = std::move(copy);
    return true;
}

// --- the download's end -----------------------------------------------------------------------

void TfrmMainForm::WebCopy1CopyCancel() {
    if (!WebCopy1) return;
    WebCopy1->Tag = 1;
    WebCopy1->transfer.Cancel();
}

void TfrmMainForm::WebCopy1CopyDone() {
    if (WebCopy1) {
        // The progress window has hidden itself; it goes with the next download or the form.
        const update::DownloadEnd end = WebCopy1->Tag == 1 ? update::DownloadEnd::Cancelled : WebCopy1->transfer.End();
        update::Dialogs dialogs = FormDialogs(*this);
        // The unpacking runs behind the progress window, full; its Cancel has nothing left to stop.
        ui::ProgressWindow& window = *WebCopy1->window;
        dialogs.unpacking = [&window](bool running) {
            if (!running) {
                ::ShowWindow(window.Handle(), SW_HIDE);
                return;
            }
            window.Progress = nullptr;
            window.SetPosition(100);
            ::EnableWindow(window.CancelButton(), FALSE);
            window.Show();
        };
        std::unique_ptr<update::StartedTool> started = update::FinishDownload(WebCopy1->pending, end, dialogs);
        std::erase_if(startedTools, [](const auto& tool) { return tool->Ended(); });
        if (started) startedTools.push_back(std::move(started));
    }
    EndBusy();
}

// --- the question box -------------------------------------------------------------------------

int TfrmMainForm::ShowQuestion(const std::wstring& text, const std::wstring& firstCaption,
                               const std::wstring& secondCaption) {
    msgbox::Request request;
    request.owner = Handle();
    request.text = WrapText(text);
    request.defaultButton = msgbox::kFirstButton;
    if (firstCaption.empty()) {
        request.buttons = {L"Yes", L"No"};
    } else {
        request.buttons = {firstCaption, secondCaption};
    }
    request.caption = Row(kInformationCaptionRow);
    request.icon = msgbox::Icon::Question;
    return msgbox::Show(request);
}
