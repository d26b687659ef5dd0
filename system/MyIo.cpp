/*
 * TMyIo opens both port-access kits when it is made, keeps only those that became ready, and
 * reaches PCI configuration space through port I/O. Each configuration access first writes an
 * address dword to kAddressPort and then reads or writes the data port, so Address must come right
 * before every data access. When the port kit is not open, reads give 0 and writes do nothing.
 * PciReadDevice fills a pci_cfg from the header, and the class tests read its class bytes.
 */
#include "system/MyIo.h"

#include "system/PciCapabilities.h"

#include <algorithm>
#include <memory>

namespace {

// PortMethod and MemoryMethod hold these values while their kit is open and 0 otherwise; the port
// routines act only when PortMethod equals kNtPortMethod.
constexpr int kNtPortMethod = 2;
constexpr int kMemAccMethod = 2;

// Little-endian: bytes {0x34, 0x12} give 0x1234.
uint16_t Word(const uint8_t* bytes, int at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

// A base register as read: all ones (no register) counts as I/O space with base 0.
bool BarIsIo(DWORD value) { return value == 0xFFFFFFFFu || (value & 1); }

// An I/O register drops its low 2 bits and a memory register its low 4: 0xE001 gives 0xE000, and
// 0xF7D0000C gives 0xF7D00000.
DWORD BarBase(DWORD value) {
    if (value == 0xFFFFFFFFu) return 0;
    return (value & 1) ? value & ~DWORD(3) : value & ~DWORD(0xF);
}

}  // namespace

// Both kits are built even if the first fails, and each one installs itself at most once per
// process.
TMyIo::TMyIo() {
    auto ntPort = std::make_unique<TNtPort>();
    auto memAcc = std::make_unique<TMemAcc>();
    NtPortOpen = ntPort->Ready;
    MemAccOpen = memAcc->Ready;
    // A kit that did not become ready goes at once: its destructor removes what it installed.
    NtPort = NtPortOpen ? ntPort.release() : nullptr;
    MemAcc = MemAccOpen ? memAcc.release() : nullptr;
    PortMethod = NtPortOpen ? kNtPortMethod : 0;
    MemoryMethod = MemAccOpen ? kMemAccMethod : 0;
}

// The kits' destructors never throw, so the second is deleted whatever becomes of the first.
TMyIo::~TMyIo() {
    delete MemAcc;
    MemAcc = nullptr;
    delete NtPort;
    NtPort = nullptr;
}

void TMyIo::OutPortD(WORD port, DWORD value) {
    if (PortMethod == kNtPortMethod) NtPort->OutportD(port, value);
}

DWORD TMyIo::InPortD(WORD port) { return PortMethod == kNtPortMethod ? NtPort->InportD(port) : 0; }

void TMyIo::Address(int bus, int dev, int func, int offset) {
    // The enable bit is 31, the bus sits in bits 16-23, the device in 11-15 and the function in
    // 8-10, and the offset is aligned down to a dword. Bus 1, device 2, function 0, offset 0x10
    // gives 0x80011010.
    const DWORD address = 0x80000000u | DWORD(bus & 0xFF) << 16 | DWORD(dev & 0x1F) << 11 |
                          DWORD(func & 7) << 8 | DWORD(offset & 0xFC);
    OutPortD(kAddressPort, address);
}

DWORD TMyIo::PciReadDword(int bus, int dev, int func, int offset) {
    Address(bus, dev, func, offset);
    return InPortD(kDataPort);
}

BYTE TMyIo::PciReadByte(int bus, int dev, int func, int offset) {
    Address(bus, dev, func, offset);
    // The address keeps only the aligned dword, so the byte is chosen by the data port plus
    // (offset & 3). Offset 0x3D reads kDataPort + 1, truncated to its low byte.
    return static_cast<BYTE>(InPortD(static_cast<WORD>(kDataPort + (offset & 3))));
}

void TMyIo::PciWriteDword(int bus, int dev, int func, int offset, DWORD value) {
    Address(bus, dev, func, offset);
    OutPortD(kDataPort, value);
}

bool TMyIo::PciReadConfigSpace(int bus, int dev, int func, DWORD* buffer, int length) {
    if (!buffer || length < 0) return false;
    // A trailing partial dword is left unread. The result says whether any byte that was read is
    // non-zero, and a length of 0 gives false.
    for (int i = 0; i < length / 4; ++i) buffer[i] = PciReadDword(bus, dev, func, 4 * i);
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    const int checked = (std::min(length, 256) / 4) * 4;  // only the words that were read
    return std::any_of(bytes, bytes + checked, [](uint8_t b) { return b != 0; });
}

DWORD TMyIo::PciGetBarBase(int bus, int dev, int func, int offset) {
    return BarBase(PciReadDword(bus, dev, func, offset));
}

bool TMyIo::PciBarIsIo(int bus, int dev, int func, int offset) { return BarIsIo(PciReadDword(bus, dev, func, offset)); }

DWORD TMyIo::PciGetBarSize(int bus, int dev, int func, int offset) {
    // The register is saved, written with all ones except the I/O bit, read back, then restored,
    // so the device keeps its original base.
    const DWORD original = PciReadDword(bus, dev, func, offset);
    const DWORD low = original & 0xFFFF;
    PciWriteDword(bus, dev, func, offset, 0xFFFF0000u | 0xFFFCu | (low & 1));
    const DWORD sized = PciReadDword(bus, dev, func, offset);
    PciWriteDword(bus, dev, func, offset, original);

    DWORD sizedLow = sized & 0xFFFF;
    const DWORD sizedHigh = sized >> 16;
    if (sizedLow == 0 && sizedHigh == 0) return 0;
    sizedLow &= (low & 1) ? 0xFFFCu : 0xFFF0u;
    // For example, a read-back of 0xFFFFF000 finds bit 12 and gives 4096. If the low half is zero,
    // 0xFFF00000 finds bit 20 of the high half. The result is 1 when only masked-out bits were
    // set.
    for (int i = 2; i < 16; ++i)
        if (sizedLow & (1u << i)) return DWORD(1) << i;
    for (int j = 0; j < 16; ++j)
        if (sizedHigh & (1u << j)) return DWORD(1) << (j + 16);
    return 1;
}

BYTE TMyIo::PciGetInterruptLine(int bus, int dev, int func) {
    // An interrupt pin of 0 means there is no interrupt, so the line register is not read.
    if (PciReadByte(bus, dev, func, 0x3D) == 0) return 0;
    return PciReadByte(bus, dev, func, 0x3C);
}

int TMyIo::PciReadDevice(int bus, int dev, int func, pci_cfg& cfg) {
    for (int i = 0; i < 4; ++i) {
        const DWORD word = PciReadDword(bus, dev, func, 4 * i);
        for (int b = 0; b < 4; ++b) cfg.header[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    // A vendor ID of 0xFFFF means no function is there; only cfg.header has been written by then.
    if (Word(cfg.header, 0) == 0xFFFF) return 0;
    cfg.bus = static_cast<uint8_t>(bus);
    cfg.dev = static_cast<uint8_t>(dev);
    cfg.func = static_cast<uint8_t>(func);

    auto readBars = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const DWORD value = PciReadDword(bus, dev, func, 0x10 + 4 * i);
            cfg.base[i] = BarBase(value);
            cfg.isIo[i] = BarIsIo(value) ? 1 : 0;
            cfg.size[i] = 0;
        }
    };
    auto readSubsystem = [&] {
        const DWORD word = PciReadDword(bus, dev, func, 0x2C);
        cfg.subVendor = static_cast<uint16_t>(word);
        cfg.subDevice = static_cast<uint16_t>(word >> 16);
    };
    // Bit 7 of the header type marks a multifunction device and is masked off. Bridges get no irq
    // or subsystem, and unknown types keep only the ids. Sizes are left at 0.
    switch (cfg.header[14] & 0x7F) {
        case 0:  // device
            cfg.irq = PciGetInterruptLine(bus, dev, func);
            readBars(6);
            readSubsystem();
            break;
        case 1:  // PCI-to-PCI bridge
            readBars(2);
            break;
        case 2:  // CardBus bridge
            cfg.irq = PciGetInterruptLine(bus, dev, func);
            readBars(1);
            readSubsystem();
            break;
        default:
            break;
    }
    return 1;
}

int TMyIo::PciIsAhci(const pci_cfg& cfg) {
    // Byte 11 is the base class, byte 10 the subclass, and byte 9 the programming interface.
    return cfg.header[11] == 0x01 && cfg.header[10] == 0x06 && cfg.header[9] == 0x01 ? 1 : 0;
}

int TMyIo::PciIsRaid(const pci_cfg& cfg) { return cfg.header[11] == 0x01 && cfg.header[10] == 0x04 ? 1 : 0; }

int TMyIo::PciIsAta(const pci_cfg& cfg) {
    const uint8_t subclass = cfg.header[10];
    return cfg.header[11] == 0x01 && (subclass == 0x01 || subclass == 0x05 || subclass == 0x06) ? 1 : 0;
}

int TMyIo::PciGetLinkStatus(const uint8_t* config, int* speed, int* width) {
    return PciFindExpressLink(config, speed, width);
}
