// PCI configuration access as the program makes it: TMyIo, the stand-in port-I/O kit, the
// platform seam and the simulated machine's configuration ports.
#include "kits/KitTestSupport.h"
#include "sim/Pci.h"
#include "system/MyIo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MyIoTest : public KitTest {};

// Bus 1, device 2, function 3 and offset 0x3D give the address 0x80000000 | 1<<16 | 2<<11 | 3<<8 |
// 0x3C = 0x8001133C; the offset is rounded down to a dword.
TEST_F(MyIoTest, ByteReadLatchesTheAddressThenReadsTheShiftedWindow) {
    sim::Machine& machine = UseMachine(R"(
[pci]
bus = 1
device = 2
function = 3
id = 8086:1234
interrupt-pin = 2
interrupt-line = 10
)");
    TMyIo io;
    ASSERT_EQ(io.PortMethod, 2);
    machine.Pci().LogPorts(true);

    // The byte read takes 4 bytes from 0xCFC + (0x3D & 3) = 0xCFD, and its low byte is the
    // interrupt pin, 2.
    EXPECT_EQ(io.PciReadByte(1, 2, 3, 0x3D), 2);

    const std::vector<sim::PortAccess> log = machine.Pci().PortLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].port, 0xCF8);
    EXPECT_EQ(log[0].bytes, 4);
    EXPECT_EQ(log[0].value, 0x8001133Cu);
    EXPECT_FALSE(log[1].write);
    EXPECT_EQ(log[1].port, 0xCFD);
    EXPECT_EQ(log[1].bytes, 4);

    EXPECT_EQ(io.PciReadDword(1, 2, 3, 0x3E), 0x020Au);  // the whole word, whatever the low bits
    EXPECT_EQ(io.PciGetInterruptLine(1, 2, 3), 10);
}

TEST_F(MyIoTest, BaseRegisterSizesAreDecodedAndEachRegisterPutBack) {
    sim::Machine& machine = UseMachine(R"(
[pci]
bus = 0
device = 3
function = 0
id = 8086:1234
bar = 0 memory 0x1000 0xFEA00000
bar = 1 memory 0x10000 0xFEB00000
bar = 2 memory 0x100000 0xFE800000
bar = 3 io 32 0xE020
# register 4 reads all ones and takes nothing; register 5 is not implemented
bytes = 0x20 0xFF 0xFF 0xFF 0xFF
)");
    TMyIo io;
    struct Row {
        int offset;
        DWORD size;
        DWORD base;
        bool isIo;
        DWORD value;  // as the register reads before and after sizing
    };
    // Register 0x20 reads back 0xFFFFFFFF, so it counts as I/O (bit 0 set), and its size is
    // ~(0xFFFFFFFF & ~3) + 1 = 4. Register 0x24 reads 0 and has a size of 0.
    const Row rows[] = {
        {0x10, 0x1000, 0xFEA00000, false, 0xFEA00000}, {0x14, 0x10000, 0xFEB00000, false, 0xFEB00000},
        {0x18, 0x100000, 0xFE800000, false, 0xFE800000}, {0x1C, 32, 0xE020, true, 0xE021},
        {0x20, 4, 0, true, 0xFFFFFFFF}, {0x24, 0, 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(io.PciGetBarSize(0, 3, 0, row.offset), row.size);
        EXPECT_EQ(io.PciGetBarBase(0, 3, 0, row.offset), row.base);
        EXPECT_EQ(io.PciBarIsIo(0, 3, 0, row.offset), row.isIo);
        // After sizing, each register must read back its original value, which shows the value was
        // restored.
        EXPECT_EQ(io.PciReadDword(0, 3, 0, row.offset), row.value);
    }
    // Sizing writes each register twice: ones into its address bits, then its value.
    const std::vector<sim::ConfigWrite> writes = machine.Pci().ConfigWrites();
    // Six registers written twice each makes 12 writes; writes 6 and 7 belong to the fourth
    // register, at 0x1C.
    ASSERT_EQ(writes.size(), 12u);
    // 0xFFFFFFFD is ones in bits 31..2 joined with the register's own low bits, 01 from 0xE021.
    EXPECT_EQ(writes[6].value, 0xFFFFFFFDu);  // the I/O register keeps its I/O bit
    EXPECT_EQ(writes[7].value, 0xE021u);
}

TEST_F(MyIoTest, ReadDeviceFillsWhatEachHeaderTypeDefinesAndWritesNothing) {
    sim::Machine& machine = UseMachine(R"(
[pci]
bus = 0
device = 1
function = 0
id = 8086:2922
class = 0x01
subclass = 0x06
interface = 0x01
header-type = 0x80
interrupt-pin = 1
interrupt-line = 11
subsystem = 1043:8277
bar = 4 io 32 0xE020
bar = 5 memory 0x800 0xFEB00800

[pci]
bus = 0
device = 2
function = 0
id = 8086:2448
class = 0x06
subclass = 0x04
header-type = 1
interrupt-pin = 1
interrupt-line = 5
bar = 0 memory 0x1000 0xFE900000
bar = 1 io 16 0xD000
bar = 2 io 16 0xD010
subsystem = AAAA:BBBB

[pci]
bus = 0
device = 3
function = 0
id = 104C:AC56
class = 0x06
subclass = 0x07
header-type = 2
interrupt-pin = 1
interrupt-line = 9
bar = 0 memory 0x1000 0xFE910000
bar = 1 memory 0x1000 0xFE920000
subsystem = 1025:0070
)");
    TMyIo io;
    // Every field set here is a sentinel. A field that still holds its sentinel after the read
    // shows that PciReadDevice did not write it.
    pci_cfg sentinel;
    sentinel.irq = 0xEE;
    sentinel.subVendor = sentinel.subDevice = 0xEEEE;
    for (int i = 0; i < 6; ++i) {
        sentinel.base[i] = sentinel.size[i] = 0xEEEEEEEE;
        sentinel.isIo[i] = 0xEE;
    }

    pci_cfg device = sentinel;
    ASSERT_EQ(io.PciReadDevice(0, 1, 0, device), 1);
    EXPECT_EQ(device.header[0], 0x86);
    EXPECT_EQ(device.header[11], 0x01);
    EXPECT_EQ(device.header[14], 0x80);  // multi-function: still a device header
    EXPECT_EQ(device.dev, 1);
    EXPECT_EQ(device.irq, 11);
    EXPECT_EQ(device.base[4], 0xE020u);
    EXPECT_EQ(device.isIo[4], 1);
    EXPECT_EQ(device.base[5], 0xFEB00800u);
    EXPECT_EQ(device.isIo[5], 0);
    EXPECT_EQ(device.base[0], 0u);
    // PciReadDevice reads base addresses but does not size them, so every size is 0; base[0] reads
    // 0 because register 0 is not described.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(device.size[i], 0u) << i;  // not sized
    EXPECT_EQ(device.subVendor, 0x1043);
    EXPECT_EQ(device.subDevice, 0x8277);

    pci_cfg bridge = sentinel;
    ASSERT_EQ(io.PciReadDevice(0, 2, 0, bridge), 1);
    EXPECT_EQ(bridge.base[0], 0xFE900000u);
    EXPECT_EQ(bridge.base[1], 0xD000u);
    EXPECT_EQ(bridge.isIo[1], 1);
    // A header of type 1 has only two base registers, and its interrupt and subsystem fields stay
    // untouched.
    EXPECT_EQ(bridge.base[2], 0xEEEEEEEEu);  // a bridge has two registers
    EXPECT_EQ(bridge.irq, 0xEE);
    EXPECT_EQ(bridge.subVendor, 0xEEEE);

    pci_cfg cardBus = sentinel;
    ASSERT_EQ(io.PciReadDevice(0, 3, 0, cardBus), 1);
    // A header of type 2 yields the interrupt line, a single base register and the subsystem ids.
    EXPECT_EQ(cardBus.irq, 9);
    EXPECT_EQ(cardBus.base[0], 0xFE910000u);
    EXPECT_EQ(cardBus.base[1], 0xEEEEEEEEu);
    EXPECT_EQ(cardBus.subVendor, 0x1025);
    EXPECT_EQ(cardBus.subDevice, 0x0070);

    pci_cfg absent = sentinel;
    // An absent function returns 0, and its header begins with 0xFF. dev reads 0 rather than the
    // requested 4, while irq and base keep their sentinels.
    EXPECT_EQ(io.PciReadDevice(0, 4, 0, absent), 0);
    EXPECT_EQ(absent.header[0], 0xFF);
    EXPECT_EQ(absent.bus, 0);
    EXPECT_EQ(absent.dev, 0);
    EXPECT_EQ(absent.irq, 0xEE);
    EXPECT_EQ(absent.base[0], 0xEEEEEEEEu);

    // None of these reads may write configuration space, not even to size a register.
    EXPECT_TRUE(machine.Pci().ConfigWrites().empty());
}

TEST_F(MyIoTest, ConfigSpaceReadsWholeWordsAndAnAbsentFunctionIsNotZero) {
    UseMachine(R"(
[pci]
bus = 4
device = 0
function = 0
config-file = pci-config-ahci.bin
)");
    TMyIo io;
    // 64 dwords make the 256 bytes of standard configuration space, which are compared with the
    // fixture file byte for byte.
    DWORD words[64];
    ASSERT_TRUE(io.PciReadConfigSpace(4, 0, 0, words, sizeof words));
    const auto expected = kittest::FileBytes(std::string(QB_SOURCE_DIR) + "/tests/fixtures/pci-config-ahci.bin");
    ASSERT_TRUE(expected);
    EXPECT_EQ(std::memcmp(words, expected->data(), 256), 0);

    // An absent function still succeeds and fills every word with 0xFFFFFFFF; only a null buffer
    // makes the call fail.
    EXPECT_TRUE(io.PciReadConfigSpace(9, 0, 0, words, sizeof words));
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[63], 0xFFFFFFFFu);
    EXPECT_FALSE(io.PciReadConfigSpace(4, 0, 0, nullptr, 256));
}

}  // namespace
