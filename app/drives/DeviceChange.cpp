#include "app/drives/DeviceChange.h"

#include <dbt.h>

bool DeviceChangeDebounce::WorkRuns(const DriveWorkState& state) {
    return state.scanning || state.notActivated || state.busyKind != 0 || state.guardHeld;
}

DeviceChangeAction DeviceChangeDebounce::OnDeviceChange(WPARAM event, std::optional<DWORD> deviceType,
                                                        const DriveWorkState& state,
                                                        double secondsSinceNodeRescan) {
    // A scan under way may have walked past the change already, and one before the first
    // activation came after the first scan: either is rescanned once the scan or start-up is over.
    if (WorkRuns(state)) return DeviceChangeAction::ArmRescanTimer;

    if (event != DBT_DEVNODES_CHANGED) armed_ = false;
    switch (event) {
        case DBT_DEVNODES_CHANGED:
            if (!armed_ || secondsSinceNodeRescan > kDebounceSeconds) return DeviceChangeAction::RescanNodes;
            trailingDue_ = true;
            return DeviceChangeAction::PassOn;
        case DBT_DEVICEARRIVAL:
        case DBT_DEVICEREMOVECOMPLETE:
            if (deviceType == DWORD(DBT_DEVTYP_VOLUME)) return DeviceChangeAction::RescanVolumes;
            return DeviceChangeAction::PassOn;
        default:
            return DeviceChangeAction::PassOn;
    }
}

DeviceChangeAction DeviceChangeDebounce::DebounceEnded(const DriveWorkState& state) {
    armed_ = false;
    if (!trailingDue_) return DeviceChangeAction::PassOn;
    return WorkRuns(state) ? DeviceChangeAction::ArmRescanTimer : DeviceChangeAction::RescanNodes;
}

bool DeviceChangeDebounce::RescanTimerMayRescan(const DriveWorkState& state) { return !WorkRuns(state); }
