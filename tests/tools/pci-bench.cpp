// pci-bench: times the start-up scan of all 65536 PCI functions as the program makes it (TMyIo,
// the stand-in port-I/O kit, the platform seam, the simulated machine), against the same port
// accesses made straight on the simulated machine. Run on request (scripts/bench-pci.sh).
//
//   pci-bench <machine-description> [runs]
#include "app/pci/PciList.h"
#include "kits/standins/StandInKits.h"
#include "sim/Machine.h"
#include "sim/Pci.h"
#include "tools/ToolMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pci-bench <machine-description> [runs]\n", stderr);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(argv[1]);
    sim::Installed installed(*machine);
    if (!UseStandInKits()) throw std::runtime_error("the stand-in kit files are not beside pci-bench");
    TMyIo io;
    if (io.PortMethod == 0) throw std::runtime_error("the port-I/O kit did not become ready");
    sim::PciSpace& pci = machine->Pci();

    // One scan with the port log on gives the exact accesses to replay.
    pci.LogPorts(true);
    const size_t controllers = ScanPciControllers(io).pciList.size();
    pci.LogPorts(false);
    const std::vector<sim::PortAccess> accesses = pci.PortLog();
    pci.ClearLogs();

    std::vector<double> throughKit, direct;
    volatile uint32_t sink = 0;
    for (int i = 0; i < runs; ++i) {
        double start = RealNowMs();
        ScanPciControllers(io);
        throughKit.push_back(RealNowMs() - start);

        start = RealNowMs();
        for (const sim::PortAccess& a : accesses) {
            if (a.write) pci.WritePort(a.port, a.bytes, a.value);
            else sink = sink + pci.ReadPort(a.port, a.bytes);
        }
        direct.push_back(RealNowMs() - start);
    }
    const double kitMs = Median(throughKit), directMs = Median(direct);
    std::printf("controllers: %zu\n", controllers);
    std::printf("port-accesses: %zu\n", accesses.size());
    std::printf("runs: %d\n", runs);
    std::printf("scan-through-kit-ms: %.1f\n", kitMs);
    std::printf("same-accesses-direct-ms: %.1f\n", directMs);
    std::printf("ratio: %.2f\n", directMs > 0 ? kitMs / directMs : 0.0);
    const bool met = kitMs < 100.0 && kitMs <= 3.0 * directMs;
    std::printf("goals (under 100 ms, within 3x): %s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return ToolMain("pci-bench", Run, argc, argv); }
