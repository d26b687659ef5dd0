// The storage controller list and the link texts, through the stand-in kit on simulated buses.
#include "app/pci/PciList.h"
#include "kits/KitTestSupport.h"
#include "sim/Pci.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PciListTest : public KitTest {};

// One function per section: bus, device, function, id, class, subclass, interface and extra lines.
std::string Function(int bus, int dev, int func, const char* id, int cls, int sub, int iface,
                     const char* extra = "") {
    // Each section must fit in 512 bytes, or snprintf cuts the description short.
    char text[512];
    std::snprintf(text, sizeof text,
                  "[pci]\nbus = %d\ndevice = %d\nfunction = %d\nid = %s\nclass = %d\nsubclass = %d\n"
                  "interface = %d\n%s\n",
                  bus, dev, func, id, cls, sub, iface, extra);
    return text;
}

TEST_F(PciListTest, ListsEachStorageControllerOnceInScanOrderWithoutWritingADevice) {
    // Functions listed with these lines have two base registers and the multi-function header
    // type.
    const char* bars = "bar = 0 memory 0x1000 0xFE000000\nbar = 4 io 32 0xE000\nheader-type = 0x80";
    sim::Machine& machine = UseMachine(
        Function(0x0A, 0x1F, 2, "1234:ABCD", 0x01, 0x06, 0x01, bars) +  // described first, scanned last
        Function(0, 0x1F, 2, "8086:2922", 0x01, 0x06, 0x01, bars) + Function(0, 0x1F, 5, "8086:2926", 0x01, 0x06, 0x00) +
        Function(0, 0x1F, 1, "8086:2850", 0x01, 0x01, 0x8A) + Function(3, 0, 0, "1000:0079", 0x01, 0x04, 0x00, bars) +
        Function(4, 0, 0, "144D:A808", 0x01, 0x08, 0x02, bars) + Function(5, 0, 0, "8086:10D3", 0x02, 0x00, 0x00, bars));
    TMyIo io;
    const PciControllerList list = ScanPciControllers(io);

    // Sorted by bus, device and function. The class 0x01 function with subclass 0x08 and the class
    // 0x02 function are not listed. Subclass 0x06 gives "AHCI" only with interface 0x01, so
    // 8086:2926 shows as "ATA".
    const std::vector<std::string> expected = {
        "BUS 00 DEV 1F FUNC 01 - 8086:2850 (ATA)",
        "BUS 00 DEV 1F FUNC 02 - 8086:2922 (AHCI)",
        "BUS 00 DEV 1F FUNC 05 - 8086:2926 (ATA)",
        "BUS 03 DEV 00 FUNC 00 - 1000:0079 (RAID)",
        "BUS 0A DEV 1F FUNC 02 - 1234:ABCD (AHCI)",
    };
    EXPECT_EQ(list.texts, expected);
    ASSERT_EQ(list.pciList.size(), expected.size());
    // The entry keeps its address and base registers as read, so later calls can reach the
    // controller again.
    EXPECT_EQ(list.pciList[4].bus, 0x0A);
    EXPECT_EQ(list.pciList[4].dev, 0x1F);
    EXPECT_EQ(list.pciList[4].func, 2);
    EXPECT_EQ(list.pciList[4].base[4], 0xE000u);
    EXPECT_TRUE(machine.Pci().ConfigWrites().empty());
}

TEST_F(PciListTest, FirstListedControllerOnTheBusWithAnExpressCapabilityGivesTheLink) {
    // Bus 2 holds a network function whose Express capability is ignored because it is not listed,
    // a listed controller without one, and two listed controllers that have one.
    UseMachine(Function(2, 0, 0, "8086:10D3", 0x02, 0x00, 0x00, "capability = pci-express speed=1 width=1") +
               Function(2, 1, 0, "1B4B:9172", 0x01, 0x06, 0x01, "capability = power-management") +
               Function(2, 2, 0, "1B21:0612", 0x01, 0x06, 0x01,
                        "capability = power-management\ncapability = msi\ncapability = pci-express speed=3 width=4") +
               Function(2, 3, 0, "1B21:0625", 0x01, 0x06, 0x01, "capability = pci-express speed=2 width=1") +
               Function(0, 0x1F, 2, "8086:2922", 0x01, 0x06, 0x01, "capability = msi"));
    TMyIo io;
    const PciControllerList list = ScanPciControllers(io);
    ASSERT_EQ(list.pciList.size(), 4u);

    struct Case {
        int bus;
        const char* text;
    };
    // The first listed controller on bus 2 that has an Express capability, 1B21:0612, gives
    // Gen3x4, and the later 1B21:0625 is not used. A bus whose controllers have none, a bus with
    // no controller and a negative bus all give "---".
    for (const Case& c : {Case{2, "Gen3x4"}, Case{0, "---"}, Case{7, "---"}, Case{-1, "---"}})
        EXPECT_EQ(GetPcieLinkText(io, list.pciList, c.bus), c.text) << "bus " << c.bus;
}

TEST_F(PciListTest, AnExpressCapabilityBehindOneInTheLastBytesOfTheSpaceGivesTheLink) {
    // The Express capability is laid out at 0x40; the list starts at a power-management
    // capability in the last dword, whose next pointer leads to it.
    UseMachine(Function(2, 0, 0, "1B21:0612", 0x01, 0x06, 0x01,
                        "capability = pci-express speed=3 width=4\nbytes = 0x34 0xFC\nbytes = 0xFC 0x01 0x40 0x03 0x00"));
    TMyIo io;
    const PciControllerList list = ScanPciControllers(io);
    ASSERT_EQ(list.pciList.size(), 1u);
    EXPECT_EQ(GetPcieLinkText(io, list.pciList, 2), "Gen3x4");
}

TEST_F(PciListTest, WithoutTheKitTheListIsEmptyAndEveryLinkIsDashes) {
    UseMachine(Function(2, 0, 0, "1B21:0612", 0x01, 0x06, 0x01, "capability = pci-express speed=3 width=4"));
    SetStoredKitFiles(nullptr);
    TMyIo io;
    // Without stored files no kit opens, so the port method is 0 and the scan reads nothing.
    ASSERT_EQ(io.PortMethod, 0);
    const PciControllerList list = ScanPciControllers(io);
    EXPECT_TRUE(list.pciList.empty());
    EXPECT_TRUE(list.texts.empty());
    const pci_cfg onBus2 = [] {
        pci_cfg cfg;
        cfg.bus = 2;
        return cfg;
    }();
    // Even an entry on the bus is not enough without a kit: the text stays "---".
    EXPECT_EQ(GetPcieLinkText(io, {onBus2}, 2), "---");
}

}  // namespace
