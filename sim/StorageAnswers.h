// What a disk or an adapter tells about itself through the storage requests: its SCSI address
// (IOCTL_SCSI_GET_ADDRESS), its storage device descriptor (IOCTL_STORAGE_QUERY_PROPERTY,
// StorageDeviceProperty) and its device number (IOCTL_STORAGE_GET_DEVICE_NUMBER).
#pragma once

#include "sim/Description.h"
#include "sim/DriveDescription.h"
#include "sim/Machine.h"

#include <windows.h>
#include <ntddscsi.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sim {

struct StorageIdentity {
    std::optional<SCSI_ADDRESS> address;     // none: the request is not supported
    std::optional<ULONG> deviceNumber;       // none: the request is not supported
    bool hasDescriptor = false;
    ULONG busType = 11;                      // STORAGE_BUS_TYPE, SATA
    bool removableMedia = false;
    std::string vendorId, productId, productRevision, serialNumber;
    std::map<DWORD, DWORD> failures;         // control code -> the error it fails with
};

// Answers one of the three requests: true or false (with the call's error) when it is one of
// them, nothing when the call is something else.
std::optional<bool> AnswerStorageRequest(const StorageIdentity& identity, IoctlCall& call);

// The address of port, path, target and lun (ParseScsiAddressWords).
SCSI_ADDRESS ScsiAddressOf(const std::array<uint8_t, 4>& words);

// The identity a [drive] section describes.
StorageIdentity StorageIdentityOf(const StorageIdentityDescription& description);

}  // namespace sim
