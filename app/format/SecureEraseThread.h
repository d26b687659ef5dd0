// The secure erase's worker: what the form hands it, and the thread that runs the long erase off
// the user-interface thread while the busy gate keeps that thread away from drive commands.
#pragma once

#include "app/Thread.h"
#include "app/format/SecureFormat.h"
#include "diskdevice/DiskDevice.h"
#include "discovery/HardDrive.h"

#include <cstdint>
#include <optional>
#include <string>

// The form's parameter block (field `eraseParam`); the worker keeps a copy.
struct _SECURE_ERASE_PARAM {
    DiskDevice* Device = nullptr;  // the form's drive object, not owned
    _HARD_DRIVE* Drive = nullptr;  // the selected drive record, an element of the form's list
    uint8_t CmdIdeMiniport = 0;    // bus "SCSI"
    uint8_t PortIo = 0;            // always 0
    uint8_t SatPassThrough = 0;    // bus "USB" or "SAS"
    uint8_t LsiMiniport = 0;       // bus "RAID"
    uint8_t* Result = nullptr;     // where the erase's result goes: the form's `eraseResult`
    std::optional<DriveIdentity> Identity;  // the drive the user confirmed; the erase compares with it
    EraseReport* Report = nullptr;          // takes the password as sent and the end's facts
    EraseUnitWatch* Watch = nullptr;        // marked when ERASE UNIT is sent
};

// The block for an erase of `drive` on `device`, its flags from the drive's bus text.
_SECURE_ERASE_PARAM SecureEraseParamFor(DiskDevice* device, _HARD_DRIVE* drive, uint8_t* result);

// Made suspended with a copy of the block. Once started, it stores the result of
// DiskDevice::SecureErase through Param.Result and then posts its terminate notification; the
// handler joins it (WaitFor) before reading the result, and destroys it.
class SecureEraseThread : public Thread {
public:
    explicit SecureEraseThread(const _SECURE_ERASE_PARAM* param);
    ~SecureEraseThread() override;

    _SECURE_ERASE_PARAM Param;

protected:
    // Runs the erase when the block names a drive object and a drive; an exception leaves the
    // result as it was (the form set it to 0).
    void Execute() override;
    // DiskDevice::SecureErase on the drive's path with a message log of its own (discarded), the
    // drive's target values, the block's flags, a 60 s time-out, unbuffered data, the block's
    // identity and watch; then, into the block's report, the password as the drive object's last
    // password block held it and the facts of the erase's end.
    void RunSecureErase();
};
