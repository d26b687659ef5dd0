/*
 * Reads a maker drive's firmware name through the device's vendor command, with bus flags added to
 * the drive's target.
 */
#include "app/update/FirmwareName.h"

#include "app/BusFlags.h"
#include "discovery/DriveRules.h"

std::string ReadFirmwareName(DiskDevice& device, MessageLog* messages, const std::string& model,
                             const std::string& busType, const std::string& devicePath, _ATA_TARGET target) {
    if (!IsMakerModel(model)) return {};
    std::string name;
    // Only ExecutionFail counts as failure here; any other result code returns whatever name was
    // written.
    if (device.GetFirmwareName(devicePath, messages, WithBusFlags(target, busType), &name) == ResultCode::ExecutionFail) return {};
    return name;
}

std::string ReadFirmwareName(DiskDevice& device, MessageLog* messages, _HARD_DRIVE& drive) {
    return ReadFirmwareName(device, messages, drive.Identify.ModelName, drive.BusType, drive.Device_Path,
                            AtaTargetOf(drive));
}
