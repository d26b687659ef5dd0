#include "app/drives/DeviceChange.h"

#include <dbt.h>

DeviceChangeAction DeviceChangeDebounce::OnDeviceChange(WPARAM event, std::optional<DWORD> deviceType,
                                                        const DriveWorkState& state,
                                                        double secondsSinceNodeRescan) {
    // Before the first activation and during a scan the event is not remembered at all.
    if (state.scanning || state.notActivated) return DeviceChangeAction::PassOn;
    if (state.busyKind != 0 || state.guardHeld) return DeviceChangeAction::ArmRescanTimer;

    if (event != DBT_DEVNODES_CHANGED) armed_ = false;
    switch (event) {
        case DBT_DEVNODES_CHANGED:
            if (!armed_ || secondsSinceNodeRescan > kDebounceSeconds) return DeviceChangeAction::RescanNodes;
            return DeviceChangeAction::PassOn;
        case DBT_DEVICEARRIVAL:
        case DBT_DEVICEREMOVECOMPLETE:
            if (deviceType == DWORD(DBT_DEVTYP_VOLUME)) return DeviceChangeAction::RescanVolumes;
            return DeviceChangeAction::PassOn;
        default:
            return DeviceChangeAction::PassOn;
    }
}

bool DeviceChangeDebounce::RescanTimerMayRescan(const DriveWorkState& state) {
    return state.busyKind == 0 && !state.scanning && !state.guardHeld;
}
