// The record of one disk drive met by the device-tree walk: its controller's and its own
// properties, paths, SCSI address, drive letters, bus text, port path and channel, then what the
// drive itself says: capacity, identity, firmware name and EEPROM, and the drive list's texts.
#include "discovery/DiskEnumerator.h"

#include "discovery/DriveRules.h"
#include "discovery/FirmwareClassifier.h"
#include "discovery/PropertyText.h"
#include "diskdevice/Identify.h"
#include "platform/Platform.h"

#include <winioctl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string UpperTrimmed(const std::string& text) { return Upper(TrimText(text)); }

// A number property: valid flag and value (0 when not valid or not a number).
void ReadNumber(const _DEVICE_NODE& node, int position, uint8_t& valid, int32_t& value) {
    valid = node.PropertyValid(position) ? 1 : 0;
    const std::optional<int64_t> number = valid ? ParsePropertyNumber(node.Property(position)) : std::nullopt;
    value = number ? static_cast<int32_t>(*number) : 0;
}

// Joins port number, target id, lun and path id in that order with dashes: port 2, target 1, lun
// 0, path 0 gives "2-1-0-0"; InsertDrive orders records by this text.
std::string PortPathOf(const _HARD_DRIVE& drive) {
    return std::to_string(drive.PortNumber) + "-" + std::to_string(drive.TargetId) + "-" +
           std::to_string(drive.Lun) + "-" + std::to_string(drive.PathId);
}

// The disk's own SCSI address, and the port path made of it.
void ReadDiskScsiAddress(DiskEnumerator& enumerator, _HARD_DRIVE& drive) {
    enumerator.GetScsiAddress(drive.Device_Path, drive.ScsiAddress, drive.PortNumber, drive.PathId,
                              drive.TargetId, drive.Lun);
    drive.ScsiAddressCopy = drive.ScsiAddress;
    drive.PortPath = drive.PortPathCopy = PortPathOf(drive);
}

// The bus text of a storage descriptor, with the refinements that its controller gives.
std::string BusTextOf(uint32_t busType, const _DEVICE_NODE& parent, const std::string& diskEnumerator) {
    // Starts from StorageBusText's name for the descriptor's bus type, then refines it: type 8
    // under a controller whose manufacturer is exactly "Intel" becomes "RAID-Intel", and type 11
    // becomes "SCSI" under the SI3124 service or else "SAS" when the disk's enumerator is "SCSI";
    // these comparisons are case-sensitive.
    std::string text = StorageBusText(busType);
    if (busType == 8 && parent.Property(devprop::Manufacturer) == "Intel") text = "RAID-Intel";
    if (busType == 11) {
        if (parent.Property(devprop::Service) == "SI3124") text = "SCSI";
        else if (diskEnumerator == "SCSI") text = "SAS";
    }
    return text;
}

}  // namespace

// The path and each kVendorNameTable entry are both trimmed and uppercased, so this is a
// case-insensitive substring test that stops at the first hit.
bool PathNamesAVendor(const std::string& devicePath) {
    const std::string path = UpperTrimmed(devicePath);
    for (const char* name : kVendorNameTable)
        if (path.find(UpperTrimmed(name)) != std::string::npos) return true;
    return false;
}

// At most one transport flag is set, checked in order: a record bus of USB or SAS sets
// SatPassThrough, else a trimmed bus text of SCSI or iSCSI sets CmdIdeMiniport, else a record bus
// of RAID sets LsiMiniport. Callers pass 60 seconds for IDENTIFY, 10 for the vendor command and 0
// for the EEPROM read.
_ATA_TARGET BusTarget(_HARD_DRIVE& drive, const std::string& busText, int32_t timeoutSec) {
    _ATA_TARGET target = AtaTargetOf(drive);
    const std::string bus = TrimText(busText);
    if (drive.BusType == "USB" || drive.BusType == "SAS") target.SatPassThrough = 1;
    else if (bus == "SCSI" || bus == "iSCSI") target.CmdIdeMiniport = 1;
    else if (drive.BusType == "RAID") target.LsiMiniport = 1;
    target.TimeoutSec = timeoutSec;
    return target;
}

namespace {

// Zero-pads to at least four uppercase hex digits: 0x1F0 gives "01F0", and a value above 0xFFFF
// prints in full.
std::string Hex4(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%04llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Builds one record from the controller node parent and its child at childIndex in a fixed order:
// volumes before any drive command, the channel before FillListTexts reads its ports, identity
// before the firmware name, and ClassifyFirmwareName before ReadEeprom reads FirmwareCode. Every
// path returns true; a step that declines the disk returns before InsertDrive, and an exception
// from a step without its own catch reaches the walk's catch.
bool DiskEnumerator::AddDiskDrive(_DEVICE_NODE& parent, int32_t childIndex) {
    if (childIndex < 0 || static_cast<size_t>(childIndex) >= parent.Children.size()) return true;
    const _DEVICE_NODE& disk = parent.Children[childIndex];
    if (MarkListedAgain(disk)) return true;

    _HARD_DRIVE drive = NewRecord();
    ReadControllerProperties(drive, parent);
    ReadDiskProperties(drive, disk);
    if (!ReadVolumes(drive)) return true;
    std::string busText;
    if (!ReadBusText(drive, parent, busText)) return true;
    ReadBus(drive, parent, busText);
    ReadChannel(drive, parent);
    ReadCapacity(drive);
    ReadIdentity(drive, busText);
    const int firmwareClassCount = ReadFirmwareName(drive, busText);
    FillListTexts(drive, busText);
    if (!ClassifyFirmwareName(drive, firmwareClassCount)) return true;
    ReadEeprom(drive, busText);
    InsertDrive(drive);
    return true;
}

// Rethrows the exception being handled to learn its type: a std::exception supplies what(),
// anything else leaves "unknown". A Capacity failure with text "x" on path P is kept as
// "DiskEnumerator-AddDiskDrive(Capacity) Exception Error : x [P]".
void DiskEnumerator::KeepStepFailure(const char* step, const _HARD_DRIVE& drive) {
    std::string cause = "unknown";
    try {
        throw;
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
    }
    Messages.push_back({"DiskEnumerator-AddDiskDrive(" + std::string(step) + ") Exception Error : " + cause +
                            " [" + drive.Device_Path + "]",
                        LogColor::Error});
}

// The same disk met twice in one scan is listed once.
bool DiskEnumerator::MarkListedAgain(const _DEVICE_NODE& disk) {
    // The disk's instance id becomes its device path, compared trimmed with every record already
    // in Drives; a match marks that record Present and stops this one from being built.
    const std::string path = TrimText(GetDiskDevicePath(disk.Property(devprop::DeviceInstance)));
    for (_HARD_DRIVE& existing : Drives) {
        if (TrimText(existing.Device_Path) == path) {
            existing.Present = 1;
            return true;
        }
    }
    return false;
}

_HARD_DRIVE DiskEnumerator::NewRecord() const {
    _HARD_DRIVE drive;
    ClearHardDrive(drive);
    drive.OsCode = OsCode;
    drive.OsName = OsName;
    drive.OsNameShort = OsNameShort;
    drive.OsArchitecture = OsArchitecture;
    drive.Present = 1;
    return drive;
}

void DiskEnumerator::ReadControllerProperties(_HARD_DRIVE& drive, const _DEVICE_NODE& parent) {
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
    // ChannelIndex is the low byte of the controller's address, so an address of 0x0102 gives 2;
    // an invalid address gives 0.
    drive.ChannelIndex = drive.ControllerAddressValid ? static_cast<uint8_t>(drive.ControllerAddress & 0xFF) : 0;
    ReadNumber(parent, devprop::UINumber, drive.ControllerUINumberValid, drive.ControllerUINumber);

    const std::string& controllerId = drive.ControllerInstanceId;
    // The megaRaid test needs class SCSIADAPTER, a service containing MEGASAS, and an instance id
    // containing VEN_1000 with DEV_0079 or DEV_005B, the id compared case-sensitively; such a
    // controller is reached through its storage port path, any other through its controller path.
    const bool megaRaid = UpperTrimmed(drive.ControllerClass) == "SCSIADAPTER" &&
                          Upper(drive.ControllerService).find("MEGASAS") != std::string::npos &&
                          controllerId.find("VEN_1000") != std::string::npos &&
                          (controllerId.find("DEV_0079") != std::string::npos ||
                           controllerId.find("DEV_005B") != std::string::npos);
    drive.ControllerPath = megaRaid ? GetStoragePortPath(controllerId) : GetControllerPath(controllerId);
    GetScsiAddress(drive.ControllerPath, drive.ControllerScsiAddress, drive.ControllerPortNumber,
                   drive.ControllerPathId, drive.ControllerTargetId, drive.ControllerLun);
}

void DiskEnumerator::ReadDiskProperties(_HARD_DRIVE& drive, const _DEVICE_NODE& disk) {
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
}

// A disk without a volume letter or a physical-drive path, or with a removable volume, is not
// listed.
bool DiskEnumerator::ReadVolumes(_HARD_DRIVE& drive) {
    // The machine's drive-letter list is refreshed for every disk; only an empty list declines the
    // disk here, so a disk none of whose letters match is still listed with no DriveRoots.
    if (!RefreshDriveLetters() || DriveLetters.empty()) return false;
    if (!GetPhysicalDrivePath(drive.Device_Path, drive.PhysicalDrivePath)) return false;
    bool systemDisk = false;
    for (const _DRIVE_NAME_LETTER& letter : DriveLetters) {
        if (letter.PhysicalDrive != drive.PhysicalDrivePath) continue;
        if (letter.RootPath == WindowsDirectory) systemDisk = true;
        // With SkipRemovable, one removable letter on the disk declines it, even after other roots
        // were collected.
        if (SkipRemovable && letter.DriveType == DRIVE_REMOVABLE) return false;
        drive.DriveRoots.push_back(letter.RootPath);
    }
    drive.IsSystemDisk = systemDisk ? 1 : 0;
    return true;
}

// The storage descriptor and the bus text it gives. A failing query takes the disk's SCSI address
// here instead; removable media is not listed.
bool DiskEnumerator::ReadStorageDescriptor(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, std::string& busText,
                                           std::optional<StorageDescriptorFacts>& facts) {
    const platform::Ops& api = platform::Api();
    HANDLE device = api.OpenDevice(drive.PhysicalDrivePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A disk that cannot be opened keeps empty facts and bus text, so neither branch below runs;
    // for a non-USB bus, ReadBus still reads its SCSI address.
    if (device == INVALID_HANDLE_VALUE) return true;
    uint8_t descriptor[256];
    DWORD returned = 0;
    bool queried = true;
    try {
        // The returned length is clamped to the 256-byte buffer before parsing.
        if (QueryStorageDescriptor(device, descriptor, returned))
            facts = ParseStorageDescriptor(descriptor, std::min<DWORD>(returned, sizeof descriptor));
    } catch (...) {
        KeepStepFailure("StorageDescriptor", drive);
        queried = false;  // as if the drive had not opened: on to the controller's refinements
    }
    api.CloseDevice(device);
    // A query that returned no facts without throwing resets ControllerPath to the plain
    // controller path, replacing a storage port path chosen in ReadControllerProperties, and reads
    // the disk's SCSI address; a thrown query leaves both untouched.
    if (queried && !facts) {
        drive.ControllerPath = GetControllerPath(drive.ControllerInstanceId);
        ReadDiskScsiAddress(*this, drive);
    } else if (facts) {
        busText = BusTextOf(facts->BusType, parent, drive.DiskEnumeratorName);
        drive.RemovableMedia = facts->RemovableMedia ? 1 : 0;
        if (SkipRemovable && drive.RemovableMedia) return false;
    }
    return true;
}

// The descriptor's bus text with what the controller's class says about it. A bus still
// "Unknown" is not listed.
bool DiskEnumerator::ReadBusText(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, std::string& busText) {
    std::optional<StorageDescriptorFacts> facts;
    if (!ReadStorageDescriptor(drive, parent, busText, facts)) return false;
    const std::string controllerClass = UpperTrimmed(drive.ControllerClass);
    // Under a SCSIADAPTER controller with the SCSI enumerator, every bus text but SAS, RAID and
    // RAID-Intel becomes SCSI for the SI3124 service and SAS otherwise; under an HDC controller
    // with the SCSI enumerator, an instance id containing VEN_ATA in any case gives ATA, and any
    // other id gives SAS.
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
    // Only the exact trimmed text "Unknown" declines the disk; an empty bus text from a missing
    // descriptor passes.
    return TrimText(busText) != "Unknown";
}

// The bus and where the disk is attached.
void DiskEnumerator::ReadBus(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, const std::string& busText) {
    // A controller whose service is USBSTOR makes a USB record; UsbDisks and UsbPortPaths are
    // parallel lists from CollectUsbDisks, so one index from FindUsbDisk, keyed by the
    // controller's Driver property, gives both the port device and its port path.
    if (UpperTrimmed(parent.Property(devprop::Service)) == "USBSTOR") {
        drive.BusType = "USB";
        drive.ControllerPath = GetUsbDevicePath(drive.ControllerInstanceId);
        const int k = FindUsbDisk(parent.Property(devprop::Driver));
        if (k >= 0) {
            drive.UsbPortDevice = UsbDisks[size_t(k)];
            drive.PortPath = drive.PortPathCopy = UsbPortPaths[size_t(k)];
        }
    } else {
        drive.BusType = busText;
        ReadDiskScsiAddress(*this, drive);
    }
    // A record still without a port path, such as a USB disk missing from UsbDisks, gets
    // "9-9-9-9".
    if (drive.PortPath.empty()) drive.PortPath = drive.PortPathCopy = "9-9-9-9";
    // Gives a title such as "2-1-0-0 : Disk Name - 1.0 [SATA]", without the " - revision" part
    // when the revision is empty; FillListTexts replaces it when IDENTIFY supplied a model.
    drive.Monitor_Title = drive.PortPath + " : " + drive.FriendlyName +
                          (drive.ProductRevision.empty() ? "" : " - " + drive.ProductRevision) + " [" +
                          drive.BusType + "]";
}

// The channel and its legacy ports.
void DiskEnumerator::ReadChannel(_HARD_DRIVE& drive, _DEVICE_NODE& parent) {
    // The channel fields are zeroed first, so anything FillChannelInfo does not set reads as zero.
    drive.ChannelUINumberValid = drive.ChannelUINumber = drive.HasIoPorts = 0;
    drive.CommandPort = drive.ControlPort = 0;
    drive.ControlBlockLength = drive.HasExtraRange = 0;
    drive.ExtraRangeBase = drive.ExtraRangeLength = 0;
    FillChannelInfo(drive, parent);

    std::fill(std::begin(drive.CurrentRegs), std::end(drive.CurrentRegs), uint8_t(0));
    std::fill(std::begin(drive.PreviousRegs), std::end(drive.PreviousRegs), uint8_t(0));
}

// Capacity: the geometry's product, and its class in decimal GB.
void DiskEnumerator::ReadCapacity(_HARD_DRIVE& drive) {
    try {
        DISK_GEOMETRY geometry{};
        int capacityClass = -1;
        // Capacity is the product of the geometry fields: 1000 cylinders, 255 tracks, 63 sectors
        // and 512 bytes give 8,225,280,000 bytes. With no Device, or on any result but
        // ExecutionPass, it is 0, while CapacityClass takes whatever the call left, -1 if
        // untouched.
        const bool known = Device && Device->GetNominalCapacity(drive.Device_Path, &geometry, &capacityClass) ==
                                         ResultCode::ExecutionPass;
        drive.CapacityClass = capacityClass;
        drive.Capacity = known ? geometry.Cylinders.QuadPart * int64_t(geometry.TracksPerCylinder) *
                                     int64_t(geometry.SectorsPerTrack) * int64_t(geometry.BytesPerSector)
                               : 0;
    } catch (...) {
        KeepStepFailure("Capacity", drive);
    }
}

// Identity. Behind an AHCI controller the disk answers ATA pass-through whatever the storage
// stack calls its bus.
void DiskEnumerator::ReadIdentity(_HARD_DRIVE& drive, std::string& busText) {
    const std::string controllerService = UpperTrimmed(drive.ControllerService);
    // The AHCI probe uses the plain target with no transport flag; on success both busText and
    // BusType become "ATA", so the second IDENTIFY below, which always runs, also gets no flag
    // from BusTarget. This probe has no catch of its own.
    if (Device && (controllerService == "STORAHCI" || controllerService == "MSAHCI")) {
        _ATA_TARGET target = AtaTargetOf(drive);
        target.TimeoutSec = 60;
        MessageLog log;
        const uint8_t result = Device->Identify(drive.Device_Path, &log, target, 0, 0, 0, &drive.Identify);
        KeepMessages(log);
        if (result == ResultCode::ExecutionPass) busText = drive.BusType = "ATA";
    }
    bool identified = false;
    try {
        if (Device) {
            MessageLog log;
            identified = Device->Identify(drive.Device_Path, &log, BusTarget(drive, busText, 60), 0, 0, 0,
                                          &drive.Identify) == ResultCode::ExecutionPass;
            KeepMessages(log);
        }
        if (identified) {
            drive.IsSolidState = drive.Identify.IsSolidState ? 1 : 0;
            // The model, ids and firmware revision come from Device's getters right after this
            // disk's IDENTIFY, before any other command on the shared Device.
            drive.IDF_ModelName = Device->GetModelName();
            drive.IDF_SerialNumber = drive.Identify.SerialNumber;
            drive.IDF_PID = Device->GetProductId();
            drive.IDF_VID = Device->GetVendorId();
            drive.IDF_FW = Device->GetFirmwareRevision();
            drive.IDF_FWV = drive.Identify.FirmwareVersion;
        }
    } catch (...) {
        KeepStepFailure("Identify", drive);
        identified = false;
    }
    // A failed or thrown IDENTIFY sets every IDF_ text to "NA", which later steps test for;
    // IsSolidState then keeps its default of 1.
    if (!identified)
        drive.IDF_ModelName = drive.IDF_SerialNumber = drive.IDF_PID = drive.IDF_VID = drive.IDF_FW =
            drive.IDF_FWV = "NA";
}

// The firmware: the IDENTIFY revision, or the name the maker's firmware reports. Returns how many
// of the classifications so far named none of the maker's firmware.
int DiskEnumerator::ReadFirmwareName(_HARD_DRIVE& drive, const std::string& busText) {
    drive.VendorMatch = PathNamesAVendor(drive.Device_Path) ? 1 : 0;
    int firmwareClassCount = 0;
    FirmwareText = drive.IDF_FW == "NA" ? std::string() : drive.IDF_FW;
    ClassifyFirmwareRevision(TrimText(FirmwareText), FirmwareLayout);
    // firmwareClassCount counts classifications that found no maker firmware: 0 or 1 after this
    // first one on the IDENTIFY revision.
    if (FirmwareCode == kNotMakerFirmware) ++firmwareClassCount;
    // An additional product identifier of blanks (a drive without one) names no firmware.
    const std::string productId = TrimText(drive.IDF_FWV);
    // A nonblank additional product identifier that differs from the revision becomes VU_FW
    // directly, and no command is sent.
    if (drive.IDF_FWV != "NA" && !productId.empty() && productId != TrimText(drive.IDF_FW)) {
        drive.VU_FW = drive.IDF_FWV;
    } else if (drive.IsSolidState != 1 || (firmwareClassCount != 0 && drive.VendorMatch != 1) || !Device) {
        // A rotating disk, or another maker's drive, is never sent the maker's command.
        drive.VU_FW = "NA";
    } else {
        // Only a solid-state drive whose revision classified as maker firmware, or whose path
        // names a vendor, gets here; an SSD with a non-maker revision and VendorMatch 0 gets "NA"
        // above instead. An empty or failed answer also becomes "NA".
        MessageLog log;
        const uint8_t result =
            Device->VU(drive.Device_Path, &log, BusTarget(drive, busText, 10), kVuFirmwareName, 1, 512);
        KeepMessages(log);
        const std::string name = result == ResultCode::ExecutionPass ? TrimText(Device->GetVuFirmware()) : "";
        drive.VU_FW = name.empty() ? "NA" : name;
    }
    return firmwareClassCount;
}

// The texts of the drive list.
void DiskEnumerator::FillListTexts(_HARD_DRIVE& drive, const std::string& busText) {
    try {
        if (drive.IDF_ModelName != "NA")
            drive.Monitor_Title = drive.PortPath + " : " + TrimText(drive.IDF_ModelName) + " - " +
                                  TrimText(drive.IDF_FW) + " [" + drive.BusType + "]";
        // Legacy I/O ports give the command port in hex, such as "01F0", with A0 or B0; an AHCI
        // service or description, or an ATA or SATA bus text, gives "AHCI" and "P" plus the disk's
        // UI number, such as "P3"; anything else gets dashes.
        if (drive.HasIoPorts) {
            drive.IsAtaPort = busText == "SAS" || busText == "SATA" ? 1 : 0;
            drive.PortText = Hex4(drive.CommandPort);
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
        // The list title falls back to the friendly name and the descriptor's revision when
        // IDENTIFY gave none, and substr keeps at most four characters of the bus name after
        // PadText.
        const std::string model = drive.IDF_ModelName == "NA" ? drive.FriendlyName : drive.IDF_ModelName;
        const std::string firmware = drive.IDF_FW == "NA" ? drive.ProductRevision : drive.IDF_FW;
        std::string bus = drive.BusType;
        PadText(bus, 4, ' ');
        drive.BusTypeShort = bus;
        drive.DisplayTitle = bus.substr(0, 4) + " - " + TrimText(model) + " " + TrimText(firmware);
    } catch (...) {
        KeepStepFailure("ListTexts", drive);
        drive.DisplayTitle = "XXXX - Unknown Unknown";
    }
}

// The second classification decides whether this is one of the maker's drives; with
// MakerDrivesOnly, a disk that neither names is not listed.
bool DiskEnumerator::ClassifyFirmwareName(_HARD_DRIVE& drive, int firmwareClassCount) {
    FirmwareText = drive.VU_FW == "NA" ? std::string() : drive.VU_FW;
    ClassifyFirmwareRevision(TrimText(FirmwareText), FirmwareLayout);
    // The count reaches 2 only when both the IDENTIFY revision and the VU name classify as no
    // maker firmware, and only then, with MakerDrivesOnly, is the disk declined; the second code
    // overwrites both the record's FirmwareCode and the member that ReadEeprom reads.
    if (FirmwareCode == kNotMakerFirmware) ++firmwareClassCount;
    drive.FirmwareCode = FirmwareCode;
    return !(MakerDrivesOnly && firmwareClassCount == 2);
}

// The maker's drives only: the EEPROM's world-wide name, serial and board numbers.
void DiskEnumerator::ReadEeprom(_HARD_DRIVE& drive, const std::string& busText) {
    if (FirmwareCode == kNotMakerFirmware || !Device) return;
    try {
        MessageLog log;
        const uint8_t result = Device->ReadEEPROM(drive.Device_Path, &log, BusTarget(drive, busText, 0), 1, 0);
        KeepMessages(log);
        _R9L_EEPROM_TABLE table;
        if (result == ResultCode::ExecutionPass && Device->ParseEEPROM(22, Device->GetReadBuffer(), &table)) {
            // A world-wide name of sixteen zeros is stored as empty; these fields change only when
            // both the read and the parse succeed.
            drive.EEPROM_WorldWideNamer = table.WorldWideName == "0000000000000000" ? "" : table.WorldWideName;
            drive.EEPROM_DriveSerialNumber = table.DriveSerialNumber;
            drive.EEPROM_PcbaNumber = table.PcbaNumber;
        }
    } catch (...) {
        KeepStepFailure("EEPROM", drive);
    }
}
