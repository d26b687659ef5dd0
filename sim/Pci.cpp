/*
 * Holds the simulated PCI functions and emulates configuration mechanism #1 over them. functions_
 * owns them, and byAddress_, a flat table of 65536 slots keyed by bus, device and function, serves
 * both Find and the ports. A 32-bit write to the address port latches a target; data-window reads
 * then return its config dword and writes change its config bytes through its writable mask. Every
 * public method except Address takes the one SRW lock, and the log getters return copies.
 * DescribePciFunction adds a function from a [pci] section and ties its bus to a device-tree node.
 */
#include "sim/Pci.h"

#include "sim/DeviceTree.h"
#include "sim/Machine.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

// Bit 31 of the latch: without it no function is addressed and the data window reads all ones.
constexpr uint32_t kEnable = 0x80000000u;
constexpr uint32_t kLatchBits = 0x80FFFFFCu;  // reserved bits 24-30 and 0-1 read as 0
constexpr size_t kFunctions = 256 * 32 * 8;

// Mask for an access width: 1 gives 0xFF, 2 gives 0xFFFF, and 4 or more gives all 32 bits without
// a shift by 32.
uint32_t AllOnes(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

size_t Index(int bus, int device, int function) {
    // Same layout as bits 8-23 of the latch, so Addressed can index with (address >> 8) & 0xFFFF;
    // bus 1, device 2, function 3 is 256 + 16 + 3 = 275.
    return static_cast<size_t>(bus) << 8 | static_cast<size_t>(device) << 3 | static_cast<size_t>(function);
}

// Holds the lock exclusively for its scope; copying is deleted so one acquire pairs with one
// release.
class SrwGuard {
public:
    explicit SrwGuard(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~SrwGuard() { ::ReleaseSRWLockExclusive(&lock_); }
    SrwGuard(const SrwGuard&) = delete;
    SrwGuard& operator=(const SrwGuard&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

PciSpace::PciSpace() : byAddress_(kFunctions, nullptr) {}
PciSpace::~PciSpace() = default;

PciFunction& PciSpace::Add(std::unique_ptr<PciFunction> function) {
    SrwGuard guard(lock_);
    // Device and function are masked so the index stays inside the table; the check below still
    // refuses out-of-range values.
    const size_t index = Index(function->bus, function->device & 0x1F, function->function & 7);
    if (function->device > 31 || function->function > 7 || byAddress_[index]) {
        std::ostringstream text;
        text << "a PCI function already answers at bus " << int(function->bus) << " device "
             << int(function->device) << " function " << int(function->function);
        throw std::runtime_error(text.str());
    }
    // The raw pointer stays valid after the move because the unique_ptr moves into functions_ and
    // the object itself does not.
    byAddress_[index] = function.get();
    functions_.push_back(std::move(function));
    return *functions_.back();
}

PciFunction* PciSpace::Find(int bus, int device, int function) const {
    // Out-of-range coordinates return null before the lock is taken.
    if (bus < 0 || bus > 255 || device < 0 || device > 31 || function < 0 || function > 7) return nullptr;
    SrwGuard guard(lock_);
    return byAddress_[Index(bus, device, function)];
}

// Runs with the lock already held by ReadPort or WritePort; it takes no lock itself, as the SRW
// lock is not recursive.
PciFunction* PciSpace::Addressed() const {
    if (!(address_ & kEnable)) return nullptr;
    return byAddress_[(address_ >> 8) & 0xFFFF];
}

uint32_t PciSpace::ReadPort(uint16_t port, int bytes) {
    SrwGuard guard(lock_);
    uint32_t value = AllOnes(bytes);
    // The latch reads back only on a 4-byte access at 0xCF8; narrower ones there read all ones.
    if (port == kAddressPort && bytes == 4) {
        value = address_;
    } else if (port >= kDataPort && port <= kDataPort + 3) {
        if (const PciFunction* function = Addressed()) {
            // A 2-byte read at 0xCFE of the dword 0x12345678 shifts by 16 and masks to 0x1234.
            const uint32_t shift = 8u * (port - kDataPort);
            value = (function->Dword(static_cast<uint8_t>(address_)) >> shift) & AllOnes(bytes);
        }
    }
    if (logPorts_) portLog_.push_back({port, bytes, value, false});
    return value;
}

void PciSpace::WritePort(uint16_t port, int bytes, uint32_t value) {
    SrwGuard guard(lock_);
    // Masking first means the log, the write record and the config bytes see only the access
    // width.
    value &= AllOnes(bytes);
    if (logPorts_) portLog_.push_back({port, bytes, value, true});
    if (port == kAddressPort && bytes == 4) {
        address_ = value & kLatchBits;
    } else if (port >= kDataPort && port <= kDataPort + 3) {
        // Recorded before the lookup, so a write with the enable bit clear is kept too.
        configWrites_.push_back({address_, port, bytes, value});
        if (PciFunction* function = Addressed()) {
            // first is where the write starts in config space; last is one past the latched dword,
            // so a write never spills into the next one. A 4-byte write at 0xCFE with register
            // 0x10 changes only bytes 0x12 and 0x13, from the low two bytes of value.
            const size_t first = (address_ & 0xFCu) + (port - kDataPort);
            const size_t last = (address_ & 0xFCu) + 4;
            for (size_t i = 0; i < size_t(bytes) && first + i < last; ++i) {
                const uint8_t mask = function->writable[first + i];
                const uint8_t in = static_cast<uint8_t>(value >> (8 * i));
                // Bits set in the writable mask take the new value; the others keep their config
                // value.
                function->config[first + i] = static_cast<uint8_t>((function->config[first + i] & ~mask) | (in & mask));
            }
        }
    }
}

// Returns a copy taken under the lock, so the caller can keep it while ports go on being written.
std::vector<ConfigWrite> PciSpace::ConfigWrites() const {
    SrwGuard guard(lock_);
    return configWrites_;
}

void PciSpace::LogPorts(bool on) {
    SrwGuard guard(lock_);
    logPorts_ = on;
}

std::vector<PortAccess> PciSpace::PortLog() const {
    SrwGuard guard(lock_);
    return portLog_;
}

// Clears both logs but leaves the latch and the logging switch as they are.
void PciSpace::ClearLogs() {
    SrwGuard guard(lock_);
    configWrites_.clear();
    portLog_.clear();
}

// --- description --------------------------------------------------------------------------

void DescribePciFunction(Machine& machine, SectionReader& reader) {
    const std::optional<DescriptionEntry> node = reader.TakeEntry("node");
    std::unique_ptr<PciFunction> function = PciFunctionFromDescription(reader);
    // The bus is copied out because function is empty after the move below.
    const int bus = function->bus;
    try {
        machine.Pci().Add(std::move(function));
    } catch (const std::runtime_error& e) {
        // A clash at an address becomes a description error at the section's line.
        reader.Fail(reader.Line(), e.what());
    }
    if (!node) return;
    TreeNode* treeNode = machine.Tree().Find(node->value);
    if (!treeNode) reader.Fail(node->line, "no [node] '" + node->value + "' described before");
    const auto given = treeNode->properties.find(CM_DRP_BUSNUMBER);
    // A node without a bus number gets the function's bus. One that has it must hold a 4-byte
    // REG_DWORD of the same value, read least significant byte first: bytes 02 00 00 00 agree with
    // bus 2.
    if (given == treeNode->properties.end()) {
        machine.Tree().SetDword(*treeNode, CM_DRP_BUSNUMBER, static_cast<uint32_t>(bus));
        return;
    }
    const std::vector<uint8_t>& bytes = given->second.bytes;
    const bool agrees = given->second.type == REG_DWORD && bytes.size() == 4 &&
                        (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24) == uint32_t(bus);
    if (!agrees) reader.Fail(node->line, "the node's bus-number disagrees with bus " + std::to_string(bus));
}

}  // namespace sim
