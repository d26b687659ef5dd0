// I/O ports and, through them, PCI configuration space by configuration mechanism #1 (address
// port 0xCF8, data port 0xCFC). All port traffic goes through the port-I/O kit.
#pragma once

#include "system/MemAcc.h"
#include "system/NtPort.h"

#include <cstdint>

// One PCI function as a scan sees it.
struct pci_cfg {
    uint8_t header[16] = {};  // vendor 0-1, device 2-3, interface 9, subclass 10, class 11, header type 14
    uint8_t bus = 0;
    uint8_t dev = 0;
    uint8_t func = 0;
    uint8_t irq = 0;  // interrupt line; 0 when the function uses no interrupt pin
    uint32_t base[6] = {};  // base registers with their type bits cleared
    uint32_t size[6] = {};  // decoded sizes (a scan leaves them 0: see PciReadDevice)
    uint8_t isIo[6] = {};   // 1 for an I/O-space register
    uint16_t subVendor = 0;
    uint16_t subDevice = 0;
};

class TMyIo {
public:
    static constexpr WORD kAddressPort = 0xCF8;
    static constexpr WORD kDataPort = 0xCFC;

    // Opens both kits; one that does not become ready is dropped at once.
    TMyIo();
    ~TMyIo();
    TMyIo(const TMyIo&) = delete;
    TMyIo& operator=(const TMyIo&) = delete;

    // Through the port-I/O kit; without it reads give 0 and writes do nothing.
    void OutPortD(WORD port, DWORD value);
    DWORD InPortD(WORD port);

    // Configuration access: bus 0-255, device 0-31, function 0-7, offset 0-255.
    DWORD PciReadDword(int bus, int dev, int func, int offset);  // the aligned word holding offset
    BYTE PciReadByte(int bus, int dev, int func, int offset);
    void PciWriteDword(int bus, int dev, int func, int offset, DWORD value);
    // length / 4 words from offset 0; true when the first min(length, 256) bytes are not all 0.
    bool PciReadConfigSpace(int bus, int dev, int func, DWORD* buffer, int length);

    DWORD PciGetBarBase(int bus, int dev, int func, int offset);
    // Sizes the register by writing ones to its address bits, then puts its value back.
    DWORD PciGetBarSize(int bus, int dev, int func, int offset);
    bool PciBarIsIo(int bus, int dev, int func, int offset);
    BYTE PciGetInterruptLine(int bus, int dev, int func);

    // Fills `cfg` from the function's header: 1 when a function answers, 0 when none does.
    // Reads only: base and kind come from each register as it reads, and the sizes stay 0, so
    // that a scan of the buses never writes a device's registers.
    int PciReadDevice(int bus, int dev, int func, pci_cfg& cfg);

    static int PciIsAhci(const pci_cfg& cfg);
    static int PciIsRaid(const pci_cfg& cfg);
    static int PciIsAta(const pci_cfg& cfg);  // AHCI passes too: test it first

    // The PCI Express link in 256 bytes of configuration space: PciFindExpressLink
    // (PciCapabilities.h), 1 with its speed and width (either pointer may be null), else 0.
    static int PciGetLinkStatus(const uint8_t* config, int* speed, int* width);

    TNtPort* NtPort = nullptr;
    TMemAcc* MemAcc = nullptr;
    bool NtPortOpen = false;
    bool MemAccOpen = false;
    int PortMethod = 0;    // 2: the port-I/O kit, 0: none
    int MemoryMethod = 0;  // 2: the memory-access kit, 0: none

private:
    void Address(int bus, int dev, int func, int offset);
};
