// The ATA security feature set of a simulated drive: a state machine over the flags IDENTIFY
// reports (DriveProfile::security), the passwords, the attempts left, a pending ERASE PREPARE and
// an erase that runs on the virtual clock (docs/simulated-machine.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

class SectionReader;
struct AtaExchange;
struct DriveProfile;
struct SecurityFlags;

using SecurityPassword = std::array<uint8_t, 32>;

class DriveSecurity {
public:
    static constexpr int kAttempts = 5;  // wrong passwords before the count expires

    SecurityPassword userPassword{};
    SecurityPassword masterPassword{};
    uint16_t masterIdentifier = 0;
    int attemptsLeft = kAttempts;
    bool preparePending = false;
    bool frozenAtPowerOn = false;      // the state the host's firmware leaves at power-on
    std::optional<int64_t> eraseEndsAt;  // clock ticks; set while an erase runs
    int64_t eraseStartedAt = 0;          // clock ticks; when the running (or last) erase began
    bool eraseEnhanced = false;
    bool mediaErased = false;
    // The share of the media erased: 1 once an erase completes, the part an interrupted one
    // reached (its time run over its whole time).
    double erasedShare = 0;

private:
    int64_t now_ = 0;            // when the command being answered arrived
    bool prepared_ = false;      // it directly follows ERASE PREPARE
    double busySeconds_ = 0;

public:

    // Ticks until the running erase ends, as seen at `now`; 0 when none runs. A command that
    // arrives meanwhile waits for it: the drive takes nothing else while it erases.
    int64_t EraseTicksLeft(int64_t now) const;

    // Every command that the drive takes arrives here first, at `now` (after any wait for an
    // erase). An erase whose time has come completes; any command but ERASE UNIT ends a pending
    // ERASE PREPARE.
    void Arrive(int64_t now, uint8_t command, SecurityFlags& flags);

    // The security commands' answers (their entries in the drive's command table). `busySeconds`
    // is how long the drive works on the last one (an erase); the model adds it to the command's
    // time and clears it.
    uint8_t Answer(DriveProfile& profile, const AtaExchange& exchange);  // 0, or the ABRT error value
    double TakeBusySeconds();

    // Completes an erase whose time has come; true while one still runs.
    bool Settle(int64_t now, SecurityFlags& flags);

    // Power off: an erase that has not completed by `now` stops where it was (part of the media
    // erased), and the drive keeps its password. Power on: an enabled drive comes up locked, frozen as the firmware leaves it.
    void PowerOff(int64_t now, SecurityFlags& flags);
    void PowerOn(SecurityFlags& flags);

    // Builds the state from a [drive] section and the profile read before it; the erase times go
    // into the profile, whose IDENTIFY page reports them.
    static DriveSecurity FromDescription(SectionReader& section, DriveProfile& profile);
};

// The IDENTIFY word 89/90 estimate for an erase of `seconds`: 2-minute units, rounded up, in
// bits 7:0; 255 for more than 508 minutes; 0 for no time.
uint16_t EraseEstimateWord(double seconds);

}  // namespace sim
