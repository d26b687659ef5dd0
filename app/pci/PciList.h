// The storage controllers on the PCI buses, and the PCI Express link of the one a drive sits
// behind. The main window keeps the list (pciList) and shows its texts in a hidden combo box.
#pragma once

#include "system/MyIo.h"

#include <string>
#include <vector>

struct PciControllerList {
    std::vector<pci_cfg> pciList;    // one record per controller, in scan order
    std::vector<std::string> texts;  // "BUS 00 DEV 1F FUNC 02 - 8086:2922 (AHCI)", same order
};

// Reads every bus, device and function (65536 of them, bus outermost) and lists the AHCI, RAID
// and other ATA controllers. Without the port-I/O kit every read is 0 and the list stays empty.
PciControllerList ScanPciControllers(TMyIo& io);

// "Gen%dx%d" of the first listed controller on `bus` that has a PCI Express capability, read
// afresh from its configuration space; "---" when there is none (also for bus -1).
std::string GetPcieLinkText(TMyIo& io, const std::vector<pci_cfg>& pciList, int bus);
