// A `[drive]` section of a machine description (docs/simulated-machine.md) as plain values: the
// drive's paths and opens, its profile and fault scripts, the maker's firmware, its SCSI/ATA
// translator, what it tells the storage stack, and its security state. Pure code, so that the
// reader is also built natively for fuzzing; sim/Drive.cpp builds the device from it.
#pragma once

#include "sim/Description.h"
#include "sim/DriveProfile.h"
#include "sim/DriveSecurity.h"
#include "sim/MakerFirmware.h"
#include "sim/PlugTimeline.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The sense-data format in which a SCSI/ATA translator returns ATA results: descriptor sense
// with the ATA Status Return descriptor, or fixed sense with the registers in its information
// fields.
enum class SenseFormat { Descriptor, Fixed };

// Names of the storage requests that `storage-fault` refers to.
namespace storagerequest {
inline constexpr const char* ScsiAddress = "scsi-address";
inline constexpr const char* StorageDescriptor = "storage-descriptor";
inline constexpr const char* DeviceNumber = "device-number";
}  // namespace storagerequest

// What the drive tells about itself through the storage requests (sim/StorageAnswers.h).
struct StorageIdentityDescription {
    std::optional<std::array<uint8_t, 4>> address;  // port, path, target, lun; none: not supported
    std::optional<uint32_t> deviceNumber;           // none: not supported
    bool hasDescriptor = true;
    uint32_t busType = 11;  // STORAGE_BUS_TYPE, SATA
    bool removableMedia = false;
    std::string vendorId, productId, productRevision, serialNumber;
    std::map<std::string, uint32_t> failures;  // storagerequest name -> the error it fails with
};

// The size of DISK_GEOMETRY, all of which a geometry request returns unless described otherwise.
inline constexpr uint32_t kDiskGeometryBytes = 24;

// Its geometry and TRIM answers (sim/DriveStorage.h).
struct DriveStorageDescription {
    std::optional<std::array<int64_t, 4>> geometry;  // cylinders, tracks per cylinder, sectors per track,
                                                     // bytes per sector; none: from the sectors
    uint32_t geometryError = 0;
    uint32_t geometryBytes = kDiskGeometryBytes;  // of the geometry, returned: fewer for a driver that fills less
    bool trimEnabled = true;
    uint32_t trimError = 0;
};

struct DriveDescription {
    std::vector<std::string> paths;  // none empty
    int openFailures = 0;
    bool plugged = true;  // at the start
    PlugTimeline timeline;
    uint32_t openError = kAccessDeniedError;
    DriveProfile profile;
    std::vector<AtaFault> faults;
    MakerFirmwareProfile maker;
    SenseFormat satSense = SenseFormat::Descriptor;
    bool satOnly = false;  // answers SAT pass-through only
    bool miniportReportsLength = true;  // the miniports write the data bytes moved into their block
    bool satReportsLength = true;  // the SCSI pass-through requests write the data bytes moved
    StorageIdentityDescription identity;
    DriveStorageDescription storage;
    DriveSecurity security;
};

DriveDescription ReadDriveDescription(SectionReader& section);

}  // namespace sim
