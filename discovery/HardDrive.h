// The records of device discovery: one disk of the machine (_HARD_DRIVE), the device-tree nodes
// it is built from, the volumes of the machine, and the USB hubs and ports a USB disk hangs on.
// Every record is a plain value: copying it copies every text, list and byte buffer inside, so a
// copy never points into memory that a later scan frees.
#pragma once

#include "diskdevice/DiskDevice.h"
#include "diskdevice/Identify.h"

#include <windows.h>
#include <ntddscsi.h>

#include <cstdint>
#include <string>
#include <vector>

// One named property of a device-tree node, such as "Class: ".
struct _DEVICE_PROPERTIES {
    std::string Name;   // the label with its colon and blank
    std::string Value;  // the value as text
    uint8_t Valid = 0;  // 1 when the value was read

    friend bool operator==(const _DEVICE_PROPERTIES&, const _DEVICE_PROPERTIES&) = default;
};

// Positions in the property list that every node carries (always DevicePropertyCount entries).
namespace devprop {
inline constexpr int DeviceInstance = 0;
inline constexpr int Status = 1;
inline constexpr int Problem = 2;
inline constexpr int Service = 3;
inline constexpr int Manufacturer = 6;
inline constexpr int Class = 7;
inline constexpr int ClassGuid = 10;
inline constexpr int Location = 11;
inline constexpr int BusNumber = 12;
inline constexpr int EnumeratorName = 13;
inline constexpr int Description = 14;
inline constexpr int FriendlyName = 15;
inline constexpr int Driver = 16;
inline constexpr int UINumber = 18;
inline constexpr int DeviceAddress = 24;
inline constexpr int Count = 25;
}  // namespace devprop

// One devnode of the configuration-manager tree, with its children in sibling order.
struct _DEVICE_NODE {
    uint32_t DevInst = 0;
    uint32_t ParentDevInst = 0;      // 0 for the root
    _DEVICE_NODE* Parent = nullptr;  // valid only while the walk is inside the parent's subtree
    std::string Name;
    std::vector<_DEVICE_PROPERTIES> Properties;
    std::vector<_DEVICE_NODE> Children;
    int32_t ImageIndex = -1;

    // The value at a property position, or "" when the list is shorter.
    const std::string& Property(int position) const;
    bool PropertyValid(int position) const;
};

// One volume of the machine on the physical drive that holds it.
struct _DRIVE_NAME_LETTER {
    std::string PhysicalDrive;  // "\\.\PhysicalDrive" + device number
    std::string RootPath;       // such as "C:\"
    int32_t DriveType = 0;      // 2 removable, 3 fixed, 6 RAM disk

    friend bool operator==(const _DRIVE_NAME_LETTER&, const _DRIVE_NAME_LETTER&) = default;
};

// One string descriptor read from a USB device: the descriptor bytes as the device returned them
// (bLength, bDescriptorType 3, UTF-16 text).
struct _USB_STRING_NODE {
    uint8_t DescriptorIndex = 0;
    uint16_t LanguageID = 0;
    std::vector<uint8_t> Descriptor;

    friend bool operator==(const _USB_STRING_NODE&, const _USB_STRING_NODE&) = default;
};

// One USB hub or port with what is attached to it. The byte buffers are owned by the record.
struct _USBDEVICE {
    uint8_t Connected = 0;
    uint8_t IsRootHub = 0;
    uint8_t IsHub = 0;
    uint8_t Unconfigured = 0;
    std::string HubName;
    std::string HubPath;
    HANDLE HubHandle = INVALID_HANDLE_VALUE;  // open only in the USB walker's own tree
    std::string DriverKeyName;
    std::string DeviceDescription;
    std::string DisplayText;
    std::vector<uint8_t> NodeInfo;          // hub records: USB_NODE_INFORMATION
    std::vector<uint8_t> ConnectionInfo;    // port records: USB_NODE_CONNECTION_INFORMATION
    std::vector<uint8_t> ConfigDescriptor;  // request header and the whole configuration set
    std::vector<_USB_STRING_NODE> StringDescriptors;  // language list first
    std::vector<_USBDEVICE> Children;       // the ports of a hub, in port order
    int32_t ImageIndex = -1;
};

// One opened USB host controller.
struct _HC {
    std::string Name;  // "\\.\HCD" + number
    HANDLE Handle = INVALID_HANDLE_VALUE;
    std::string DriverKeyName;
    std::string DeviceDescription;
    std::vector<_USBDEVICE> RootHubDevices;
    int32_t ImageIndex = -1;
};

// One disk of the machine, as the scan hands it to the application. Drive commands take their
// target values from it (see AtaTargetOf).
struct _HARD_DRIVE {
    uint8_t IsAtaPort = 0;
    int32_t OsCode = 0;
    std::string OsName;
    std::string OsNameShort;
    std::string OsArchitecture;
    int32_t FirmwareCode = 0;
    uint8_t IsSolidState = 0;
    uint32_t ControllerDevInst = 0;
    std::string ControllerName;
    std::string ControllerInstanceId;
    std::string ControllerPath;
    std::string ControllerService;
    std::string ControllerClass;
    std::string ControllerEnumerator;
    std::vector<_DEVICE_PROPERTIES> ControllerProperties;
    SCSI_ADDRESS ControllerScsiAddress = {};
    uint8_t ControllerUINumberValid = 0;
    int32_t ControllerUINumber = 0;
    uint8_t ControllerAddressValid = 0;
    int32_t ControllerAddress = 0;
    _USBDEVICE UsbPortDevice;
    std::string ControllerLocation;
    std::string ControllerDescription;
    int16_t ControllerPortNumber = 0;
    int16_t ControllerPathId = 0;
    int16_t ControllerTargetId = 0;
    int16_t ControllerLun = 0;
    int16_t ControllerBusNumber = 0;
    uint32_t DiskDevInst = 0;
    std::string DiskName;
    std::string DiskInstanceId;
    std::string Device_Path;
    std::string DiskEnumeratorName;
    std::vector<_DEVICE_PROPERTIES> DiskProperties;
    std::string PhysicalDrivePath;
    std::string BusType;
    std::string FriendlyName;
    std::string IDF_ModelName;
    std::string IDF_SerialNumber;
    std::string IDF_VID;
    std::string IDF_PID;
    std::string IDF_FW;
    std::string IDF_FWV;
    std::string VU_FW;
    std::string ProductRevision;
    std::string SerialNumber;
    std::string EEPROM_WorldWideNamer;
    std::string ChannelService;
    std::string ChannelDescription;
    std::string BusTypeShort;
    std::string PortText;
    std::string ChannelText;
    int16_t PortNumber = 0;
    int16_t PathId = 0;
    int16_t TargetId = 0;
    int16_t Lun = 0;
    uint8_t RemovableMedia = 0;
    uint8_t AddressValid = 0;
    int32_t Address = 0;
    std::vector<std::string> DriveRoots;
    SCSI_ADDRESS ScsiAddress = {};
    SCSI_ADDRESS ScsiAddressCopy = {};
    std::string DiskLocation;
    std::string DiskDescription;
    uint8_t UINumberValid = 0;
    int32_t UINumber = 0;
    uint8_t ChannelIndex = 0;
    uint8_t ChannelUINumberValid = 0;
    uint8_t ChannelUINumber = 0;
    uint8_t HasIoPorts = 0;
    uint64_t CommandPort = 0;
    uint64_t ControlPort = 0;
    uint8_t ControlBlockLength = 0;
    uint8_t HasExtraRange = 0;
    uint64_t ExtraRangeBase = 0;
    uint64_t ExtraRangeLength = 0;
    uint8_t DeviceSelect = 0;
    uint8_t IsSystemDisk = 0;
    std::string EEPROM_DriveSerialNumber;
    std::string EEPROM_PcbaNumber;
    int64_t Capacity = 0;
    uint8_t VendorMatch = 0;
    int32_t CapacityClass = 0;
    std::string PortPath;
    std::string PortPathCopy;
    std::string Monitor_Title;
    std::string DisplayTitle;
    int32_t DiskNumber = 0;
    uint8_t Present = 0;
    uint8_t CurrentRegs[8] = {};
    uint8_t PreviousRegs[8] = {};
    _IDENTIFY Identify;
};

// The drive-target values of a record that every drive command takes. The transport flags,
// time-out and buffered flag are the caller's; the register outputs point into the record.
_ATA_TARGET AtaTargetOf(_HARD_DRIVE& drive);
