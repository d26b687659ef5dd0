#include "sim/SatTranslator.h"

#include <algorithm>
#include <iterator>

namespace sim {
namespace {

constexpr uint8_t kAtaPassThrough12 = 0xA1;
constexpr uint8_t kAtaPassThrough16 = 0x85;

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

constexpr uint8_t kKeyRecoveredError = 0x01;
constexpr uint8_t kKeyIllegalRequest = 0x05;
constexpr uint8_t kKeyAbortedCommand = 0x0B;

constexpr uint8_t kAscInvalidOperationCode = 0x20;
constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
constexpr uint8_t kAscqAtaInformationAvailable = 0x1D;  // with ASC 0

constexpr uint8_t kAtaStatusErr = 0x01;

// SAT PROTOCOL field values that this translator carries.
enum Protocol : uint8_t {
    kNonData = 3,
    kPioIn = 4,
    kPioOut = 5,
    kDma = 6,
    kUdmaIn = 10,
    kUdmaOut = 11,
    kFpdma = 12,
};

// The ATA registers as the sense data reports them.
struct ReturnedRegisters {
    bool extend;
    const AtaRegisters& current;
    const AtaRegisters& previous;
};

std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, const ReturnedRegisters* ata) {
    constexpr size_t kHeader = 8, kAtaDescriptor = 14;
    std::vector<uint8_t> sense(kHeader + (ata ? kAtaDescriptor : 0), 0);
    sense[0] = 0x72;
    sense[1] = key;
    sense[2] = asc;
    sense[3] = ascq;
    sense[7] = static_cast<uint8_t>(sense.size() - kHeader);
    if (ata) {
        // ATA Status Return descriptor: the high-order byte of each register precedes its
        // low-order byte, as in the ATA PASS-THROUGH (16) CDB.
        const AtaRegisters& c = ata->current;
        const AtaRegisters high = ata->extend ? ata->previous : AtaRegisters{};
        const uint8_t descriptor[kAtaDescriptor] = {
            0x09, 0x0C, uint8_t(ata->extend ? 1 : 0), c.features, high.sectorCount, c.sectorCount,
            high.lbaLow, c.lbaLow, high.lbaMid, c.lbaMid, high.lbaHigh, c.lbaHigh, c.device, c.command};
        std::copy(std::begin(descriptor), std::end(descriptor), sense.begin() + kHeader);
    }
    return sense;
}

std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq, const ReturnedRegisters* ata) {
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    if (ata) {
        // The information field carries error, status, device and count 7:0; the
        // command-specific field the 48-bit flags and LBA 7:0, 15:8, 23:16. What does not fit
        // is only flagged as non-zero.
        const AtaRegisters& c = ata->current;
        const AtaRegisters& p = ata->previous;
        sense[0] |= 0x80;  // VALID
        sense[3] = c.features;
        sense[4] = c.command;
        sense[5] = c.device;
        sense[6] = c.sectorCount;
        if (ata->extend) {
            sense[8] = 0x80;
            if (p.sectorCount) sense[8] |= 0x40;
            if (p.lbaLow || p.lbaMid || p.lbaHigh) sense[8] |= 0x20;
        }
        sense[9] = c.lbaLow;
        sense[10] = c.lbaMid;
        sense[11] = c.lbaHigh;
    }
    return sense;
}

ScsiAnswer CheckCondition(SenseFormat format, uint8_t key, uint8_t asc, uint8_t ascq,
                          const ReturnedRegisters* ata = nullptr) {
    return {kStatusCheckCondition, format == SenseFormat::Fixed ? FixedSense(key, asc, ascq, ata)
                                                                : DescriptorSense(key, asc, ascq, ata)};
}

// The data phase that PROTOCOL, T_DIR and T_LENGTH describe together; false when they
// contradict each other or name a protocol this translator does not carry.
bool PhaseOf(uint8_t protocol, bool toHost, bool hasLength, DataPhase& phase) {
    phase = !hasLength ? DataPhase::None : toHost ? DataPhase::In : DataPhase::Out;
    switch (protocol) {
    case kNonData: return phase == DataPhase::None;
    case kPioIn:
    case kUdmaIn: return phase == DataPhase::In;
    case kPioOut:
    case kUdmaOut: return phase == DataPhase::Out;
    case kDma:
    case kFpdma: return phase != DataPhase::None;
    default: return false;
    }
}

// Whether the request's own direction and length can carry the data phase of the CDB.
bool HostCarries(DataPhase phase, HostDirection direction, uint32_t hostLength) {
    switch (phase) {
    case DataPhase::None: return true;  // whatever the request offered, nothing moves
    case DataPhase::In: return hostLength > 0 && direction != HostDirection::Out;
    case DataPhase::Out: return hostLength > 0 && direction != HostDirection::In;
    }
    return false;
}

}  // namespace

bool DecodeSatCdb(const uint8_t* cdb, size_t cdbLength, HostDirection direction, uint32_t hostLength,
                  SenseFormat format, SatCommand& command, ScsiAnswer& refusal) {
    const auto invalidField = [&] {
        refusal = CheckCondition(format, kKeyIllegalRequest, kAscInvalidFieldInCdb, 0);
        return false;
    };
    if (cdbLength == 0 || (cdb[0] != kAtaPassThrough12 && cdb[0] != kAtaPassThrough16)) {
        refusal = CheckCondition(format, kKeyIllegalRequest, kAscInvalidOperationCode, 0);
        return false;
    }
    const bool is16 = cdb[0] == kAtaPassThrough16;
    if (cdbLength != (is16 ? 16u : 12u)) return invalidField();

    const uint8_t protocol = (cdb[1] >> 1) & 0x0F;
    const bool extend = is16 && (cdb[1] & 0x01);
    const bool checkCondition = cdb[2] & 0x20;
    const bool toHost = cdb[2] & 0x08;
    const bool hasLength = (cdb[2] & 0x03) != 0;

    AtaExchange& ex = command.exchange;
    ex = AtaExchange{};
    if (!PhaseOf(protocol, toHost, hasLength, ex.phase)) return invalidField();
    if (!HostCarries(ex.phase, direction, hostLength)) return invalidField();

    AtaRegisters& c = ex.current;
    if (is16) {
        // Bytes 3-12 pair each register's high-order byte with its low-order byte.
        c = {cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13], cdb[14], 0};
        if (extend) ex.previous = {cdb[3], cdb[5], cdb[7], cdb[9], cdb[11], 0, 0, 0};
    } else {
        c = {cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], 0};
    }
    ex.is48Bit = extend;
    command.checkCondition = checkCondition;
    return true;
}

ScsiAnswer SatAnswer(const SatCommand& command, SenseFormat format) {
    const AtaExchange& ex = command.exchange;
    const ReturnedRegisters ata{ex.is48Bit, ex.currentOut, ex.previousOut};
    if (ex.currentOut.command & kAtaStatusErr)
        return CheckCondition(format, kKeyAbortedCommand, 0, 0, &ata);
    if (command.checkCondition)
        return CheckCondition(format, kKeyRecoveredError, 0, kAscqAtaInformationAvailable, &ata);
    return {kStatusGood, {}};
}

ScsiAnswer BridgeScsiAnswer(const BridgeAnswer& answer, SenseFormat format) {
    if (!answer.sense) return {answer.scsiStatus, {}};
    const SenseCode& code = *answer.sense;
    ScsiAnswer scsi = CheckCondition(format, code.key, code.asc, code.ascq);
    scsi.status = answer.scsiStatus;
    return scsi;
}

}  // namespace sim
