// The simulated machine's volumes: what the volume calls of the seam report for each root, and
// the device behind "\\.\C:" that tells which disks a volume lies on.
#pragma once

#include "sim/Description.h"
#include "sim/Machine.h"
#include "sim/PlugTimeline.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Volume : public Device {
public:
    std::string Root;                   // "C:\"; empty for a volume without a letter
    std::string DeviceName;             // "\Device\HarddiskVolume1"; empty when not described
    bool SystemPartition = false;       // the volume Windows' setup key names as its system partition
    UINT DriveType = DRIVE_FIXED;
    uint64_t TotalBytes = 0;
    uint64_t TotalFreeBytes = 0;
    uint64_t AvailableBytes = 0;        // free bytes the caller may use (quotas)
    DWORD FreeSpaceError = 0;           // not 0: GetDiskFreeSpaceEx fails with it
    std::vector<DWORD> Disks;           // the disk numbers (\\.\PhysicalDriveN) it lies on, in order
    bool Present = true;                // false while it is not mounted or a disk it lies on is unplugged
    bool Mounted = true;                // false while its own timeline has it gone
    PlugTimeline Timeline;
    int AbsentOpenFailures = 0;         // the open failures it had before it went
    std::atomic<int> UnlistedCalls{0};  // GetLogicalDriveStrings calls still to leave it out

    // The volume device: IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS and IOCTL_STORAGE_GET_DEVICE_NUMBER.
    bool Ioctl(Machine& machine, IoctlCall& call) override;

    // "C:" from any text that starts with a drive letter and a colon; empty otherwise.
    static std::string LetterOf(const char* path);

    // Builds a volume from a [volume] section.
    static std::unique_ptr<Volume> FromDescription(SectionReader& section);
};

// The global-root path by which a volume's device name opens ("\\?\GLOBALROOT\Device\...").
std::string GlobalRootPath(const std::string& deviceName);

// The device name of the machine's system partition; empty when it names none.
std::string SystemPartitionDevice(const Machine& machine);

// The volume calls of the seam, served by the machine in force.
DWORD WINAPI SimGetLogicalDriveStrings(DWORD length, LPSTR buffer);
UINT WINAPI SimGetDriveType(LPCSTR root);
BOOL WINAPI SimGetDiskFreeSpaceEx(LPCSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                  PULARGE_INTEGER totalFree);

}  // namespace sim
