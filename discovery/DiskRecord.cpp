// The record of one disk drive met by the device-tree walk: its controller's and its own
// properties, paths, SCSI address, drive letters, bus text, port path and channel.
//
// The identity, capacity, firmware and display steps that send drive commands are not built yet;
// the record carries what the device tree, the volumes and the storage requests give.
#include "discovery/DiskEnumerator.h"

#include "discovery/PropertyText.h"
#include "diskdevice/Identify.h"
#include "platform/Platform.h"

#include <winioctl.h>

#include <cctype>
#include <cstdio>

namespace {

std::string UpperTrimmed(const std::string& text) {
    std::string result = TrimText(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A number property: valid flag and value (0 when not valid or not a number).
void ReadNumber(const _DEVICE_NODE& node, int position, uint8_t& valid, int32_t& value) {
    valid = node.PropertyValid(position) ? 1 : 0;
    const std::optional<int64_t> number = valid ? ParsePropertyNumber(node.Property(position)) : std::nullopt;
    value = number ? static_cast<int32_t>(*number) : 0;
}

std::string PortPathOf(const _HARD_DRIVE& drive) {
    return std::to_string(drive.PortNumber) + "-" + std::to_string(drive.TargetId) + "-" +
           std::to_string(drive.Lun) + "-" + std::to_string(drive.PathId);
}

// The bus text of a storage descriptor, with the refinements that its controller gives.
std::string BusTextOf(uint32_t busType, const _DEVICE_NODE& parent, const std::string& diskEnumerator) {
    std::string text = StorageBusText(busType);
    if (busType == 8 && parent.Property(devprop::Manufacturer) == "Intel") text = "RAID-Intel";
    if (busType == 11) {
        if (parent.Property(devprop::Service) == "SI3124") text = "SCSI";
        else if (diskEnumerator == "SCSI") text = "SAS";
    }
    return text;
}

}  // namespace

bool DiskEnumerator::AddDiskDrive(_DEVICE_NODE& parent, int32_t childIndex) {
    if (childIndex < 0 || static_cast<size_t>(childIndex) >= parent.Children.size()) return true;
    const _DEVICE_NODE& disk = parent.Children[childIndex];

    // The same disk met twice in one scan is listed once.
    const std::string path = TrimText(GetDiskDevicePath(disk.Property(devprop::DeviceInstance)));
    for (_HARD_DRIVE& existing : Drives) {
        if (TrimText(existing.Device_Path) == path) {
            existing.Present = 1;
            return true;
        }
    }

    _HARD_DRIVE drive;
    ClearHardDrive(drive);
    drive.OsCode = OsCode;
    drive.OsName = OsName;
    drive.OsNameShort = OsNameShort;
    drive.OsArchitecture = OsArchitecture;
    drive.Present = 1;

    // The controller.
    drive.ControllerDevInst = parent.DevInst;
    drive.ControllerBusNumber = static_cast<int16_t>(GetBusNumber(parent.DevInst));
    drive.ControllerName = parent.Name;
    drive.ControllerInstanceId = parent.Property(devprop::DeviceInstance);
    drive.ControllerService = parent.Property(devprop::Service);
    drive.ControllerClass = parent.Property(devprop::Class);
    drive.ControllerEnumerator = parent.Property(devprop::EnumeratorName);
    drive.ControllerLocation = parent.Property(devprop::Location);
    drive.ControllerDescription = parent.Property(devprop::Description);
    drive.ControllerProperties = parent.Properties;
    ReadNumber(parent, devprop::DeviceAddress, drive.ControllerAddressValid, drive.ControllerAddress);
    drive.ChannelIndex = drive.ControllerAddressValid ? static_cast<uint8_t>(drive.ControllerAddress & 0xFF) : 0;
    ReadNumber(parent, devprop::UINumber, drive.ControllerUINumberValid, drive.ControllerUINumber);

    const std::string& controllerId = drive.ControllerInstanceId;
    const bool megaRaid = UpperTrimmed(drive.ControllerClass) == "SCSIADAPTER" &&
                          Upper(drive.ControllerService).find("MEGASAS") != std::string::npos &&
                          controllerId.find("VEN_1000") != std::string::npos &&
                          (controllerId.find("DEV_0079") != std::string::npos ||
                           controllerId.find("DEV_005B") != std::string::npos);
    drive.ControllerPath = megaRaid ? GetStoragePortPath(controllerId) : GetControllerPath(controllerId);
    GetScsiAddress(drive.ControllerPath, drive.ControllerScsiAddress, drive.ControllerPortNumber,
                   drive.ControllerPathId, drive.ControllerTargetId, drive.ControllerLun);

    // The disk.
    drive.DiskDevInst = disk.DevInst;
    drive.DiskNumber = GetDiskNumber(disk.DevInst);
    drive.DiskName = disk.Name;
    drive.DiskInstanceId = disk.Property(devprop::DeviceInstance);
    drive.Device_Path = GetDiskDevicePath(drive.DiskInstanceId);
    drive.DiskEnumeratorName = disk.Property(devprop::EnumeratorName);
    drive.FriendlyName = disk.Property(devprop::FriendlyName);
    drive.DiskProperties = disk.Properties;
    ReadNumber(disk, devprop::DeviceAddress, drive.AddressValid, drive.Address);
    ReadNumber(disk, devprop::UINumber, drive.UINumberValid, drive.UINumber);
    drive.DeviceSelect = 1;
    drive.DiskLocation = disk.Property(devprop::Location);
    drive.DiskDescription = disk.Property(devprop::Description);

    // Its volumes. A disk with a removable volume is not listed.
    if (!RefreshDriveLetters() || DriveLetters.empty()) return true;
    if (!GetPhysicalDrivePath(drive.Device_Path, drive.PhysicalDrivePath)) return true;
    bool systemDisk = false;
    for (const _DRIVE_NAME_LETTER& letter : DriveLetters) {
        if (letter.PhysicalDrive != drive.PhysicalDrivePath) continue;
        if (letter.RootPath == WindowsDirectory) systemDisk = true;
        if (SkipRemovable && letter.DriveType == DRIVE_REMOVABLE) return true;
        drive.DriveRoots.push_back(letter.RootPath);
    }
    drive.IsSystemDisk = systemDisk ? 1 : 0;

    // The storage descriptor and the bus text it gives.
    std::string busText;
    std::optional<StorageDescriptorFacts> facts;
    const platform::Ops& api = platform::Api();
    HANDLE device = api.OpenDevice(drive.PhysicalDrivePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        uint8_t descriptor[256];
        DWORD returned = 0;
        if (QueryStorageDescriptor(device, descriptor, returned))
            facts = ParseStorageDescriptor(descriptor, std::min<DWORD>(returned, sizeof descriptor));
        api.CloseDevice(device);
        if (!facts) {
            drive.ControllerPath = GetControllerPath(controllerId);
            GetScsiAddress(drive.Device_Path, drive.ScsiAddress, drive.PortNumber, drive.PathId, drive.TargetId,
                           drive.Lun);
            drive.ScsiAddressCopy = drive.ScsiAddress;
            drive.PortPath = drive.PortPathCopy = PortPathOf(drive);
        } else {
            busText = BusTextOf(facts->BusType, parent, drive.DiskEnumeratorName);
            drive.RemovableMedia = facts->RemovableMedia ? 1 : 0;
            if (SkipRemovable && drive.RemovableMedia) return true;
        }
    }

    // What the controller's class says about the bus.
    const std::string controllerClass = UpperTrimmed(drive.ControllerClass);
    if (controllerClass == "SCSIADAPTER" && drive.DiskEnumeratorName == "SCSI") {
        if (busText != "SAS" && busText != "RAID" && busText != "RAID-Intel")
            busText = parent.Property(devprop::Service) == "SI3124" ? "SCSI" : "SAS";
    } else if (controllerClass == "HDC" && drive.DiskEnumeratorName == "SCSI") {
        busText = Upper(drive.DiskInstanceId).find("VEN_ATA") != std::string::npos ? "ATA" : "SAS";
    }
    if (facts) {
        drive.ProductRevision = facts->ProductRevision;
        drive.SerialNumber = facts->SerialNumber;
    }
    if (TrimText(busText) == "Unknown") return true;

    // The bus and where the disk is attached.
    if (UpperTrimmed(parent.Property(devprop::Service)) == "USBSTOR") {
        drive.BusType = "USB";
        drive.ControllerPath = GetUsbDevicePath(controllerId);
        const int k = FindUsbDisk(parent.Property(devprop::Driver));
        if (k >= 0) {
            drive.UsbPortDevice = UsbDisks[size_t(k)];
            drive.PortPath = drive.PortPathCopy = UsbPortPaths[size_t(k)];
        }
    } else {
        drive.BusType = busText;
        GetScsiAddress(drive.Device_Path, drive.ScsiAddress, drive.PortNumber, drive.PathId, drive.TargetId,
                       drive.Lun);
        drive.ScsiAddressCopy = drive.ScsiAddress;
        drive.PortPath = drive.PortPathCopy = PortPathOf(drive);
    }
    if (drive.PortPath.empty()) drive.PortPath = drive.PortPathCopy = "9-9-9-9";
    drive.Monitor_Title = drive.PortPath + " : " + drive.FriendlyName +
                          (drive.ProductRevision.empty() ? "" : " - " + drive.ProductRevision) + " [" +
                          drive.BusType + "]";

    // The channel and its legacy ports.
    drive.ChannelUINumberValid = drive.ChannelUINumber = drive.HasIoPorts = 0;
    drive.CommandPort = drive.ControlPort = 0;
    drive.ControlBlockLength = drive.HasExtraRange = 0;
    drive.ExtraRangeBase = drive.ExtraRangeLength = 0;
    FillChannelInfo(drive, parent);

    // The port and channel texts of the drive list.
    if (drive.HasIoPorts) {
        drive.IsAtaPort = busText == "SAS" || busText == "SATA" ? 1 : 0;
        char port[24];
        std::snprintf(port, sizeof port, "%04llX", static_cast<unsigned long long>(drive.CommandPort));
        drive.PortText = port;
        drive.ChannelText = drive.DeviceSelect ? "A0" : "B0";
    } else if (UpperTrimmed(drive.ChannelService).find("AHCI") != std::string::npos ||
               UpperTrimmed(drive.ChannelDescription).find("AHCI") != std::string::npos || busText == "ATA" ||
               busText == "SATA") {
        drive.IsAtaPort = 1;
        drive.PortText = "AHCI";
        drive.ChannelText = "P" + std::to_string(drive.UINumber);
    } else {
        drive.IsAtaPort = 0;
        drive.PortText = "----";
        drive.ChannelText = "--";
    }
    drive.BusTypeShort = drive.BusType;
    PadText(drive.BusTypeShort, 4, ' ');

    InsertDrive(drive);
    return true;
}
