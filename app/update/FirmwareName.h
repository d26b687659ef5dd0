// The firmware name the update check asks the server about.
#pragma once

#include "discovery/HardDrive.h"
#include "diskdevice/DiskDevice.h"

#include <string>

// The selected drive's firmware name when its model is the maker's, read by the vendor-unique
// command; "" for any other drive or when the read fails. `target` carries the drive's own
// transport facts (task-file registers, ports, device select, SCSI address, Windows code); the
// bus text chooses the transport ("SCSI": the CMD_IDE miniport; "USB" or "SAS": SAT
// pass-through; "RAID": the LSI miniport) and the rest is set here.
std::string ReadFirmwareName(DiskDevice& device, MessageLog* messages, const std::string& model,
                             const std::string& busType, const std::string& devicePath, _ATA_TARGET target);

// The same for a drive of the list: its IDENTIFY model, bus text, device path and target values.
std::string ReadFirmwareName(DiskDevice& device, MessageLog* messages, _HARD_DRIVE& drive);
