// The drive-status page: capacity, used and free space, the link speed as digits, remaining life
// and the temperature picture, read from the selected drive.
#include "app/MainForm.h"

#include "app/BusFlags.h"
#include "app/dashboard/DashboardPictures.h"
#include "app/dashboard/DashboardValues.h"
#include "app/PictureBitmap.h"
#include "diskdevice/VendorPages.h"

#include <optional>

namespace {

constexpr COLORREF kTitleColour = RGB(150, 156, 168);
constexpr COLORREF kValueColour = RGB(255, 255, 255);
// The model type the dashboard's attribute read names.
constexpr int kDashboardModelType = 13;

ui::Item* FindIn(ui::Container& container, const std::string& name) {
    for (ui::Item* item : container.Children()) {
        if (item->Name() == name) return item;
        if (auto* inner = dynamic_cast<ui::Container*>(item)) {
            if (ui::Item* found = FindIn(*inner, name)) return found;
        }
    }
    return nullptr;
}

}  // namespace

ui::Item* TfrmMainForm::FindComponent(const std::string& name) { return FindIn(Surface(), name); }

void TfrmMainForm::SetOwnedPicture(ui::Picture* image, HBITMAP bitmap) {
    HBITMAP old = image->Bitmap();
    image->SetBitmap(bitmap);
    if (bitmap != nullptr) ownedPictures_.push_back(bitmap);
    if (old == nullptr) return;
    for (auto it = ownedPictures_.begin(); it != ownedPictures_.end(); ++it) {
        if (*it == old) {
            ownedPictures_.erase(it);
            ::DeleteObject(old);
            break;
        }
    }
}

void TfrmMainForm::BuildDashboard(ui::Panel* page) {
    BuildDashboardTitles(page);
    HFONT valueFont = MakeFont(22, FW_SEMIBOLD);
    // Capacity, and the four pictures that stay hidden.
    lbCap = MakeDashboardValue(page, "lbCap", 14, 68, valueFont);
    for (int i = 0; i < 4; ++i) {
        imgCap[size_t(i)] = Make<ui::Picture>(page, "imgCap" + std::to_string(i + 1));
        imgCap[size_t(i)]->SetBounds(20 + 26 * i, 68, kDigitWidth, kDigitHeight);
        imgCap[size_t(i)]->SetVisible(false);
    }
    BuildLinkSpeedDisplay(page);
    BuildGaugeDisplays(page);

    ShowCapacity(-1);
    ShowFreeSpace(-1);
    ShowUsedSpace(-1);
    ShowLinkSpeed(-1);
}

void TfrmMainForm::BuildDashboardTitles(ui::Panel* page) {
    struct Title {
        ui::Label** label;
        const char* name;
        const wchar_t* caption;
        int left, top;
    };
    const Title titles[] = {
        {&Label3, "Label3", L"CAPACITY", 20, 50},     {&Label4, "Label4", L"SATA SPEED", 20, 130},
        {&Label5, "Label5", L"USED SPACE", 190, 50},  {&Label7, "Label7", L"FREE SPACE", 190, 244},
        {&Label2, "Label2", L"SSD HEALTH", 360, 50},  {&Label11, "Label11", L"DRIVE TEMPERATURE", 360, 160},
        {&Label44, "Label44", L"TRIM", 20, 210},
    };
    for (const Title& title : titles) {
        ui::Label* label = Make<ui::Label>(page, title.name, font_);
        label->SetBounds(title.left, title.top, 0, 0);
        label->SetAutoSize(true);
        label->SetCaption(title.caption);
        label->SetFontColor(kTitleColour);
        *title.label = label;
    }
}

ui::Label* TfrmMainForm::MakeDashboardValue(ui::Panel* page, const char* name, int left, int top,
                                            HFONT font) {
    ui::Label* label = Make<ui::Label>(page, name, font);
    label->SetBounds(left, top, 0, 0);
    label->SetAutoSize(true);
    label->SetFontColor(kValueColour);
    return label;
}

ui::Picture* TfrmMainForm::MakeDashboardPicture(ui::Panel* page, const std::string& name,
                                                const PixelBuffer& pixels, int left, int top) {
    HBITMAP bitmap = TransparentBitmap(pixels);
    ownedPictures_.push_back(bitmap);
    ui::Picture* item = Make<ui::Picture>(page, name, bitmap);
    item->SetBounds(left, top, pixels.width, pixels.height);
    return item;
}

void TfrmMainForm::BuildLinkSpeedDisplay(ui::Panel* page) {
    // Two digit pictures and the dot, or the dash; the caption of a PCI Express or USB link
    // beside the heading.
    lblLinkSpeed = MakeDashboardValue(page, "lblLinkSpeed", 100, 130, font_);
    lblLinkSpeed->SetCaption(L"---");
    lblLinkSpeed->SetVisible(false);
    imgSata1 = Make<ui::Picture>(page, "imgSata1");
    imgSata1->SetBounds(20, 150, kDigitWidth, kDigitHeight);
    imgDot = MakeDashboardPicture(page, "imgDot", DrawDot(), 20 + kDigitWidth + 2, 150);
    imgSata2 = Make<ui::Picture>(page, "imgSata2");
    imgSata2->SetBounds(imgDot->Left() + kDotWidth + 2, 150, kDigitWidth, kDigitHeight);
    lbSataUnit = MakeDashboardValue(page, "lbSataUnit", imgSata2->Left() + kDigitWidth + 6, 170, font_);
    lbSataUnit->SetCaption(L"Gb/s");
    imgDash = MakeDashboardPicture(page, "imgDash", DrawDash(), 20, 150);
    // The digits' store, out of sight under the page.
    for (int d = 0; d < 10; ++d) {
        imgS[size_t(d)] = MakeDashboardPicture(page, DigitPictureName(d), DrawDigit(d), 20, 150);
        imgS[size_t(d)]->SetVisible(false);
    }
}

void TfrmMainForm::BuildGaugeDisplays(ui::Panel* page) {
    // Used and free space around the ring; the full ring is the template it copies from.
    imgUsed100 = MakeDashboardPicture(page, "imgUsed100", DrawFullRing(), 190, 70);
    imgUsed100->SetVisible(false);
    imgUsed = Make<ui::Picture>(page, "imgUsed");
    imgUsed->SetBounds(190, 70, kRingSize, kRingSize);
    lbUsedCap = MakeDashboardValue(page, "lbUsedCap", 190, 206, font_);
    lbFreeCap = MakeDashboardValue(page, "lbFreeCap", 190, 262, font_);

    // Life: the dial and the needle over it.
    imgHealth1 = MakeDashboardPicture(page, "imgHealth1", DrawHealthDial(), 360, 72);
    imgARS = Make<ui::Picture>(page, "imgARS");
    imgARS->SetBounds(360, 72, kDialWidth, kDialHeight);
    imgARS->SetVisible(false);

    imgTemp1 = MakeDashboardPicture(page, "imgTemp1", DrawThermometer(false), 360, 180);
    imgTemp2 = MakeDashboardPicture(page, "imgTemp2", DrawThermometer(true), 360, 180);
    imgTemp1->SetVisible(false);
    imgTemp2->SetVisible(false);
}

// --- displays ---------------------------------------------------------------------------------

void TfrmMainForm::ShowCapacity(double gib) {
    for (ui::Picture* picture : imgCap) picture->SetVisible(false);
    if (gib < 0) {
        lbCap->SetVisible(false);
        return;
    }
    lbCap->SetVisible(true);
    lbCap->SetCaption(ui::Widen(CapacityText(gib)));
}

void TfrmMainForm::ShowFreeSpace(double kib) { lbFreeCap->SetCaption(ui::Widen(SpaceText(kib))); }

void TfrmMainForm::ShowUsedSpace(double kib) { lbUsedCap->SetCaption(ui::Widen(SpaceText(kib))); }

void TfrmMainForm::ShowLinkSpeed(double gbps) {
    const LinkSpeedDigits digits = LinkSpeedDigitsFor(gbps);
    const auto showDigits = [this](bool shown) {
        for (ui::Picture* picture : {imgSata1, imgSata2, imgDot}) picture->SetVisible(shown);
        lbSataUnit->SetVisible(shown);
    };
    if (digits.dash) {
        imgDash->SetVisible(true);
        showDigits(false);
        return;
    }
    imgDash->SetVisible(false);
    showDigits(true);
    imgSata1->SetBitmap(nullptr);
    imgSata2->SetBitmap(nullptr);
    // The digits are found by their pictures' names: a digit without one shows nothing.
    auto* whole = dynamic_cast<ui::Picture*>(FindComponent(DigitPictureName(digits.whole)));
    auto* tenth = dynamic_cast<ui::Picture*>(FindComponent(DigitPictureName(digits.tenth)));
    if (whole == nullptr || tenth == nullptr) {
        showDigits(false);
        return;
    }
    imgSata1->SetBitmap(whole->Bitmap());
    imgSata2->SetBitmap(tenth->Bitmap());
}

// --- refresh ----------------------------------------------------------------------------------

void TfrmMainForm::tmrLifeTimer() {
    // A tick that falls inside drive work runs once that work has ended.
    driveWork.RunOrDefer(ReentryGuard::Deferred::LifeTick, [this] { RefreshDashboard(); });
}

void TfrmMainForm::ClearDashboard() {
    ShowCapacity(-1);
    ShowFreeSpace(-1);
    ShowUsedSpace(-1);
    ringRun.Stop();
    SetOwnedPicture(imgUsed, nullptr);
    ShowLinkSpeed(-1);
    needleRun.Stop();
    imgHealth1->SetVisible(false);
    DrawHealthNeedle(imgARS, -1);
    imgTemp1->SetVisible(false);
    imgTemp2->SetVisible(false);
}

void TfrmMainForm::EmptyUsedRing() {
    ringRun.Stop();
    SetOwnedPicture(imgUsed, nullptr);
    usedValue = 0;
    usedTarget = 0;
}

void TfrmMainForm::RefreshDashboard() { driveWork.Run([this] { RefreshDashboardNow(); }); }

void TfrmMainForm::RefreshDashboardNow() {
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size()) return;
    const DashboardRead read{index, DashboardDrive(index).Device_Path,
                             DashboardDrive(index).Identify.ModelName, DashboardDrive(index).BusType};
    // The needle of the drive shown before moves no further: it is this drive's again only once
    // its life is known.
    needleRun.Stop();

    if (!IsDashboardMakerModel(read.model)) {
        // Another maker's drive: nothing is asked of it, and nothing of the drive shown before
        // stays on the page; its gauges start afresh.
        ClearDashboard();
        EmptyUsedRing();
        healthValue = 100;
        return;
    }

    ShowDriveSpace(read);
    _SSD_HARDWARE_INFO hardware;
    diskDevice->GetHardwareInfo(read.path, &replies, DashboardTarget(read), &hardware);
    imgTemp1->SetVisible(true);
    imgTemp2->SetVisible(false);
    ShowDriveLinkSpeed(read);
    ShowDriveLife(read, hardware);
}

// Every command waits pumping messages: the record is taken again from its index after each.
_HARD_DRIVE& TfrmMainForm::DashboardDrive(int index) {
    curDrive = &drives[size_t(index)];
    return *curDrive;
}

_ATA_TARGET TfrmMainForm::DashboardTarget(const DashboardRead& read) {
    return WithBusFlags(AtaTargetOf(DashboardDrive(read.index)), read.busType);
}

void TfrmMainForm::ShowDriveSpace(const DashboardRead& read) {
    double capacity = 0;
    if (diskDevice->Identify(read.path, &replies, DashboardTarget(read), 0, 0, 0,
                             &DashboardDrive(read.index).Identify) == 1) {
        capacity = CapacityGiB(static_cast<uint32_t>(DashboardDrive(read.index).Identify.CapacityGB));
        ShowCapacity(capacity);
    } else {
        ShowCapacity(-1);
    }
    int64_t freeBytes = 0;
    std::optional<uint64_t> free;
    if (diskDevice->GetFreeSpace(&replies, DashboardDrive(read.index).DriveRoots, &freeBytes) == 1) {
        free = uint64_t(freeBytes);
    }
    const SpaceFigures space = SpaceFiguresFor(capacity, free);
    ShowFreeSpace(space.freeKiB);
    ShowUsedSpace(space.usedKiB);
    if (space.usedKiB < 0) {
        // No used share to show: the ring is emptied at once, not run down from the share of
        // the drive shown before.
        EmptyUsedRing();
        return;
    }
    usedTarget = space.usedPercent;
    usedStep = usedTarget > usedValue ? 1 : -1;
    SetOwnedPicture(imgUsed, nullptr);
    ringRun.Start();
}

void TfrmMainForm::ShowDriveLinkSpeed(const DashboardRead& read) {
    sataSpeed = 0;
    if (!ReadsLinkSpeed(pcieMode, read.busType)) {
        // The PCI Express or USB caption beside the heading stands for the speed.
        ShowLinkSpeed(-1);
        return;
    }
    int code = 0;
    std::optional<int> speed;
    if (diskDevice->ReadSataSpeed(read.path, &replies, DashboardTarget(read), &code) == 1) speed = code;
    const double shown = LinkSpeedShown(speed, read.model);
    if (shown > 0) sataSpeed = shown;
    ShowLinkSpeed(shown);
}

void TfrmMainForm::ShowDriveLife(const DashboardRead& read, const _SSD_HARDWARE_INFO& hardware) {
    // Remaining life: the reserved space, or for some models attribute AD.
    LifeReading life;
    int percent = 0;
    if (diskDevice->GetAvailableReservedSpace(read.path, &replies, DashboardTarget(read), &percent) == 1) {
        life = LifeFromPercent(percent);
    } else if (HasLifeAttribute(read.model)) {
        // Rows of an earlier read must not stand in for this drive's.
        smartData.clear();
        diskDevice->GetSmartAttributeData(read.path, &replies, DashboardTarget(read), &smartData,
                                          kDashboardModelType, DashboardDrive(read.index).CapacityClass,
                                          hardware.ProductCode);
        life = LifeFromAttributes(smartData);
    }
    if (!life.known) {
        healthValue = 100;
        imgHealth1->SetVisible(false);
        DrawHealthNeedle(imgARS, -1);
        return;
    }
    imgHealth1->SetVisible(true);
    healthTarget = life.goal;
    healthStep = healthTarget > healthValue ? 1 : -1;
    needleRun.Start();
    // The warning is shown inside the drive work: a tick meanwhile waits for it to close.
    if (life.warn) ShowMsg(Row(kLifeWarningRow), msgkind::Information);
}
