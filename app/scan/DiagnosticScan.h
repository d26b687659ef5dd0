// The diagnostic-scan tab without its window: the scan library beside the program (loaded on
// each start, its exports looked up on each call), and what the tab shows at each step of a scan
// as plain values that the form applies to its rings, words and busy state.
#pragma once

#include "speedtest/SpeedTestDll.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Text rows of the tab.
inline constexpr int kScanCaptionRow = 49;           // "Diagnostic scan"
inline constexpr int kScanCancelRow = 51;            // "Cancel"
inline constexpr int kReadScanRow = 52;              // under the read ring
inline constexpr int kWriteScanRow = 53;             // under the write ring
inline constexpr int kScanNotEnoughSpaceRow = 70;    // the library refused to start
inline constexpr int kScanNoVolumeRow = 71;          // the drive has no volume
inline constexpr int kScanComponentMissingRow = 74;  // the library or an export is missing
inline constexpr int kScanNoteRow = 72;              // the tab's explanation

inline constexpr UINT kScanPollMilliseconds = 1500;

// --- the library -------------------------------------------------------------------------------

// The library's path: the program's folder (a trailing backslash is optional) and its name, both
// UTF-8 (system/PathText.h); it is loaded by that full path.
std::string SpeedTestLibraryPath(const std::string& programFolder);

// The root argument of a start: the first four bytes of `root` (for "X:\" its three characters
// and the terminating zero), each widened with sign extension; the rest zero.
std::array<wchar_t, 4> ScanRootArgument(const std::string& root);

// Releases a held library first, loads the one at `libraryPath` into `speedTestDll` and starts a
// scan of `root`: 1 started, 0 the library refused, -1 the library or any of its three exports
// is missing (such a library is released at once, nothing started).
int StartSpeedTest(HMODULE& speedTestDll, const std::string& libraryPath, const wchar_t* root);
// The library's status byte (1 running, 0 ended) with `record` filled; -1 without a library or
// its status export.
int GetSpeedTestStatus(HMODULE speedTestDll, SpeedTestStatusRecord* record);
// Stops a running scan (the export returns once the scan's file is gone) and releases the
// library; always -1.
int StopSpeedTest(HMODULE& speedTestDll);
// Releases a held library and clears the handle.
void ReleaseSpeedTest(HMODULE& speedTestDll);

// --- what the tab shows ------------------------------------------------------------------------

// Colours, as COLORREF values.
inline constexpr COLORREF kRingActiveColor = 0xFFFF00;
inline constexpr COLORREF kRingInactiveColor = 0x363636;
inline constexpr COLORREF kRingTransitionColor = 0x800000;
inline constexpr COLORREF kRingProgressColor = 0x00FF00;
inline constexpr COLORREF kScanWordColor = 0xFFFFFF;
inline constexpr COLORREF kScanPassColor = 0x00FF00;

// The four segment colours of a ring.
struct RingColors {
    COLORREF active = kRingActiveColor;
    COLORREF inactive = kRingInactiveColor;
    COLORREF transition = kRingTransitionColor;
    COLORREF progress = kRingProgressColor;
    friend bool operator==(const RingColors&, const RingColors&) = default;
};

enum class RingPaint {
    Unchanged,
    Fresh,  // the four colours of a new scan
    Green,  // all four segments lime: the phase passed
    Grey,   // the inactive segment back to 0x363636, the others kept
};
RingColors Repaint(RingPaint paint, RingColors colors);

struct RingChange {
    int position = -1;  // 0 to 100; -1 unchanged
    int enabled = -1;   // 1 enable, 0 disable, -1 unchanged
    RingPaint paint = RingPaint::Unchanged;
    friend bool operator==(const RingChange&, const RingChange&) = default;
};

// A status word under a ring; an empty text leaves the word as it is.
struct WordChange {
    std::wstring text;
    COLORREF color = kScanWordColor;
    friend bool operator==(const WordChange&, const WordChange&) = default;
};

// One step's changes to the tab.
struct ScanLook {
    RingChange read, write;
    WordChange readWord, writeWord;
    int busyKind = -1;          // -1 unchanged
    int speedsShown = -1;       // 1 show the two texts below, 0 hide (and empty them), -1 unchanged
    std::wstring readSpeedText, writeSpeedText;
    int timer = -1;             // 1 enable the poll timer, 0 disable, -1 unchanged
    bool releaseLibrary = false;
    // The end of a scan: lbScan.Tag 0, caption row 49 with its layout, SetBusy(false).
    bool idle = false;
    friend bool operator==(const ScanLook&, const ScanLook&) = default;
};

// A click that starts a scan, before anything is loaded: rings at 0 in fresh colours, speeds
// hidden, busy state 1 (the caption becomes row 51, the tag 1).
ScanLook ScanStartingLook();
// Once the library runs the scan: the poll timer on, the read ring enabled, "SCANNING" and
// "WAITING".
ScanLook ScanStartedLook();
// The stop path (cancel, no volume, refused, missing library) and the end of an incomplete scan:
// "STOP", empty grey rings, disabled, timer off, idle.
ScanLook ScanStoppedLook();
// The tab of a drive that no scan has run on since it was selected: "STOP" under empty rings in
// their design colours, no speeds. Busy state, poll timer and caption are left as they are.
ScanLook ScanIdleLook();
// A poll's status byte and record turned into the tab's changes.
ScanLook ScanPollLook(int status, const SpeedTestStatusRecord& record);

// A speed as the tab shows it: "%5.1f MB/s" (" 45.0 MB/s", "291.2 MB/s").
std::wstring FormatScanSpeed(double megabytesPerSecond);

// The languages whose caption wraps into a fixed box (Italian, Polish, Portuguese, Russian,
// Spanish); the others size the caption to its text and centre it over the button picture.
bool IsScanLabelLanguage(uint16_t langBase);
