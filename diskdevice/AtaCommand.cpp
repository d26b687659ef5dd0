// DiskDevice::ATA: the one door through which every ATA command reaches a drive, with the helpers
// that every transport shares (task-file lines, returned registers, the IDENTIFY checksum) and
// the open-with-retries frame of the path overloads.
#include "diskdevice/DiskDevice.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// None means the command must carry no data, In and Out fix the direction, and Any takes either
// side; for Any, PlanData picks the PIO in or PIO out protocol from the side given.
enum class DataPhase { None, In, Out, Any };

// What a command expects of its data. `expectedLength` is empty for commands that take any
// length.
struct AtaClass {
    DataPhase phase;
    int32_t satProtocol;  // SAT ATA PASS-THROUGH PROTOCOL: 3 non-data, 4 PIO in, 5 PIO out, 6 DMA, 12 FPDMA
    // When empty, any length passes; when set, DataMismatch compares it byte for byte with the IN
    // or OUT length given.
    std::optional<int64_t> expectedLength;
};

// These are the satProtocol values that PlanData hands on; only the SCSI-based transports in ATA()
// receive them.
constexpr int32_t kSatNonData = 3, kSatPioIn = 4, kSatPioOut = 5, kSatDma = 6, kSatFpdma = 12;
// Used when the target's TimeoutSec is 0 or negative.
constexpr int32_t kDefaultTimeoutSec = 60;
// ORed into the device register (current[5]), and only for the vendor-unique command.
constexpr uint8_t kDeviceLbaBit = 0x40;
// Windows versions with an OsCode below this one have only the IDE pass-through.
constexpr uint32_t kFirstOsCodeWithAtaPassThrough = 6;

// `blocks` sectors of 512 bytes; a count of 0 stands for `zeroMeansBlocks`.
int64_t Sectors(uint32_t blocks, uint32_t zeroMeansBlocks = 0) {
    // For example, Sectors(0, 256) is 256 * 512 = 131072 bytes and Sectors(8) is 4096; with no
    // default, a count of 0 gives 0 bytes.
    return int64_t(blocks ? blocks : zeroMeansBlocks) * 512;
}

// count8 keeps only the low byte of the sector count and count16 all 16 bits, while the FPDMA pair
// takes its count from features; for example, 0x20 with SectorCount 0x0100 gives count8 0, which
// becomes 256 sectors and 131072 bytes.
AtaClass Classify(uint8_t command, uint16_t features, uint16_t count, uint16_t lbaLow) {
    const uint32_t count8 = count & 0xFF;
    const uint32_t count16 = count;
    switch (command) {
    case 0x00: case 0x27: case 0x37: case 0x40: case 0x42: case 0x70: case 0xC6: case 0xD2:
    case 0xD4: case 0xD8: case 0xD9: case 0xDA: case 0xE0: case 0xE1: case 0xE2: case 0xE3:
    case 0xE5: case 0xE6: case 0xE7: case 0xEA: case 0xEF: case 0xF3: case 0xF5: case 0xF8:
    case 0xF9:
        // The length 0 here is never reached with data, because DataMismatch rejects any data for
        // a None phase before it looks at the length.
        return {DataPhase::None, kSatNonData, 0};
    case 0xD0: case 0xE4: case 0xEC:
        return {DataPhase::In, kSatPioIn, 512};
    case 0x20: case 0xC4:
        return {DataPhase::In, kSatPioIn, Sectors(count8, 256)};
    case 0x24: case 0x29:
        return {DataPhase::In, kSatPioIn, Sectors(count16, 65536)};
    case 0x2F:
        return {DataPhase::In, kSatPioIn, Sectors(count16)};
    case 0xD5:
        return {DataPhase::In, kSatPioIn, Sectors(count8)};
    case 0xE8: case 0xF1: case 0xF2: case 0xF4: case 0xF6:
        return {DataPhase::Out, kSatPioOut, 512};
    case 0x30: case 0xC5:
        return {DataPhase::Out, kSatPioOut, Sectors(count8, 256)};
    case 0x34: case 0x39:
        return {DataPhase::Out, kSatPioOut, Sectors(count16, 65536)};
    case 0x3F:
        return {DataPhase::Out, kSatPioOut, Sectors(count16)};
    case 0xD6:
        return {DataPhase::Out, kSatPioOut, Sectors(count8)};
    case 0x92:  // DOWNLOAD MICROCODE: the block count spans the count and LBA low registers
        return {DataPhase::Out, kSatPioOut, Sectors(count16 & ((lbaLow & 0xFFu) * 256 + 0xFF))};
    case 0x25:
        return {DataPhase::In, kSatDma, Sectors(count16, 65536)};
    case 0xC8:
        return {DataPhase::In, kSatDma, Sectors(count8, 256)};
    case 0x35:
        return {DataPhase::Out, kSatDma, Sectors(count16, 65536)};
    case 0x06:
        return {DataPhase::Out, kSatDma, Sectors(count16)};
    case 0xCA:
        return {DataPhase::Out, kSatDma, Sectors(count8, 256)};
    case 0x60:
        return {DataPhase::In, kSatFpdma, Sectors(features, 65536)};
    case 0x61:
        return {DataPhase::Out, kSatFpdma, Sectors(features, 65536)};
    default:  // the vendor-unique 0xFF and every other code, S.M.A.R.T. among them
        // Protocol 0 never goes out as it is: PlanData replaces it with PIO in or out when data is
        // given, or with non-data otherwise.
        return {DataPhase::Any, 0, std::nullopt};
    }
}

// Decides whether WriteTaskFile splits each value over the previous and current registers; ATA()
// may still override the flag with Force48Bit or Force28Bit.
bool Is48BitCommand(uint8_t command) {
    switch (command) {
    case 0x06: case 0x24: case 0x25: case 0x27: case 0x29: case 0x2F: case 0x34: case 0x35:
    case 0x37: case 0x39: case 0x3F: case 0x42: case 0x60: case 0x61: case 0xEA:
        return true;
    default:
        return false;
    }
}

// These four opcodes get 64 bytes of sense and all others get 32; the value goes only to the
// SCSI-based transports.
int32_t SenseLengthOf(uint8_t command) {
    switch (command) {
    case 0x2F: case 0xE5: case 0xEC: case 0xEF:
        return 64;
    default:
        return 32;
    }
}

// The Parameter Error line for `length` bytes in (or out) that the command does not take.
std::optional<std::string> DataMismatch(const AtaClass& cls, bool in, int32_t length) {
    // The order of checks decides which error is shown: wrong direction first, then data on a
    // non-data command, then a length mismatch; for example, IN(512) to an Out command gives
    // "Parameter Error : IN() -> OUT()".
    const char* given = in ? "IN()" : "OUT()";
    if (cls.phase == (in ? DataPhase::Out : DataPhase::In))
        return std::string("Parameter Error : ") + given + " -> " + (in ? "OUT()" : "IN()");
    if (cls.phase == DataPhase::None) return std::string("Parameter Error : Delete ") + given;
    if (cls.expectedLength && *cls.expectedLength != length)
        return std::string("Parameter Error - Data Length Error [ ") + (in ? "IN(" : "OUT(") +
               std::to_string(*cls.expectedLength) + ") ]";
    return std::nullopt;
}

// The line is logged in the error color, and CommandSyntaxError tells the caller that nothing
// reached the drive.
uint8_t ParameterError(MessageLog* messages, std::string line) {
    PushMessage(messages, std::move(line), LogColor::Error);
    return ResultCode::CommandSyntaxError;
}

// "CMD=0xec,  FR=0x00, SC=..., DEV=0x00": `deviceByte` is shown as DEV.
std::string RegisterText(const uint8_t* regs, uint8_t deviceByte, bool returned) {
    // Index 6 is the command or status byte, 0 is features or error, 1 is count and 2 to 4 are the
    // LBA bytes; index 5 is not read, because DEV comes from deviceByte, so a previous set shows
    // the current device byte.
    char text[128];
    std::snprintf(text, sizeof text,
                  "%s=0x%02x, %s=0x%02x, SC=0x%02x, SN=0x%02x, CL=0x%02x, CH=0x%02x, DEV=0x%02x",
                  returned ? "STS" : "CMD", regs[6], returned ? "ERR" : " FR", regs[0], regs[1],
                  regs[2], regs[3], regs[4], deviceByte);
    return text;
}

// Task file: 48-bit commands spread each 16-bit value over the current (low-order) and the
// previous (high-order) registers, LBA bits 0-47 in the order low, mid, high. True for a 48-bit
// command.
bool WriteTaskFile(uint8_t (&current)[8], uint8_t (&previous)[8], uint8_t command, uint16_t features,
                   uint16_t count, uint16_t lbaLow, uint16_t lbaMid, uint16_t lbaHigh, uint8_t device) {
    // Zeroing first leaves the whole previous set at 0 for 28-bit commands and byte 7 at 0 in both
    // sets.
    std::memset(current, 0, sizeof current);
    std::memset(previous, 0, sizeof previous);
    const bool is48Bit = Is48BitCommand(command);
    if (is48Bit) {
        // For example, LbaLow 0x1234, LbaMid 0x5678 and LbaHigh 0x9ABC give current LBA bytes
        // 0x34, 0x12, 0x78 and previous bytes 0x56, 0xBC, 0x9A, so lbaLow carries LBA bits 0-15,
        // lbaMid bits 16-31 and lbaHigh bits 32-47.
        const uint8_t c[8] = {uint8_t(features), uint8_t(count), uint8_t(lbaLow),
                              uint8_t(lbaLow >> 8), uint8_t(lbaMid), device, command, 0};
        const uint8_t p[8] = {uint8_t(features >> 8), uint8_t(count >> 8),
                              uint8_t(lbaMid >> 8), uint8_t(lbaHigh), uint8_t(lbaHigh >> 8), 0, 0, 0};
        std::memcpy(current, c, 8);
        std::memcpy(previous, p, 8);
    } else {
        // In 28-bit form only the low byte of each argument is kept; the high bytes of features,
        // count and the LBA words are dropped.
        const uint8_t c[8] = {uint8_t(features), uint8_t(count), uint8_t(lbaLow),
                              uint8_t(lbaMid), uint8_t(lbaHigh), device, command, 0};
        std::memcpy(current, c, 8);
    }
    return is48Bit;
}

// The data phase a command goes with: its direction, length and SAT protocol.
struct DataPlan {
    AtaDataDirection direction = AtaNoData;
    uint32_t length = 0;
    int32_t satProtocol = 0;
};

// The data given must fit the command; nothing is sent otherwise. Data in is looked at first.
// The Parameter Error line when it does not fit.
std::optional<std::string> PlanData(const AtaClass& cls, int32_t inLength, int32_t outLength, bool skipCheck,
                                    DataPlan& plan) {
    plan.satProtocol = cls.satProtocol;
    // Only one side is used: when both lengths are positive, IN wins and the OUT length is
    // ignored.
    if (inLength > 0 || outLength > 0) {
        const bool in = inLength > 0;
        const int32_t given = in ? inLength : outLength;
        // With the check skipped, any direction and length are sent as given, and the protocol
        // stays the one from Classify unless the phase is Any.
        if (!skipCheck) {
            if (std::optional<std::string> error = DataMismatch(cls, in, given)) return error;
        }
        if (cls.phase == DataPhase::Any) plan.satProtocol = in ? kSatPioIn : kSatPioOut;
        plan.direction = in ? AtaDataIn : AtaDataOut;
        plan.length = static_cast<uint32_t>(given);
        return std::nullopt;
    }
    // With no data given, a command that needs data is refused even when SkipCheck is set, because
    // the flag guards only the branch where data is given.
    if (cls.phase == DataPhase::Out) return std::string("Parameter Error : Add OUT()");
    if (cls.phase == DataPhase::In) return std::string("Parameter Error : Add IN()");
    // With no data, the non-data protocol is used, and this includes commands of phase Any.
    plan.satProtocol = kSatNonData;
    return std::nullopt;
}

const char* TaskFileLabel(bool returned) { return returned ? " In :" : "Out :"; }

}  // namespace

// --- ATA --------------------------------------------------------------------------------------

uint8_t DiskDevice::ATA(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                        uint32_t Command, uint16_t Features, uint16_t SectorCount, uint16_t LbaLow,
                        uint16_t LbaMid, uint16_t LbaHigh, uint8_t Device, int32_t InLength,
                        int32_t OutLength, int32_t RandomFill, int32_t PortIoValue,
                        int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit,
                        int32_t Force28Bit, int32_t SkipCheck) {
    // Per-call state is reset before anything can return, so an early Parameter Error leaves
    // nothing behind from the previous command.
    ShortDataOutMoved.reset();
    DriveAborted = false;
    const uint8_t command = static_cast<uint8_t>(Command);
    uint8_t* current = CurrentTaskFile;
    uint8_t* previous = PreviousTaskFile;
    // The object's own task-file arrays are filled here; current and previous point at them, and
    // those pointers are what every transport receives.
    bool is48Bit = WriteTaskFile(CurrentTaskFile, PreviousTaskFile, command, Features, SectorCount, LbaLow, LbaMid, LbaHigh, Device);
    // Force48Bit wins when both flags are 1; forcing changes only the flag passed on, not the
    // register layout already written.
    if (Force48Bit == 1)
        is48Bit = true;
    else if (Force28Bit == 1)
        is48Bit = false;

    const AtaClass cls = Classify(command, Features, SectorCount, LbaLow);
    // This must come after WriteTaskFile, which zeroes and rebuilds the arrays.
    if (command == kVendorUniqueCommand) current[5] |= kDeviceLbaBit;
    const int32_t senseLength = SenseLengthOf(command);
    DataPlan plan;
    if (std::optional<std::string> error = PlanData(cls, InLength, OutLength, SkipCheck == 1, plan))
        return ParameterError(messages, std::move(*error));
    const AtaDataDirection direction = plan.direction;
    const uint32_t length = plan.length;

    const int32_t timeoutSec = target.TimeoutSec <= 0 ? kDefaultTimeoutSec : target.TimeoutSec;
    // The transports write the returned registers into the target's arrays.
    uint8_t* prevRegs = target.PreviousRegs;
    uint8_t* curRegs = target.CurrentRegs;

    // The transport that reaches the drive, first match wins.
    if (target.SatPassThrough == 1 && target.Buffered == 1)
        return ScsiPassThrough(drive, messages, prevRegs, curRegs, previous, current, direction, length,
                               RandomFill, is48Bit, timeoutSec, PatternFill, plan.satProtocol, senseLength);
    // SAT without buffering goes through the direct SCSI variant.
    if (target.SatPassThrough == 1)
        return ScsiPassThroughDirect(drive, messages, prevRegs, curRegs, previous, current, direction, length,
                                     RandomFill, is48Bit, timeoutSec, PatternFill, plan.satProtocol, senseLength);
    // The LSI miniport is chosen only when SAT is off, and it also needs the target's SCSI
    // address.
    if (target.LsiMiniport == 1)
        return ScsiMiniportLsi(drive, messages, prevRegs, curRegs, previous, current, direction, length,
                               RandomFill, is48Bit, timeoutSec, PatternFill, plan.satProtocol, senseLength,
                               target.ScsiAddress);
    // Older systems get the IDE pass-through, which takes no previous registers, no 48-bit flag
    // and no timeout; it receives InLength rather than the planned length, and 0 when no data
    // comes in.
    if (static_cast<uint32_t>(target.OsCode) < kFirstOsCodeWithAtaPassThrough) {
        // The IDE pass-through carries data in only: a command that sends data cannot go.
        if (direction == AtaDataOut) {
            PushMessage(messages, "IOCTL_IDE_PASS_THROUGH - No Support Data Out", LogColor::Error);
            return ResultCode::IdePassThroughNoSupportDataOut;
        }
        return IdePassThrough(drive, messages, prevRegs, curRegs, current,
                              direction == AtaDataIn ? InLength : 0, PatternFill);
    }
    // When port I/O is requested, ExecutionFail is returned and nothing is sent.
    if (target.PortIo == 1) return ResultCode::ExecutionFail;
    if (target.Buffered == 1) {
        // The buffered path refuses the CMD IDE miniport with ExecutionFail.
        if (target.CmdIdeMiniport == 1) return ResultCode::ExecutionFail;
        return AtaPassThrough(drive, messages, prevRegs, curRegs, previous, current, direction,
                              length, RandomFill, is48Bit, timeoutSec, PatternFill);
    }
    if (target.CmdIdeMiniport == 1)
        return ScsiMiniportCmdIde(drive, messages, prevRegs, curRegs, previous, current, direction,
                                  length, RandomFill, is48Bit, timeoutSec, PatternFill,
                                  target.ScsiAddress);
    // This is the default for newer systems when no other flag matched.
    return AtaPassThroughDirect(drive, messages, prevRegs, curRegs, previous, current, direction,
                                length, RandomFill, is48Bit, timeoutSec, PatternFill);
}

// --- task files and returned registers --------------------------------------------------------

void DiskDevice::LogTaskFile(const uint8_t* previous, const uint8_t* current, bool returned,
                             MessageLog* messages, bool is48Bit) {
    // A 28-bit command logs one line, labelled "Out :" when sent or " In :" when returned.
    if (!is48Bit) {
        PushMessage(messages, std::string(TaskFileLabel(returned)) + " " +
                                  RegisterText(current, current[5], returned),
                    LogColor::Trace);
        return;
    }
    // A 48-bit command logs a label line and then two register lines; both show current[5] as DEV,
    // since the previous set has no device byte.
    PushMessage(messages, TaskFileLabel(returned), LogColor::Trace);
    PushMessage(messages, "   Previous : " + RegisterText(previous, current[5], returned), LogColor::Trace);
    PushMessage(messages, "    Current : " + RegisterText(current, current[5], returned), LogColor::Trace);
}

void DiskDevice::LogIdeRegisters(const uint8_t* registers, bool returned, MessageLog* messages) {
    // previous is never read when is48Bit is false, so nullptr is accepted.
    LogTaskFile(nullptr, registers, returned, messages, false);
}

void DiskDevice::CopyTaskFiles(uint8_t* previousOut, uint8_t* currentOut, const uint8_t* previous,
                               const uint8_t* current) {
    // Each set is 8 bytes, and a copy is skipped when either its source or its target is null.
    if (previousOut && previous) std::memcpy(previousOut, previous, 8);
    if (currentOut && current) std::memcpy(currentOut, current, 8);
}

void DiskDevice::CopyMiniportRegisters(uint8_t* previousOut, uint8_t* currentOut,
                                       const uint8_t* block) {
    // previousOut gets five bytes in the order block[10], block[11], block[7], block[8], block[9],
    // and its bytes 5 to 7 are left as they were; currentOut gets block bytes 0 to 6, and its byte
    // 7 is untouched.
    if (previousOut) {
        const uint8_t high[5] = {block[10], block[11], block[7], block[8], block[9]};
        std::memcpy(previousOut, high, sizeof high);
    }
    if (currentOut) std::memcpy(currentOut, block, 7);
}

// data must hold 512 bytes; the sum wraps modulo 256 and is only logged and returned, so the
// caller judges it.
uint8_t DiskDevice::CheckIdentifyChecksum(MessageLog* messages, const uint8_t* data) {
    uint8_t sum = 0;
    for (int i = 0; i < 512; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    char line[32];
    std::snprintf(line, sizeof line, "Check Sum = %.2X", sum);
    PushMessage(messages, line, LogColor::Trace);
    return sum;
}

// --- open-with-retries frame ------------------------------------------------------------------

uint8_t DiskDevice::OpenDriveWithRetries(const std::string& path, MessageLog* messages,
                                         const OpenRetries& plan, HANDLE& drive) {
    // Setting the handle to invalid first means that on every failure path the caller and the
    // catch block see INVALID_HANDLE_VALUE.
    drive = INVALID_HANDLE_VALUE;
    int retries = 0;
    try {
        for (;;) {
            drive = OpenDrive(path);
            if (drive != INVALID_HANDLE_VALUE) return ResultCode::ExecutionPass;
            PushMessage(messages, "CreateFile " + GetLastErrorText(LastErrorText), LogColor::Error);
            // Attempts counts tries in total: with 3, the open is tried three times with two
            // waits, and the final line reports 2; an Attempts of 0 or 1 gives a single try.
            if (retries >= plan.Attempts - 1) break;
            ++retries;
            Timer.WaitSeconds(plan.WaitSeconds);
        }
    } catch (...) {
        // A handle obtained before the exception is closed so that it does not leak.
        if (drive != INVALID_HANDLE_VALUE) CloseDrive(drive);
        drive = INVALID_HANDLE_VALUE;
        LogExceptionLine(messages, plan.OpenLinePrefix);
        PushMessage(messages, "Device Path : " + path, LogColor::Error);
        return ResultCode::ExceptionOccur;
    }
    // This point is reached only after every try has failed.
    PushMessage(messages, "CreateFile Retry Count : " + std::to_string(retries), LogColor::Error);
    PushMessage(messages, "Device Path : " + path, LogColor::Error);
    return ResultCode::OpenDeviceFailed;
}

HANDLE DiskDevice::OpenDrive(const std::string& path) {
    // The device is opened for read and write, shared both ways, and must already exist.
    return platform::Api().OpenDevice(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
}

void DiskDevice::CloseDrive(HANDLE drive) { platform::Api().CloseDevice(drive); }
