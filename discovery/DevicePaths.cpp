// The names and numbers under which Windows storage I/O reaches a disk and its controller:
// interface paths, SCSI addresses, physical-drive paths, bus and disk numbers, volume letters.
#include "discovery/DiskEnumerator.h"

#include "discovery/PropertyText.h"
#include "platform/Platform.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <initguid.h>
#include <devguid.h>
#include <ntddstor.h>

namespace {

// "\\?\" + the instance id with every "\" and "/" as "#" + "#" + the interface class.
std::string InterfacePath(std::string instanceId, const char* classText) {
    // Every backslash and slash of the instance id becomes "#", so an id "USBSTOR\DISK\1" with
    // class text "{c}" gives the path \\?\USBSTOR#DISK#1#{c}.
    std::replace(instanceId.begin(), instanceId.end(), '\\', '#');
    std::replace(instanceId.begin(), instanceId.end(), '/', '#');
    return "\\\\?\\" + instanceId + "#" + classText;
}

// Opens an existing device for reading and writing while others may still read and write it.
// Callers test for INVALID_HANDLE_VALUE and close the handle through CloseDevice.
HANDLE OpenForQuery(const std::string& path) {
    return platform::Api().OpenDevice(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
}

// The number 2 gives \\.\PhysicalDrive2.
std::string PhysicalDriveText(ULONG number) { return "\\\\.\\PhysicalDrive" + std::to_string(number); }

// A volume on more disks than this is refused as unreadable.
constexpr DWORD kMostVolumeExtents = 1024;

}  // namespace

// `number` is written only on success, so on any failure the caller's value is left as it was. The
// handle is closed before the result is used.
bool DeviceNumberOf(const std::string& path, ULONG& number) {
    const platform::Ops& api = platform::Api();
    HANDLE device = OpenForQuery(path);
    if (device == INVALID_HANDLE_VALUE) return false;
    STORAGE_DEVICE_NUMBER answer = {};
    DWORD returned = 0;
    // The reply must reach the end of DeviceNumber, so a short reply isn't read as the zeroed disk
    // 0.
    const bool ok = api.DeviceIoControl(device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &answer, sizeof answer,
                                        &returned, nullptr) &&
                    returned >= offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) + sizeof answer.DeviceNumber;
    api.CloseDevice(device);
    if (ok) number = answer.DeviceNumber;
    return ok;
}

// Gives one number per extent, in the volume's order. A volume with two extents on one disk names
// that disk twice. `disks` is emptied first, so a failure leaves it empty.
bool VolumeDiskNumbers(const std::string& path, std::vector<ULONG>& disks) {
    disks.clear();
    const platform::Ops& api = platform::Api();
    HANDLE volume = OpenForQuery(path);
    if (volume == INVALID_HANDLE_VALUE) return false;
    // Room for a few extents first; a volume on more disks says how many, and is asked again.
    std::vector<uint8_t> answer(offsetof(VOLUME_DISK_EXTENTS, Extents) + 4 * sizeof(DISK_EXTENT), 0);
    DWORD returned = 0;
    bool ok = false;
    // There are at most two asks. For a volume on 6 disks, the first ask has room for 4 extents
    // and fails with ERROR_MORE_DATA, but its header says 6. The buffer is then sized for the
    // header plus 6 extents, and the second ask fills it.
    for (int ask = 0; ask < 2 && !ok; ++ask) {
        returned = 0;
        ok = api.DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, answer.data(),
                                 static_cast<DWORD>(answer.size()), &returned, nullptr) != FALSE;
        // The header that says how many comes back with the failure (the byte count may not).
        if (ok || api.GetLastError() != ERROR_MORE_DATA) break;
        DWORD count = 0;
        std::memcpy(&count, answer.data(), sizeof count);
        // A count of zero or above kMostVolumeExtents ends the retry with `ok` still false.
        if (count == 0 || count > kMostVolumeExtents) break;
        answer.assign(offsetof(VOLUME_DISK_EXTENTS, Extents) + count * sizeof(DISK_EXTENT), 0);
    }
    api.CloseDevice(volume);
    if (!ok || returned < offsetof(VOLUME_DISK_EXTENTS, Extents)) return false;
    // The count is read again from the successful reply. Extents are taken only when `returned`
    // covers every one of them.
    DWORD count = 0;
    std::memcpy(&count, answer.data(), sizeof count);
    if (count == 0 || count > kMostVolumeExtents ||
        returned < offsetof(VOLUME_DISK_EXTENTS, Extents) + count * sizeof(DISK_EXTENT))
        return false;
    for (DWORD i = 0; i < count; ++i) {
        DISK_EXTENT extent;
        // Each extent is copied out of the byte buffer instead of being read in place, so the
        // buffer needs no particular alignment.
        std::memcpy(&extent, answer.data() + offsetof(VOLUME_DISK_EXTENTS, Extents) + i * sizeof(DISK_EXTENT),
                    sizeof extent);
        disks.push_back(extent.DiskNumber);
    }
    return true;
}

// These four paths differ only in their class text. The instance id is taken by value and moved
// on, so only that copy is rewritten.
std::string DiskEnumerator::GetUsbDevicePath(std::string instanceId) {
    return InterfacePath(std::move(instanceId), "{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

std::string DiskEnumerator::GetDiskDevicePath(std::string instanceId) {
    return InterfacePath(std::move(instanceId), "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
}

std::string DiskEnumerator::GetStoragePortPath(std::string instanceId) {
    return InterfacePath(std::move(instanceId), "{2accfe60-c130-11d2-b082-00a0c91efb8b}");
}

std::string DiskEnumerator::GetControllerPath(std::string instanceId) {
    return InterfacePath(std::move(instanceId), "{4d36e96a-e325-11ce-bfc1-08002be10318}");
}

// When the device can't be opened, or the reply fails or comes back short, every number and the
// copy's address fields become 9 to mark the address as unknown. The copy still gets a proper
// Length.
void DiskEnumerator::GetScsiAddress(const std::string& path, SCSI_ADDRESS& copy, int16_t& portNumber,
                                    int16_t& pathId, int16_t& targetId, int16_t& lun) {
    const platform::Ops& api = platform::Api();
    auto unknown = [&] {
        portNumber = pathId = targetId = lun = 9;
        copy = {};
        copy.Length = sizeof(SCSI_ADDRESS);
        copy.PortNumber = copy.PathId = copy.TargetId = copy.Lun = 9;
    };
    HANDLE device = OpenForQuery(path);
    if (device == INVALID_HANDLE_VALUE) {
        unknown();
        return;
    }
    // Closed on every way out: a record whose build fails is left out, and its handle with it.
    struct Closer {
        HANDLE handle;
        ~Closer() { platform::Api().CloseDevice(handle); }
    } closer{device};
    SCSI_ADDRESS address = {};
    address.Length = sizeof address;
    DWORD returned = 0;
    if (!api.DeviceIoControl(device, IOCTL_SCSI_GET_ADDRESS, &address, sizeof address, &address, sizeof address,
                             &returned, nullptr) ||
        returned < sizeof address) {
        unknown();
    } else if (address.Length != 0) {
        copy = address;
        portNumber = address.PortNumber;
        pathId = address.PathId;
        targetId = address.TargetId;
        lun = address.Lun;
    }
}

bool DiskEnumerator::RescanDevices() {
    const platform::Ops& api = platform::Api();
    DEVINST root = 0;
    // Re-enumeration starts from the root node, so the whole device tree is scanned again. False
    // when either step fails.
    if (api.CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, nullptr) != CR_SUCCESS) return false;
    return api.CM_Reenumerate_DevNode_Ex(root, CM_REENUMERATE_NORMAL, nullptr) == CR_SUCCESS;
}

bool DiskEnumerator::QueryStorageDescriptor(HANDLE device, uint8_t (&descriptor)[256], DWORD& returned) {
    // Zeroing first makes every byte past `returned` read as 0. The result tells only whether the
    // request succeeded; callers judge the length from `returned`.
    std::memset(descriptor, 0, sizeof descriptor);
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    returned = 0;
    return platform::Api().DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                                           sizeof descriptor, &returned, nullptr) != FALSE;
}

bool DiskEnumerator::GetPhysicalDrivePath(const std::string& path, std::string& physicalDrive) {
    // Cleared first, so a failure leaves the path empty.
    physicalDrive.clear();
    ULONG number = 0;
    if (!DeviceNumberOf(path, number)) return false;
    physicalDrive = PhysicalDriveText(number);
    return true;
}

bool DiskEnumerator::AddDriveLetter(const std::string& root, int32_t driveType) {
    ULONG number = 0;
    // A root of "C:\" is opened as \\.\C:. On failure nothing is appended and CurrentLetter is
    // left as it was. On success CurrentLetter is filled and a copy of it is appended.
    if (!DeviceNumberOf("\\\\.\\" + root.substr(0, 2), number)) return false;
    CurrentLetter.PhysicalDrive = PhysicalDriveText(number);
    CurrentLetter.RootPath = root;
    CurrentLetter.DriveType = driveType;
    DriveLetters.push_back(CurrentLetter);
    return true;
}

// Returns the first number that parses and lies in 0..INT32_MAX. A node whose text is empty or
// unparsable passes the search to its parent. The walk gives -1 when a parent can't be had or
// after 256 levels.
int32_t DiskEnumerator::GetBusNumber(DEVINST devInst) {
    // A node without a bus number of its own takes the nearest ancestor's.
    for (int depth = 0; depth < 256; ++depth) {
        uint8_t valid = 0;
        const std::string text = GetRegistryPropertyText(devInst, CM_DRP_BUSNUMBER, valid);
        const std::optional<int64_t> number = text.empty() ? std::nullopt : ParsePropertyNumber(text);
        if (number && *number >= 0 && *number <= INT32_MAX) return static_cast<int32_t>(*number);
        DEVINST parent = 0;
        if (platform::Api().CM_Get_Parent_Ex(&parent, devInst, 0, Machine) != CR_SUCCESS) return -1;
        devInst = parent;
    }
    return -1;
}

// The result is the node's position, counted from 0, in the list of present disk interfaces. It is
// -1 when the node isn't in the list or the list can't be made.
int32_t DiskEnumerator::GetDiskNumber(DEVINST devInst) {
    const platform::Ops& api = platform::Api();
    HDEVINFO set = api.SetupDiGetClassDevsA(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return -1;
    int32_t found = -1;
    SP_DEVINFO_DATA data = {};
    data.cbSize = sizeof data;
    for (DWORD index = 0; api.SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        if (data.DevInst == devInst) {
            found = static_cast<int32_t>(index);
            break;
        }
    }
    api.SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Text already at `width` or longer is left whole, never cut. For example "ab" with width 4 and
// fill '0' becomes "ab00".
void DiskEnumerator::PadText(std::string& text, unsigned width, char fill) {
    if (text.size() < width) text.append(width - text.size(), fill);
}
