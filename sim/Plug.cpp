#include "sim/Drive.h"
#include "sim/Machine.h"
#include "sim/Volumes.h"

#include <climits>

namespace sim {

namespace {

// The volumes that lie on the drive's disk number, present or not.
std::vector<Volume*> VolumesOn(const std::vector<std::unique_ptr<Device>>& devices, const Drive& drive) {
    std::vector<Volume*> volumes;
    if (!drive.Identity.deviceNumber) return volumes;
    for (const std::unique_ptr<Device>& device : devices) {
        auto* volume = dynamic_cast<Volume*>(device.get());
        if (volume == nullptr) continue;
        for (DWORD disk : volume->Disks) {
            if (disk == *drive.Identity.deviceNumber) {
                volumes.push_back(volume);
                break;
            }
        }
    }
    return volumes;
}

}  // namespace

bool Machine::UnplugDisk(const std::string& drivePath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* drive = dynamic_cast<Drive*>(Find(drivePath));
    if (drive == nullptr) return false;
    drive->Unplug(*this);
    for (const std::string& path : drive->Paths) tree_.SetDiskPresent(path, false);
    for (Volume* volume : VolumesOn(devices_, *drive)) {
        if (!volume->Present) continue;
        volume->Present = false;
        // A volume that is gone opens no more; its own open failures come back with it.
        volume->AbsentOpenFailures = volume->OpenFailures;
        volume->OpenFailures = INT_MAX;
    }
    return true;
}

bool Machine::PlugDisk(const std::string& drivePath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* drive = dynamic_cast<Drive*>(Find(drivePath));
    if (drive == nullptr) return false;
    drive->Replug();
    for (const std::string& path : drive->Paths) tree_.SetDiskPresent(path, true);
    for (Volume* volume : VolumesOn(devices_, *drive)) {
        if (volume->Present) continue;
        volume->Present = true;
        volume->OpenFailures = volume->AbsentOpenFailures;
    }
    return true;
}

}  // namespace sim
