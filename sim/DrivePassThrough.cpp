// The pass-through half of a simulated drive: it decodes the seven Windows pass-through requests
// byte by byte as the port driver (and, for IOCTL_SCSI_MINIPORT, the miniport driver) would,
// refuses malformed ones with the errors Windows gives, hands one ATA command to the drive and
// writes the answer back into the request.
//
// The requests are METHOD_BUFFERED: the driver works on a system buffer as large as the larger of
// the two caller buffers, holding a copy of the input, and on success the I/O manager copies the
// returned byte count back to the output buffer. The direct requests name a data buffer in the
// caller's memory, which the driver probes before it uses it.
#include "sim/Drive.h"
#include "sim/PassThroughLayouts.h"
#include "sim/SatTranslator.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

namespace sim {
namespace {

// Time-outs the port driver accepts, in seconds (at most 30 hours).
constexpr ULONG kMaxTimeoutSeconds = 30 * 60 * 60;

bool TimeoutAccepted(ULONG seconds) { return seconds > 0 && seconds <= kMaxTimeoutSeconds; }

// The IDE pass-through request names no time-out: the driver gives every command this long.
constexpr double kIdePassThroughTimeoutSeconds = 10;

// True when [offset, offset + length) lies inside [0, limit).
bool EndWithin(uint64_t offset, uint64_t length, uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

// The 8-byte register layouts of the requests (IDEREGS, the task files, the miniport register
// block) are all in AtaRegisters order.
static_assert(sizeof(AtaRegisters) == 8 && offsetof(AtaRegisters, features) == 0 &&
              offsetof(AtaRegisters, device) == 5 && offsetof(AtaRegisters, command) == 6);
static_assert(sizeof(IDEREGS) == 8 && offsetof(IDEREGS, bCommandReg) == 6);

AtaRegisters RegistersFrom(const void* bytes) {
    AtaRegisters registers;
    std::memcpy(&registers, bytes, sizeof registers);
    return registers;
}

void RegistersTo(const AtaRegisters& registers, void* bytes) {
    std::memcpy(bytes, &registers, sizeof registers);
}

class SystemBuffer {
public:
    explicit SystemBuffer(const IoctlCall& call) : bytes_(std::max(call.inLength, call.outLength), 0) {
        if (call.inLength) std::memcpy(bytes_.data(), call.in, call.inLength);
    }

    template <class T>
    T Read(size_t offset = 0) const {
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    template <class T>
    void Write(const T& value, size_t offset = 0) {
        std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }

    uint8_t* At(size_t offset) { return bytes_.data() + offset; }

    // The request succeeded: `information` bytes go back to the caller.
    bool Complete(IoctlCall& call, uint64_t information) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(information, call.outLength));
        if (count) std::memcpy(call.out, bytes_.data(), count);
        call.returned = static_cast<DWORD>(count);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Whether a driver probing [address, address + length) of the caller's memory finds it committed
// and readable, or writable when `write`.
bool CallerMemoryAccessible(const void* address, size_t length, bool write) {
    constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    constexpr DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = at + length;
    if (!address || end < at) return false;
    while (at < end) {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region)) return false;
        if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
            !(region.Protect & (write ? kWritable : kReadable)))
            return false;
        at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

// Gives the exchange what the request carries: the bytes to send, or room for those to receive.
void LoadData(AtaExchange& exchange, const uint8_t* data, uint32_t length) {
    if (exchange.phase == DataPhase::Out) exchange.data.assign(data, data + length);
    if (exchange.phase == DataPhase::In) exchange.data.assign(length, 0);
}

// Copies the bytes the drive returned into the request's data area; returns their count.
uint32_t StoreDataIn(const AtaExchange& exchange, uint8_t* data, uint32_t length) {
    const uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>({exchange.bytesReturned, exchange.data.size(), length}));
    if (count) std::memcpy(data, exchange.data.data(), count);
    return count;
}

// Where the data of a request with a data phase lies: the caller's memory (direct requests) or
// the system buffer (buffered ones). Fails the call as the port driver does when it cannot.
template <class Request>
bool LocateData(const Request& request, uint32_t length, bool fromCaller, bool toCaller,
                SystemBuffer& system, IoctlCall& call, uint8_t*& data, uint64_t& offset) {
    if (length == 0) return true;
    if constexpr (std::is_same_v<Request, ATA_PASS_THROUGH_DIRECT> ||
                  std::is_same_v<Request, SCSI_PASS_THROUGH_DIRECT>) {
        data = static_cast<uint8_t*>(request.DataBuffer);
        if (!CallerMemoryAccessible(data, length, toCaller)) return call.Fail(ERROR_NOACCESS);
    } else {
        offset = request.DataBufferOffset;
        if (offset < request.Length) return call.Fail(ERROR_INVALID_PARAMETER);
        if (fromCaller && !EndWithin(offset, length, call.inLength)) return call.Fail(ERROR_INVALID_PARAMETER);
        if (toCaller && !EndWithin(offset, length, call.outLength)) return call.Fail(ERROR_INVALID_PARAMETER);
        data = system.At(static_cast<size_t>(offset));
    }
    return true;
}

// The checks every pass-through structure gets: the input holds it (else `shortInput`), its
// Length names it, and the output can take it back.
template <class Request>
bool ReadStructure(IoctlCall& call, const SystemBuffer& system, Request& request, DWORD shortInput) {
    if (call.inLength < sizeof(Request)) return call.Fail(shortInput);
    request = system.Read<Request>();
    if (request.Length != sizeof(Request)) return call.Fail(ERROR_REVISION_MISMATCH);
    if (call.outLength < sizeof(Request)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    return true;
}

// --- IOCTL_ATA_PASS_THROUGH(_DIRECT) -------------------------------------------------------

template <class Request>
bool AtaPassThrough(Drive& drive, Machine& machine, IoctlCall& call) {
    constexpr bool kDirect = std::is_same_v<Request, ATA_PASS_THROUGH_DIRECT>;
    SystemBuffer system(call);
    Request request;
    if (!ReadStructure(call, system, request, ERROR_INSUFFICIENT_BUFFER)) return false;

    const bool in = request.AtaFlags & ATA_FLAGS_DATA_IN;
    const bool out = request.AtaFlags & ATA_FLAGS_DATA_OUT;
    const uint32_t length = request.DataTransferLength;
    if (in && out) return call.Fail(ERROR_INVALID_PARAMETER);
    if ((in || out) && length == 0) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!in && !out && length != 0) return call.Fail(ERROR_INVALID_PARAMETER);
    if (!TimeoutAccepted(request.TimeOutValue)) return call.Fail(ERROR_INVALID_PARAMETER);
    uint8_t* data = nullptr;
    uint64_t offset = 0;
    if (!LocateData(request, length, out, in, system, call, data, offset)) return false;

    AtaExchange exchange;
    exchange.current = RegistersFrom(request.CurrentTaskFile);
    exchange.is48Bit = request.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
    if (exchange.is48Bit) exchange.previous = RegistersFrom(request.PreviousTaskFile);
    exchange.phase = in ? DataPhase::In : out ? DataPhase::Out : DataPhase::None;
    exchange.timeoutSeconds = request.TimeOutValue;
    LoadData(exchange, data, length);
    drive.AnswerAta(machine, exchange);
    if (exchange.ioctlError) return call.Fail(exchange.ioctlError);

    RegistersTo(exchange.currentOut, request.CurrentTaskFile);
    if (exchange.is48Bit) RegistersTo(exchange.previousOut, request.PreviousTaskFile);
    if (in) request.DataTransferLength = StoreDataIn(exchange, data, length);
    if (out) request.DataTransferLength = std::min(exchange.bytesTaken, length);
    system.Write(request);
    // A buffered read returns the data behind the structure; everything else the structure.
    return system.Complete(call, !kDirect && in ? offset + request.DataTransferLength : request.Length);
}

// --- IOCTL_IDE_PASS_THROUGH ------------------------------------------------------------------

// The request has no direction field: its data area serves a command that reads from the drive.
bool IdePassThrough(Drive& drive, Machine& machine, IoctlCall& call) {
    constexpr size_t kHeader = offsetof(IdePassThroughRequest, DataBuffer);
    if (call.inLength < kHeader) return call.Fail(ERROR_INVALID_PARAMETER);
    SystemBuffer system(call);
    const uint32_t length = system.Read<ULONG>(offsetof(IdePassThroughRequest, DataBufferSize));
    if (!EndWithin(kHeader, length, call.inLength)) return call.Fail(ERROR_INVALID_PARAMETER);
    if (!EndWithin(kHeader, length, call.outLength)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);

    AtaExchange exchange;
    exchange.current = RegistersFrom(system.At(offsetof(IdePassThroughRequest, IdeReg)));
    exchange.phase = length ? DataPhase::In : DataPhase::None;
    exchange.timeoutSeconds = kIdePassThroughTimeoutSeconds;
    LoadData(exchange, nullptr, length);
    drive.AnswerAta(machine, exchange);
    if (exchange.ioctlError) return call.Fail(exchange.ioctlError);

    RegistersTo(exchange.currentOut, system.At(offsetof(IdePassThroughRequest, IdeReg)));
    return system.Complete(call, kHeader + StoreDataIn(exchange, system.At(kHeader), length));
}

// --- SAT commands: IOCTL_SCSI_PASS_THROUGH(_DIRECT) and the "LSILOGIC" miniport ------------

static_assert(sizeof(SCSI_PASS_THROUGH) == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(static_cast<int>(HostDirection::Out) == SCSI_IOCTL_DATA_OUT &&
              static_cast<int>(HostDirection::In) == SCSI_IOCTL_DATA_IN &&
              static_cast<int>(HostDirection::Unspecified) == SCSI_IOCTL_DATA_UNSPECIFIED);

struct ScsiOutcome {
    ScsiAnswer answer;
    uint32_t transferred = 0;  // data bytes moved in either direction
    DWORD ioctlError = 0;
};

// Runs one CDB through the drive's SCSI/ATA translator; `data` is the request's data area.
ScsiOutcome RunSatCommand(Drive& drive, Machine& machine, const uint8_t* cdb, size_t cdbLength,
                          HostDirection direction, uint32_t length, uint8_t* data, double timeoutSeconds) {
    ScsiOutcome outcome;
    SatCommand command;
    if (!DecodeSatCdb(cdb, cdbLength, direction, length, drive.SatSense, command, outcome.answer))
        return outcome;
    AtaExchange& exchange = command.exchange;
    exchange.timeoutSeconds = timeoutSeconds;
    exchange.viaSat = true;
    LoadData(exchange, data, length);
    drive.AnswerAta(machine, exchange);
    if (exchange.ioctlError) {
        outcome.ioctlError = exchange.ioctlError;
        return outcome;
    }
    if (exchange.bridgeAnswer) {
        outcome.answer = BridgeScsiAnswer(*exchange.bridgeAnswer, drive.SatSense);
        return outcome;
    }
    outcome.answer = SatAnswer(command, drive.SatSense);
    if (exchange.phase == DataPhase::In) outcome.transferred = StoreDataIn(exchange, data, length);
    if (exchange.phase == DataPhase::Out) outcome.transferred = std::min(exchange.bytesTaken, length);
    return outcome;
}

template <class Request>
bool ScsiPassThrough(Drive& drive, Machine& machine, IoctlCall& call) {
    constexpr bool kDirect = std::is_same_v<Request, SCSI_PASS_THROUGH_DIRECT>;
    SystemBuffer system(call);
    Request request;
    if (!ReadStructure(call, system, request, ERROR_INVALID_PARAMETER)) return false;
    if (request.CdbLength > sizeof(request.Cdb) || request.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED ||
        !TimeoutAccepted(request.TimeOutValue))
        return call.Fail(ERROR_INVALID_PARAMETER);

    const auto direction = static_cast<HostDirection>(request.DataIn);
    const uint32_t length = request.DataTransferLength;
    uint8_t* data = nullptr;
    uint64_t offset = 0;
    if (!LocateData(request, length, direction != HostDirection::In, direction != HostDirection::Out,
                    system, call, data, offset))
        return false;
    // The sense area lies behind the structure, inside the output buffer and before the data.
    const uint64_t senseEnd = uint64_t(request.SenseInfoOffset) + request.SenseInfoLength;
    if (request.SenseInfoLength &&
        (request.SenseInfoOffset < request.Length || senseEnd > call.outLength ||
         (!kDirect && length && senseEnd > offset)))
        return call.Fail(ERROR_INVALID_PARAMETER);

    const ScsiOutcome outcome = RunSatCommand(drive, machine, request.Cdb, request.CdbLength, direction, length, data,
                                                request.TimeOutValue);
    if (outcome.ioctlError) return call.Fail(outcome.ioctlError);
    const std::vector<uint8_t>& sense = outcome.answer.sense;
    // A failed command whose sense the caller left no room for fails the request itself.
    if (!sense.empty() && request.SenseInfoLength == 0) return call.Fail(ERROR_IO_DEVICE);

    request.ScsiStatus = outcome.answer.status;
    request.SenseInfoLength = static_cast<UCHAR>(std::min<size_t>(sense.size(), request.SenseInfoLength));
    if (request.SenseInfoLength) std::memcpy(system.At(request.SenseInfoOffset), sense.data(), request.SenseInfoLength);
    if (drive.SatReportsLength) request.DataTransferLength = outcome.transferred;
    system.Write(request);
    if (!kDirect && direction == HostDirection::In && length)
        return system.Complete(call, offset + request.DataTransferLength);
    return system.Complete(call, request.SenseInfoLength ? uint64_t(request.SenseInfoOffset) + request.SenseInfoLength
                                                         : request.Length);
}

// --- IOCTL_SCSI_MINIPORT ------------------------------------------------------------------------

// How the port driver reports a miniport that refuses a request (SRB_STATUS_INVALID_REQUEST).
constexpr DWORD kMiniportRefused = ERROR_INVALID_FUNCTION;

DWORD CmdIdeRequest(Drive& drive, Machine& machine, const SRB_IO_CONTROL& header, SystemBuffer& system) {
    if (header.ControlCode != kCmdIdeControlCode || header.Length < sizeof(CmdIdeBlock)) return kMiniportRefused;
    CmdIdeBlock block = system.Read<CmdIdeBlock>(sizeof(SRB_IO_CONTROL));
    const bool in = block.flags & kCmdIdeDataIn;
    const bool out = block.flags & kCmdIdeDataOut;
    const uint32_t length = block.dataLength;
    if (block.length != sizeof(CmdIdeBlock) ||
        (block.flags & ~(kCmdIdeDataIn | kCmdIdeDataOut | kCmdIdeCommand48Bit)) || (in && out) ||
        (in || out) != (length != 0))
        return kMiniportRefused;
    if (length && (block.dataOffset < sizeof(CmdIdeBlock) || !EndWithin(block.dataOffset, length, header.Length)))
        return kMiniportRefused;
    uint8_t* data = length ? system.At(sizeof(SRB_IO_CONTROL) + block.dataOffset) : nullptr;

    uint8_t* registers = block.registers;
    AtaExchange exchange;
    exchange.current = RegistersFrom(registers);
    exchange.current.reserved = 0;  // byte 7 belongs to the high-order registers
    exchange.is48Bit = block.flags & kCmdIdeCommand48Bit;
    if (exchange.is48Bit) {
        const uint8_t* lbaHigh = registers + kCmdIdeLbaLowHigh;
        exchange.previous = {registers[kCmdIdeFeaturesHigh], registers[kCmdIdeCountHigh],
                             lbaHigh[0], lbaHigh[1], lbaHigh[2], 0, 0, 0};
    }
    exchange.phase = in ? DataPhase::In : out ? DataPhase::Out : DataPhase::None;
    exchange.timeoutSeconds = header.Timeout;
    LoadData(exchange, data, length);
    drive.AnswerAta(machine, exchange);
    if (exchange.ioctlError) return exchange.ioctlError;

    uint8_t returned[8];
    RegistersTo(exchange.currentOut, returned);
    std::memcpy(registers, returned, 7);
    if (exchange.is48Bit) {
        const AtaRegisters& high = exchange.previousOut;
        registers[kCmdIdeLbaLowHigh] = high.lbaLow;
        registers[kCmdIdeLbaLowHigh + 1] = high.lbaMid;
        registers[kCmdIdeLbaLowHigh + 2] = high.lbaHigh;
        registers[kCmdIdeFeaturesHigh] = high.features;
        registers[kCmdIdeCountHigh] = high.sectorCount;
    }
    if (in || out) {
        const uint32_t moved = in ? StoreDataIn(exchange, data, length) : std::min(exchange.bytesTaken, length);
        if (drive.MiniportReportsLength) block.dataLength = moved;
    }
    system.Write(block, sizeof(SRB_IO_CONTROL));
    return ERROR_SUCCESS;
}

DWORD LsiRequest(Drive& drive, Machine& machine, const SRB_IO_CONTROL& header, SystemBuffer& system) {
    constexpr size_t kDataInBlock = kLsiDataOffset - sizeof(SRB_IO_CONTROL);
    if (header.ControlCode != kLsiControlCode || header.Length < kDataInBlock) return kMiniportRefused;
    LsiBlock block = system.Read<LsiBlock>(sizeof(SRB_IO_CONTROL));
    if (block.fixed0 != kLsiFixed0 || block.fixed1 != kLsiFixed1 || block.cdbLength > sizeof(block.cdb))
        return kMiniportRefused;
    HostDirection direction = HostDirection::Unspecified;
    if (block.direction == kLsiDataIn) direction = HostDirection::In;
    else if (block.direction == kLsiDataOut) direction = HostDirection::Out;
    else if (block.direction != 0) return kMiniportRefused;
    const uint32_t length = block.dataLength;
    if ((block.direction != 0) != (length != 0) || !EndWithin(kDataInBlock, length, header.Length))
        return kMiniportRefused;

    // The port driver times the request by its SRB_IO_CONTROL time-out.
    const ScsiOutcome outcome = RunSatCommand(drive, machine, block.cdb, block.cdbLength, direction, length,
                                              system.At(kLsiDataOffset), header.Timeout);
    if (outcome.ioctlError) return outcome.ioctlError;
    block.scsiStatus = outcome.answer.status;
    if (drive.MiniportReportsLength) block.dataLength = outcome.transferred;
    // The sense goes to the area behind the block when the request asks for sense at all; the
    // address itself is the caller's and means nothing to a driver working on its own copy.
    const std::vector<uint8_t>& sense = outcome.answer.sense;
    if (block.senseAddress != 0 && !sense.empty())
        std::memcpy(system.At(kLsiSenseAreaOffset), sense.data(), std::min(sense.size(), kLsiSenseAreaLength));
    system.Write(block, sizeof(SRB_IO_CONTROL));
    return ERROR_SUCCESS;
}

bool ScsiMiniport(Drive& drive, Machine& machine, IoctlCall& call) {
    if (call.inLength < sizeof(SRB_IO_CONTROL)) return call.Fail(ERROR_INVALID_PARAMETER);
    SystemBuffer system(call);
    SRB_IO_CONTROL header = system.Read<SRB_IO_CONTROL>();
    if (header.HeaderLength != sizeof(SRB_IO_CONTROL)) return call.Fail(ERROR_REVISION_MISMATCH);
    const uint64_t total = uint64_t(header.HeaderLength) + header.Length;
    if (total > ULONG_MAX) return call.Fail(ERROR_INVALID_PARAMETER);
    if (call.inLength < total && call.outLength < total) return call.Fail(ERROR_INSUFFICIENT_BUFFER);

    DWORD error = kMiniportRefused;
    if (std::memcmp(header.Signature, kCmdIdeSignature, sizeof header.Signature) == 0)
        error = CmdIdeRequest(drive, machine, header, system);
    else if (std::memcmp(header.Signature, kLsiSignature, sizeof header.Signature) == 0)
        error = LsiRequest(drive, machine, header, system);
    if (error != ERROR_SUCCESS) return call.Fail(error);
    header.ReturnCode = 0;
    system.Write(header);
    return system.Complete(call, total);
}

}  // namespace

bool Drive::Ioctl(Machine& machine, IoctlCall& call) {
    if (Unplugged()) return call.Fail(ERROR_DEVICE_NOT_CONNECTED);  // handles opened before it went
    const bool notSat = call.code == IOCTL_ATA_PASS_THROUGH_DIRECT || call.code == IOCTL_ATA_PASS_THROUGH ||
                        call.code == IOCTL_IDE_PASS_THROUGH || call.code == IOCTL_SCSI_MINIPORT;
    if (SatOnly && notSat) return call.Fail(ERROR_INVALID_FUNCTION);
    switch (call.code) {
    case IOCTL_ATA_PASS_THROUGH_DIRECT: return AtaPassThrough<ATA_PASS_THROUGH_DIRECT>(*this, machine, call);
    case IOCTL_ATA_PASS_THROUGH: return AtaPassThrough<ATA_PASS_THROUGH_EX>(*this, machine, call);
    case IOCTL_IDE_PASS_THROUGH: return IdePassThrough(*this, machine, call);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT: return ScsiPassThrough<SCSI_PASS_THROUGH_DIRECT>(*this, machine, call);
    case IOCTL_SCSI_PASS_THROUGH: return ScsiPassThrough<SCSI_PASS_THROUGH>(*this, machine, call);
    case IOCTL_SCSI_MINIPORT: return ScsiMiniport(*this, machine, call);
    default:
        // The disk's names first (address, descriptor, number), then geometry, the other
        // properties and the unknown codes.
        if (std::optional<bool> answered = AnswerStorageRequest(Identity, call)) return *answered;
        return AnswerStorageIoctl(Storage, call);
    }
}

void Drive::AnswerAta(Machine& machine, AtaExchange& exchange) {
    ExecuteAta(machine, exchange);
    if (TestAnswer) TestAnswer(exchange);
}

}  // namespace sim
