// scan-bench: times whole disk scans (DiskEnumerator::EnumerateDrives, every disk included) of a
// simulated machine. The drives' own time (command durations, waits) runs on the machine's
// virtual clock and costs nothing; what is timed is the real time of the scan's code with the
// simulated requests it makes. Run on request (scripts/bench-scan.sh).
//
// A drive wait pumps the thread's messages every 5 ms of its time, as it must on the window's
// thread; with virtual waits those pumps come back to back. So the scans are timed twice: with
// the pump (what a scan costs in all, waits' pumping included) and without it (the scan's own
// work, which the goal is about).
//
//   scan-bench <machine-description> [scans]
#include "discovery/DiskEnumerator.h"
#include "sim/Machine.h"
#include "system/HiTimer.h"
#include "system/MessageBox.h"
#include "tools/ToolMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

int NoBox(const msgbox::Request&) { return IDOK; }

int Run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: scan-bench <machine-description> [scans]\n", stderr);
        return 2;
    }
    const int scans = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(argv[1]);
    sim::Installed installed(*machine);
    msgbox::Replace(&NoBox);

    // One enumerator for every scan, as the main window keeps one.
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    if (!enumerator.EnumerateDrives(drives)) throw std::runtime_error("the first scan stopped");
    const size_t disks = drives.size();
    const size_t requestsPerScan = machine->Requests().size();

    struct Timing {
        double mean, median, p95, virtualSeconds;
    };
    auto timeScans = [&]() {
        std::vector<double> times;
        times.reserve(scans);
        const double virtualStart = machine->Clock().Seconds();
        for (int i = 0; i < scans; ++i) {
            machine->ClearRequests();  // the request log would grow with every scan
            const double start = RealNowMs();
            enumerator.EnumerateDrives(drives);
            times.push_back(RealNowMs() - start);
            if (drives.size() != disks) throw std::runtime_error("a scan found another number of disks");
        }
        double total = 0;
        for (double t : times) total += t;
        std::sort(times.begin(), times.end());
        return Timing{total / scans, times[times.size() / 2],
                      times[std::min(times.size() - 1, times.size() * 95 / 100)],
                      (machine->Clock().Seconds() - virtualStart) / scans};
    };
    const Timing pumping = timeScans();
    HiTimer::SetMessagePump(nullptr, 0);
    const Timing own = timeScans();

    std::printf("disks: %zu\n", disks);
    std::printf("scans: %d\n", scans);
    std::printf("requests-per-scan: %zu\n", requestsPerScan);
    std::printf("virtual-seconds-per-scan: %.3f\n", own.virtualSeconds);
    std::printf("with the waits' message pumping: mean %.3f ms, median %.3f ms, p95 %.3f ms\n", pumping.mean,
                pumping.median, pumping.p95);
    std::printf("ms-per-scan: %.3f\n", own.mean);
    std::printf("median-ms: %.3f\n", own.median);
    std::printf("p95-ms: %.3f\n", own.p95);
    const bool met = own.mean < 5.0;
    std::printf("goal (scan's own work under 5 ms per scan): %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return ToolMain("scan-bench", Run, argc, argv); }
