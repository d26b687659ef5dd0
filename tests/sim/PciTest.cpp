/*
 * Checks how the simulated machine answers PCI configuration cycles on ports 0xCF8 and 0xCFC for
 * functions described in [pci] sections. It covers header fields and capability chains built from
 * keys, byte offsets within the data window, base register sizing and the write log, raw
 * configuration files patched by bytes lines, the bus number given to a device-tree node, and the
 * errors for malformed sections. Each test loads a description, then drives cycles through the
 * fixture's helpers, which always write the address before touching the data port.
 */
#include "sim/Pci.h"

#include "sim/DeviceTree.h"

#include "platform/Platform.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class PciPortsTest : public SimMachineTest {
protected:
    // A configuration cycle as a host makes it: the address to 0xCF8, then the data window.
    static DWORD ReadConfig(int bus, int dev, int func, int offset, WORD dataPort = 0xCFC) {
        platform::Api().PortWriteDword(0xCF8, Address(bus, dev, func, offset));
        return platform::Api().PortReadDword(dataPort);
    }
    static void WriteConfig(int bus, int dev, int func, int offset, DWORD value) {
        platform::Api().PortWriteDword(0xCF8, Address(bus, dev, func, offset));
        platform::Api().PortWriteDword(0xCFC, value);
    }
    static DWORD Address(int bus, int dev, int func, int offset) {
        // Bit 31 enables the cycle, the bus sits in bits 16-23, the device in 11-15 and the
        // function in 8-10; the offset is cut to a dword boundary, so Address(2, 0, 0, 0x3C) is
        // 0x8002003C.
        return 0x80000000u | bus << 16 | dev << 11 | func << 8 | (offset & 0xFC);
    }
};

const char* kController = R"(
[pci]
bus = 2
device = 0
function = 0
id = 1E4B:1202
class = 0x01
subclass = 0x08
interface = 0x02
interrupt-pin = 1
interrupt-line = 11
subsystem = 1E4B:0001
bar = 0 memory64 0x4000 0xFE000000
bar = 4 io 32 0xE000
capability = power-management
capability = msi
capability = pci-express speed=3 width=4
)";

TEST_F(PciPortsTest, HeaderFieldsAndCapabilityListAsKeysDescribeThem) {
    UseMachine(kController);
    // Device id in the high half, vendor in the low half, as given by id = 1E4B:1202.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x00), 0x12021E4Bu);
    // Class, subclass and interface fill the top three bytes; the revision byte is zero.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x08), 0x01080200u);
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x04) >> 16 & 0x10, 0x10u);  // status: capability list
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x2C), 0x00011E4Bu);
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x3C) & 0xFFFF, 0x010Bu);
    // Type bits 0b100 mark a 64-bit memory register, so the next dword at 0x14 holds the base's
    // upper half, which is zero.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x10), 0xFE000004u);  // 64-bit memory
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x14), 0u);
    // BAR 4 sits at 0x10 + 4 * 4; bit 0 set marks I/O space.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x20), 0xE001u);

    // Walk the list as a host would: power management, MSI, PCI Express.
    int p = ReadConfig(2, 0, 0, 0x34) & 0xFF;
    std::string ids;
    int expressAt = 0;
    // The cap of eight entries ends the walk even if a list loops back on itself.
    for (int i = 0; p && i < 8; ++i) {
        const DWORD head = ReadConfig(2, 0, 0, p);
        ids += std::to_string(head & 0xFF) + " ";
        if ((head & 0xFF) == 0x10) expressAt = p;
        p = head >> 8 & 0xFF;
    }
    // Capability ids in decimal: 1 power management, 5 MSI, 16 PCI Express.
    EXPECT_EQ(ids, "1 5 16 ");
    ASSERT_GE(expressAt, 0x40);
    // The dword at +0x10 holds Link Status in its upper half: speed 3 in bits 0-3 and width 4 in
    // bits 4-9 give 4 << 4 | 3 = 0x43.
    EXPECT_EQ(ReadConfig(2, 0, 0, expressAt + 0x10) >> 16, 0x43u);  // Link Status: Gen3, x4
}

TEST_F(PciPortsTest, DataWindowShiftsByByteOffsetAndAbsentFunctionsReadOnes) {
    sim::Machine& machine = UseMachine(kController);
    const platform::Ops& api = platform::Api();
    struct Case {
        WORD port;
        int bytes;
        DWORD expected;
    };
    api.PortWriteDword(0xCF8, Address(2, 0, 0, 0x3C));
    // The address register reads back exactly what was written.
    EXPECT_EQ(api.PortReadDword(0xCF8), Address(2, 0, 0, 0x3C));
    // A port past 0xCFC shifts the dword right by that many bytes: 0xCFD gives 0x010B >> 8 = 1,
    // and 0xCFF leaves only the byte at 0x3F, which is zero.
    for (const Case& c : {Case{0xCFC, 4, 0x010Bu}, Case{0xCFD, 4, 0x01u}, Case{0xCFD, 1, 0x01u},
                          Case{0xCFC, 2, 0x010Bu}, Case{0xCFF, 4, 0u}}) {
        const DWORD value = c.bytes == 4 ? api.PortReadDword(c.port)
                            : c.bytes == 2 ? api.PortReadWord(c.port)
                                           : api.PortReadByte(c.port);
        EXPECT_EQ(value, c.expected) << "port " << std::hex << c.port << " width " << c.bytes;
    }

    EXPECT_EQ(ReadConfig(2, 1, 0, 0), 0xFFFFFFFFu);  // no function there
    EXPECT_EQ(ReadConfig(3, 0, 0, 0), 0xFFFFFFFFu);
    api.PortWriteDword(0xCF8, 0x00020000);  // enable bit clear: no configuration cycle
    EXPECT_EQ(api.PortReadDword(0xCFC), 0xFFFFFFFFu);
    EXPECT_EQ(api.PortReadByte(0x80), 0xFFu);  // a port nothing decodes
    // Reads, and cycles that reach no function, leave the write log empty.
    EXPECT_TRUE(machine.Pci().ConfigWrites().empty());
}

TEST_F(PciPortsTest, BaseRegistersTakeOnlyTheirAddressBitsAndWritesAreRecorded) {
    sim::Machine& machine = UseMachine(kController);
    WriteConfig(2, 0, 0, 0x10, 0xFFFFFFFF);
    // Writing all ones sizes the register: a 0x4000 window clears the low 14 bits, and the type
    // bits stay in place.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x10), 0xFFFFC004u);  // 16 KB, type bits kept
    WriteConfig(2, 0, 0, 0x14, 0xFFFFFFFF);
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x14), 0xFFFFFFFFu);  // upper half of a 64-bit register
    WriteConfig(2, 0, 0, 0x20, 0xFFFFFFFF);
    // A 32-byte window clears the low five bits, and the top half stays zero; bit 0 still marks
    // I/O.
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x20), 0x0000FFE1u);  // 32 bytes of 64 KB I/O space
    WriteConfig(2, 0, 0, 0x00, 0x12345678);
    EXPECT_EQ(ReadConfig(2, 0, 0, 0x00), 0x12021E4Bu);  // ids are read-only
    WriteConfig(7, 0, 0, 0x10, 0xFFFFFFFF);             // nobody there

    const std::vector<sim::ConfigWrite> writes = machine.Pci().ConfigWrites();
    // Every write is logged, including the refused id write and the one to an absent function.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].address, Address(2, 0, 0, 0x10));
    EXPECT_EQ(writes[4].address, Address(7, 0, 0, 0x10));
    EXPECT_EQ(writes[4].value, 0xFFFFFFFFu);
}

TEST_F(PciPortsTest, ConfigurationFileAndRawBytes) {
    UseMachine(R"(
[pci]
bus = 0
device = 0x1F
function = 2
config-file = pci-config-ahci.bin
bytes = 0x34 0x40
bytes = 0x40 0x10 0x40
)");
    EXPECT_EQ(ReadConfig(0, 0x1F, 2, 0x00), 0x29228086u);
    // Class, subclass and interface come from the file, shifted past the revision byte.
    EXPECT_EQ(ReadConfig(0, 0x1F, 2, 0x08) >> 8, 0x010601u);
    EXPECT_EQ(ReadConfig(0, 0x1F, 2, 0x34) & 0xFF, 0x40u);
    // The bytes lines patch the file: 0x40 goes to offset 0x34, then 0x10 and 0x40 go to 0x40 and
    // 0x41.
    EXPECT_EQ(ReadConfig(0, 0x1F, 2, 0x40) & 0xFFFF, 0x4010u);  // a capability that points at itself
}

TEST_F(PciPortsTest, TheDeviceTreeNodeOfAFunctionTakesItsBusNumber) {
    sim::Machine& machine = UseMachine(R"(
[node]
id = PCI\VEN_1B21&DEV_0612\4&2A1B3C&0&0010
class = HDC

[pci]
bus = 2
device = 0
function = 0
id = 1B21:0612
node = PCI\VEN_1B21&DEV_0612\4&2A1B3C&0&0010
)");
    const sim::TreeNode* node = machine.Tree().Find("PCI\\VEN_1B21&DEV_0612\\4&2A1B3C&0&0010");
    ASSERT_NE(node, nullptr);
    const auto bus = node->properties.find(CM_DRP_BUSNUMBER);
    ASSERT_NE(bus, node->properties.end());
    EXPECT_EQ(bus->second.type, DWORD(REG_DWORD));
    // The bus number is stored as a little-endian DWORD.
    EXPECT_EQ(bus->second.bytes, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST_F(PciPortsTest, MalformedSectionsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\n", "'id' is missing"},
        {"[pci]\nbus = 0\ndevice = 32\nfunction = 0\nid = 8086:1234\n", "out of range"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086\n", "vendor:device"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086:1234\nbar = 0 memory 0x3000\n", "power of two"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086:1234\nbar = 0 io 0x100 0x1010\n", "aligned"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086:1234\ncapability = agp\n", "capability is"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086:1234\nbytes = 0xFF 1 2\n", "past offset 255"},
        {"[pci]\nbus = 0\ndevice = 0\nfunction = 0\nid = 8086:1234\nconfig-file = kr256-identify.bin\n",
         "exactly 256 bytes"},
        {"[pci]\nbus = 1\ndevice = 0\nfunction = 0\nid = 8086:1234\n[pci]\nbus = 1\ndevice = 0\nfunction = 0\n"
         "id = 8086:5678\n",
         "already answers"},
        {"[pci]\nbus = 2\ndevice = 0\nfunction = 0\nid = 8086:1234\nnode = PCI\\VEN_8086\n", "no [node]"},
        {"[node]\nid = PCI\\VEN_8086\nbus-number = 3\n[pci]\nbus = 2\ndevice = 0\nfunction = 0\nid = 8086:1234\n"
         "node = PCI\\VEN_8086\n",
         "disagrees with bus 2"},
    };
    for (const Case& c : cases) {
        try {
            // Each description must throw; the fixtures directory is where config-file names are
            // looked up.
            sim::Machine::FromText(c.text, QB_SOURCE_DIR "/tests/fixtures", "test.machine");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The message must carry the source name followed by a colon, where the line number
            // follows.
            EXPECT_NE(std::string(e.what()).find("test.machine:"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
