// The simulated machine: the devices that the platform seam reaches in tests and in the
// simulated build. It answers at the level of the real requests: a device decodes each
// DeviceIoControl buffer as a strict driver would and fails malformed requests as Windows does.
#pragma once

#include "platform/Platform.h"
#include "sim/DeviceTree.h"
#include "sim/Libraries.h"
#include "sim/PlugSchedule.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Machine;
class Volume;
class PciSpace;

// Virtual time: waits and simulated command durations cost no real time. In tests that is all
// the clock counts. The simulated build lets it follow real time as well, so that the program's
// stopwatches and its timers (which are real there) agree, and drives' waits still cost nothing.
class VirtualClock {
public:
    static constexpr int64_t kFrequency = 10'000'000;  // ticks of 100 ns

    int64_t Ticks() const { return ticks_ + RealTicks(); }
    double Seconds() const { return double(Ticks()) / kFrequency; }
    void Advance(int64_t ticks) { ticks_.fetch_add(ticks); }
    void AdvanceSeconds(double seconds) { Advance(static_cast<int64_t>(seconds * kFrequency)); }
    void AdvanceMilliseconds(double ms) { AdvanceSeconds(ms / 1000.0); }

    // From now on the clock also runs with real time.
    void FollowRealTime();
    bool FollowsRealTime() const { return realStart_ != 0; }
    // The seconds that waits and command times have moved the clock, without the real time.
    double SkippedSeconds() const { return double(ticks_) / kFrequency; }

private:
    int64_t RealTicks() const;

    // The window's thread and the erase worker both move the clock.
    std::atomic<int64_t> ticks_{kFrequency};  // a running machine's counter is never 0
    int64_t realStart_ = 0;       // the performance counter when it began to follow real time
    int64_t realFrequency_ = 0;
};

// A WM_DEVICECHANGE broadcast as Windows sends it to the top-level windows.
struct DeviceBroadcast {
    WPARAM event = 0;    // DBT_DEVNODES_CHANGED, DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    DWORD unitMask = 0;  // for a volume's arrival or removal: its DEV_BROADCAST_VOLUME letters (bit 0 = A:)

    bool operator==(const DeviceBroadcast&) const = default;
};

// One DeviceIoControl as a device sees it. A device answers true, or false with `error` set.
struct IoctlCall {
    DWORD code = 0;
    const uint8_t* in = nullptr;
    DWORD inLength = 0;
    uint8_t* out = nullptr;
    DWORD outLength = 0;
    DWORD returned = 0;
    DWORD error = ERROR_SUCCESS;

    bool Fail(DWORD err) {
        error = err;
        return false;
    }
};

// A device reachable through one or more paths.
class Device {
public:
    virtual ~Device() = default;
    virtual bool Ioctl(Machine& machine, IoctlCall& call) = 0;

    std::vector<std::string> Paths;
    // Opens that fail before the first one succeeds, and the error they leave.
    int OpenFailures = 0;
    DWORD OpenError = ERROR_ACCESS_DENIED;
};

// What the log keeps of every request that reached the machine.
struct RequestRecord {
    std::string path;
    DWORD code = 0;
    std::vector<uint8_t> input;
    DWORD outLength = 0;
    bool succeeded = false;
    DWORD error = ERROR_SUCCESS;
};

class Machine {
public:
    Machine();
    ~Machine();

    // Reads a machine-description file (docs/simulated-machine.md); throws std::runtime_error
    // with the file and line of the first fault.
    static std::unique_ptr<Machine> Load(const std::string& path);
    static std::unique_ptr<Machine> FromText(const std::string& text, const std::string& baseDir = ".",
                                             const std::string& source = "description");

    Device& Add(std::unique_ptr<Device> device);
    // Lets a device that is already added open by one more path.
    void AddPath(Device& device, const std::string& path);
    Device* Find(const std::string& path) const;
    template <class T>
    T* FindAs(const std::string& path) const { return dynamic_cast<T*>(Find(path)); }

    VirtualClock& Clock() { return clock_; }
    DeviceTree& Tree() { return tree_; }

    // Device handles that are open, with the path each was opened by.
    std::vector<std::string> OpenHandles() const;
    size_t OpenHandleCount() const { return OpenHandles().size(); }

    const std::vector<RequestRecord>& Requests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }

    // How many of their latest records the machine's logs keep: the request log, each drive's
    // command log and the device tree's connection names. 0 (the default) keeps every record,
    // which tests read; the simulated build keeps a short tail, so that a long session's memory
    // does not grow with every request.
    void KeepLogTail(size_t records);
    size_t LogTail() const { return logTail_; }
    int OpenAttempts() const { return openAttempts_; }

    // The seam's operations, served by this machine.
    HANDLE Open(const char* path);
    BOOL Close(HANDLE handle);
    BOOL Control(HANDLE handle, DWORD code, void* in, DWORD inLength, void* out, DWORD outLength,
                 DWORD* returned);
    Device* DeviceOf(HANDLE handle) const;

    // The volumes, ordered by root (sim/Volumes.cpp), and the libraries the machine has
    // (sim/Libraries.cpp).
    std::vector<Volume*> Volumes() const;
    LibraryTable& Libraries() { return libraries_; }
    // A described disk plugged in or out at run time (sim/Plug.cpp), as a hot-plug bay does it:
    // unplugged, the drive refuses opens and requests, its disk nodes leave the device tree and
    // the disk interface set, and the volumes that lie on it are gone; plugged in again, all of
    // it is back. False when no [drive] opens by `drivePath`. Tests then send the broadcast
    // Windows would.
    bool UnplugDisk(const std::string& drivePath);
    bool PlugDisk(const std::string& drivePath);

    // The plug timelines of the description (`plug-at`, `unplug-at`; sim/Plug.cpp, in the order of
    // sim/PlugSchedule.h), in seconds since the machine was made (or since RestartTimeline), by its
    // clock. RunTimeline applies every step that is due and returns the broadcasts Windows sends
    // for them, in its order: a device's arrival changes the device nodes first and then brings its
    // volumes; a removal takes the volumes first. Whoever runs the machine hands them to its windows.
    bool HasTimeline() const { return timeline_.HasSteps(); }
    // The time of the next step not yet run; none when all have run.
    std::optional<double> NextTimelineStep() const;
    std::vector<DeviceBroadcast> RunTimeline();
    double SecondsSinceStart() const { return double(clock_.Ticks() - startTicks_) / VirtualClock::kFrequency; }
    // Counts the timeline from now: the simulated build starts it once its window is up, so that
    // the emulator's own start-up, which a real machine doesn't have, takes none of its seconds.
    void RestartTimeline() { startTicks_ = clock_.Ticks(); }

    // PCI functions and the configuration ports (sim/Pci.h).
    PciSpace& Pci() { return *pci_; }

private:
    // Whether each volume is there, from its own state and its disks'; the volumes that changed.
    std::vector<Volume*> SettleVolumes();
    std::vector<Volume*> SetDiskPlugged(Device& drive, bool plugged);
    void BuildTimeline();

    mutable std::recursive_mutex lock_;
    VirtualClock clock_;
    int64_t startTicks_ = 0;
    PlugSchedule timeline_;
    std::vector<Device*> timelineDevices_;  // a Drive or a Volume, by the steps' device index
    DeviceTree tree_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<std::string, Device*> byPath_;  // upper-case path
    std::map<uintptr_t, std::pair<Device*, std::string>> handles_;
    uintptr_t nextHandle_ = 0x5100;
    std::vector<RequestRecord> requests_;
    size_t logTail_ = 0;
    int openAttempts_ = 0;
    LibraryTable libraries_;
    std::unique_ptr<PciSpace> pci_;
};

// Puts a machine in place of Windows behind the platform seam for as long as it lives.
class Installed {
public:
    explicit Installed(Machine& machine);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

// The machine in force, or null.
Machine* Current();

// Path comparison key: device paths compare without regard to case.
std::string PathKey(const std::string& path);

// Holds a log to its latest `tail` records (all of them when `tail` is 0). The oldest records go
// in one batch once the log has twice the tail, so that keeping it costs little per record.
template <class Record>
void KeepTail(std::vector<Record>& log, size_t tail) {
    if (tail != 0 && log.size() >= 2 * tail) log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(tail));
}

}  // namespace sim
