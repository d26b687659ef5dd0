// The target values of the main window's drive commands: the transport flags of the drive's bus
// (BusFlagsOf, discovery/DriveRules.h) and the window's fixed values.
#pragma once

#include "discovery/DriveRules.h"
#include "diskdevice/DiskDevice.h"

#include <string>

// `target` with the flags of `busType`, port I/O off, a 60 s time-out and unbuffered data: the
// values of every drive command the main window sends.
inline _ATA_TARGET WithBusFlags(_ATA_TARGET target, const std::string& busType) {
    const BusFlags flags = BusFlagsOf(busType);
    target.CmdIdeMiniport = flags.CmdIdeMiniport;
    target.SatPassThrough = flags.SatPassThrough;
    target.LsiMiniport = flags.LsiMiniport;
    target.PortIo = 0;
    target.TimeoutSec = 60;
    target.Buffered = 0;
    return target;
}
