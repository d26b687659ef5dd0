// A simulated disk drive: the device behind a drive's paths.
//
// Two halves meet here. The pass-through half (DrivePassThrough.cpp) decodes the Windows
// requests byte by byte, as a strict driver would, and turns each into one AtaExchange. The
// model half (DriveModel.cpp) answers that ATA command from the drive's profile and its fault
// scripts.
#pragma once

#include "sim/Description.h"
#include "sim/DriveDescription.h"
#include "sim/DriveProfile.h"
#include "sim/DriveSecurity.h"
#include "sim/DriveStorage.h"
#include "sim/MakerFirmware.h"
#include "sim/Machine.h"
#include "sim/StorageAnswers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

// The eight task-file registers in IDEREGS order. Sent: features, command; returned: error,
// status in the same places.
struct AtaRegisters {
    uint8_t features = 0;
    uint8_t sectorCount = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0;
    uint8_t reserved = 0;
};

enum class DataPhase { None, In, Out };

// A SAT bridge's own answer to a request, in place of the drive's: a SCSI status and, when given,
// the sense key, ASC and ASCQ of its sense (no ATA registers).
struct BridgeAnswer {
    uint8_t scsiStatus = 0;
    std::optional<SenseCode> sense;
};

// One ATA command as it reaches the drive, and the drive's answer.
struct AtaExchange {
    // --- filled by the pass-through half ---
    AtaRegisters current;   // the registers, or for 48-bit commands their low-order bytes
    AtaRegisters previous;  // the high-order bytes of a 48-bit command
    bool is48Bit = false;
    DataPhase phase = DataPhase::None;
    std::vector<uint8_t> data;  // Out: the bytes sent; In: sized to the transfer the request allows
    // The request's time-out: the driver gives up on a command that takes longer. None: it waits.
    std::optional<double> timeoutSeconds;
    bool viaSat = false;  // carried by a SCSI/ATA translator (a bridge), which may answer by itself

    // --- filled by the model half ---
    AtaRegisters currentOut;     // error in `features`, status in `command`
    AtaRegisters previousOut;
    uint32_t bytesReturned = 0;  // In: how many bytes of `data` the drive filled
    uint32_t bytesTaken = 0;     // Out: how many bytes of `data` the drive took
    DWORD ioctlError = 0;        // not 0: the driver fails the whole request with this error (also
                                 // ERROR_SEM_TIMEOUT for a command past its time-out)
    std::optional<BridgeAnswer> bridgeAnswer;  // the bridge answered the request itself: nothing moved
};

// What the drive remembers of every ATA command it was given.
struct AtaRecord {
    AtaRegisters current;
    AtaRegisters previous;
    bool is48Bit = false;
    DataPhase phase = DataPhase::None;
    uint32_t length = 0;
};

class Drive : public Device {
public:
    Drive();
    ~Drive() override;

    bool Ioctl(Machine& machine, IoctlCall& call) override;  // pass-through half

    // Model half: answers one command through the drive's command table (DriveCommands.h),
    // advancing the machine's clock by its duration (at most the exchange's time-out, past which
    // the request fails with ERROR_SEM_TIMEOUT), and applies the faults scripted for it. Every
    // command is logged, also one that a fault fails at the driver.
    void ExecuteAta(Machine& machine, AtaExchange& exchange);

    // What the pass-through half calls: ExecuteAta, then TestAnswer when a test set one.
    void AnswerAta(Machine& machine, AtaExchange& exchange);

    // The format of the sense data that the drive's SCSI/ATA translator returns.
    SenseFormat SatSense = SenseFormat::Descriptor;

    // A disk behind a USB bridge is reached only through the SCSI pass-through requests (SAT):
    // the ATA, IDE and miniport requests fail with ERROR_INVALID_FUNCTION and reach no drive.
    bool SatOnly = false;

    // The "CMD_IDE " and "LSILOGIC" miniports write the data bytes they moved into their block's
    // data length; a miniport that need not do so leaves the field as the request sent it.
    bool MiniportReportsLength = true;
    // The same for the DataTransferLength of IOCTL_SCSI_PASS_THROUGH and _DIRECT: a bridge whose
    // driver does not report it leaves the length as sent.
    bool SatReportsLength = true;

    // Geometry and TRIM, as the storage requests report them (DriveStorage.cpp).
    DriveStorage Storage;

    // The security feature set's state beyond the flags in the profile (DriveSecurity.cpp).
    DriveSecurity Security;

    // Power: a cycle loses an erase in progress and locks a drive whose security is enabled.
    // An unplugged drive fails every request with ERROR_DEVICE_NOT_CONNECTED and cannot be
    // opened (ERROR_FILE_NOT_FOUND) until it is plugged in again, which powers it on.
    void PowerCycle(Machine& machine);
    void Unplug(Machine& machine);
    void Replug();
    bool Unplugged() const { return unplugged_; }
    // Described with `plugged = no` (or a later `plug-at`): the machine starts with the disk unplugged.
    bool StartsUnplugged = false;
    PlugTimeline Timeline;

    // Tests only: rewrites the model's answer to every ATA command that reaches the drive
    // (registers, data, byte count, ioctl error), after the model has logged it.
    std::function<void(AtaExchange&)> TestAnswer;

    const std::vector<AtaRecord>& AtaLog() const { return ataLog_; }
    DriveProfile& Profile() { return profile_; }
    std::vector<AtaFault>& Faults() { return faults_; }
    MakerFirmware& Maker() { return maker_; }

    // What the drive answers to the storage requests (SCSI address, descriptor, device number).
    StorageIdentity Identity;

    // Builds a drive from a [drive] section.
    static std::unique_ptr<Drive> FromDescription(SectionReader& section);

private:
    std::vector<AtaRecord> ataLog_;
    DriveProfile profile_;
    std::vector<AtaFault> faults_;
    bool unplugged_ = false;
    int openFailuresPlugged_ = 0;
    DWORD openErrorPlugged_ = 0;
    MakerFirmware maker_;
};

}  // namespace sim
