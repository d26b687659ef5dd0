// The simulated machine's volumes (docs/simulated-machine.md, [volume]).
#include "sim/Volumes.h"

#include "sim/VolumeDescription.h"

#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {
namespace {

// Where each extent of a volume starts on its disk: behind the first megabyte, as Windows
// aligns a first partition.
constexpr uint64_t kExtentOffset = 1 << 20;

// SimGetDriveType returns the stored drivetype value unchanged, so each must equal its Windows
// constant.
static_assert(drivetype::Unknown == DRIVE_UNKNOWN && drivetype::Removable == DRIVE_REMOVABLE &&
              drivetype::Fixed == DRIVE_FIXED && drivetype::Remote == DRIVE_REMOTE &&
              drivetype::Cdrom == DRIVE_CDROM && drivetype::Ramdisk == DRIVE_RAMDISK);

// Finds the present volume whose root has the path's drive letter, so "C:\dir\file" finds "C:\".
// Letters are compared through PathKey. Returns null without a current machine or without a
// letter.
Volume* VolumeOf(const char* path) {
    const std::string letter = Volume::LetterOf(path);
    Machine* machine = Current();
    if (!machine || letter.empty()) return nullptr;
    for (Volume* volume : machine->Volumes())
        if (PathKey(Volume::LetterOf(volume->Root.c_str())) == PathKey(letter)) return volume;
    return nullptr;
}

// With disks {0, 1} and TotalBytes 1000, this gives two extents of 500 bytes, each starting 1 MiB
// into its disk. TotalBytes is divided by the disk count, and any remainder is dropped.
bool DiskExtents(const Volume& volume, IoctlCall& call) {
    if (volume.Disks.empty()) return call.Fail(ERROR_INVALID_FUNCTION);
    // An output smaller than the header, which already holds one DISK_EXTENT, fails outright. One
    // between that and the full size gets ERROR_MORE_DATA with NumberOfDiskExtents set.
    if (call.outLength < sizeof(VOLUME_DISK_EXTENTS)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    const size_t count = volume.Disks.size();
    const size_t needed = offsetof(VOLUME_DISK_EXTENTS, Extents) + count * sizeof(DISK_EXTENT);
    // At least the whole struct, so that copying the header alone below stays inside the buffer.
    std::vector<uint8_t> bytes(std::max(needed, sizeof(VOLUME_DISK_EXTENTS)), 0);
    auto* extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(bytes.data());
    extents->NumberOfDiskExtents = static_cast<DWORD>(count);
    // The header alone goes back when the extents do not fit, so that the caller can ask again.
    if (call.outLength < needed) {
        std::memcpy(call.out, bytes.data(), sizeof(VOLUME_DISK_EXTENTS));
        call.returned = sizeof(VOLUME_DISK_EXTENTS);
        return call.Fail(ERROR_MORE_DATA);
    }
    for (size_t i = 0; i < count; ++i) {
        DISK_EXTENT& extent = extents->Extents[i];
        extent.DiskNumber = volume.Disks[i];
        extent.StartingOffset.QuadPart = static_cast<LONGLONG>(kExtentOffset);
        extent.ExtentLength.QuadPart = static_cast<LONGLONG>(volume.TotalBytes / count);
    }
    std::memcpy(call.out, bytes.data(), needed);
    call.returned = static_cast<DWORD>(needed);
    return true;
}

// A volume on one disk is partition 1 of that disk; one that spans disks has no single number.
bool DeviceNumber(const Volume& volume, IoctlCall& call) {
    if (volume.Disks.size() != 1) return call.Fail(ERROR_INVALID_FUNCTION);
    if (call.outLength < sizeof(STORAGE_DEVICE_NUMBER)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    STORAGE_DEVICE_NUMBER number{};
    // A CD-ROM volume reports the CD-ROM device type; every other drive type reports the disk
    // type.
    number.DeviceType = volume.DriveType == DRIVE_CDROM ? FILE_DEVICE_CD_ROM : FILE_DEVICE_DISK;
    number.DeviceNumber = volume.Disks[0];
    number.PartitionNumber = 1;
    std::memcpy(call.out, &number, sizeof number);
    call.returned = sizeof number;
    return true;
}

}  // namespace

// Takes the first two characters when they are a letter and a colon: "d:\x" gives "d:", while
// "\\.\C:" and null give an empty string.
std::string Volume::LetterOf(const char* path) {
    if (!path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') return {};
    return std::string(path, 2);
}

// Only these two requests are answered; any other code fails with ERROR_INVALID_FUNCTION.
bool Volume::Ioctl(Machine&, IoctlCall& call) {
    switch (call.code) {
    case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: return DiskExtents(*this, call);
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: return DeviceNumber(*this, call);
    default: return call.Fail(ERROR_INVALID_FUNCTION);
    }
}

// For example, "\Device\HarddiskVolume1" opens as "\\?\GLOBALROOT\Device\HarddiskVolume1".
std::string GlobalRootPath(const std::string& deviceName) { return "\\\\?\\GLOBALROOT" + deviceName; }

// Gives the device name of the first present volume marked as system partition, in Root order, or
// an empty string when none is marked.
std::string SystemPartitionDevice(const Machine& machine) {
    for (const Volume* volume : machine.Volumes())
        if (volume->SystemPartition) return volume->DeviceName;
    return {};
}

std::unique_ptr<Volume> Volume::FromDescription(SectionReader& section) {
    const VolumeDescription description = ReadVolumeDescription(section);
    auto volume = std::make_unique<Volume>();
    volume->Root = description.root;
    // A volume opens by "\\.\C:" for its letter and by its GLOBALROOT path for its device name,
    // whichever of the two it has.
    if (!volume->Root.empty()) volume->Paths.push_back("\\\\.\\" + volume->Root.substr(0, 2));
    volume->DeviceName = description.deviceName;
    if (!volume->DeviceName.empty()) volume->Paths.push_back(GlobalRootPath(volume->DeviceName));
    volume->SystemPartition = description.systemPartition;
    volume->DriveType = description.driveType;
    volume->TotalBytes = description.totalBytes;
    volume->TotalFreeBytes = description.totalFreeBytes;
    volume->AvailableBytes = description.availableBytes;
    volume->FreeSpaceError = description.freeSpaceError;
    volume->Disks.assign(description.disks.begin(), description.disks.end());
    volume->OpenFailures = description.openFailures;
    volume->UnlistedCalls = description.unlistedCalls;
    volume->Timeline = description.timeline;
    // Whether the volume starts mounted follows its timeline's starting state.
    volume->Mounted = description.timeline.StartsPlugged();
    return volume;
}

// Lists only present volumes, sorted by Root, so volumes without a letter (empty Root) come first.
std::vector<Volume*> Machine::Volumes() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<Volume*> volumes;
    for (const std::unique_ptr<Device>& device : devices_)
        if (auto* volume = dynamic_cast<Volume*>(device.get()); volume != nullptr && volume->Present)
            volumes.push_back(volume);
    std::sort(volumes.begin(), volumes.end(), [](const Volume* a, const Volume* b) { return a->Root < b->Root; });
    return volumes;
}

DWORD WINAPI SimGetLogicalDriveStrings(DWORD length, LPSTR buffer) {
    Machine* machine = Current();
    std::string strings;
    if (machine)
        for (Volume* volume : machine->Volumes()) {
            if (volume->Root.empty()) continue;
            // A volume made while the caller reads the list: in it from a later call on.
            int unlisted = volume->UnlistedCalls.load();
            // Takes one from UnlistedCalls only while it is above zero. A failed exchange reloads
            // unlisted, so concurrent callers each use up a separate skip. With 2, the first two
            // calls leave the volume out and the third lists it.
            while (unlisted > 0 && !volume->UnlistedCalls.compare_exchange_weak(unlisted, unlisted - 1)) {
            }
            if (unlisted > 0) continue;
            strings.append(volume->Root).push_back('\0');
        }
    // The strings and the empty one that ends the list; the count returned leaves out that end.
    if (length < strings.size() + 1 || !buffer) return static_cast<DWORD>(strings.size() + 1);
    std::memcpy(buffer, strings.c_str(), strings.size() + 1);
    return static_cast<DWORD>(strings.size());
}

UINT WINAPI SimGetDriveType(LPCSTR root) {
    // Windows wants the root itself, trailing backslash included.
    const Volume* volume = VolumeOf(root);
    // VolumeOf returns null for a null root, so strlen only sees a real string. "C:" and "C:\dir"
    // give DRIVE_NO_ROOT_DIR.
    if (!volume || std::strlen(root) != 3 || root[2] != '\\') return DRIVE_NO_ROOT_DIR;
    return volume->DriveType;
}

BOOL WINAPI SimGetDiskFreeSpaceEx(LPCSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                  PULARGE_INTEGER totalFree) {
    // Unlike SimGetDriveType, this accepts any path on the volume, "C:\dir" included.
    const Volume* volume = VolumeOf(directory);
    if (!volume) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A described error fails the call before any output is written.
    if (volume->FreeSpaceError) {
        ::SetLastError(volume->FreeSpaceError);
        return FALSE;
    }
    // Each output is optional, and a null pointer is skipped.
    if (available) available->QuadPart = volume->AvailableBytes;
    if (total) total->QuadPart = volume->TotalBytes;
    if (totalFree) totalFree->QuadPart = volume->TotalFreeBytes;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace sim
