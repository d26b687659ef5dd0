#include "app/pci/PciList.h"

#include <cstdio>

namespace {

// The tag of a storage controller, or null for any other function. AHCI first: an AHCI
// controller passes the ATA test too.
const char* ControllerTag(const pci_cfg& cfg) {
    if (TMyIo::PciIsAhci(cfg)) return "(AHCI)";
    if (TMyIo::PciIsRaid(cfg)) return "(RAID)";
    if (TMyIo::PciIsAta(cfg)) return "(ATA)";
    return nullptr;
}

std::string ControllerText(const pci_cfg& cfg, const char* tag) {
    const unsigned vendor = cfg.header[0] | cfg.header[1] << 8;
    const unsigned device = cfg.header[2] | cfg.header[3] << 8;
    char text[64];
    std::snprintf(text, sizeof text, "BUS %02X DEV %02X FUNC %02X - %04X:%04X %s", cfg.bus, cfg.dev, cfg.func,
                  vendor, device, tag);
    return text;
}

}  // namespace

PciControllerList ScanPciControllers(TMyIo& io) {
    PciControllerList list;
    for (int bus = 0; bus < 256; ++bus) {
        for (int dev = 0; dev < 32; ++dev) {
            for (int func = 0; func < 8; ++func) {
                pci_cfg cfg;
                if (!io.PciReadDevice(bus, dev, func, cfg)) continue;
                const char* tag = ControllerTag(cfg);
                if (!tag) continue;
                list.texts.push_back(ControllerText(cfg, tag));
                list.pciList.push_back(cfg);
            }
        }
    }
    return list;
}

std::string GetPcieLinkText(TMyIo& io, const std::vector<pci_cfg>& pciList, int bus) {
    for (const pci_cfg& cfg : pciList) {
        if (cfg.bus != bus) continue;
        DWORD config[64] = {};
        io.PciReadConfigSpace(cfg.bus, cfg.dev, cfg.func, config, sizeof config);
        int speed = 0, width = 0;
        if (TMyIo::PciGetLinkStatus(reinterpret_cast<const uint8_t*>(config), &speed, &width)) {
            char text[32];
            std::snprintf(text, sizeof text, "Gen%dx%d", speed, width);
            return text;
        }
    }
    return "---";
}
