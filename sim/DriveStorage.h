// What a simulated drive tells Windows' storage stack without an ATA command: its geometry and
// whether TRIM is enabled (IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_STORAGE_QUERY_PROPERTY).
#pragma once

#include "sim/DriveDescription.h"
#include "sim/Machine.h"

#include <windows.h>
#include <winioctl.h>

namespace sim {

struct DriveStorage {
    DISK_GEOMETRY geometry{};
    DWORD geometryError = 0;  // not 0: the geometry request fails with it
    // The bytes of the geometry the request returns: a driver that fills less than the structure.
    DWORD geometryBytes = sizeof(DISK_GEOMETRY);
    bool trimEnabled = true;
    DWORD trimError = 0;      // not 0: the TRIM property query fails with it
};

// What a [drive] section describes; without a geometry of its own, the one Windows reports for
// the profile's sectors.
DriveStorage DriveStorageOf(const DriveStorageDescription& description, const DriveProfile& profile);

// Answers the storage requests; false with ERROR_INVALID_FUNCTION for a code it does not know.
bool AnswerStorageIoctl(const DriveStorage& storage, IoctlCall& call);

}  // namespace sim
