// The model half of the simulated drive: answers each ATA command through the drive's command
// table (DriveCommands.h), as a real drive would, keeps to the request's time-out as the port
// driver does, then lets the fault scripts spoil the answer.
#include "sim/Drive.h"
#include "sim/DriveCommands.h"
#include "sim/DriveProfile.h"
#include "sim/DriveSecurity.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

constexpr uint16_t kSmartRevision = 0x0010;

// Every command the drive models, group by group.
const std::array kCommandGroups = {IdentifyCommands, SmartCommands, MakerFirmwareCommands, SecurityCommands};

void PutWord(AtaPage& page, int word, uint16_t value) {
    page[2 * word] = static_cast<uint8_t>(value);
    page[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// ATA string order: the two characters of every word swapped. Text beyond the field is dropped
// (the profile reader refuses it), a shorter text is padded.
void PutAtaString(AtaPage& page, int firstWord, size_t length, const std::string& text, char padding) {
    for (size_t i = 0; i < length; ++i)
        page[2 * firstWord + (i ^ 1)] = static_cast<uint8_t>(i < text.size() ? text[i] : padding);
}

void PutLittleEndian(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t Bit(bool on, int bit) { return on ? static_cast<uint16_t>(1u << bit) : 0; }

AtaPage SmartPage(const DriveProfile& profile, bool thresholds) {
    AtaPage page{};
    PutWord(page, 0, kSmartRevision);
    if (thresholds) {
        for (size_t i = 0; i < profile.thresholds.size() && i < kSmartEntryCount; ++i) {
            uint8_t* entry = &page[2 + 12 * i];
            entry[0] = profile.thresholds[i].id;
            entry[1] = profile.thresholds[i].value;
        }
    } else {
        for (size_t i = 0; i < profile.attributes.size() && i < kSmartEntryCount; ++i) {
            const SmartAttribute& a = profile.attributes[i];
            uint8_t* entry = &page[2 + 12 * i];
            entry[0] = a.id;
            PutLittleEndian(entry + 1, a.flags, 2);
            entry[3] = a.current;
            entry[4] = a.worst;
            PutLittleEndian(entry + 5, a.raw, 6);
            entry[11] = a.reserved;
        }
    }
    SetPageSum(page);
    return page;
}

// The entry of a command that arrived with `phase`; null when the drive does not model the
// command or runs it with another data phase.
const AtaCommandEntry* EntryFor(const AtaRegisters& command, DataPhase phase) {
    for (auto group : kCommandGroups) {
        for (const AtaCommandEntry& entry : group()) {
            if (entry.command != command.command || (entry.features && *entry.features != command.features))
                continue;
            if (PhaseOf(entry.protocol) == phase) return &entry;
        }
    }
    return nullptr;
}

// A command the drive does not model, or one sent with a data phase that contradicts its
// protocol, is aborted and moves no data.
AtaReply Answer(Drive& drive, const AtaExchange& exchange) {
    const AtaCommandEntry* entry = EntryFor(exchange.current, exchange.phase);
    return entry ? entry->answer(drive, exchange) : Aborted();
}

// The faults scripted for a command, each counted as it applies.
std::vector<const AtaFault*> DueFaults(std::vector<AtaFault>& script, const AtaRegisters& command) {
    std::vector<const AtaFault*> due;
    for (AtaFault& fault : script) {
        if (!fault.Matches(command.command, command.features)) continue;
        if (++fault.seen < fault.from) continue;
        if (fault.times && fault.applied >= *fault.times) continue;
        ++fault.applied;
        due.push_back(&fault);
    }
    return due;
}

// Sets the last byte of `data` (a page, or the bytes of a reply) so that all of it sums to `sum`
// modulo 256.
template <class Bytes>
void SetDataSum(Bytes& data, uint8_t sum) {
    if (data.empty()) return;
    uint8_t others = 0;
    for (size_t i = 0; i + 1 < data.size(); ++i) others = static_cast<uint8_t>(others + data[i]);
    data.back() = static_cast<uint8_t>(sum - others);
}

void Spoil(AtaReply& reply, size_t& transfer, bool dataIn, const std::vector<const AtaFault*>& faults) {
    for (const AtaFault* fault : faults) {
        switch (fault->kind) {
        case FaultKind::Error:
            reply.status = fault->status;
            reply.error = fault->error;
            break;
        case FaultKind::NoData:
            transfer = 0;
            break;
        case FaultKind::ShortData:
            transfer = std::min<size_t>(transfer, fault->length);
            break;
        case FaultKind::BadChecksum:
            SetDataSum(reply.data, fault->sum);
            break;
        case FaultKind::BadMagic:
            std::fill_n(reply.data.begin(), std::min<size_t>(reply.data.size(), 4), 0);
            break;
        case FaultKind::OtherPage:
            reply.data.assign(fault->page->begin(), fault->page->end());
            if (dataIn) transfer = reply.data.size();
            break;
        case FaultKind::BridgeAnswer:  // acted on by the pass-through half
        case FaultKind::IoctlError:  // acted on before the drive answers
        case FaultKind::Slow:
        case FaultKind::Abort:
        case FaultKind::Ignore:
        case FaultKind::Unplug:
            break;
        }
    }
}

// Data out cut short by a `short-data` fault: the drive has only the bytes that came, and the rest
// of its sector buffer stays zero. Returns the bytes it took.
size_t TakeDataOut(AtaExchange& exchange, const std::vector<const AtaFault*>& faults) {
    if (exchange.phase != DataPhase::Out) return 0;
    size_t moved = exchange.data.size();
    for (const AtaFault* fault : faults)
        if (fault->kind == FaultKind::ShortData) moved = std::min<size_t>(moved, fault->length);
    std::fill(exchange.data.begin() + static_cast<std::ptrdiff_t>(moved), exchange.data.end(), uint8_t(0));
    return moved;
}

// The answer fields as they stand before the drive acts: its registers echoed, nothing moved.
void ClearAnswer(AtaExchange& exchange) {
    exchange.currentOut = exchange.current;
    exchange.previousOut = exchange.previous;
    exchange.bytesReturned = 0;
    exchange.bytesTaken = 0;
    exchange.ioctlError = 0;
    exchange.bridgeAnswer.reset();
}

const AtaFault* FirstScripted(const std::vector<const AtaFault*>& faults, FaultKind kind) {
    const auto found =
        std::find_if(faults.begin(), faults.end(), [kind](const AtaFault* fault) { return fault->kind == kind; });
    return found == faults.end() ? nullptr : *found;
}

bool Scripted(const std::vector<const AtaFault*>& faults, FaultKind kind) {
    return FirstScripted(faults, kind) != nullptr;
}

// The reply into the exchange: the data a data-in command returns (as the faults spoil it), the
// count of bytes a data-out command took, and the returned error and status.
void Deliver(AtaExchange& exchange, AtaReply& reply, const std::vector<const AtaFault*>& faults, size_t movedOut) {
    const bool dataIn = exchange.phase == DataPhase::In;
    size_t transfer = dataIn ? reply.data.size() : 0;
    Spoil(reply, transfer, dataIn, faults);
    // Never more than the request's buffer holds.
    transfer = std::min(transfer, exchange.data.size());
    if (transfer > 0) std::copy_n(reply.data.begin(), transfer, exchange.data.begin());
    exchange.bytesReturned = static_cast<uint32_t>(transfer);
    exchange.bytesTaken = static_cast<uint32_t>(movedOut);
    exchange.currentOut.features = reply.error;
    exchange.currentOut.command = reply.status;
}

}  // namespace

void SetPageSum(AtaPage& page, uint8_t sum) { SetDataSum(page, sum); }

AtaPage BuildIdentifyPage(const DriveProfile& p) {
    AtaPage page{};
    const bool wwn = p.worldWideName != 0;
    PutWord(page, 0, 0x0040);  // fixed device
    PutWord(page, 1, 16383);   // the legacy geometry of every large drive: 16383 x 16 x 63
    PutWord(page, 3, 16);
    PutWord(page, 6, 63);
    PutAtaString(page, 10, 20, p.serial, p.textPadding);
    PutAtaString(page, 23, 8, p.firmware, p.textPadding);
    PutAtaString(page, 27, 40, p.model, p.textPadding);
    PutWord(page, 47, 0x8001);  // one sector per READ/WRITE MULTIPLE block
    PutWord(page, 49, 0x0F00);  // LBA, DMA, IORDY
    PutWord(page, 53, 0x0006);  // words 64-70 and 88 valid
    PutWord(page, 60, static_cast<uint16_t>(p.lba28));
    PutWord(page, 61, static_cast<uint16_t>(p.lba28 >> 16));
    PutWord(page, 80, 0x01F0);  // ATA/ATAPI-4 to ATA8-ACS
    // Command sets supported (82-84) and enabled (85-87); bit 14 of 83, 84 and 87 is always 1.
    const bool smartEnabled = p.smartSupported && p.smartEnabled;
    PutWord(page, 82, Bit(p.smartSupported, 0) | Bit(p.security.supported, 1));
    PutWord(page, 83, 0x4000 | Bit(p.supports48Bit, 10));
    PutWord(page, 84, 0x4000 | Bit(wwn, 8));
    PutWord(page, 85, Bit(smartEnabled, 0) | Bit(p.security.enabled, 1));
    PutWord(page, 86, Bit(p.supports48Bit, 10));
    PutWord(page, 87, 0x4000 | Bit(wwn, 8));
    for (int i = 0; i < 4; ++i) PutWord(page, 100 + i, static_cast<uint16_t>(p.lba48 >> (16 * i)));
    // The world wide name goes most significant word first.
    for (int i = 0; i < 4; ++i) PutWord(page, 108 + i, static_cast<uint16_t>(p.worldWideName >> (48 - 16 * i)));
    PutWord(page, 89, EraseEstimateWord(p.eraseSeconds));
    PutWord(page, 90, p.enhancedEraseSeconds ? EraseEstimateWord(*p.enhancedEraseSeconds) : 0);
    const SecurityFlags& s = p.security;
    PutWord(page, 128, Bit(s.supported, 0) | Bit(s.enabled, 1) | Bit(s.locked, 2) | Bit(s.frozen, 3) |
                           Bit(s.countExpired, 4) | Bit(p.enhancedEraseSeconds.has_value(), 5) |
                           Bit(s.levelMaximum, 8));
    PutAtaString(page, 170, 8, p.additionalProductId, p.textPadding);
    PutWord(page, 217, p.nonRotating ? 1 : 7200);  // nominal media rotation rate
    for (const auto& [word, value] : p.identifyWords) PutWord(page, word, value);
    if (p.identifySignature) {
        page[510] = 0xA5;
        SetPageSum(page);
    }
    return page;
}

AtaPage BuildSmartDataPage(const DriveProfile& profile) { return SmartPage(profile, false); }
AtaPage BuildSmartThresholdPage(const DriveProfile& profile) { return SmartPage(profile, true); }

void Drive::ExecuteAta(Machine& machine, AtaExchange& exchange) {
    ataLog_.push_back({exchange.current, exchange.previous, exchange.is48Bit, exchange.phase,
                       static_cast<uint32_t>(exchange.data.size())});
    KeepTail(ataLog_, machine.LogTail());
    ClearAnswer(exchange);
    const std::vector<const AtaFault*> faults = DueFaults(faults_, exchange.current);

    double seconds = profile_.commandSeconds;
    for (const AtaFault* fault : faults)
        if (fault->kind == FaultKind::Slow) seconds += fault->seconds;

    for (const AtaFault* fault : faults) {
        if (fault->kind != FaultKind::Unplug) continue;
        Unplug(machine);
        exchange.ioctlError = ERROR_DEVICE_NOT_CONNECTED;
        return;
    }
    for (const AtaFault* fault : faults) {
        if (fault->kind != FaultKind::IoctlError) continue;
        machine.Clock().AdvanceSeconds(seconds);
        exchange.ioctlError = fault->ioctlError;  // the request fails before the drive acts
        return;
    }

    // Another unit answers in the drive's place: the drive neither sees the command nor waits
    // for its own erase.
    if (Scripted(faults, FaultKind::OtherPage)) {
        machine.Clock().AdvanceSeconds(seconds);
        AtaReply reply = Passed();
        Deliver(exchange, reply, faults, 0);
        return;
    }

    // A drive that is erasing takes no command until the erase ends: the command waits, and the
    // port driver gives up on it at the request's time-out, before the drive ever saw it.
    const double timeout = exchange.timeoutSeconds.value_or(0);
    const int64_t erasing = Security.EraseTicksLeft(machine.Clock().Ticks());
    const double waited = double(erasing) / VirtualClock::kFrequency;
    if (erasing > 0 && exchange.timeoutSeconds && waited > timeout) {
        machine.Clock().AdvanceSeconds(timeout);
        exchange.ioctlError = ERROR_SEM_TIMEOUT;
        return;
    }
    machine.Clock().Advance(erasing);

    const size_t movedOut = TakeDataOut(exchange, faults);
    // The security feature set sees every command the drive takes; a command refused by a
    // fault, or ignored by one, is not acted on.
    Security.Arrive(machine.Clock().Ticks(), exchange.current.command, profile_.security);
    // The drive acts on the command whether or not the driver waits for its end.
    AtaReply reply = Scripted(faults, FaultKind::Abort)    ? Aborted()
                     : Scripted(faults, FaultKind::Ignore) ? Passed()
                                                           : Answer(*this, exchange);
    seconds += Security.TakeBusySeconds();
    // A SAT bridge with a time-out of its own answers by itself and forgets the command; the
    // drive goes on with it (an erase runs on).
    const AtaFault* bridge = exchange.viaSat ? FirstScripted(faults, FaultKind::BridgeAnswer) : nullptr;
    if (bridge && !(exchange.timeoutSeconds && waited + bridge->seconds > timeout)) {
        machine.Clock().AdvanceSeconds(bridge->seconds);
        Security.Settle(machine.Clock().Ticks(), profile_.security);
        exchange.bridgeAnswer = BridgeAnswer{bridge->scsiStatus, bridge->sense};
        return;
    }
    if (bridge) seconds = std::max(seconds, bridge->seconds);  // the port driver's time-out comes first
    if (exchange.timeoutSeconds && waited + seconds > timeout) {
        // The port driver gives up at the time-out, aborts the command and returns nothing; an
        // erase runs on.
        machine.Clock().AdvanceSeconds(timeout - waited);
        exchange.ioctlError = ERROR_SEM_TIMEOUT;
        return;
    }
    machine.Clock().AdvanceSeconds(seconds);
    Security.Settle(machine.Clock().Ticks(), profile_.security);
    Deliver(exchange, reply, faults, movedOut);
}

}  // namespace sim
