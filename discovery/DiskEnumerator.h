// DiskEnumerator: finds the disks of the machine. A scan re-enumerates the hardware, walks the
// configuration-manager device tree into _DEVICE_NODE records and builds one _HARD_DRIVE for
// every disk drive it meets, keeping the list ordered by port path. Everything it asks of the
// device tree, the drives and the volumes goes through the platform seam.
#pragma once

#include "discovery/HardDrive.h"
#include "discovery/IoResources.h"
#include "discovery/PropertyText.h"
#include "discovery/UsbDevice.h"
#include "diskdevice/DiskDevice.h"
#include "system/Os.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The device number of a disk or volume by its path; false when it has none (a volume that spans
// several disks) or the query fails.
bool DeviceNumberOf(const std::string& path, ULONG& number);
// The disk numbers of every extent of the volume at `path` ("\\.\C:"); false when the query
// fails or names no disk.
bool VolumeDiskNumbers(const std::string& path, std::vector<ULONG>& disks);

class DiskEnumerator {
public:
    DiskEnumerator();
    ~DiskEnumerator();
    DiskEnumerator(const DiskEnumerator&) = delete;
    DiskEnumerator& operator=(const DiskEnumerator&) = delete;

    // --- the scan -----------------------------------------------------------------------------
    void IncludeAllDrives() { MakerDrivesOnly = false; }
    // One complete scan; `drives` receives copies of the records, ordered by port path. False
    // only when something unexpected stopped the scan.
    bool EnumerateDrives(std::vector<_HARD_DRIVE>& drives);
    CONFIGRET ScanDeviceTree();
    void ResetDeviceTree(_DEVICE_NODE& node);
    void CollectUsbDisks();
    void CollectUsbControllerDevices(const std::vector<_HC>& controllers);
    void CollectUsbPorts(const std::vector<_USBDEVICE>& list, const std::string& parentPath);
    // The position in UsbDisks of the device with this driver key, or -1. An empty key names no
    // device: the root hub and ports whose key could not be read have one.
    int FindUsbDisk(const std::string& driverKey) const;

    // --- device tree ----------------------------------------------------------------------------
    void WalkDeviceTree(DEVINST parentDevInst, std::vector<_DEVICE_NODE>& list, _DEVICE_NODE* parent,
                        DEVINST first);
    std::string GetDeviceNodeName(DEVINST devInst);
    void GetDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& properties);
    void GetBasicDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& properties);
    std::string GetRegistryPropertyText(DEVINST devInst, ULONG property, uint8_t& valid);

    // --- paths, addresses, letters ----------------------------------------------------------------
    static std::string GetUsbDevicePath(std::string instanceId);
    static std::string GetDiskDevicePath(std::string instanceId);
    static std::string GetStoragePortPath(std::string instanceId);
    static std::string GetControllerPath(std::string instanceId);
    void GetScsiAddress(const std::string& path, SCSI_ADDRESS& copy, int16_t& portNumber, int16_t& pathId,
                        int16_t& targetId, int16_t& lun);
    bool RescanDevices();
    bool QueryStorageDescriptor(HANDLE device, uint8_t (&descriptor)[256], DWORD& returned);
    bool RefreshDriveLetters();
    bool AddDriveLetter(const std::string& root, int32_t driveType);
    bool GetPhysicalDrivePath(const std::string& path, std::string& physicalDrive);
    int32_t GetBusNumber(DEVINST devInst);
    int32_t GetDiskNumber(DEVINST devInst);
    static void PadText(std::string& text, unsigned width, char fill);

    // --- records --------------------------------------------------------------------------------
    static void ClearHardDrive(_HARD_DRIVE& drive);
    void ClassifyFirmwareRevision(std::string text, int32_t& layout);
    bool AddDiskDrive(_DEVICE_NODE& parent, int32_t childIndex);
    void InsertDrive(const _HARD_DRIVE& drive);
    void FillChannelInfo(_HARD_DRIVE& drive, _DEVICE_NODE& parent);
    // Appends the lines of one drive command of the scan to Messages.
    void KeepMessages(const MessageLog& log);
    bool GetIoResources(DEVINST devInst, ULONG logConfType, _IO_RESOURCE_TABLE& table);

    // --- state ------------------------------------------------------------------------------------
    std::unique_ptr<UsbDevice> Usb;
    std::vector<_USBDEVICE> UsbDisks;
    std::vector<std::string> UsbPortPaths;
    HMACHINE Machine = nullptr;
    _DEVICE_NODE RootNode;
    std::string WindowsDirectory;
    _DRIVE_NAME_LETTER CurrentLetter;
    std::vector<_DRIVE_NAME_LETTER> DriveLetters;
    std::vector<_HARD_DRIVE> Drives;
    char MachineName[MAX_PATH] = {};
    bool SortByPortPath = true;
    SP_CLASSIMAGELIST_DATA ClassImageList = {};
    bool ClassImageListValid = false;
    bool MakerDrivesOnly = true;
    bool SkipRemovable = true;
    std::unique_ptr<DiskDevice> Device;
    // The lines of every drive command of the last scan, and the cause of every step of a
    // record that failed, in order (nothing acts on them).
    MessageLog Messages;
    OS OsQuery;
    std::string OsName;
    std::string OsNameShort;
    std::string OsArchitecture;
    ::OsCode OsCode = 0;
    std::string FirmwareText;
    int32_t FirmwareCode = 255;
    int32_t FirmwareLayout = 0;

private:
    // The steps of AddDiskDrive, in their order. Those that return bool return false when the
    // disk is not listed. `busText` is the bus as the storage stack and the controller name it,
    // before the record's BusType is taken from it.
    bool MarkListedAgain(const _DEVICE_NODE& disk);
    _HARD_DRIVE NewRecord() const;
    void ReadControllerProperties(_HARD_DRIVE& drive, const _DEVICE_NODE& parent);
    void ReadDiskProperties(_HARD_DRIVE& drive, const _DEVICE_NODE& disk);
    bool ReadVolumes(_HARD_DRIVE& drive);
    bool ReadStorageDescriptor(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, std::string& busText,
                               std::optional<StorageDescriptorFacts>& facts);
    bool ReadBusText(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, std::string& busText);
    void ReadBus(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, const std::string& busText);
    void ReadChannel(_HARD_DRIVE& drive, _DEVICE_NODE& parent);
    void ReadCapacity(_HARD_DRIVE& drive);
    void ReadIdentity(_HARD_DRIVE& drive, std::string& busText);
    int ReadFirmwareName(_HARD_DRIVE& drive, const std::string& busText);
    void FillListTexts(_HARD_DRIVE& drive, const std::string& busText);
    bool ClassifyFirmwareName(_HARD_DRIVE& drive, int firmwareClassCount);
    void ReadEeprom(_HARD_DRIVE& drive, const std::string& busText);
    // Inside a catch: keeps in Messages which step of the disk's record failed, and why.
    void KeepStepFailure(const char* step, const _HARD_DRIVE& drive);
};
