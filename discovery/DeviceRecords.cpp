/*
 * Gives _DEVICE_NODE bounds-checked access to its property list by position, and builds from a
 * _HARD_DRIVE record the _ATA_TARGET that drive commands take.
 */
#include "discovery/HardDrive.h"

namespace {
const std::string kNoValue;
}

// A negative position or one past the end returns a reference to a single shared empty string, so
// callers can use the result without checking the size first.
const std::string& _DEVICE_NODE::Property(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= Properties.size()) return kNoValue;
    return Properties[position].Value;
}

bool _DEVICE_NODE::PropertyValid(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= Properties.size()) return false;
    return Properties[position].Valid != 0;
}

// The target points at the drive's own ScsiAddress, so it must not outlive the record; callers
// such as BusTarget then set the transport flags and the timeout.
_ATA_TARGET AtaTargetOf(_HARD_DRIVE& drive) {
    _ATA_TARGET target;
    target.PreviousRegs = drive.PreviousRegs;
    target.CurrentRegs = drive.CurrentRegs;
    target.CommandPort = static_cast<int32_t>(static_cast<uint32_t>(drive.CommandPort));
    target.ControlPort = static_cast<int32_t>(static_cast<uint32_t>(drive.ControlPort));
    target.DeviceSelect = drive.DeviceSelect;
    target.ScsiAddress = &drive.ScsiAddress;
    target.OsCode = drive.OsCode;
    return target;
}
