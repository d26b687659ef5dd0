// The security feature set of the simulated drive (docs/simulated-machine.md, "Security").
#include "sim/DriveSecurity.h"

#include "sim/Description.h"
#include "sim/Drive.h"
#include "sim/DriveCommands.h"
#include "sim/DriveProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kSetPassword = 0xF1;
constexpr uint8_t kUnlock = 0xF2;
constexpr uint8_t kErasePrepare = 0xF3;
constexpr uint8_t kEraseUnit = 0xF4;
constexpr uint8_t kFreezeLock = 0xF5;
constexpr uint8_t kDisablePassword = 0xF6;

constexpr size_t kBlockSize = 512;
constexpr uint16_t kIdentifierMaster = 0x0001;   // control word bit 0
constexpr uint16_t kEraseEnhanced = 0x0002;      // bit 1 (ERASE UNIT)
constexpr uint16_t kLevelMaximum = 0x0100;       // bit 8 (SET PASSWORD)

// The password block of SET PASSWORD, UNLOCK, ERASE UNIT and DISABLE PASSWORD.
struct Block {
    uint16_t control = 0;
    SecurityPassword password{};
    uint16_t masterIdentifier = 0;

    bool master() const { return control & kIdentifierMaster; }
};

// Reads the control word from bytes 0-1 (low byte first), the 32-byte password from bytes 2-33 and
// the master identifier from bytes 34-35; for example, bytes 01 00 give control 0x0001, a master
// block. A command that sends no data out, or fewer than 512 bytes, yields no block, and Answer
// refuses it.
std::optional<Block> BlockOf(const AtaExchange& exchange) {
    if (exchange.phase != DataPhase::Out || exchange.data.size() < kBlockSize) return std::nullopt;
    const uint8_t* d = exchange.data.data();
    Block block;
    block.control = static_cast<uint16_t>(d[0] | d[1] << 8);
    std::memcpy(block.password.data(), d + 2, block.password.size());
    block.masterIdentifier = static_cast<uint16_t>(d[34] | d[35] << 8);
    return block;
}

// Rounds to the nearest tick, so an erase's end time is a whole tick on the virtual clock.
int64_t Ticks(double seconds) { return static_cast<int64_t>(std::llround(seconds * VirtualClock::kFrequency)); }

constexpr uint8_t kPassed = 0;
constexpr uint8_t kRefused = kAtaErrorAbort;

// Only kPassed becomes a good reply; the ABRT value that any refusal returns becomes an aborted
// one.
AtaReply AnswerSecurity(Drive& drive, const AtaExchange& exchange) {
    return drive.Security.Answer(drive.Profile(), exchange) == kPassed ? Passed() : Aborted();
}

// No entry names a features value, so every features value reaches AnswerSecurity; the four
// data-out commands carry the password block that BlockOf reads, while ERASE PREPARE and FREEZE
// LOCK carry none.
const AtaCommandEntry kSecurityCommands[] = {
    {kSetPassword, std::nullopt, AtaProtocol::PioDataOut, AnswerSecurity},
    {kUnlock, std::nullopt, AtaProtocol::PioDataOut, AnswerSecurity},
    {kErasePrepare, std::nullopt, AtaProtocol::NonData, AnswerSecurity},
    {kEraseUnit, std::nullopt, AtaProtocol::PioDataOut, AnswerSecurity},
    {kFreezeLock, std::nullopt, AtaProtocol::NonData, AnswerSecurity},
    {kDisablePassword, std::nullopt, AtaProtocol::PioDataOut, AnswerSecurity},
};

}  // namespace

// Example: 300 s gives 2.5 units, rounded up to 3; 30480 s gives 254; 30600 s gives 255 units,
// which is over 254, so the word is 255.
uint16_t EraseEstimateWord(double seconds) {
    if (seconds <= 0) return 0;
    const double units = std::ceil(seconds / 120.0);
    return units > 254 ? 255 : static_cast<uint16_t>(units);
}

// The completion below runs once: it clears eraseEndsAt, so later calls return false at once.
bool DriveSecurity::Settle(int64_t now, SecurityFlags& flags) {
    if (!eraseEndsAt) return false;
    if (now < *eraseEndsAt) return true;
    // A completed erase leaves the user password and the security it enabled behind.
    eraseEndsAt.reset();
    mediaErased = true;
    erasedShare = 1;
    userPassword = {};
    flags.enabled = flags.locked = flags.levelMaximum = false;
    attemptsLeft = kAttempts;
    flags.countExpired = false;
    return false;
}

// Settle first completes an erase that had already ended; only one still running records a share,
// its elapsed ticks over its total. Example: started at 0, due at 1000, off at 250 gives 0.25, and
// std::max keeps a larger share from an earlier interrupted erase. The > test keeps a zero-length
// erase from dividing by zero.
void DriveSecurity::PowerOff(int64_t now, SecurityFlags& flags) {
    if (Settle(now, flags) && *eraseEndsAt > eraseStartedAt) {
        const double share = double(now - eraseStartedAt) / double(*eraseEndsAt - eraseStartedAt);
        erasedShare = std::max(erasedShare, share);
    }
    // Power off stops any erase and drops a pending ERASE PREPARE, but leaves the passwords and
    // the security flags as they were.
    eraseEndsAt.reset();
    preparePending = false;
}

// A drive whose user password is enabled comes up locked, and the attempt count starts over.
void DriveSecurity::PowerOn(SecurityFlags& flags) {
    attemptsLeft = kAttempts;
    flags.countExpired = false;
    flags.locked = flags.enabled;
    flags.frozen = frozenAtPowerOn;
}

int64_t DriveSecurity::EraseTicksLeft(int64_t now) const {
    return eraseEndsAt && *eraseEndsAt > now ? *eraseEndsAt - now : 0;
}

void DriveSecurity::Arrive(int64_t now, uint8_t command, SecurityFlags& flags) {
    now_ = now;
    // prepared_ is taken before preparePending is cleared, so only an ERASE UNIT that comes
    // directly after ERASE PREPARE sees it; any other command in between leaves the erase refused.
    prepared_ = preparePending && command == kEraseUnit;
    preparePending = false;  // ERASE UNIT must follow ERASE PREPARE directly
    busySeconds_ = 0;
    Settle(now, flags);
}

double DriveSecurity::TakeBusySeconds() {
    const double seconds = busySeconds_;
    busySeconds_ = 0;
    return seconds;
}

namespace {

// A wrong password counts against the attempts; when they run out, the count has expired.
uint8_t WrongPassword(DriveSecurity& security, SecurityFlags& flags) {
    // The count stops at zero. With kAttempts at 5, the fifth wrong password sets countExpired,
    // and from then on UNLOCK, DISABLE PASSWORD and ERASE UNIT are refused before any password is
    // compared.
    if (security.attemptsLeft > 0 && --security.attemptsLeft == 0) flags.countExpired = true;
    return kRefused;
}

// The password that the block's identifier names: the master one, or the user one when set.
bool Matches(const DriveSecurity& security, const SecurityFlags& flags, const Block& block) {
    // A user block never matches while no user password is enabled.
    return block.master() ? block.password == security.masterPassword
                          : flags.enabled && block.password == security.userPassword;
}

// A locked drive refuses; the frozen case is refused earlier, in Answer. A master password keeps
// its old identifier when the block gives 0x0000 or 0xFFFF. A user password enables security, and
// bit 8 of the control word chooses the Maximum level.
uint8_t SetPassword(DriveSecurity& security, SecurityFlags& flags, const Block& block) {
    if (flags.locked) return kRefused;
    if (block.master()) {
        security.masterPassword = block.password;
        if (block.masterIdentifier != 0x0000 && block.masterIdentifier != 0xFFFF)
            security.masterIdentifier = block.masterIdentifier;
    } else {
        security.userPassword = block.password;
        flags.enabled = true;
        flags.levelMaximum = block.control & kLevelMaximum;
    }
    return kPassed;
}

uint8_t Unlock(DriveSecurity& security, SecurityFlags& flags, const Block& block) {
    // The expired count is checked first, so no further attempt is spent; at the Maximum level the
    // master password cannot unlock.
    if (flags.countExpired) return kRefused;
    if (block.master() && flags.levelMaximum) return kRefused;
    if (!Matches(security, flags, block)) return WrongPassword(security, flags);
    flags.locked = false;
    return kPassed;
}

uint8_t DisablePassword(DriveSecurity& security, SecurityFlags& flags, const Block& block) {
    // With no user password enabled, the request passes without any password being checked.
    if (flags.locked || flags.countExpired) return kRefused;
    if (!flags.enabled) return kPassed;  // nothing to disable
    if (block.master() && flags.levelMaximum) return kRefused;
    if (!Matches(security, flags, block)) return WrongPassword(security, flags);
    security.userPassword = {};
    flags.enabled = flags.levelMaximum = false;
    return kPassed;
}

}  // namespace

// FREEZE LOCK and ERASE PREPARE take no block and are answered first; FREEZE LOCK passes even when
// the drive is already frozen. Every command that needs a block is refused while the drive is
// frozen, and so is any command that sends no block.
uint8_t DriveSecurity::Answer(DriveProfile& profile, const AtaExchange& exchange) {
    SecurityFlags& flags = profile.security;
    if (!flags.supported) return kRefused;

    switch (exchange.current.command) {
    case kFreezeLock:
        if (flags.locked) return kRefused;
        flags.frozen = true;
        return kPassed;
    case kErasePrepare:
        if (flags.frozen || flags.locked) return kRefused;
        preparePending = true;
        return kPassed;
    default:
        break;
    }

    const std::optional<Block> block = BlockOf(exchange);
    if (!block || flags.frozen) return kRefused;
    switch (exchange.current.command) {
    case kSetPassword:
        return SetPassword(*this, flags, *block);
    case kUnlock:
        return Unlock(*this, flags, *block);
    case kEraseUnit: {
        const bool enhanced = block->control & kEraseEnhanced;
        // Being locked does not refuse an erase, and a master password matches here even at the
        // Maximum level; an enhanced erase needs an enhanced erase time in the profile.
        if (!prepared_ || flags.countExpired || (enhanced && !profile.enhancedEraseSeconds)) return kRefused;
        if (!Matches(*this, flags, *block)) return WrongPassword(*this, flags);
        // The erase runs from the command's arrival time. EraseTicksLeft makes later commands wait
        // for it, and Settle completes it once that time has come.
        const double seconds = enhanced ? *profile.enhancedEraseSeconds : profile.eraseSeconds;
        eraseEnhanced = enhanced;
        eraseStartedAt = now_;
        eraseEndsAt = now_ + Ticks(seconds);
        busySeconds_ = seconds;
        return kPassed;
    }
    case kDisablePassword:
        return DisablePassword(*this, flags, *block);
    default:
        return kRefused;
    }
}

std::span<const AtaCommandEntry> SecurityCommands() { return kSecurityCommands; }

}  // namespace sim
