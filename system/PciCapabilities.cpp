#include "system/PciCapabilities.h"

namespace {

// Capabilities lie behind the 64-byte header, dword-aligned, so at most 48 fit in 256 bytes; a
// walk of more steps is going round a cycle.
constexpr int kCapabilitiesPointer = 0x34;
constexpr int kFirstCapability = 0x40;
constexpr int kMostCapabilities = 48;
constexpr uint8_t kPciExpressId = 0x10;
constexpr int kLinkStatus = 0x12;  // the 16-bit Link Status register of an Express capability

}  // namespace

int PciFindExpressLink(const uint8_t* config, int* speed, int* width) {
    if (!config) return 0;
    int next = config[kCapabilitiesPointer];
    for (int step = 0; step < kMostCapabilities; ++step) {
        if (next == 0 || next == 0xFF) return 0;
        const int p = next & 0xFC;
        if (p < kFirstCapability) return 0;
        if (config[p] == kPciExpressId) {
            if (p + kLinkStatus + 1 >= kPciConfigSpaceSize) return 0;
            const int status = config[p + kLinkStatus] | config[p + kLinkStatus + 1] << 8;
            if (speed) *speed = status & 0xF;
            if (width) *width = (status >> 4) & 0x3F;
            return 1;
        }
        next = config[p + 1];  // p is at most 0xFC
    }
    return 0;
}
