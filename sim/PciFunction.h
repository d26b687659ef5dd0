// One PCI function of the simulated machine as a `[pci]` section describes it: its configuration
// space and which bits of it a host can change. Pure code, so that the description reader is
// also built natively for fuzzing.
#pragma once

#include "sim/Description.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sim {

// One PCI function: its 256 bytes of configuration space and the bits of them that a host can
// change (the address bits of the base registers, so that sizing reads back as on hardware).
struct PciFunction {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    std::array<uint8_t, 256> config{};
    std::array<uint8_t, 256> writable{};

    uint32_t Dword(uint8_t offset) const;  // the aligned word that holds `offset`
    void SetBytes(size_t offset, uint64_t value, size_t count);  // little-endian, as stored
};

// A `[pci]` section of a machine description (docs/simulated-machine.md), less its `node`.
std::unique_ptr<PciFunction> PciFunctionFromDescription(SectionReader& reader);

}  // namespace sim
