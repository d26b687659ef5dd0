// When a Windows device-change broadcast rescans the drive list, apart from any window. Node
// changes come in bursts, so a rescan for one arms a debounce of 2 seconds; a volume arriving or
// going rescans at once and, like every other handled event, disarms the debounce. While drive
// work runs (a long operation, or the re-entry guard held) the rescan is left to the rescan timer.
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
    // After a node-change rescan: arm the debounce (the caller restarts its stopwatch).
    void NodeRescanDone() { armed_ = true; }

    // The rescan timer's tick: true when it may rescan now (the timer is then disabled); false
    // leaves the timer armed to try again.
    static bool RescanTimerMayRescan(const DriveWorkState& state);

    bool Armed() const { return armed_; }

private:
    bool armed_ = false;
};
