/*
 * Plugs and unplugs the machine's simulated drives and volumes, either on demand or on a timed
 * schedule, and keeps volume presence consistent with them. SetDiskPlugged is the common path: it
 * changes the drive, marks its paths in tree_, and lets SettleVolumes report which volumes came or
 * went. BuildTimeline must run once before NextTimelineStep and RunTimeline. The position of each
 * device in timelineDevices_ is the `device` index of the schedule's steps. The public entry
 * points hold the recursive lock_.
 */
#include "sim/Drive.h"
#include "sim/Machine.h"
#include "sim/Volumes.h"

#include <dbt.h>

#include <climits>

namespace sim {

namespace {

// True only when some Drive with this device number is unplugged. A number that matches no drive
// counts as plugged.
bool DiskUnplugged(const std::vector<std::unique_ptr<Device>>& devices, DWORD number) {
    for (const std::unique_ptr<Device>& device : devices) {
        const auto* drive = dynamic_cast<const Drive*>(device.get());
        if (drive != nullptr && drive->Unplugged() && drive->Identity.deviceNumber == number) return true;
    }
    return false;
}

// The letters of DEV_BROADCAST_VOLUME: bit 0 is A:.
DWORD UnitMask(const std::vector<Volume*>& volumes) {
    // For example, volumes rooted at C: and E: set bits 2 and 4, giving 0x14.
    DWORD mask = 0;
    for (const Volume* volume : volumes)
        if (!volume->Root.empty()) mask |= DWORD(1) << (volume->Root[0] - 'A');
    return mask;
}

}  // namespace

// Returns only the volumes whose presence flipped in this call, so calling it again right away
// returns none.
std::vector<Volume*> Machine::SettleVolumes() {
    std::vector<Volume*> changed;
    for (const std::unique_ptr<Device>& device : devices_) {
        auto* volume = dynamic_cast<Volume*>(device.get());
        if (volume == nullptr) continue;
        bool present = volume->Mounted;
        // A volume is present only while it is mounted and none of its disks is unplugged.
        for (DWORD disk : volume->Disks) present = present && !DiskUnplugged(devices_, disk);
        if (present == volume->Present) continue;
        volume->Present = present;
        if (present) {
            volume->OpenFailures = volume->AbsentOpenFailures;
        } else {
            // A volume that is gone opens no more; its own open failures come back with it.
            volume->AbsentOpenFailures = volume->OpenFailures;
            // While a volume is gone, every open of it fails. The count saved in
            // AbsentOpenFailures is restored when it comes back.
            volume->OpenFailures = INT_MAX;
        }
        changed.push_back(volume);
    }
    return changed;
}

std::vector<Volume*> Machine::SetDiskPlugged(Device& device, bool plugged) {
    // The caller must pass a Drive; every caller here has already checked that.
    auto& drive = static_cast<Drive&>(device);
    if (plugged) {
        drive.Replug();
    } else {
        drive.Unplug(*this);
    }
    // Marks the drive's paths present or absent in tree_ before volumes are settled.
    for (const std::string& path : drive.Paths) tree_.SetDiskPresent(path, plugged);
    return SettleVolumes();
}

// Returns false when the path names no drive. The changed volumes are dropped, so no broadcast
// results.
bool Machine::UnplugDisk(const std::string& drivePath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* drive = dynamic_cast<Drive*>(Find(drivePath));
    if (drive == nullptr) return false;
    SetDiskPlugged(*drive, false);
    return true;
}

bool Machine::PlugDisk(const std::string& drivePath) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* drive = dynamic_cast<Drive*>(Find(drivePath));
    if (drive == nullptr) return false;
    SetDiskPlugged(*drive, true);
    return true;
}

void Machine::BuildTimeline() {
    SettleVolumes();  // volumes that come later start gone
    std::vector<PlugTimeline> timelines;
    for (const std::unique_ptr<Device>& device : devices_) {
        const PlugTimeline* timeline = nullptr;
        if (const auto* drive = dynamic_cast<const Drive*>(device.get())) timeline = &drive->Timeline;
        if (const auto* volume = dynamic_cast<const Volume*>(device.get())) timeline = &volume->Timeline;
        if (timeline == nullptr || timeline->Empty()) continue;
        timelines.push_back(*timeline);
        // This list is kept in step with `timelines`, so that the schedule's step.device indexes
        // straight into it.
        timelineDevices_.push_back(device.get());
    }
    timeline_ = PlugSchedule(timelines);
}

std::optional<double> Machine::NextTimelineStep() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return timeline_.Next();
}

std::vector<DeviceBroadcast> Machine::RunTimeline() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<DeviceBroadcast> broadcasts;
    // Takes the steps due by the current time, in schedule order. Each step is handed out only
    // once.
    for (const PlugStep& step : timeline_.TakeDue(SecondsSinceStart())) {
        Device* device = timelineDevices_[step.device];
        std::vector<Volume*> volumes;
        if (auto* drive = dynamic_cast<Drive*>(device)) {
            // A drive already where the step would put it (plugged in or out by a test) changes nothing.
            if (drive->Unplugged() != step.plug) continue;
            volumes = SetDiskPlugged(*drive, step.plug);
        } else {
            // BuildTimeline adds only drives and volumes, so a device that is not a drive is a
            // volume.
            auto& volume = static_cast<Volume&>(*device);
            if (volume.Mounted == step.plug) continue;
            volume.Mounted = step.plug;
            volumes = SettleVolumes();
        }
        // A volume on an unplugged disk neither comes nor goes: its device node doesn't change.
        if (volumes.empty() && !dynamic_cast<Drive*>(device)) continue;
        // On a plug, the node change comes before the arrival; on an unplug, the removal comes
        // before the node change. A step that changes no lettered volume sends only
        // DBT_DEVNODES_CHANGED.
        const DWORD letters = UnitMask(volumes);
        if (step.plug) {
            broadcasts.push_back({DBT_DEVNODES_CHANGED, 0});
            if (letters != 0) broadcasts.push_back({DBT_DEVICEARRIVAL, letters});
        } else {
            if (letters != 0) broadcasts.push_back({DBT_DEVICEREMOVECOMPLETE, letters});
            broadcasts.push_back({DBT_DEVNODES_CHANGED, 0});
        }
    }
    return broadcasts;
}

}  // namespace sim
