// A `[volume]` section of a machine description (docs/simulated-machine.md) as plain values.
// Pure code, so that the reader is also built natively for fuzzing.
#pragma once

#include "sim/Description.h"
#include "sim/PlugTimeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// GetDriveType's values (DRIVE_UNKNOWN to DRIVE_RAMDISK).
namespace drivetype {
inline constexpr uint32_t Unknown = 0;
inline constexpr uint32_t Removable = 2;
inline constexpr uint32_t Fixed = 3;
inline constexpr uint32_t Remote = 4;
inline constexpr uint32_t Cdrom = 5;
inline constexpr uint32_t Ramdisk = 6;
}  // namespace drivetype

struct VolumeDescription {
    std::string root;        // "C:\", the letter upper-case; empty for a volume without a letter
    std::string deviceName;  // "\Device\HarddiskVolume1"; empty when not given
    bool systemPartition = false;  // the volume Windows starts from (needs a device name)
    uint32_t driveType = drivetype::Fixed;
    uint64_t totalBytes = 0;
    uint64_t totalFreeBytes = 0;
    uint64_t availableBytes = 0;  // available <= free <= total
    uint32_t freeSpaceError = 0;
    std::vector<uint32_t> disks;  // disk numbers, 0 to 0xFFFF
    int openFailures = 0;
    int unlistedCalls = 0;  // the first GetLogicalDriveStrings calls that leave it out (made meanwhile)
    PlugTimeline timeline;  // a volume that comes or goes by itself (a partition made or deleted)
};

VolumeDescription ReadVolumeDescription(SectionReader& section);

}  // namespace sim
