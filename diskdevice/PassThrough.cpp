// The seven pass-through transports: each carries one ATA command, as DiskDevice::ATA prepared
// it, through one Windows storage interface and turns the outcome into a result code with lines.
//
// Every transport follows one course: build the request, prepare the data (data in is marked
// with four 0xCF bytes, which a drive that returns nothing leaves in place), log the task file as
// sent, send and time the request, then test in order: the call failed, the SCSI status (SCSI
// transports), the time-out, the ATA error bit, missing data.
#include "diskdevice/DiskDevice.h"

#include "diskdevice/SenseText.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kStatusErr = 0x01;  // ATA status bit 0
constexpr uint8_t kErrorAbrt = 0x04;  // ATA error bit 2: the drive aborted the command
constexpr uint32_t kIdentifySignatureOffset = 510;
constexpr uint8_t kIdentifySignature = 0xA5;
constexpr uint8_t kUnfilledMark = 0xCF;
constexpr uint32_t kUnfilledMarkLength = 4;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kScsiCommandTerminated = 0x22;

void MarkUnfilled(uint8_t* data, uint32_t length) {
    std::memset(data, kUnfilledMark, std::min(length, kUnfilledMarkLength));
}

// Data in is missing when the mark is still there and nothing after it is set.
bool IsDataMissing(const uint8_t* data, uint32_t length) {
    const uint32_t marked = std::min(length, kUnfilledMarkLength);
    for (uint32_t i = 0; i < marked; ++i)
        if (data[i] != kUnfilledMark) return false;
    return !HasNonZeroByte(data + marked, static_cast<int>(length - marked));
}

// The time-out counts whole seconds: a command that took exactly the time-out is in time.
bool TimedOut(int32_t timeoutSec, double elapsedSeconds) {
    return static_cast<double>(timeoutSec) < elapsedSeconds;
}

bool IsDmaCommand(uint8_t command) {
    switch (command) {
    case 0x06: case 0x25: case 0x26: case 0x2A: case 0x35: case 0x36: case 0x3A: case 0x3D:
    case 0x3E: case 0x60: case 0x61: case 0xC7: case 0xC8: case 0xCA: case 0xCC:
        return true;
    default:
        return false;
    }
}

// AtaFlags of both ATA pass-through requests. The direct one asks for DRDY with its data.
USHORT AtaFlagsFor(AtaDataDirection direction, bool is48Bit, uint8_t command, bool drdyWithData) {
    USHORT flags = 0;
    if (direction != AtaNoData) {
        flags = direction == AtaDataIn ? ATA_FLAGS_DATA_IN : ATA_FLAGS_DATA_OUT;
        if (drdyWithData) flags |= ATA_FLAGS_DRDY_REQUIRED;
    }
    if (is48Bit) flags |= ATA_FLAGS_48BIT_COMMAND;
    if (IsDmaCommand(command)) flags |= ATA_FLAGS_USE_DMA;
    return flags;
}

// The SAT ATA PASS-THROUGH CDB of a command: the 16-byte form for 48-bit commands, else the
// 12-byte form. Returns the CDB length.
UCHAR BuildSatCdb(UCHAR* cdb, int32_t satProtocol, AtaDataDirection direction, bool is48Bit,
                  const uint8_t* p, const uint8_t* c) {
    // BYT_BLOK 1 and T_LENGTH 2 (the length is the sector count, in blocks); T_DIR 1 for data in.
    const UCHAR transfer = direction == AtaDataOut ? 0x06 : direction == AtaDataIn ? 0x0E : 0x00;
    std::memset(cdb, 0, 16);
    if (is48Bit) {
        const UCHAR bytes[16] = {0x85, UCHAR(satProtocol * 2 + 1), transfer,
                                 p[0], c[0], p[1], c[1], p[2], c[2], p[3], c[3], p[4], c[4],
                                 c[5], c[6], 0};
        std::memcpy(cdb, bytes, 16);
        return 16;
    }
    const UCHAR bytes[12] = {0xA1, UCHAR(satProtocol * 2), transfer, c[0], c[1], c[2], c[3],
                             c[4], c[5], c[6], 0, 0};
    std::memcpy(cdb, bytes, 12);
    return 12;
}

// The drive refused the command: its own returned status has ERR set and its error register ABRT.
bool RegistersShowAbort(uint8_t error, uint8_t status) { return (status & kStatusErr) && (error & kErrorAbrt); }

// A returned task file in IDEREGS order: the error register first, the status seventh.
bool TaskFileShowsAbort(const uint8_t* registers) { return RegistersShowAbort(registers[0], registers[6]); }

// A SCSI answer that carries the drive's own registers in its sense, and they show an abort. A
// status or sense of the bridge's own (BUSY, TASK ABORTED, CHECK CONDITION without the
// descriptor) does not: the drive may be acting on the command still.
bool SenseShowsDriveAbort(uint8_t scsiStatus, const uint8_t* sense, int length) {
    if (scsiStatus != kScsiCheckCondition && scsiStatus != kScsiCommandTerminated) return false;
    const uint8_t* ata = AtaStatusReturnDescriptor(sense, length);
    return ata && RegistersShowAbort(ata[3], ata[13]);
}

void FillSrbHeader(SRB_IO_CONTROL& srb, const char (&signature)[9], int32_t timeoutSec,
                   ULONG controlCode, uint32_t requestSize) {
    srb.HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memcpy(srb.Signature, signature, sizeof srb.Signature);
    srb.Timeout = static_cast<ULONG>(timeoutSec);
    srb.ControlCode = controlCode;
    srb.ReturnCode = 0;
    srb.Length = requestSize - sizeof(SRB_IO_CONTROL);
}

// The fields the two SCSI pass-through requests share; `Header` is SCSI_PASS_THROUGH or
// SCSI_PASS_THROUGH_DIRECT, cleared by the caller.
template <class Header>
void FillScsiHeader(Header& header, int32_t satProtocol, AtaDataDirection direction, bool is48Bit,
                    const uint8_t* previousTaskFile, const uint8_t* currentTaskFile,
                    uint32_t length, int32_t timeoutSec, ULONG senseOffset) {
    header.Length = sizeof header;
    header.CdbLength = BuildSatCdb(header.Cdb, satProtocol, direction, is48Bit, previousTaskFile, currentTaskFile);
    header.SenseInfoLength = kScsiSenseAreaSize;
    header.DataIn = static_cast<UCHAR>(direction);
    header.DataTransferLength = length;
    header.TimeOutValue = static_cast<ULONG>(timeoutSec);
    header.SenseInfoOffset = senseOffset;
}

// The SCSI status line and, when `sense` is given, the sense lines, in one colour.
void LogScsiStatus(MessageLog* messages, uint8_t status, const uint8_t* sense, int senseLength,
                   uint32_t color) {
    std::vector<std::string> lines;
    sg_get_scsi_status_lines(status, lines);
    if (sense) DiskDevice::LogSenseData(sense, senseLength, lines);
    DiskDevice::AppendMessageLines(messages, lines, color);
}

// A SCSI status other than GOOD: its line and, for CHECK CONDITION and COMMAND TERMINATED, the
// lines of `sense` when given, in red. False for GOOD.
bool LogScsiStatusError(MessageLog* messages, uint8_t status, const uint8_t* sense, int senseLength) {
    if (status == 0) return false;
    const bool carriesSense = status == kScsiCheckCondition || status == kScsiCommandTerminated;
    LogScsiStatus(messages, status, carriesSense ? sense : nullptr, senseLength, LogColor::Error);
    return true;
}

uint8_t LogIoctlFailure(MessageLog* messages, const std::string& errorText, uint8_t result) {
    PushMessage(messages, errorText, LogColor::Error);
    return result;
}

// A transfer shorter than asked is no page (in) or no whole block (out): its line names the result
// and the bytes moved ("IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing : 100 of 512 bytes").
uint8_t LogShortTransfer(MessageLog* messages, uint8_t result, uint32_t transferred, uint32_t asked) {
    PushMessage(messages, std::string(FindErrorCode(result)->Message) + " : " + std::to_string(transferred) + " of " +
                              std::to_string(asked) + " bytes",
                LogColor::Error);
    return result;
}

// The miniports and the SCSI pass-throughs may leave their data length as sent (or return 0);
// one lowered to 1 or more says how many bytes came, and fewer than asked is no whole page.
bool ReportedShortTransfer(uint32_t returnedLength, uint32_t length) {
    return returnedLength != 0 && returnedLength < length;
}

// Data out reported short is data missing as well: the drive took only part of what was sent (a
// password block, say), whichever transport carried it.
bool ShortDataOut(AtaDataDirection direction, uint32_t returnedLength, uint32_t length) {
    return direction == AtaDataOut && ReportedShortTransfer(returnedLength, length);
}

// The buffered SCSI request holds 16 KB of data; the direct one is held to the same limit for
// data out. Each refuses with its own result.
uint8_t RefuseOver16K(MessageLog* messages, uint8_t result) {
    PushMessage(messages, "Data length bigger than 16K", LogColor::Error);
    return result;
}

// Seconds rounded to four significant digits and shown with two decimals ("60.50"); a value
// with more than four integer digits in exponent form ("1.235E+04").
std::string FormatCommandTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3E", seconds);
    const double rounded = std::strtod(text, nullptr);
    if (rounded < 10000.0) std::snprintf(text, sizeof text, "%.2f", rounded);
    return text;
}

// The ATA block of a "CMD_IDE " request: flags, address, data length and offset, and the
// registers (for a 48-bit command the previous ones after the current seven).
void FillCmdIdeBlock(CMD_IDE_ATA_BLOCK& ata, const uint8_t* previousTaskFile, const uint8_t* currentTaskFile,
                     AtaDataDirection direction, uint32_t length, bool is48Bit, const SCSI_ADDRESS* scsiAddress) {
    ata.Length = sizeof ata;
    ata.Flags = direction == AtaDataIn ? CMD_IDE_FLAG_DATA_IN : direction == AtaDataOut ? CMD_IDE_FLAG_DATA_OUT : 0;
    if (is48Bit) ata.Flags |= CMD_IDE_FLAG_48BIT;
    if (scsiAddress) {
        ata.PathId = scsiAddress->PathId;
        ata.TargetId = scsiAddress->TargetId;
        ata.Lun = scsiAddress->Lun;
    }
    ata.DataLength = length;
    ata.DataOffset = offsetof(CMD_IDE_REQUEST, Data) - offsetof(CMD_IDE_REQUEST, Ata);
    std::memcpy(ata.Registers, currentTaskFile, 7);
    if (is48Bit) {
        const uint8_t high[5] = {previousTaskFile[2], previousTaskFile[3], previousTaskFile[4],
                                 previousTaskFile[0], previousTaskFile[1]};
        std::memcpy(ata.Registers + 7, high, sizeof high);
    }
}

}  // namespace

bool DiskDevice::DataOutMovedShort(AtaDataDirection direction, uint32_t returnedLength, uint32_t length) {
    if (!ShortDataOut(direction, returnedLength, length)) return false;
    ShortDataOutMoved = returnedLength;
    return true;
}

// --- shared steps -----------------------------------------------------------------------------

DiskDevice::SentRequest DiskDevice::SendRequest(HANDLE drive, DWORD code, void* request, DWORD size) {
    SentRequest sent;
    HiTimer stopwatch;
    stopwatch.Start(true);
    try {
        sent.ok = platform::Api().DeviceIoControl(drive, code, request, size, request, size,
                                                  &sent.returned, nullptr) != FALSE;
    } catch (...) {
        sent.ok = false;
    }
    sent.elapsedSeconds = stopwatch.GetElapsedSeconds();
    stopwatch.Stop();
    if (!sent.ok) GetLastErrorText(sent.errorText);
    return sent;
}

bool DiskDevice::PrepareWriteData(uint32_t length, int32_t randomFill, int32_t patternFill) {
    if (!ReserveWriteBuffer(length)) return false;
    if (randomFill == 1)
        FillWriteBufferRandom();
    else if (patternFill == 1)
        FillWriteBufferPattern();
    return true;
}

void DiskDevice::LogSenseData(const uint8_t* sense, int senseLength, std::vector<std::string>& lines) {
    lines.push_back("Sense Information : ");
    sg_get_sense_lines(nullptr, sense, senseLength, true, lines);
}

// --- IOCTL_ATA_PASS_THROUGH_DIRECT ------------------------------------------------------------

uint8_t DiskDevice::AtaPassThroughDirect(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                         uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                         const uint8_t* currentTaskFile, AtaDataDirection direction,
                                         uint32_t length, int32_t randomFill, bool is48Bit,
                                         int32_t timeoutSec, int32_t patternFill) {
    ATA_PASS_THROUGH_DIRECT& apt = AptDirect;
    std::memset(&apt, 0, sizeof apt);
    apt.Length = sizeof apt;
    apt.AtaFlags = AtaFlagsFor(direction, is48Bit, currentTaskFile[6], true);
    apt.DataTransferLength = length;
    apt.TimeOutValue = static_cast<ULONG>(timeoutSec);

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) {
            CopyTaskFiles(previousRegs, currentRegs, apt.PreviousTaskFile, apt.CurrentTaskFile);
            return ResultCode::AllocateWriteBufferFailed;
        }
        apt.DataBuffer = length ? WriteBuffer : nullptr;
    } else if (direction == AtaDataIn) {
        if (!ReserveReadBuffer(length)) {
            CopyTaskFiles(previousRegs, currentRegs, apt.PreviousTaskFile, apt.CurrentTaskFile);
            return ResultCode::AllocateReadBufferFailed;
        }
        MarkUnfilled(ReadBuffer, length);
        apt.DataBuffer = length ? ReadBuffer : nullptr;
    }
    std::memcpy(apt.PreviousTaskFile, previousTaskFile, sizeof apt.PreviousTaskFile);
    std::memcpy(apt.CurrentTaskFile, currentTaskFile, sizeof apt.CurrentTaskFile);
    LogTaskFile(apt.PreviousTaskFile, apt.CurrentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_ATA_PASS_THROUGH_DIRECT, &apt, sizeof apt);
    LogTaskFile(apt.PreviousTaskFile, apt.CurrentTaskFile, true, messages, is48Bit);
    CopyTaskFiles(previousRegs, currentRegs, apt.PreviousTaskFile, apt.CurrentTaskFile);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::AtaPassThroughDirectIoctlFailed);
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) return ResultCode::AtaPassThroughDirectIoctlTimeout;
    DriveAborted = TaskFileShowsAbort(apt.CurrentTaskFile);
    const uint8_t command = currentTaskFile[6];
    const bool ataError = apt.CurrentTaskFile[6] & kStatusErr;
    // An IDENTIFY that reads its page judges its error bit together with the page's signature
    // below; sent any other way, its error bit fails it like any command's.
    const bool identifyPage = command == kIdentifyDevice && direction == AtaDataIn;
    if (ataError && !identifyPage) return ResultCode::AtaPassThroughDirectAtaCommandFailed;
    if (DataOutMovedShort(direction, apt.DataTransferLength, length))
        return LogShortTransfer(messages, ResultCode::AtaPassThroughDirectDataMissing, apt.DataTransferLength, length);
    if (direction == AtaDataIn) {
        if (apt.DataTransferLength < length)
            return LogShortTransfer(messages, ResultCode::AtaPassThroughDirectDataMissing, apt.DataTransferLength, length);
        if (sent.returned != sizeof apt || IsDataMissing(ReadBuffer, length))
            return ResultCode::AtaPassThroughDirectDataMissing;
        if (command == kIdentifyDevice) {
            const bool hasSignature = length >= kIdentifyPageSize &&
                                      ReadBuffer[kIdentifySignatureOffset] == kIdentifySignature;
            if (hasSignature ? CheckIdentifyChecksum(messages, ReadBuffer) != 0 : ataError)
                return ResultCode::AtaPassThroughDirectDataMissing;
        }
    }
    return ResultCode::ExecutionPass;
}

// --- IOCTL_ATA_PASS_THROUGH (data inside the request) -----------------------------------------

uint8_t DiskDevice::AtaPassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                   uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                   const uint8_t* currentTaskFile, AtaDataDirection direction,
                                   uint32_t length, int32_t randomFill, bool is48Bit,
                                   int32_t timeoutSec, int32_t patternFill) {
    const uint32_t size = kAtaBufferedHeaderSize + length;
    if (!ReserveRequestBuffer(size)) return ResultCode::AllocateTempBufferFailed;
    ATA_PASS_THROUGH_EX& apt = reinterpret_cast<ATA_PASS_THROUGH_EX_WITH_DATA*>(RequestBuffer)->Apt;
    uint8_t* data = RequestBuffer + kAtaBufferedHeaderSize;
    apt.Length = sizeof apt;
    apt.AtaFlags = AtaFlagsFor(direction, is48Bit, currentTaskFile[6], false);
    apt.DataTransferLength = direction == AtaNoData ? 0 : length;
    apt.TimeOutValue = static_cast<ULONG>(timeoutSec);
    apt.DataBufferOffset = kAtaBufferedHeaderSize;

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) return ResultCode::AllocateWriteBufferFailed;
        std::memcpy(data, WriteBuffer, length);
    } else if (direction == AtaDataIn) {
        MarkUnfilled(data, length);
    }
    std::memcpy(apt.PreviousTaskFile, previousTaskFile, sizeof apt.PreviousTaskFile);
    std::memcpy(apt.CurrentTaskFile, currentTaskFile, sizeof apt.CurrentTaskFile);
    LogTaskFile(apt.PreviousTaskFile, apt.CurrentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_ATA_PASS_THROUGH, RequestBuffer, size);
    CopyTaskFiles(previousRegs, currentRegs, apt.PreviousTaskFile, apt.CurrentTaskFile);

    // A failure shows the registers as sent and as returned.
    auto failed = [&](uint8_t result) {
        LogTaskFile(previousTaskFile, currentTaskFile, false, messages, is48Bit);
        LogTaskFile(apt.PreviousTaskFile, apt.CurrentTaskFile, true, messages, is48Bit);
        return result;
    };
    if (!sent.ok) {
        failed(ResultCode::AtaPassThroughIoctlFailed);
        return LogIoctlFailure(messages, sent.errorText, ResultCode::AtaPassThroughIoctlFailed);
    }
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) return failed(ResultCode::AtaPassThroughIoctlTimeout);
    DriveAborted = TaskFileShowsAbort(apt.CurrentTaskFile);
    if (apt.CurrentTaskFile[6] & kStatusErr) return failed(ResultCode::AtaPassThroughAtaCommandFailed);
    if (DataOutMovedShort(direction, apt.DataTransferLength, length)) {
        failed(ResultCode::AtaPassThroughDataMissing);
        return LogShortTransfer(messages, ResultCode::AtaPassThroughDataMissing, apt.DataTransferLength, length);
    }
    if (direction == AtaDataIn) {
        if (apt.DataTransferLength < length) {
            failed(ResultCode::AtaPassThroughDataMissing);
            return LogShortTransfer(messages, ResultCode::AtaPassThroughDataMissing, apt.DataTransferLength, length);
        }
        if (sent.returned != size || IsDataMissing(data, length))
            return failed(ResultCode::AtaPassThroughDataMissing);
        if (!ReserveReadBuffer(length)) return failed(ResultCode::AllocateReadBufferFailed);
        std::memcpy(ReadBuffer, data, length);
    }
    return ResultCode::ExecutionPass;
}

// --- IOCTL_IDE_PASS_THROUGH -------------------------------------------------------------------

uint8_t DiskDevice::IdePassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                   uint8_t* currentRegs, const uint8_t* currentTaskFile,
                                   int32_t inLength, int32_t patternFill) {
    if (inLength > static_cast<int32_t>(kIdeMaxDataLength)) return ResultCode::IdePassThroughCommandFailed;
    const uint32_t length = inLength > 0 ? static_cast<uint32_t>(inLength) : 0;
    const uint32_t size = kIdeHeaderSize + length;
    if (!ReserveRequestBuffer(size)) return ResultCode::AllocateTempBufferFailed;
    auto* request = reinterpret_cast<IDE_PASS_THROUGH_REQUEST*>(RequestBuffer);
    uint8_t* registers = reinterpret_cast<uint8_t*>(&request->IdeReg);
    uint8_t* data = RequestBuffer + kIdeHeaderSize;
    std::memcpy(registers, currentTaskFile, sizeof request->IdeReg);
    request->DataBufferSize = length;
    MarkUnfilled(data, length);
    LogIdeRegisters(registers, false, messages);

    const SentRequest sent = SendRequest(drive, IOCTL_IDE_PASS_THROUGH, RequestBuffer, size);
    LogIdeRegisters(registers, true, messages);
    CopyTaskFiles(nullptr, currentRegs, nullptr, registers);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::IdePassThroughIoctlFailed);
    DriveAborted = TaskFileShowsAbort(registers);
    if (registers[6] & kStatusErr) return ResultCode::IdePassThroughAtaCommandFailed;
    if (length == 0) return ResultCode::ExecutionPass;
    if (sent.returned != size || IsDataMissing(data, length)) return ResultCode::IdePassThroughDataMissing;
    if (!ReserveReadBuffer(length)) return ResultCode::AllocateReadBufferFailed;
    std::memcpy(ReadBuffer, data, length);
    return ResultCode::ExecutionPass;
}

// --- IOCTL_SCSI_PASS_THROUGH_DIRECT with a SAT CDB --------------------------------------------

uint8_t DiskDevice::ScsiPassThroughDirect(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                          uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                          const uint8_t* currentTaskFile, AtaDataDirection direction,
                                          uint32_t length, int32_t randomFill, bool is48Bit,
                                          int32_t timeoutSec, int32_t patternFill,
                                          int32_t satProtocol, int32_t senseLength) {
    if (direction == AtaDataOut && length > kScsiBufferedDataSize)
        return RefuseOver16K(messages, ResultCode::ScsiPassThroughDirectCommandFailed);
    SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER& block = SptdBuffer;
    std::memset(&block, 0, sizeof block);
    SCSI_PASS_THROUGH_DIRECT& sptd = block.Sptd;
    FillScsiHeader(sptd, satProtocol, direction, is48Bit, previousTaskFile, currentTaskFile, length,
                   timeoutSec, offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf));
    // A SCSI request returns no task file: the caller gets the registers as sent.
    CopyTaskFiles(previousRegs, currentRegs, previousTaskFile, currentTaskFile);

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) return ResultCode::AllocateWriteBufferFailed;
        sptd.DataBuffer = length ? WriteBuffer : nullptr;
    } else if (direction == AtaDataIn) {
        if (!ReserveReadBuffer(length)) return ResultCode::AllocateReadBufferFailed;
        MarkUnfilled(ReadBuffer, length);
        sptd.DataBuffer = length ? ReadBuffer : nullptr;
    }
    LogTaskFile(previousTaskFile, currentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block);
    LogTaskFile(previousTaskFile, currentTaskFile, true, messages, is48Bit);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::ScsiPassThroughDirectIoctlFailed);
    const int senseBytes = std::min<int>(senseLength, sizeof block.SenseBuf);
    DriveAborted = SenseShowsDriveAbort(sptd.ScsiStatus, block.SenseBuf, std::min<int>(senseBytes, sptd.SenseInfoLength));
    if (LogScsiStatusError(messages, sptd.ScsiStatus, block.SenseBuf, senseBytes))
        return ResultCode::ScsiPassThroughDirectScsiStatusError;
    // This transport also keeps the status and sense of a command that passed, as a trace.
    LogScsiStatus(messages, sptd.ScsiStatus, block.SenseBuf, senseBytes, LogColor::Trace);
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) return ResultCode::ScsiPassThroughDirectIoctlTimeout;
    if (DataOutMovedShort(direction, sptd.DataTransferLength, length))
        return LogShortTransfer(messages, ResultCode::ScsiPassThroughDirectDataMissing, sptd.DataTransferLength, length);
    if (direction == AtaDataIn && length) {
        if (ReportedShortTransfer(sptd.DataTransferLength, length))
            return LogShortTransfer(messages, ResultCode::ScsiPassThroughDirectDataMissing, sptd.DataTransferLength,
                                    length);
        if (IsDataMissing(ReadBuffer, length)) return ResultCode::ScsiPassThroughDirectDataMissing;
    }
    return ResultCode::ExecutionPass;
}

// --- IOCTL_SCSI_PASS_THROUGH with a SAT CDB (data inside the request) -------------------------

uint8_t DiskDevice::ScsiPassThrough(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                    uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                    const uint8_t* currentTaskFile, AtaDataDirection direction,
                                    uint32_t length, int32_t randomFill, bool is48Bit,
                                    int32_t timeoutSec, int32_t patternFill, int32_t satProtocol,
                                    int32_t senseLength) {
    if (length > kScsiBufferedDataSize) return RefuseOver16K(messages, ResultCode::ScsiPassThroughCommandFailed);
    SCSI_PASS_THROUGH_WITH_BUFFERS& block = SptBuffer;
    std::memset(&block, 0, sizeof block);
    SCSI_PASS_THROUGH& spt = block.Spt;
    FillScsiHeader(spt, satProtocol, direction, is48Bit, previousTaskFile, currentTaskFile, length,
                   timeoutSec, offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf));
    spt.DataBufferOffset = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
    CopyTaskFiles(previousRegs, currentRegs, previousTaskFile, currentTaskFile);

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) return ResultCode::AllocateWriteBufferFailed;
        std::memcpy(block.DataBuf, WriteBuffer, length);
    } else if (direction == AtaDataIn) {
        if (!ReserveReadBuffer(length)) return ResultCode::AllocateReadBufferFailed;
        MarkUnfilled(block.DataBuf, length);
    }
    LogTaskFile(previousTaskFile, currentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_SCSI_PASS_THROUGH, &block, sizeof block);
    LogTaskFile(previousTaskFile, currentTaskFile, true, messages, is48Bit);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::ScsiPassThroughIoctlFailed);
    const int senseBytes = std::min<int>(senseLength, sizeof block.SenseBuf);
    DriveAborted = SenseShowsDriveAbort(spt.ScsiStatus, block.SenseBuf, std::min<int>(senseBytes, spt.SenseInfoLength));
    if (LogScsiStatusError(messages, spt.ScsiStatus, block.SenseBuf, senseBytes))
        return ResultCode::ScsiPassThroughScsiStatusError;
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) return ResultCode::ScsiPassThroughIoctlTimeout;
    if (DataOutMovedShort(direction, spt.DataTransferLength, length))
        return LogShortTransfer(messages, ResultCode::ScsiPassThroughDataMissing, spt.DataTransferLength, length);
    if (direction == AtaDataIn && length) {
        if (ReportedShortTransfer(spt.DataTransferLength, length))
            return LogShortTransfer(messages, ResultCode::ScsiPassThroughDataMissing, spt.DataTransferLength, length);
        std::memcpy(ReadBuffer, block.DataBuf, length);
        if (IsDataMissing(ReadBuffer, length)) return ResultCode::ScsiPassThroughDataMissing;
    }
    return ResultCode::ExecutionPass;
}

// --- IOCTL_SCSI_MINIPORT "CMD_IDE " -----------------------------------------------------------

uint8_t DiskDevice::ScsiMiniportCmdIde(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                       uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                       const uint8_t* currentTaskFile, AtaDataDirection direction,
                                       uint32_t length, int32_t randomFill, bool is48Bit,
                                       int32_t timeoutSec, int32_t patternFill,
                                       const SCSI_ADDRESS* scsiAddress) {
    const uint32_t size = kCmdIdeHeaderSize + length;
    if (!ReserveRequestBuffer(size)) return ResultCode::AllocateTempBufferFailed;
    auto* request = reinterpret_cast<CMD_IDE_REQUEST*>(RequestBuffer);
    uint8_t* data = RequestBuffer + kCmdIdeHeaderSize;
    FillSrbHeader(request->Srb, "CMD_IDE ", timeoutSec, kCmdIdeControlCode, size);

    CMD_IDE_ATA_BLOCK& ata = request->Ata;
    FillCmdIdeBlock(ata, previousTaskFile, currentTaskFile, direction, length, is48Bit, scsiAddress);

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) return ResultCode::AllocateWriteBufferFailed;
        std::memcpy(data, WriteBuffer, length);
    } else if (direction == AtaDataIn) {
        MarkUnfilled(data, length);
    }
    LogTaskFile(previousTaskFile, currentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_SCSI_MINIPORT, RequestBuffer, size);
    // The returned registers merge into the caller's outputs; stand-ins when it gave none.
    uint8_t previousStandIn[8] = {}, currentStandIn[8] = {};
    uint8_t* previousOut = previousRegs ? previousRegs : previousStandIn;
    uint8_t* currentOut = currentRegs ? currentRegs : currentStandIn;
    CopyMiniportRegisters(previousOut, currentOut, ata.Registers);
    LogTaskFile(previousOut, currentOut, true, messages, is48Bit);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::ScsiMiniportIoctlFailed);
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) {
        PushMessage(messages, "Timeout Spec. : " + std::to_string(timeoutSec) + " Sec.", LogColor::Trace);
        PushMessage(messages, "DeviceIoControl Command Time : " + FormatCommandTime(sent.elapsedSeconds) + " Sec.",
                    LogColor::Trace);
        return ResultCode::ScsiMiniportIoctlTimeout;
    }
    DriveAborted = TaskFileShowsAbort(ata.Registers);
    if (ata.Registers[6] & kStatusErr) return ResultCode::ScsiMiniportAtaCommandFailed;
    if (DataOutMovedShort(direction, ata.DataLength, length))
        return LogShortTransfer(messages, ResultCode::ScsiMiniportDataMissing, ata.DataLength, length);
    if (direction == AtaDataIn) {
        if (ReportedShortTransfer(ata.DataLength, length))
            return LogShortTransfer(messages, ResultCode::ScsiMiniportDataMissing, ata.DataLength, length);
        if (sent.returned != size || IsDataMissing(data, length)) return ResultCode::ScsiMiniportDataMissing;
        if (!ReserveReadBuffer(length)) return ResultCode::AllocateReadBufferFailed;
        std::memcpy(ReadBuffer, data, length);
    }
    return ResultCode::ExecutionPass;
}

// --- IOCTL_SCSI_MINIPORT "LSILOGIC" with a SAT CDB --------------------------------------------

uint8_t DiskDevice::ScsiMiniportLsi(HANDLE drive, MessageLog* messages, uint8_t* previousRegs,
                                    uint8_t* currentRegs, const uint8_t* previousTaskFile,
                                    const uint8_t* currentTaskFile, AtaDataDirection direction,
                                    uint32_t length, int32_t randomFill, bool is48Bit,
                                    int32_t timeoutSec, int32_t patternFill, int32_t satProtocol,
                                    int32_t senseLength, const SCSI_ADDRESS* scsiAddress) {
    const uint32_t size = kLsiHeaderSize + length;
    if (!ReserveRequestBuffer(size)) return ResultCode::AllocateTempBufferFailed;
    auto* request = reinterpret_cast<LSI_REQUEST*>(RequestBuffer);
    uint8_t* data = RequestBuffer + kLsiHeaderSize;
    FillSrbHeader(request->Srb, "LSILOGIC", timeoutSec, 0, size);

    LSI_SCSI_IO_BLOCK& io = request->Io;
    io.Fixed0 = 4;
    io.Fixed1 = 0x20;
    if (scsiAddress) {
        io.PortNumber = scsiAddress->PortNumber;
        io.Lun = scsiAddress->Lun;
    }
    io.CdbLength = BuildSatCdb(io.Cdb, satProtocol, direction, is48Bit, previousTaskFile, currentTaskFile);
    io.DirectionFlags = direction == AtaDataIn ? LSI_DIRECTION_IN : direction == AtaDataOut ? LSI_DIRECTION_OUT : 0;
    io.TimeOut = static_cast<USHORT>(timeoutSec);
    io.DataLength = length;
    // The field holds a 32-bit address: a 64-bit program cannot name its sense area there, and
    // gets no sense data.
    constexpr bool kSenseAddressable = sizeof(void*) == sizeof(ULONG);
    if constexpr (kSenseAddressable)
        io.SenseAddress = static_cast<ULONG>(reinterpret_cast<uintptr_t>(request->Sense));

    if (direction == AtaDataOut) {
        if (!PrepareWriteData(length, randomFill, patternFill)) return ResultCode::AllocateWriteBufferFailed;
        std::memcpy(data, WriteBuffer, length);
    } else if (direction == AtaDataIn) {
        MarkUnfilled(data, length);
    }
    CopyTaskFiles(previousRegs, currentRegs, previousTaskFile, currentTaskFile);
    LogTaskFile(previousTaskFile, currentTaskFile, false, messages, is48Bit);

    const SentRequest sent = SendRequest(drive, IOCTL_SCSI_MINIPORT, RequestBuffer, size);
    LogTaskFile(previousTaskFile, currentTaskFile, true, messages, is48Bit);

    if (!sent.ok) return LogIoctlFailure(messages, sent.errorText, ResultCode::ScsiMiniportIoctlFailed);
    // A sense length of 64 reads on past the 32-byte sense area into the data area, never past
    // the request.
    const uint8_t* sense = kSenseAddressable ? request->Sense : nullptr;
    const int senseBytes = std::min<int>(senseLength, size - offsetof(LSI_REQUEST, Sense));
    // The drive's registers only from the sense area itself, never from the data beside it.
    DriveAborted = SenseShowsDriveAbort(io.ScsiStatus, sense, std::min<int>(senseBytes, kLsiSenseAreaSize));
    if (LogScsiStatusError(messages, io.ScsiStatus, sense, senseBytes))
        return ResultCode::ScsiPassThroughDirectScsiStatusError;
    if (TimedOut(timeoutSec, sent.elapsedSeconds)) return ResultCode::ScsiMiniportIoctlTimeout;
    if (DataOutMovedShort(direction, io.DataLength, length))
        return LogShortTransfer(messages, ResultCode::ScsiMiniportDataMissing, io.DataLength, length);
    if (direction == AtaDataIn && length) {
        if (ReportedShortTransfer(io.DataLength, length))
            return LogShortTransfer(messages, ResultCode::ScsiMiniportDataMissing, io.DataLength, length);
        if (!ReserveReadBuffer(length)) return ResultCode::AllocateReadBufferFailed;
        std::memcpy(ReadBuffer, data, length);
        if (IsDataMissing(ReadBuffer, length)) return ResultCode::ScsiMiniportDataMissing;
    }
    return ResultCode::ExecutionPass;
}
