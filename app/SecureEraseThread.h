// The secure erase's worker: what the form hands it, and the erase it runs off the
// user-interface thread.
#pragma once

#include "app/Thread.h"
#include "diskdevice/DiskDevice.h"

#include <cstdint>
#include <string>

struct _HARD_DRIVE;

// The form's parameter block (field `eraseParam`); the worker keeps a copy.
struct _SECURE_ERASE_PARAM {
    DiskDevice* Device = nullptr;  // the form's drive object, not owned
    _HARD_DRIVE* Drive = nullptr;  // the selected drive record, an element of the form's list
    uint8_t CmdIdeMiniport = 0;    // bus "SCSI"
    uint8_t PortIo = 0;            // always 0
    uint8_t SatPassThrough = 0;    // bus "USB" or "SAS"
    uint8_t LsiMiniport = 0;       // bus "RAID"
    uint8_t* Result = nullptr;     // where the erase's result goes: the form's `eraseResult`
};

// One erase as the worker runs it: DiskDevice::SecureErase on `path` with a message log of its
// own (discarded), a 60 s time-out and unbuffered data; the result is stored through `result`.
void RunSecureErase(DiskDevice& device, const std::string& path, _ATA_TARGET target, uint8_t* result);
