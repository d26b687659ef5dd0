// The transport flags that the main window's drive commands take from a drive's bus text.
#pragma once

#include "diskdevice/DiskDevice.h"

#include <cstdint>
#include <string>

struct BusFlags {
    int32_t CmdIdeMiniport = 0;  // "SCSI"
    int32_t SatPassThrough = 0;  // "USB" or "SAS"
    int32_t LsiMiniport = 0;     // "RAID"
    friend bool operator==(const BusFlags&, const BusFlags&) = default;
};

// Exact, case-sensitive: any other text sets no flag.
inline BusFlags BusFlagsOf(const std::string& busType) {
    BusFlags flags;
    flags.CmdIdeMiniport = busType == "SCSI";
    flags.SatPassThrough = busType == "USB" || busType == "SAS";
    flags.LsiMiniport = busType == "RAID";
    return flags;
}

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
