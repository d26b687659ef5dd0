// The ATA commands a simulated drive models, as a table: each entry names a command (and the
// sub-command its features register selects), the data protocol the drive runs it with, and the
// function that answers it. The model (DriveModel.cpp) finds the entry of each command that
// arrives, aborts a command it has no entry for or whose data phase contradicts its protocol,
// and otherwise lets the entry answer.
//
// A group of commands lives in a file of its own with a function that hands out its entries;
// kCommandGroups in DriveModel.cpp lists the groups.
#pragma once

#include "sim/Drive.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

inline constexpr uint8_t kAtaStatusReady = 0x50;  // DRDY | DSC
inline constexpr uint8_t kAtaStatusError = 0x51;  // DRDY | DSC | ERR
inline constexpr uint8_t kAtaErrorAbort = 0x04;   // ABRT

// How a command moves its data.
enum class AtaProtocol { NonData, PioDataIn, PioDataOut };

DataPhase PhaseOf(AtaProtocol protocol);

// What the drive makes of one command.
struct AtaReply {
    uint8_t status = kAtaStatusReady;
    uint8_t error = 0;
    std::vector<uint8_t> data;  // PIO data-in: the bytes the drive sends (at most what the request holds)
};

AtaReply Passed(std::vector<uint8_t> data = {});
AtaReply Aborted();  // status 0x51, error 0x04, no data

// One command the drive models. A command whose data can go either way (a data phase that an
// earlier command set up) takes one entry per direction.
struct AtaCommandEntry {
    uint8_t command;
    std::optional<uint8_t> features;  // the sub-command; any when empty
    AtaProtocol protocol;
    // Answers a command that arrived with this entry's data phase. The drive's state is its
    // profile: an entry that changes the state changes the profile, and IDENTIFY then reports it.
    // Data-out: the bytes sent are in exchange.data.
    AtaReply (*answer)(Drive& drive, const AtaExchange& exchange);
};

// The groups of commands.
std::span<const AtaCommandEntry> IdentifyCommands();
std::span<const AtaCommandEntry> SmartCommands();
std::span<const AtaCommandEntry> SecurityCommands();  // DriveSecurity.cpp
std::span<const AtaCommandEntry> MakerFirmwareCommands();  // MakerFirmware.cpp

}  // namespace sim
