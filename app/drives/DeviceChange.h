// When a Windows device-change broadcast rescans the drive list, apart from any window. Node
// changes come in bursts, so a rescan for one arms a debounce of 2 seconds; a node change that the
// debounce swallows leaves one trailing rescan due at the debounce's end, so that the list shows
// the machine as the burst left it. A volume arriving or going rescans at once and, like every
// other handled event, disarms the debounce. While drive work runs (a long operation, a scan, the
// re-entry guard held, or the window not yet activated) the rescan is left to the rescan timer.
#pragma once

#include <windows.h>

#include <optional>

struct DriveWorkState {
    bool scanning = false;      // a scan is filling the drive list
    bool notActivated = true;   // the main window has not been activated yet
    int busyKind = 0;           // the long operation that runs; 0 = none
    bool guardHeld = false;     // drive work of the user-interface thread is under way
};

enum class DeviceChangeAction {
    PassOn,          // nothing to do here
    ArmRescanTimer,  // rescan later, from the rescan timer
    RescanNodes,     // rescan now, then call NodeRescanDone
    RescanVolumes,   // rescan now
};

class DeviceChangeDebounce {
public:
    static constexpr double kDebounceSeconds = 2.0;

    // For a WM_DEVICECHANGE with `event` (its wParam) and the device type of the broadcast header
    // in lParam (none when lParam is null: it is not read). `secondsSinceNodeRescan` is the
    // stopwatch restarted by NodeRescanDone.
    DeviceChangeAction OnDeviceChange(WPARAM event, std::optional<DWORD> deviceType,
                                      const DriveWorkState& state, double secondsSinceNodeRescan);
    // After a node-change rescan: arm the debounce (the caller restarts its stopwatch and lets
    // DebounceEnded be asked kDebounceSeconds later).
    void NodeRescanDone() { armed_ = true; }
    // Every scan of the drive list, whatever asked for it, takes in the changes made before it.
    void ScanStarted() { trailingDue_ = false; }
    // The debounce's end, which disarms it: the trailing rescan when a node change was swallowed
    // since the last scan (RescanNodes, or ArmRescanTimer while drive work runs); else PassOn.
    DeviceChangeAction DebounceEnded(const DriveWorkState& state);

    // The rescan timer's tick: true when it may rescan now (the timer is then disabled); false
    // leaves the timer armed to try again.
    static bool RescanTimerMayRescan(const DriveWorkState& state);

    bool Armed() const { return armed_; }
    bool TrailingRescanDue() const { return trailingDue_; }

private:
    static bool WorkRuns(const DriveWorkState& state);

    bool armed_ = false;
    bool trailingDue_ = false;
};
