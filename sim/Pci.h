// The simulated machine's PCI functions and the two I/O ports of configuration mechanism #1:
// the address latch at 0xCF8 and the data window at 0xCFC-0xCFF.
#pragma once

#include "sim/Description.h"
#include "sim/PciFunction.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// A write that reached the data window, with the address latched when it came.
struct ConfigWrite {
    uint32_t address = 0;
    uint16_t port = 0;
    int bytes = 0;
    uint32_t value = 0;
};

// One port access, kept while port logging is on.
struct PortAccess {
    uint16_t port = 0;
    int bytes = 0;
    uint32_t value = 0;
    bool write = false;
};

class PciSpace {
public:
    static constexpr uint16_t kAddressPort = 0xCF8;
    static constexpr uint16_t kDataPort = 0xCFC;

    PciSpace();
    ~PciSpace();
    PciSpace(const PciSpace&) = delete;
    PciSpace& operator=(const PciSpace&) = delete;

    // Throws std::runtime_error when a function already answers at that address.
    PciFunction& Add(std::unique_ptr<PciFunction> function);
    PciFunction* Find(int bus, int device, int function) const;

    // A port access of 1, 2 or 4 bytes. The latch takes 32-bit writes at 0xCF8 (bit 31 enables
    // configuration cycles) and reads back. A read at 0xCFC + k gives the addressed word shifted
    // right by 8k bits, cut to the access width; an absent function, or a latch without bit 31,
    // reads all ones. A write at 0xCFC + k changes only the writable bits of bytes k to 3 of the
    // word. Every other port reads all ones and ignores writes.
    uint32_t ReadPort(uint16_t port, int bytes);
    void WritePort(uint16_t port, int bytes, uint32_t value);

    uint32_t Address() const { return address_; }
    // Every write to 0xCFC-0xCFF, whether or not a function took it.
    std::vector<ConfigWrite> ConfigWrites() const;
    // Every port access while logging is on (off by default: a bus scan makes half a million).
    void LogPorts(bool on);
    std::vector<PortAccess> PortLog() const;
    void ClearLogs();

private:
    PciFunction* Addressed() const;  // the function the latch names, or null

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<std::unique_ptr<PciFunction>> functions_;
    std::vector<PciFunction*> byAddress_;  // bus << 8 | device << 3 | function
    uint32_t address_ = 0;
    std::vector<ConfigWrite> configWrites_;
    bool logPorts_ = false;
    std::vector<PortAccess> portLog_;
};

class Machine;

// Reads a `[pci]` section into the machine: the function, and the bus number of the device-tree
// node that it is (`node`), which must agree with the function's bus when the node gives one.
void DescribePciFunction(Machine& machine, SectionReader& reader);

}  // namespace sim
