// The main window TfrmMainForm: its components, the fields every feature of the application works
// on, and its life cycle (construction, FormCreate, FormActivate, FormDestroy), window chrome,
// tabs, busy gate, texts and message boxes.
#pragma once

#include "app/scan/DiagnosticScan.h"
#include "app/drives/DeviceChange.h"
#include "app/warpcache/KeyMaterial.h"
#include "app/drives/NComboBox.h"
#include "app/MessageKind.h"
#include "app/Pictures.h"
#include "app/ReentryGuard.h"
#include "app/format/SecureEraseThread.h"
#include "app/format/SecureFormat.h"
#include "app/update/Update.h"
#include "app/warpcache/WarpCache.h"
#include "app/ui/Application.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Items.h"
#include "app/ui/ProgressWindow.h"
#include "app/ui/ScrollBox.h"
#include "app/ui/Timer.h"
#include "app/ui/Tray.h"
#include "discovery/DiskEnumerator.h"
#include "discovery/HardDrive.h"
#include "diskdevice/DiskDevice.h"
#include "diskdevice/MessageLog.h"
#include "diskdevice/Smart.h"
#include "system/HiTimer.h"
#include "system/MyIo.h"
#include "system/Os.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a running instance is found by: its mutex, window class and title (the title search
// ignores case; the caption itself is "QuillBox"), and the hidden button a second start clicks.
namespace instance {
inline constexpr wchar_t kMutexName[] = L"Quillbox";
inline constexpr wchar_t kWindowClass[] = L"TfrmMainForm";
inline constexpr wchar_t kWindowTitle[] = L"Quillbox";
inline constexpr wchar_t kCaption[] = L"QuillBox";
inline constexpr wchar_t kRestoreClass[] = L"TButton";
inline constexpr wchar_t kRestoreCaption[] = L"Restore";
}  // namespace instance

// Which long operation runs (busyKind); 0 = none.
namespace busy {
inline constexpr int32_t None = 0;
inline constexpr int32_t ScanRead = 1;
inline constexpr int32_t ScanWrite = 2;
inline constexpr int32_t SecureFormat = 3;
inline constexpr int32_t Update = 4;
inline constexpr int32_t WarpCache = 5;
}  // namespace busy

// Colours of the window's texts (0x00BBGGRR).
namespace textcolor {
inline constexpr COLORREF Open = 0xFFFFFF;
inline constexpr COLORREF Closed = 0x808080;
}  // namespace textcolor

struct DriveSelection;
struct PixelBuffer;

// The file's version as major.minor.release (the fourth number is not shown); empty when the file
// has no version resource.
std::string ExeVersionOf(const std::wstring& file);


// The timer of a gauge's animation. Its tick draws, then lets pending messages through before it
// arms the timer again; every Start and Stop begins a new run, and a tick re-arms the timer only
// when its own run is still the current one.
class GaugeTimer {
public:
    explicit GaugeTimer(std::unique_ptr<ui::Timer>& timer) : timer_(timer) {}
    void Start();
    void Stop();
    // One tick: `step` moves and draws the gauge and answers whether the goal is still ahead.
    void Tick(const std::function<bool()>& step, ui::Application& application);

private:
    std::unique_ptr<ui::Timer>& timer_;
    unsigned run_ = 0;
};

class TfrmMainForm : public ui::Form {
public:
    // --- frame: life cycle, chrome, tabs, busy gate, texts and message boxes (MainForm.cpp) ----
    // Builds the components, then runs the start-up that needs no texts (version, Windows version,
    // temporary folder, key material, WarpCache state and "/u", first scan, drive object).
    // FormCreate is separate: the program calls it once the form exists. `parameters`: the
    // command line's parameters after the program path.
    TfrmMainForm(ui::Application& application, std::vector<std::string> parameters = {});
    ~TfrmMainForm() override;

    void FormCreate();
    void FormActivate();
    // A close request (close label, tray item, Alt+F4, WM_CLOSE): refused while a long operation
    // runs; during drive work kept, and carried out once that work has ended.
    bool FormCloseQuery();
    void FormDestroy();

    // The program file's version as major.minor.release; empty without a version resource.
    std::string GetExeVersion() const;

    // Chrome, tabs and the busy gate.
    void ShowTab(int32_t tab);
    void btnTab1Click(ui::Item& sender);
    void lbCloseClick();
    void lbMiniClick();
    void Button1Click();
    void CloseQuillbox1Click();
    void SetBusy(bool busyNow);
    // A long operation has ended: busyKind 0 and the gate open as far as the selected drive
    // allows (the actions stay closed for another maker's drive, as its selection left them).
    void EndBusy();

    // Texts and message boxes.
    void SelectLanguage(uint16_t languageId);
    void ApplyLanguage();
    void LayoutLanguageLabels();
    // The information page's paragraphs one below the other, and its scroll box's range.
    void LayoutInfoPage();
    std::wstring Row(int row) const;
    bool ShowMsg(const std::wstring& text, int kind, const std::wstring& firstCaption = L"",
                 const std::wstring& secondCaption = L"");

    // --- firmware-tool update (app/update/UpdatePage.cpp; the units in app/update/) -----------
    // Wires the update action, the TRIM switch on the drive-status page and the tray's two items.
    void ConnectUpdateTrimAutostart();
    void lbUpdateClick();
    void FWUpdate1Click();
    // Asks the server about the selected drive and starts the accepted download: true when one
    // runs (the busy state then lasts until WebCopy1CopyDone).
    bool CheckUpdate();
    std::string ReadFirmwareName();
    void WebCopy1CopyCancel();
    void WebCopy1CopyDone();
    // The question box of ShowMsg, answering the button pressed (kFirstButton + i) or 0 when the
    // box was closed without one.
    int ShowQuestion(const std::wstring& text, const std::wstring& firstCaption,
                     const std::wstring& secondCaption);
    // The download of an accepted update: its transfer and progress window (the component's
    // place), and Tag, 1 once the user cancelled.
    struct UpdateDownload {
        int Tag = 0;
        update::PendingDownload pending;
        update::Download transfer;
        std::unique_ptr<ui::ProgressWindow> window;
    };
    std::unique_ptr<UpdateDownload> WebCopy1;
    // Tools started from downloads, each holding its unpacked files until it ends (or the form goes).
    std::vector<std::unique_ptr<update::StartedTool>> startedTools;
    // The server's and the download's time-out; tests shorten it.
    DWORD updateTimeoutMilliseconds = update::kDefaultTimeoutMilliseconds;

    // --- TRIM switch on the drive-status page (app/trim/TrimPage.cpp, app/trim/Trim.h) ---------
    void RefreshTrimState();
    void lbTrimClick();
    void lbTrimMouseEnter();
    void lbTrimMouseLeave();
    ui::Picture *imgTrimOn = nullptr, *imgTrimOff = nullptr, *imgTrimOnL = nullptr, *imgTrimOffL = nullptr;
    ui::Label* lbTrim = nullptr;

    // --- autostart: the tray's "Stay on Corner" (app/autostart/AutostartPage.cpp) ---------------
    void pmCancelClick();

    // --- fields every feature works on --------------------------------------------------------
    std::unique_ptr<DiskEnumerator> diskEnumerator;
    std::unique_ptr<DiskDevice> diskDevice;
    std::vector<_HARD_DRIVE> drives;
    _HARD_DRIVE* curDrive = nullptr;
    MessageLog replies;
    std::vector<_SMART_ATTRIBUTE_DATA> smartData;
    bool scanning = false;
    bool notActivated = true;
    int32_t eraseIndex = 0;
    int32_t makerCount = 0;
    HiTimer hiTimer;
    double sataSpeed = 0.0;
    int32_t curTab = 0;
    double usedValue = 0.0, usedStep = 0.0, usedTarget = 0.0;
    double healthValue = 0.0, healthStep = 0.0, healthTarget = 0.0;
    uint16_t langBase = 0;
    bool startMinimized = false;
    int32_t busyKind = busy::None;
    bool updateIsDos = false;
    bool pcieMode = false;
    bool usbMode = false;
    bool warpCacheSupported = false;
    bool warpCacheInstalled = false;
    std::string tempDir;  // where the WarpCache installer runs: the Windows folder's Temp
    OsCode osCode = 0;
    int32_t disableDeleteNotify = 0;  // the first TRIM refresh of a maker drive is live
    std::string fsutilOutput;
    std::array<int32_t, 32> warpCacheOn{};
    std::optional<KeyMaterial> keyMaterial{};
    std::wstring programFolder;
    std::vector<std::string> parameters;

    // --- PCI controller list (app/pci/PciListPage.cpp) ----------------------------------------
    // The storage controllers of every PCI bus into pciList and cboPci, in scan order; called
    // once by FormCreate, right after it creates myIo.
    void ScanPciControllers();
    // "Gen<speed>x<width>" of the first listed controller on `bus` with a PCI Express link,
    // read afresh; "---" when there is none (bus -1 included) or without the port-access kit.
    std::string GetPcieLinkText(int bus);
    std::unique_ptr<TMyIo> myIo;  // PCI configuration access; FormCreate to FormDestroy
    std::vector<pci_cfg> pciList;

    // --- WarpCache: the RAM-cache tab and its switch (app/warpcache/WarpCachePage.cpp) --------
    // Opening tab 5 calls InitWarpCacheTab before the page shows: its message, then the button
    // from the installer's "/s". lbWarpCacheClick switches the selected drive ("/d" or "/e", then
    // "/s"), updates its warpCacheOn flag (items below 32 only), asks about the restart and goes
    // through RequestRestart. Installer runs wait on the message loop, so both run under
    // driveWork; a click that arrives while it is held is dropped.
    void InitWarpCacheTab();
    void lbWarpCacheClick();
    // The warpCacheOn flags changed: the drive combo shows them.
    void WarpCacheFlagsChanged();
    // What the WarpCache installer runner needs of the program.
    WarpCacheContext WarpCacheSetup() const;

    // --- drive list: the combo and its scan (app/drives/DriveListPage.cpp); selection, device
    // change and the drive combo's painter (app/drives/DriveSelectionPage.cpp)
    // All drive work of the user-interface thread runs under `driveWork`: drive commands wait
    // pumping messages, and nothing that arrives meanwhile may rebuild `drives` or send a second
    // command to `diskDevice`. Features that send drive commands from an event run them through
    // driveWork.Run as well.
    ReentryGuard driveWork;
    DeviceChangeDebounce deviceChange;
    std::unique_ptr<TNComboBox> nCombo;
    // The form's window procedure before FormWindowProc took its place.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> oldWindowProc;

    int32_t ScanDrives();
    // Selection of an item of cboDrives (the sender is the combo): the per-drive flags, the
    // link-speed caption, the feature gate and the dashboard.
    void cboDrivesChange();
    // The one place where a change of the selection (the user's choice, a rescan's item 0, a list
    // emptied by a scan) reaches the pages: each shows the selected drive or its empty state, and
    // nothing of the drive selected before. A page that shows anything of a drive resets here.
    void PagesFollowSelection();
    // Rescans and selects item 0; no disk left ends the program.
    void RescanSequence();
    // WM_DEVICECHANGE; every message then goes on to oldWindowProc. True when handled there.
    bool FormWindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void tmrRescanTimer();
    // The debounce's end, kDebounceSeconds after a node-change rescan: the trailing rescan of the
    // node changes it swallowed, if any.
    void tmrDebounceTimer();

private:
    // The combo's components: the painter's hidden picture stores, and the combo itself.
    void BuildComboPictureStores();
    void BuildDriveCombo();
    void InstallComboPainter();
    // A rescan for a device change; one for node changes starts the debounce.
    void DeviceChangeRescan(DeviceChangeAction action);
    void ScanDrivesNow();
    // The combo's items, maker count and WarpCache flags from `drives`; the combo usable again.
    void ListDrives();
    void SelectDriveNow();
    // The secure-format note for a PCI Express drive (`pcie`) or any other.
    void ShowFormatNote(bool pcie);
    // Whether pending messages chose another item than `index` meanwhile (which is then selected).
    bool SelectionMoved(int index);
    // The heading, link speed and busy gate as the selection found the drive; false when the
    // messages let through after moved the choice.
    bool ShowSelectionGate(const DriveSelection& selection, int index);
    // What the device-change debounce weighs: the drive work and operation running now.
    DriveWorkState DriveWorkNow() const;

public:
    // --- dashboard and its gauges (app/dashboard/DashboardPage.cpp, GaugesPage.cpp) ------------
    void RefreshDashboard();
    void tmrLifeTimer();
    void ShowCapacity(double gib);
    void ShowFreeSpace(double kib);
    void ShowUsedSpace(double kib);
    void ShowLinkSpeed(double gbps);
    void DrawHealthNeedle(ui::Picture* image, int32_t position);
    void DrawUsedRing(double percent);
    void tmrUsedTimer();
    void tmrARSTimer();
    // A component of the form by its stored name; null when there is none.
    ui::Item* FindComponent(const std::string& name);

    ui::Label *lblLinkSpeed = nullptr, *lbCap = nullptr, *lbUsedCap = nullptr, *lbFreeCap = nullptr,
              *lbSataUnit = nullptr;
    std::array<ui::Picture*, 4> imgCap{};
    std::array<ui::Picture*, 10> imgS{};
    ui::Picture *imgUsed = nullptr, *imgUsed100 = nullptr, *imgSata1 = nullptr, *imgDot = nullptr,
                *imgSata2 = nullptr, *imgDash = nullptr, *imgHealth1 = nullptr, *imgARS = nullptr,
                *imgTemp1 = nullptr, *imgTemp2 = nullptr;

private:
    void BuildDashboard(ui::Panel* page);
    void BuildDashboardTitles(ui::Panel* page);
    void BuildLinkSpeedDisplay(ui::Panel* page);
    // The used-space ring, the life dial and the thermometer.
    void BuildGaugeDisplays(ui::Panel* page);
    ui::Label* MakeDashboardValue(ui::Panel* page, const char* name, int left, int top, HFONT font);
    // A picture drawn by code, its bitmap owned by the form.
    ui::Picture* MakeDashboardPicture(ui::Panel* page, const std::string& name,
                                      const PixelBuffer& pixels, int left, int top);
    // What the refresh's steps ask of the selected drive, taken once before any command.
    struct DashboardRead {
        int index;
        std::string path, model, busType;
    };
    void RefreshDashboardNow();
    // The record at `index`, made the current drive again (a command may have let a rescan in).
    _HARD_DRIVE& DashboardDrive(int index);
    _ATA_TARGET DashboardTarget(const DashboardRead& read);
    // Capacity, free and used space, and the ring set off towards the used share (emptied when
    // the used space is not known).
    void ShowDriveSpace(const DashboardRead& read);
    void ShowDriveLinkSpeed(const DashboardRead& read);
    // Remaining life on the dial, and the warning when it is low.
    void ShowDriveLife(const DashboardRead& read, const _SSD_HARDWARE_INFO& hardware);
    // Nothing of any drive on the page: no values, no ring, no needle, no temperature. The
    // gauges' values stay where they were: the next drive's animation sets off from them.
    void ClearDashboard();
    // The ring stopped, empty and at rest at 0: the next drive's ring sets off from nothing.
    void EmptyUsedRing();
    // The picture of `image` replaced by `bitmap`, which the form owns from now on (null clears it).
    void SetOwnedPicture(ui::Picture* image, HBITMAP bitmap);
    std::vector<HBITMAP> ownedPictures_;

public:
    // --- S.M.A.R.T. grid, tab 7 (app/smart/SmartGridPage.cpp) ----------------------------------
    // Reads the selected drive's attributes into smartData and the grid (a tab-7 click that
    // arrives during other drive work runs once that work ends).
    void RefreshSmartGrid();
    void StringGrid1DrawCell(HDC dc, int column, int row, const RECT& cell);
    void StringGrid1Click();

    // --- diagnostic scan, tab 6 (app/scan/DiagnosticScanPage.cpp) ------------------------------
    // The scan library beside the program, polled by tmrSpeed.
    void lbScanClick();
    void tmrSpeedTimer();
    int StartSpeedTest(const wchar_t* root);  // 1 started, 0 refused, -1 library or export missing
    int GetSpeedTestStatus(SpeedTestStatusRecord* record);  // 1 running, 0 ended, -1 no library
    int StopSpeedTest();                                     // always -1
    void LayoutScanCaption();
    HMODULE speedTestDll = nullptr;
    ui::Label *lbRRet = nullptr, *lbWRet = nullptr;      // status words under the rings
    ui::Label *lbRSpeed = nullptr, *lbWSpeed = nullptr;  // measured speeds

private:
    void ApplyScanLook(const ScanLook& look);
    void ScanStopPath();
    // The idle tab, unless a scan runs.
    void ShowScanIdle();
    void StartScan();

public:
    // --- secure format, tab 2 (app/format/SecureFormatPage.cpp) --------------------------------
    // The erase runs in SecureEraseThread; its end reaches SecureEraseDone as a message.
    void lbFormatClick();
    // Re-identifies the selected drive in place; `identity` is then the drive's.
    bool PrecheckSecureFormat(DriveIdentity& identity);
    void SecureEraseDone(Thread* sender);
    // WM_QUERYENDSESSION: while the erase runs (busy state 3) the session end is refused, FALSE
    // in `result`, and true returned; otherwise false (the message goes on).
    bool QueryEndSession(LRESULT& result) const;
    _SECURE_ERASE_PARAM eraseParam{};
    std::unique_ptr<SecureEraseThread> eraseThread;
    uint8_t eraseResult = 0;
    EraseReport eraseReport;     // what the outcome names: the drive, its estimate, the password sent, the end's facts
    EraseUnitWatch eraseWatch;   // the worker marks ERASE UNIT sent
    // While the erase runs, at least once a minute: the combo's note shows the minutes since
    // ERASE UNIT was sent and the drive's estimate.
    std::unique_ptr<ui::Timer> tmrErase;
    std::wstring SecureFormatComboText() const;

private:
    void StartSecureFormat();
    bool RefusedAsWindowsDisk();  // says why when it refuses
    bool ReplugWhileFrozen(const DriveIdentity& confirmed);
    bool ConfirmSecureFormat();  // the user's Yes, and the record under the selection unchanged
    void StartEraseWorker(const DriveIdentity& confirmed);
    void tmrEraseTimer();
    UINT eraseDoneMessage_ = 0;
    std::unique_ptr<HiTimer> eraseUnitClock_;  // from when the window saw ERASE UNIT sent

public:
    // --- components ---------------------------------------------------------------------------
    ui::Application& application;
    std::unique_ptr<Pictures> pictures;

    ui::Label* lbVersion;
    ui::ComboBox* cboDrives;
    ui::ComboBox* cboPci;
    // The drive combo painter's hidden picture stores: Image5 an item's drive icon, Image6 the
    // face's normal, hot and pressed states side by side, Image7 the drop-down arrow, Image11 the
    // icon of an item whose WarpCache is on.
    ui::Picture *Image5, *Image6, *Image7, *Image11;
    std::array<ui::Panel*, 7> plTab{};
    ui::Grid* StringGrid1;     // the S.M.A.R.T. tab's attribute grid
    ui::Panel* AdvScrollBox1;  // the information page's paragraphs, over the whole page
    // The information page's scroll box: its window and scroll bar over AdvScrollBox1.
    ui::ScrollBox* infoScroll = nullptr;
    // The hidden "Restore" button that a second start of the program clicks: it restores the
    // window from the tray.
    ui::PushButton* Button1;

    // Window controls and tab buttons.
    ui::Picture *imgClose, *imgMini;
    ui::Label *lbClose, *lbMini;
    std::array<ui::TabButton*, 7> btnTab{};

    // The dashboard's titles, each with its hint.
    ui::Label* Label2;   // "SSD HEALTH", over the life dial
    ui::Label* Label3;   // "CAPACITY"
    ui::Label* Label4;   // "SATA SPEED", with the bus's name for "SATA" on another link
    ui::Label* Label5;   // "USED SPACE", over the ring
    ui::Label* Label7;   // "FREE SPACE", under the ring
    ui::Label* Label11;  // "DRIVE TEMPERATURE", over the thermometer
    ui::Label* Label44;  // "TRIM", over the TRIM switch

    // Actions: clickable label, text label, button and hover pictures.
    struct Action {
        ui::Label* click;
        ui::Label* text;
        ui::Picture* button;
        ui::Picture* hover;
    };
    Action format{}, update{}, warpCache{}, scan{};
    ui::Label *&lbFormat = format.click, *&lbFormatW = format.text;
    ui::Label *&lbUpdate = update.click, *&lbUpdateW = update.text;
    ui::Label *&lbWarpCache = warpCache.click, *&lbWarpCacheW = warpCache.text;
    ui::Label *&lbScan = scan.click, *&lbScanW = scan.text;
    ui::Picture *&imgT2h = format.hover, *&imgT3h = update.hover, *&imgT5h = warpCache.hover,
                *&imgT6h = scan.hover;

    // Page texts.
    ui::Label *lbFormatInfo, *lbUpdateInfo, *lbWarpCacheInfo, *lbDiagnosticInfo, *lbSmartInfo;
    ui::Label *lbRScanW, *lbWScanW;
    std::array<ui::Label*, 7> lbInfo{};
    ui::Label* lbBackground;
    ui::ProgressRing *pgRead, *pgWrite;
    ui::Picture* Image12;  // the S.M.A.R.T. tab's title banner, under lbSmartInfo

    // Tray icon and its menu.
    ui::PopupMenu PopupMenu1;   // the tray icon's menu of the three items below
    ui::MenuItem* pmCancel;     // "Stay on Corner": the autostart switch, its picture on or off
    ui::MenuItem* FWUpdate1;    // "Firmware Update": the update check
    ui::MenuItem* CloseQuillbox1;  // "Close Quillbox"
    std::unique_ptr<ui::TrayIcon> RzTrayIcon1;  // the program's icon in the notification area

    // Timers.
    std::unique_ptr<ui::Timer> tmrUsed, tmrARS, tmrLife, tmrRescan, tmrSpeed;
    // The device-change debounce's end (app/drives/DriveSelectionPage.cpp).
    std::unique_ptr<ui::Timer> tmrDebounce;
    // The runs of the ring's and the needle's animations on tmrUsed and tmrARS.
    GaugeTimer ringRun{tmrUsed}, needleRun{tmrARS};

private:
    // The components and events of the S.M.A.R.T., scan and format pages (DriveToolPages.cpp).
    void BuildDriveToolPages();
    // The scan page's status words and speeds under the rings, and its events.
    void BuildScanResults();
    // On the S.M.A.R.T. tab the wheel scrolls the grid: sideways with Shift or the horizontal
    // wheel, else its rows. True when it did.
    bool ScrollGridByWheel(UINT message, WPARAM wParam);

    // The components in their creation order, each group a step of its own.
    void BuildComponents();
    void BuildWindowControls();
    void BuildTabButtons();
    void BuildTray();
    // The timers, with the update, TRIM and autostart events wired between them.
    void BuildTimers();
    void BuildPages();
    void BuildInfoPage(ui::Panel* page);
    void BuildScanPage(ui::Panel* page);
    void BuildSmartPage(ui::Panel* page);
    Action MakeAction(ui::Panel* page, const std::string& picture, const std::string& label,
                      int left, int top);
    // The explanatory text of an action's page, above its button.
    ui::Label* MakeNote(ui::Panel* page, const std::string& name);
    void HoverShows(ui::Label* label, ui::Picture* picture);
    void OpenAction(const Action& action, bool open);
    // Lays out an action's caption on its button: one line `lineOffset` below the button's top,
    // centred; wrapped to the button's width when `wrap` is set or the line is wider than the
    // button. A word wider than the button widens it about its centre.
    static constexpr int kActionCaptionOffset = 11;
    void FitActionCaption(const Action& action, bool wrap = false, int lineOffset = kActionCaptionOffset);
    HFONT MakeFont(int pixels, int weight);

    std::vector<HFONT> fonts_;
    HFONT font_ = nullptr;       // Segoe UI 13 pixels
    HFONT infoFont_ = nullptr;   // page texts
    HFONT actionFont_ = nullptr; // action texts
    HICON icon_ = nullptr;
};
