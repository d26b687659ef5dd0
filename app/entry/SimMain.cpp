// The simulated build's entry point: the program itself, on the simulated machine that
// QUILLBOX_MACHINE names (the default machine without it). Its timers are real, and so is its
// clock, plus the drives' waits, which it skips: a 3-second wait returns at once with the clock 3 s
// further on, so its stopwatches and timers keep step with each other as on Windows.
//
// A machine whose drives or volumes have a plug timeline plugs them in and out on that clock,
// counted from the window's first paint, and the main window gets the broadcasts Windows sends for
// each.
//
// It never switches the system's TRIM: fsutil is the tests' stand-in beside it, keeping its
// setting under HKEY_CURRENT_USER "Software\Quillbox\Tests\Simulated" (delete notifications on at
// first).
// QUILLBOX_UPDATE_SERVER names the update server it asks instead of the build's (a local one).
//
// QUILLBOX_PAINT_REPORT names a file that gets, once the window has painted, the milliseconds
// from the process's creation to that paint and the seconds of drive waits that start-up skipped
// until then (the drives' pauses and command times, the installer's settle wait: what a real
// machine with these drives waits before its first paint), and at the end the number of timer
// events.
#include "app/Startup.h"
#include "app/trim/Trim.h"
#include "app/testing/EndpointOverride.h"
#include "signer-key.h"
#include "app/ui/Application.h"
#include "app/ui/Form.h"
#include "app/ui/Timer.h"
#include "kits/standins/StandInKits.h"
#include "sim/Machine.h"
#include "sim/Volumes.h"
#include "system/MessageBox.h"
#include "system/PathText.h"

#include <windows.h>
#include <dbt.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace {

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableA(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(value, length) : std::string();
}

double MillisecondsSinceCreation() {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    ::GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
        return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return double(ticks(now) - ticks(created)) / 10000.0;
}

void Append(const std::string& file, const std::string& line) {
    if (FILE* out = std::fopen(file.c_str(), "a")) {
        std::fputs(line.c_str(), out);
        std::fclose(out);
    }
}

// Records of each of the machine's logs the simulated build keeps.
constexpr size_t kLogTail = 64;

// The simulated build's registry values: the TRIM switch's, and the system partition's name.
constexpr char kSimulatedKey[] = "Software\\Quillbox\\Tests\\Simulated";

// Wine has no system partition of its own: the machine's is named here.
constexpr char kSimulatedSystemPartitionValue[] = "SystemPartition";

Endpoints SimulatedEndpoints(const sim::Machine& machine) {
    Endpoints endpoints = SystemEndpoints();
    std::string folder = Utf8Path(ui::ModulePath());
    folder.erase(folder.find_last_of('\\') + 1);
    endpoints.fsutilPath = folder + "fsutil.exe";
    endpoints.trimRegistryRoot = HKEY_CURRENT_USER;
    endpoints.trimRegistryKey = kSimulatedKey;
    endpoints.systemPartitionRoot = HKEY_CURRENT_USER;
    endpoints.systemPartitionKey = kSimulatedKey;
    endpoints.systemPartitionValue = kSimulatedSystemPartitionValue;
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kSimulatedKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          nullptr, &key, nullptr) == ERROR_SUCCESS) {
        const DWORD on = 0;
        if (::RegQueryValueExA(key, kDisableDeleteNotifyValue, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            ::RegSetValueExA(key, kDisableDeleteNotifyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        const std::string systemPartition = sim::SystemPartitionDevice(machine);
        if (systemPartition.empty()) {
            ::RegDeleteValueA(key, kSimulatedSystemPartitionValue);
        } else {
            ::RegSetValueExA(key, kSimulatedSystemPartitionValue, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(systemPartition.c_str()),
                             static_cast<DWORD>(systemPartition.size() + 1));
        }
        ::RegCloseKey(key);
    }
    // The stand-in finds the key through its environment.
    ::SetEnvironmentVariableA("QB_FSUTIL_KEY", kSimulatedKey);
    const std::string server = Environment("QUILLBOX_UPDATE_SERVER");
    if (!server.empty()) endpoints.updateServer = server;
    // Tools signed by the build's own test signer are the simulated maker's.
    endpoints.updateSigner = QB_TEST_UPDATE_SIGNER;
    endpoints.updateSignerKeys = {QB_TEST_UPDATE_SIGNER_KEY};
    return endpoints;
}

// Runs the machine's plug timeline, from Start on, and hands each broadcast to the main window as Windows does:
// one at a time, the next once the window has returned from the last, even when the window's
// handling pumps messages and the timeline falls due again meanwhile. Before the window exists,
// and once it is gone, a broadcast reaches nobody.
class TimelineBroadcasts {
public:
    TimelineBroadcasts(ui::Application& application, sim::Machine& machine)
        : application_(application), machine_(machine), timer_(application, kPollMilliseconds, false) {
        timer_.OnTimer = [this] { Poll(); };
    }

    void Start() {
        machine_.RestartTimeline();
        timer_.SetEnabled(machine_.HasTimeline());
    }

private:
    static constexpr UINT kPollMilliseconds = 100;

    void Poll() {
        for (const sim::DeviceBroadcast& broadcast : machine_.RunTimeline()) pending_.push_back(broadcast);
        if (!machine_.NextTimelineStep()) timer_.SetEnabled(false);
        if (sending_) return;
        sending_ = true;
        while (!pending_.empty()) {
            const sim::DeviceBroadcast broadcast = pending_.front();
            pending_.pop_front();
            Send(broadcast);
        }
        sending_ = false;
    }

    void Send(const sim::DeviceBroadcast& broadcast) {
        const ui::Form* form = application_.MainForm();
        if (form == nullptr || form->Handle() == nullptr) return;
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = broadcast.unitMask;
        ::SendMessageW(form->Handle(), WM_DEVICECHANGE, broadcast.event,
                       broadcast.unitMask != 0 ? reinterpret_cast<LPARAM>(&volume) : 0);
    }

    ui::Application& application_;
    sim::Machine& machine_;
    ui::Timer timer_;
    std::deque<sim::DeviceBroadcast> pending_;
    bool sending_ = false;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::string machinePath = Environment("QUILLBOX_MACHINE");
    if (machinePath.empty()) machinePath = QB_DEFAULT_MACHINE;
    std::unique_ptr<sim::Machine> machine;
    try {
        machine = sim::Machine::Load(machinePath);
    } catch (const std::exception& e) {
        msgbox::Request request;
        request.caption = L"Quillbox (simulated)";
        request.text = ui::Widen(e.what());
        request.icon = msgbox::Icon::Error;
        msgbox::Show(request);
        return 1;
    }
    // A session keeps only the latest records of the machine's logs: nothing here reads them.
    machine->KeepLogTail(kLogTail);
    machine->Clock().FollowRealTime();
    sim::Installed installed(*machine);
    EndpointOverride endpoints(SimulatedEndpoints(*machine));
    // The stand-in kits beside the program reach the machine's PCI ports; without them the PCI
    // list stays empty, as in the program itself.
    UseStandInKits();

    ui::Application application(instance);
    TimelineBroadcasts broadcasts(application, *machine);
    const std::string report = Environment("QUILLBOX_PAINT_REPORT");
    const double virtualStart = machine->Clock().SkippedSeconds();
    application.OnFirstPaint = [&report, &machine, &broadcasts, virtualStart] {
        broadcasts.Start();
        if (report.empty()) return;
        Append(report, "first-paint-ms " + std::to_string(MillisecondsSinceCreation()) + "\n");
        Append(report, "virtual-wait-seconds " + std::to_string(machine->Clock().SkippedSeconds() - virtualStart) + "\n");
    };
    const int result = RunQuillbox(application);
    if (!report.empty()) Append(report, "timer-ticks " + std::to_string(application.TimerTicks()) + "\n");
    return result;
}
