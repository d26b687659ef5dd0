/*
 * Builds and runs the main window. The constructor makes the fonts, pictures, page components,
 * tray and timers, runs the start-up that needs no texts, and chains the message handlers.
 * FormCreate then selects the language, shapes the window and makes the first drive selection.
 * SetBusy and EndBusy open and close the page actions according to busyKind and the selected
 * drive. ApplyLanguage fills every caption from the rows at langBase and then calls
 * LayoutLanguageLabels, which refits buttons, captions and the information page to the measured
 * text.
 */
#include "app/MainForm.h"

#include "app/autostart/Autostart.h"
#include "app/dashboard/DashboardValues.h"
#include "app/Language.h"
#include "app/smart/SmartGrid.h"
#include "app/TextRows.h"
#include "system/MessageBox.h"
#include "system/PathText.h"

#include <algorithm>

namespace {

// The size handed to ui::Form at construction; FormCreate later resizes the window to the picture
// set's size.
constexpr int kDesignWidth = 1008;
constexpr int kDesignHeight = 441;
// Every page panel and the information box share this size. LayoutInfoPage subtracts two 14-pixel
// margins from it (523 - 28 = 495) to get the paragraph width.
constexpr int kPageWidth = 523;
constexpr int kPageHeight = 294;

// Tab buttons in the row at the bottom, by tab number; tab 5 lies outside the visible window.
constexpr POINT kTabButtonAt[7] = {{15, 335}, {185, 335}, {270, 335}, {100, 335},
                                   {732, 375}, {355, 335}, {440, 335}};

// An action's caption keeps this far in from its button's sides; a wrapped caption lies in a box
// this far below the button's top and this high.
constexpr int kActionCaptionMargin = 4;
// Used only for wrapped captions: the box sits at top + 4 and is 34 high, unless the wrapped lines
// are taller, in which case the box is centred on the button instead.
constexpr int kWrappedCaptionOffset = 4;
constexpr int kWrappedCaptionHeight = 34;

// Example: a 60-pixel caption over a reference at left 206 that is 110 wide gets 206 + (110 - 60)
// / 2 = 231. A wider item gets a negative half-difference and starts left of the reference.
int CenteredLeft(const ui::Item& reference, int width) {
    return reference.Left() + (reference.Width() - width) / 2;
}

}  // namespace

// Returns major.minor.build from the fixed version block and drops the fourth part. For example,
// dwFileVersionMS 0x00020005 with dwFileVersionLS 0x00030000 gives "2.5.3". Any failing step, or a
// file without version data, yields an empty string.
std::string ExeVersionOf(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<uint8_t> data(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The length check rejects a block too short to be read as VS_FIXEDFILEINFO.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

// --- construction -----------------------------------------------------------------------------

TfrmMainForm::TfrmMainForm(ui::Application& app, std::vector<std::string> commandLine)
    : ui::Form(instance::kWindowClass, instance::kCaption, kDesignWidth, kDesignHeight),
      parameters(std::move(commandLine)),
      application(app) {
    pictures = std::make_unique<Pictures>();
    font_ = MakeFont(13, FW_NORMAL);
    infoFont_ = font_;  // the page texts are set in the same face and size
    actionFont_ = MakeFont(14, FW_SEMIBOLD);
    icon_ = ::LoadIconW(app.Instance(), MAKEINTRESOURCEW(1));
    // Falls back to the stock application icon when resource 1 can't be loaded, so the tray icon
    // is given one.
    if (icon_ == nullptr) icon_ = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    BuildComponents();
    OnActivate = [this] { FormActivate(); };
    OnCloseQuery = [this] { return FormCloseQuery(); };
    OnDestroy = [this] { FormDestroy(); };
    // The form's own window procedure: on the information page the wheel and the scroll keys,
    // wherever the focus is in the window, scroll its box.
    OnMessage = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        // Only tab 4 redirects, and only the wheel and key-down messages; everything else returns
        // false and goes on.
        if (curTab != 4 || (message != WM_MOUSEWHEEL && message != WM_KEYDOWN)) return false;
        result = ::SendMessageW(infoScroll->Handle(), message, wParam, lParam);
        return true;
    };
    // Must come after the handler above: BuildDriveToolPages takes it as `previous` and puts its
    // erase-done and grid-wheel handling in front of it.
    BuildDriveToolPages();

    // Start-up that needs no texts of the window.
    programFolder = app.ExeFolder();
    // An empty version string leaves the caption as just "v".
    lbVersion->SetCaption(L"v" + ui::Widen(GetExeVersion()));
    {
        // Only osCode is kept; the name strings end with this block.
        OS os;
        std::string fullText, text, architecture;
        os.GetOSName(fullText, text, architecture, osCode);
    }
    tempDir = InstallerFolderParent();
    keyMaterial = ReadKeyMaterial(Utf8Path(programFolder) + "\\" + kKeyMaterialFileName);
    warpCacheInstalled = IsWarpCacheInstalled(WarpCacheSetup()) == 0;
    // Any parameter that contains "/u" anywhere counts, but only when the cache is installed;
    // otherwise the parameter is skipped and normal start-up follows.
    for (const std::string& parameter : parameters) {
        if (parameter.find("/u") == std::string::npos || !warpCacheInstalled) continue;
        // Uninstalling is all this start does: no scan, no drive object.
        UninstallWarpCache(WarpCacheSetup());
        // After this return, diskEnumerator, diskDevice and the end-session handler are never
        // created in this run.
        hiTimer.WaitMilliseconds(500);
        application.Terminate();
        return;
    }

    diskEnumerator = std::make_unique<DiskEnumerator>();
    // With no drive found, termination is requested, but construction still continues to its end.
    if (ScanDrives() > 0) {
        cboDrives->SetItemIndex(0);
    } else {
        application.Terminate();
    }
    diskDevice = std::make_unique<DiskDevice>("");
    // Device changes reach FormWindowProc first, then the form's own procedure.
    oldWindowProc = std::move(OnMessage);
    OnMessage = [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        // End-of-session queries go to QueryEndSession first; when it doesn't report them handled,
        // they go on to FormWindowProc like any other message.
        if (message == WM_QUERYENDSESSION && QueryEndSession(result)) return true;
        return FormWindowProc(message, wParam, lParam, result);
    };
    // Pumps the pending messages once before the constructor returns.
    application.ProcessMessages();
}

TfrmMainForm::~TfrmMainForm() {
    // A running speed test is stopped before anything it may report to is destroyed.
    if (speedTestDll) StopSpeedTest();
    // The painter, tray icon and timers go before the window they report to.
    nCombo.reset();
    RzTrayIcon1.reset();
    tmrUsed.reset();
    tmrARS.reset();
    tmrLife.reset();
    tmrRescan.reset();
    tmrSpeed.reset();
    tmrDebounce.reset();
    // Clears the application's main-form pointer when it still names this form, so it never refers
    // to a destroyed window.
    if (application.MainForm() == this) application.SetMainForm(nullptr);
    // font_ and infoFont_ are the same handle but recorded once in fonts_, so it is deleted once.
    for (HFONT font : fonts_) ::DeleteObject(font);
    for (HBITMAP bitmap : ownedPictures_) ::DeleteObject(bitmap);
}

// Built afresh on every call, so it reflects the current folder, temporary folder and key
// material; the 64-bit flag is queried each time.
WarpCacheContext TfrmMainForm::WarpCacheSetup() const {
    WarpCacheContext context;
    context.programFolder = Utf8Path(programFolder);
    context.tempDir = tempDir;
    context.keyMaterial = keyMaterial;
    context.is64BitOS = OS().Is64BitOS();
    return context;
}

// A negative height asks for the character height in pixels rather than the cell height. Every
// font made here is recorded for deletion in the destructor.
HFONT TfrmMainForm::MakeFont(int pixels, int weight) {
    HFONT font = ::CreateFontW(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                               CLEARTYPE_QUALITY, 0, L"Segoe UI");
    fonts_.push_back(font);
    return font;
}

// The label is the hit area and the picture its hover image: hidden at first, shown while the
// pointer is over the label. The lambdas hold the raw picture pointer.
void TfrmMainForm::HoverShows(ui::Label* label, ui::Picture* picture) {
    picture->SetVisible(false);
    label->OnMouseEnter = [picture] { picture->SetVisible(true); };
    label->OnMouseLeave = [picture] { picture->SetVisible(false); };
}

// Stacks four items on one rectangle: the idle picture, the hover picture, the caption (named
// label + "W") and the click label, created last. OpenAction later shows or hides only the click
// label and recolours the caption.
TfrmMainForm::Action TfrmMainForm::MakeAction(ui::Panel* page, const std::string& picture,
                                              const std::string& label, int left, int top) {
    Action action;
    action.button = Make<ui::Picture>(page, picture, pictures->action);
    action.button->SetBounds(left, top, Pictures::kActionWidth, Pictures::kActionHeight);
    action.hover = Make<ui::Picture>(page, picture + "h", pictures->actionHover);
    action.hover->SetBounds(left, top, Pictures::kActionWidth, Pictures::kActionHeight);
    action.text = Make<ui::Label>(page, label + "W", actionFont_);
    action.text->SetTop(top + kActionCaptionOffset);
    action.text->SetLeft(left);
    action.text->SetAutoSize(true);
    action.click = Make<ui::Label>(page, label, font_);
    action.click->SetBounds(left, top, Pictures::kActionWidth, Pictures::kActionHeight);
    HoverShows(action.click, action.hover);
    return action;
}

// Every note shares this box, 443 wide at (40, 70), with centred, word-wrapped text.
ui::Label* TfrmMainForm::MakeNote(ui::Panel* page, const std::string& name) {
    ui::Label* note = Make<ui::Label>(page, name, infoFont_);
    note->SetBounds(40, 70, 443, 100);
    note->SetWordWrap(true);
    note->Alignment = DT_CENTER;
    return note;
}

void TfrmMainForm::BuildComponents() {
    ui::Container& surface = Surface();
    surface.Background = pictures->background;

    lbVersion = Make<ui::Label>(&surface, "lbVersion", font_);
    lbVersion->SetBounds(96, 10, 0, 0);
    lbVersion->SetAutoSize(true);
    lbVersion->SetFontColor(RGB(150, 156, 168));

    BuildComboPictureStores();
    for (int i = 0; i < 7; ++i) {
        plTab[size_t(i)] = Make<ui::Panel>(&surface, "plTab" + std::to_string(i + 1));
        // Page 7 starts at x 500 and page 5 at y 32. FormCreate moves every page back to x 8, so
        // only page 5's vertical offset lasts.
        plTab[size_t(i)]->SetBounds(i == 6 ? 500 : 8, i == 4 ? 32 : 33, kPageWidth, kPageHeight);
        plTab[size_t(i)]->SetVisible(i == 0);
    }
    BuildPages();
    BuildWindowControls();
    BuildTabButtons();
    BuildDriveCombo();
    // The PCI combo is hidden again in FormCreate.
    cboPci = MakeCombo(560, 180, 300, 200, 20, font_);
    Button1 = MakeButton(instance::kRestoreCaption, 656, 344, 75, 25);
    Button1->OnClick = [this] { Button1Click(); };
    BuildTray();
    BuildTimers();
}

void TfrmMainForm::BuildWindowControls() {
    ui::Container& surface = Surface();
    imgMini = Make<ui::Picture>(&surface, "imgMini", pictures->miniHover);
    imgMini->SetBounds(495, 8, 16, 17);
    imgClose = Make<ui::Picture>(&surface, "imgClose", pictures->closeHover);
    imgClose->SetBounds(516, 9, 16, 17);
    lbMini = Make<ui::Label>(&surface, "lbMini", font_);
    lbMini->SetBounds(495, 8, 16, 17);
    lbClose = Make<ui::Label>(&surface, "lbClose", font_);
    lbClose->SetBounds(516, 9, 16, 17);
    HoverShows(lbMini, imgMini);
    HoverShows(lbClose, imgClose);
    lbMini->OnClick = [this] { lbMiniClick(); };
    lbClose->OnClick = [this] { lbCloseClick(); };
}

void TfrmMainForm::BuildTabButtons() {
    // Tag holds the 1-based tab number that btnTab1Click reads, and each lambda passes its own
    // button as the sender. Positions come from kTabButtonAt, where tab 5's place lies outside the
    // visible window.
    for (int i = 0; i < 7; ++i) {
        ui::TabButton* button = Make<ui::TabButton>(&Surface(), "btnTab" + std::to_string(i + 1),
                                                    pictures->tab[size_t(i)],
                                                    pictures->tabGlow[size_t(i)]);
        button->SetBounds(kTabButtonAt[i].x, kTabButtonAt[i].y, Pictures::kTabWidth,
                          Pictures::kTabHeight);
        button->Tag = i + 1;
        button->OnClick = [this, button] { btnTab1Click(*button); };
        btnTab[size_t(i)] = button;
    }
}

void TfrmMainForm::BuildTray() {
    // The English captions last only until ApplyLanguage replaces all three with the language's
    // rows. Only the close item gets a handler here.
    pmCancel = &PopupMenu1.Add("pmCancel", L"Stay on Corner");
    FWUpdate1 = &PopupMenu1.Add("FWUpdate1", L"FW Update");
    CloseQuillbox1 =
        &PopupMenu1.Add("CloseQuillbox1", L"Close Quillbox", [this] { CloseQuillbox1Click(); });
    RzTrayIcon1 = std::make_unique<ui::TrayIcon>(application, *this, icon_, L"Quillbox", PopupMenu1);
}

void TfrmMainForm::BuildTimers() {
    // Intervals are in milliseconds; tmrLife's is ten minutes, and it alone gets true as the third
    // argument.
    tmrUsed = std::make_unique<ui::Timer>(application, 50, false);
    tmrARS = std::make_unique<ui::Timer>(application, 10, false);
    tmrLife = std::make_unique<ui::Timer>(application, 600000, true);
    tmrRescan = std::make_unique<ui::Timer>(application, 1000, false);
    tmrSpeed = std::make_unique<ui::Timer>(application, 1500, false);
    // The debounce interval is given in seconds and converted here.
    tmrDebounce = std::make_unique<ui::Timer>(
        application, UINT(DeviceChangeDebounce::kDebounceSeconds * 1000), false);
    ConnectUpdateTrimAutostart();
    tmrUsed->OnTimer = [this] { tmrUsedTimer(); };
    tmrARS->OnTimer = [this] { tmrARSTimer(); };
    tmrLife->OnTimer = [this] { tmrLifeTimer(); };
    tmrRescan->OnTimer = [this] { tmrRescanTimer(); };
    // tmrSpeed gets its handler, and tmrErase is created, in BuildDriveToolPages.
    tmrDebounce->OnTimer = [this] { tmrDebounceTimer(); };
}

// plTab is indexed by tab number minus one.
void TfrmMainForm::BuildPages() {
    BuildDashboard(plTab[0]);
    // 2: secure format, 3: firmware update.
    lbFormatInfo = MakeNote(plTab[1], "lbFormatInfo");
    format = MakeAction(plTab[1], "imgT2", "lbFormat", 206, 200);
    lbUpdateInfo = MakeNote(plTab[2], "lbUpdateInfo");
    update = MakeAction(plTab[2], "imgT3", "lbUpdate", 206, 200);
    BuildInfoPage(plTab[3]);
    // 5: WarpCache.
    lbWarpCacheInfo = MakeNote(plTab[4], "lbWarpCacheInfo");
    warpCache = MakeAction(plTab[4], "imgT5", "lbWarpCache", 206, 200);
    // Only the cache action's click is wired here; format's and scan's are wired in
    // BuildDriveToolPages.
    lbWarpCache->OnClick = [this] { lbWarpCacheClick(); };
    BuildScanPage(plTab[5]);
    BuildSmartPage(plTab[6]);
}

void TfrmMainForm::BuildInfoPage(ui::Panel* page) {
    // The information, in a scroll box over the whole page.
    AdvScrollBox1 = Make<ui::Panel>(page, "AdvScrollBox1");
    AdvScrollBox1->SetBounds(0, 0, kPageWidth, kPageHeight);
    lbBackground = Make<ui::Label>(AdvScrollBox1, "lbBackground", infoFont_);
    lbBackground->SetBounds(0, 0, kPageWidth, kPageHeight);
    // All seven paragraphs start at (14, 10); LayoutInfoPage stacks them once their texts are
    // known.
    for (int i = 0; i < 7; ++i) {
        ui::Label* info = Make<ui::Label>(AdvScrollBox1, "lbInfo" + std::to_string(i + 1), infoFont_);
        info->SetBounds(14, 10, kPageWidth - 28, 0);
        info->SetWordWrap(true);
        info->SetAutoSize(true);
        lbInfo[size_t(i)] = info;
    }
    // The scroll box the constructor's message handler and ShowTab route the wheel, scroll keys
    // and keyboard to.
    infoScroll = MakeScrollBox(*AdvScrollBox1);
}

void TfrmMainForm::BuildScanPage(ui::Panel* page) {
    pgRead = Make<ui::ProgressRing>(page, "pgRead", font_);
    pgRead->SetBounds(40, 60, 100, 100);
    pgWrite = Make<ui::ProgressRing>(page, "pgWrite", font_);
    pgWrite->SetBounds(180, 60, 100, 100);
    lbRScanW = Make<ui::Label>(page, "lbRScanW", font_);
    // BuildScanResults adds the status and speed labels at y 188 and 206 under these captions,
    // aligned to each ring's left edge.
    lbRScanW->SetBounds(40, 170, 0, 0);
    lbRScanW->SetAutoSize(true);
    lbWScanW = Make<ui::Label>(page, "lbWScanW", font_);
    lbWScanW->SetBounds(180, 170, 0, 0);
    lbWScanW->SetAutoSize(true);
    lbDiagnosticInfo = Make<ui::Label>(page, "lbDiagnosticInfo", infoFont_);
    lbDiagnosticInfo->SetBounds(310, 60, 190, 80);
    lbDiagnosticInfo->SetWordWrap(true);
    scan = MakeAction(page, "imgT6", "lbScan", 327, 155);
}

void TfrmMainForm::BuildSmartPage(ui::Panel* page) {
    // The title's banner between the drive combo and the grid; the grid at its design place and
    // widths, which together are wider than the grid: it scrolls sideways.
    Image12 = Make<ui::Picture>(page, "Image12", pictures->banner);
    Image12->SetBounds(3, 35, Pictures::kBannerWidth, Pictures::kBannerHeight);
    lbSmartInfo = Make<ui::Label>(page, "lbSmartInfo", font_);
    lbSmartInfo->SetBounds(8, 41, 0, 0);
    lbSmartInfo->SetAutoSize(true);
    StringGrid1 = Make<ui::Grid>(page, "StringGrid1", font_, 5, 1);
    StringGrid1->SetBounds(3, 67, 518, 226);
    // The widths sum to 572, more than the grid's 518, hence the sideways wheel scroll.
    // ApplyLanguage may widen columns 2 to 4 further.
    const int widths[5] = {42, 232, 99, 99, 100};
    for (int c = 0; c < 5; ++c) StringGrid1->SetColumnWidth(c, widths[c]);
}

// --- life cycle -------------------------------------------------------------------------------

void TfrmMainForm::FormCreate() {
    // The language first: the first selection and the dashboard read their texts.
    SelectLanguage(::GetUserDefaultLangID());
    SetSize(Pictures::kWidth, Pictures::kHeight);
    // One pixel larger each way because the region excludes its right and bottom edges; 14 is the
    // corner ellipse's width and height.
    HRGN shape = ::CreateRoundRectRgn(0, 0, Pictures::kWidth + 1, Pictures::kHeight + 1, 14, 14);
    ::SetWindowRgn(Handle(), shape, FALSE);  // the window owns the region from here
    CenterOnScreen();
    // Undoes the build-time horizontal offset of page 7; page 5 keeps y 32.
    for (ui::Panel* page : plTab) page->SetLeft(8);
    cboPci->SetVisible(false);
    myIo = std::make_unique<TMyIo>();
    ScanPciControllers();

    // The first drive selection, with the dashboard, then the combo's painter. The actions stay
    // closed unless the selection opens them for a Korvane drive.
    SetBusy(true);
    cboDrivesChange();
    InstallComboPainter();

    curTab = 1;
    usedValue = 0.0;
    healthValue = 100.0;
    busyKind = busy::None;
    infoScroll->ScrollTo(0);
    // Reset here, but ApplyLanguage recomputes it from the selected drive.
    pcieMode = false;

    ApplyLanguage();
    RzTrayIcon1->SetEnabled(true);
    std::string autoRun;
    ReadAutoRun(autoRun);
    // Any non-empty autorun entry means start minimised, and the tray's first item shows the
    // matching image.
    startMinimized = !autoRun.empty();
    pmCancel->imageIndex = startMinimized ? kAutoRunOnImage : kAutoRunOffImage;
}

void TfrmMainForm::FormActivate() {
    // Every activation returns to tab 1, not only the first.
    ShowTab(1);
    const bool first = notActivated;
    notActivated = false;
    // Autostart minimises once: a restore by the user stays restored.
    if (startMinimized && first) application.Minimize();
    // Shown on every activation while makerCount is 0.
    if (makerCount == 0) ShowMsg(Row(kNoMakerDriveRow), msgkind::Information);
}

bool TfrmMainForm::FormCloseQuery() {
    // Closing is refused outright while any busy kind is set.
    if (busyKind != busy::None) return false;
    // Scans run under the guard too. The window's end takes the drive objects with it, so it
    // waits until the work that uses them has ended.
    if (!driveWork.Held()) return true;
    // The deferred close checks busyKind and the handle again, because either may change before
    // the guard is released. It then destroys the window directly rather than asking again.
    driveWork.RunOrDefer(ReentryGuard::Deferred::Close, [this] {
        if (busyKind == busy::None && Handle() != nullptr) ::DestroyWindow(Handle());
    });
    return false;
}

void TfrmMainForm::FormDestroy() {
    RzTrayIcon1->SetEnabled(false);
    diskEnumerator.reset();
    // The port-access kits' services and files go with it.
    myIo.reset();
    pciList = {};
}

std::string TfrmMainForm::GetExeVersion() const {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    // GetModuleFileNameW returns the buffer size when it truncates; a path that long therefore
    // yields no version rather than a cut path.
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return ExeVersionOf(path);
}

// --- chrome, tabs and busy gate ---------------------------------------------------------------

void TfrmMainForm::ShowTab(int32_t tab) {
    curTab = tab;
    // The drive combo shows on every page but the information page's; shown first, it can have the
    // keyboard back from that page.
    cboDrives->SetVisible(tab != 4);
    // Exactly the panel at index tab - 1 shows; a tab outside 1 to 7 hides every panel.
    for (int i = 1; i <= 7; ++i) plTab[size_t(i - 1)]->SetVisible(i == tab);
    infoScroll->Follow();
    // The information page's box takes the keyboard while it shows; another page gives it back.
    if (tab == 4) {
        LendKeyboard(infoScroll->Handle());
    } else {
        KeyboardBack();
    }
}

void TfrmMainForm::btnTab1Click(ui::Item& sender) {
    const int tab = sender.Tag;
    // curTab is already 5 while InitWarpCacheTab runs; ShowTab sets it again.
    if (tab == 5) {
        curTab = 5;
        InitWarpCacheTab();
    }
    if (tab == 7) {
        // The grid refresh goes through the guard, so it doesn't run alongside drive work in
        // progress; the page itself shows at once.
        driveWork.RunOrDefer(ReentryGuard::Deferred::SmartGridRefresh, [this] { RefreshSmartGrid(); });
    }
    ShowTab(tab);
}

void TfrmMainForm::lbCloseClick() { Close(); }

void TfrmMainForm::lbMiniClick() {
    application.Minimize();
    RzTrayIcon1->MinimizeApp();
}

void TfrmMainForm::Button1Click() { RzTrayIcon1->RestoreApp(); }

void TfrmMainForm::CloseQuillbox1Click() { Close(); }

// Closing hides the click label, which ends clicks and hover, and hides a hover picture that may
// have been left showing. The button and caption stay, only recoloured.
void TfrmMainForm::OpenAction(const Action& action, bool open) {
    action.click->SetVisible(open);
    action.text->SetFontColor(open ? textcolor::Open : textcolor::Closed);
    if (!open) action.hover->SetVisible(false);
}

void TfrmMainForm::SetBusy(bool busyNow) {
    if (busyNow) {
        // The close label and drive combo are locked only for a real busy kind; with None, only
        // the actions close.
        if (busyKind != busy::None) {
            lbClose->SetVisible(false);
            cboDrives->SetEnabled(false);
        }
        switch (busyKind) {
        // A scan leaves its own action open so that it can be stopped, and cache work leaves the
        // cache action open.
        case busy::ScanRead:
        case busy::ScanWrite:  // the scan's own label stops it
            OpenAction(update, false);
            OpenAction(format, false);
            OpenAction(warpCache, false);
            break;
        case busy::WarpCache:
            OpenAction(update, false);
            OpenAction(format, false);
            OpenAction(scan, false);
            break;
        default:
            OpenAction(update, false);
            OpenAction(format, false);
            OpenAction(scan, false);
            OpenAction(warpCache, false);
            break;
        }
    } else {
        busyKind = busy::None;
        lbClose->SetVisible(true);
        cboDrives->SetEnabled(true);
        OpenAction(update, true);
        OpenAction(format, true);
        OpenAction(scan, true);
        bool warpCacheOpen = false;
        // With no drive marked on (lastOn -1), the action opens for any drive; otherwise it opens
        // only when the selected item is the last one marked 1. Example: warpCacheOn {0, 1, 0}
        // opens it for item 1 but not for item 2.
        if (warpCacheSupported && warpCacheInstalled) {
            // WarpCache is on for one drive at a time: the action opens for that drive only.
            int lastOn = -1;
            // Bounded by both lengths, so a shorter warpCacheOn is never indexed past its end.
            const int items = std::min<int>(cboDrives->Count(), int(warpCacheOn.size()));
            for (int i = 0; i < items; ++i) {
                if (warpCacheOn[size_t(i)] == 1) lastOn = i;
            }
            warpCacheOpen = lastOn < 0 || lastOn == cboDrives->ItemIndex();
        }
        OpenAction(warpCache, warpCacheOpen);
    }
    // In PCIe mode the format note shows and the format action stays closed, whatever either
    // branch did.
    if (pcieMode) {
        lbFormatInfo->SetVisible(true);
        OpenAction(format, false);
    }
}

// Reopens everything, then closes all four actions again when the selected drive's model isn't on
// the maker list. With no valid selection the actions stay open.
void TfrmMainForm::EndBusy() {
    busyKind = busy::None;
    SetBusy(false);
    const int index = cboDrives->ItemIndex();
    if (index >= 0 && size_t(index) < drives.size() &&
        !IsListedMakerModel(drives[size_t(index)].Identify.ModelName)) {
        SetBusy(true);
    }
}

// --- texts and message boxes ------------------------------------------------------------------

void TfrmMainForm::SelectLanguage(uint16_t languageId) { langBase = ::SelectLanguage(languageId); }

std::wstring TfrmMainForm::Row(int row) const {
    // Empty until a language is selected (langBase 0).
    return langBase == 0 ? std::wstring() : LoadTextRow(langBase, row);
}

void TfrmMainForm::ApplyLanguage() {
    lbFormatW->SetCaption(Row(kContinueRow));
    lbUpdateW->SetCaption(Row(kUpdateGoRow));
    lbWarpCacheW->SetCaption(Row(kWarpCacheEnableCaptionRow));
    lbScanW->SetCaption(Row(kScanCaptionRow));
    lbRScanW->SetCaption(Row(kReadScanRow));
    lbWScanW->SetCaption(Row(kWriteScanRow));

    // The selected drive's controller decides which secure-format note applies.
    const int selected = cboDrives->ItemIndex();
    if (selected >= 0 && size_t(selected) < drives.size()) {
        curDrive = &drives[size_t(selected)];
        // A controller bus number above 0 selects PCIe mode and, with it, the PCIe format note.
        pcieMode = curDrive->ControllerBusNumber > 0;
    } else {
        pcieMode = false;
    }
    lbFormatInfo->SetCaption(Row(pcieMode ? kFormatPcieNoteRow : kFormatNoteRow));
    application.ProcessMessages();

    lbUpdateInfo->SetCaption(Row(kUpdateNoteRow));
    for (int i = 0; i < 7; ++i) lbInfo[size_t(i)]->SetCaption(Row(kInfoParagraphRow + i));
    lbWarpCacheInfo->SetCaption(Row(kWarpCacheNoteRow));
    lbDiagnosticInfo->SetCaption(Row(kScanNoteRow));
    lbSmartInfo->SetCaption(Row(kSmartTitleRow));

    for (int i = 0; i < 5; ++i) btnTab[size_t(i)]->Hint = Row(kTabNameRow + i);
    btnTab[5]->Hint = Row(kScanCaptionRow);
    btnTab[6]->Hint = Row(kSmartTitleRow);
    Label3->Hint = Row(kCapacityTitleRow);
    Label4->Hint = Row(kLinkSpeedTitleRow);
    Label5->Hint = Row(kUsedSpaceTitleRow);
    Label7->Hint = Row(kFreeSpaceTitleRow);
    Label2->Hint = Row(kHealthTitleRow);
    Label11->Hint = Row(kTemperatureTitleRow);
    Label44->Hint = Row(kTrimTitleRow);

    pmCancel->caption = Row(kStayOnCornerRow);
    FWUpdate1->caption = Row(kUpdateMenuRow);
    CloseQuillbox1->caption = Row(kCloseMenuRow);

    for (int c = 0; c < kSmartGridColumns; ++c) StringGrid1->SetCell(c, 0, Row(kSmartGridHeaderRow + c));
    // Columns 2 to 4 grow to fit their header plus 30 pixels. Example: a 90-pixel header in a
    // 99-pixel column (99 - 30 = 69 < 90) makes it 120 wide. Columns only grow, so a later shorter
    // language keeps the width.
    for (int c = 2; c <= 4; ++c) {
        const int width = ui::Label::MeasureText(StringGrid1->Font(), StringGrid1->Cell(c, 0)).cx;
        if (StringGrid1->ColumnWidth(c) - 30 < width) StringGrid1->SetColumnWidth(c, width + 30);
    }
    // Layout comes last because it measures the captions just set.
    LayoutLanguageLabels();
}

void TfrmMainForm::FitActionCaption(const Action& action, bool wrap, int lineOffset) {
    ui::Label& caption = *action.text;
    // The centre is taken before resizing, so a widened button grows equally on both sides of the
    // same centre.
    const int centre = action.button->Left() + action.button->Width() / 2;
    const int inner = Pictures::kActionWidth - 2 * kActionCaptionMargin;
    const SIZE line = ui::Label::MeasureText(caption.Font(), caption.Caption());
    // Wraps when asked to, or when one line doesn't fit between the margins.
    wrap = wrap || line.cx > inner;
    const SIZE text = wrap ? ui::Label::MeasureText(caption.Font(), caption.Caption(), inner) : line;
    // A word longer than the button widens the button, its hover picture and its click area.
    const int width = std::max(Pictures::kActionWidth, int(text.cx) + 2 * kActionCaptionMargin);
    const int left = centre - width / 2;
    for (ui::Item* part : {static_cast<ui::Item*>(action.button), static_cast<ui::Item*>(action.hover),
                           static_cast<ui::Item*>(action.click)}) {
        part->SetBounds(left, part->Top(), width, part->Height());
    }
    const int top = action.button->Top();
    if (!wrap) {
        caption.SetWordWrap(false);
        caption.SetAutoSize(true);
        caption.Alignment = DT_LEFT;
        caption.SetTop(top + lineOffset);
        caption.SetLeft(CenteredLeft(*action.button, caption.Width()));
        return;
    }
    // Wrapped: a box as wide as the button, 4 pixels below its top and 34 high, or centred on the
    // button when the lines need more.
    caption.SetAutoSize(false);
    caption.SetWordWrap(true);
    caption.Alignment = DT_CENTER;
    const int height = std::max(kWrappedCaptionHeight, int(text.cy));
    // Example: wrapped text 30 high keeps the 34-high box at top + 4; text 50 high gets a 50-high
    // box at top + (button height - 50) / 2.
    const int boxTop = height == kWrappedCaptionHeight ? top + kWrappedCaptionOffset
                                                       : top + (action.button->Height() - height) / 2;
    caption.SetBounds(left, boxTop, width, height);
}

void TfrmMainForm::LayoutInfoPage() {
    // Paragraphs 10 pixels apart with 14-pixel margins; beside the scroll bar when together they
    // are taller than the page.
    const auto layout = [this](int width) {
        for (size_t i = 0; i < lbInfo.size(); ++i) {
            lbInfo[i]->SetWidth(width);
            lbInfo[i]->SetAutoSize(true);  // fitted again to the width
            if (i > 0) lbInfo[i]->SetTop(lbInfo[i - 1]->Top() + lbInfo[i - 1]->Height() + 10);
        }
        // The content height is the last paragraph's bottom plus the 10-pixel gap.
        return lbInfo[6]->Top() + lbInfo[6]->Height() + 10;
    };
    int content = layout(kPageWidth - 28);
    // The second pass narrows the paragraphs by the scroll bar's width only when the first pass
    // overflows. Narrower text may grow taller, and its height is what the box uses.
    if (content > AdvScrollBox1->Height()) content = layout(kPageWidth - ::GetSystemMetrics(SM_CXVSCROLL) - 28);
    // The background covers the page down to the last paragraph's top.
    lbBackground->SetHeight(lbInfo[6]->Top());
    infoScroll->SetContentHeight(content);
    infoScroll->Follow();
}

void TfrmMainForm::LayoutLanguageLabels() {
    FitActionCaption(format);
    FitActionCaption(update);
    FitActionCaption(warpCache);

    LayoutScanCaption();

    lbRScanW->SetLeft(CenteredLeft(*pgRead, lbRScanW->Width()));
    lbWScanW->SetLeft(CenteredLeft(*pgWrite, lbWScanW->Width()));

    LayoutInfoPage();

    lbSmartInfo->SetAutoSize(false);
    lbSmartInfo->SetWidth(ui::Label::MeasureText(lbSmartInfo->Font(), Row(kSmartTitleRow)).cx);
    // Centred over the banner's width, counted from the page's left edge.
    lbSmartInfo->SetLeft((Image12->Width() - lbSmartInfo->Width()) / 2);
}

// Questions go to ShowQuestion with the unwrapped text and return true only for the first button.
// Information and error boxes show a single OK button and return false, as does any other kind.
bool TfrmMainForm::ShowMsg(const std::wstring& text, int kind, const std::wstring& firstCaption,
                           const std::wstring& secondCaption) {
    msgbox::Request request;
    request.owner = Handle();
    request.text = WrapText(text);
    request.defaultButton = msgbox::kFirstButton;
    switch (kind) {
    case msgkind::Question:
        return ShowQuestion(text, firstCaption, secondCaption) == msgbox::kFirstButton;
    case msgkind::Information:
    case msgkind::Error:
        request.buttons = {L"OK"};
        // The caption row and icon follow the kind: error or information.
        request.caption = Row(kind == msgkind::Error ? kErrorCaptionRow : kInformationCaptionRow);
        request.icon = kind == msgkind::Error ? msgbox::Icon::Error : msgbox::Icon::Information;
        msgbox::Show(request);
        return false;
    default:
        return false;
    }
}
