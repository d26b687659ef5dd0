/*
 * Checks the enumerator's path builders and its per-device lookups. The static builders turn
 * instance ids into interface paths and pad short texts, and run without a machine. The other
 * tests call UseMachine before they create the enumerator, then query it for: the SCSI address
 * read through an opened path, the physical drive behind a disk interface, bus numbers climbing to
 * an ancestor, disk numbers as positions among the disk interfaces, and the rescan request. The
 * shared description kDisks holds one disk that answers every request, one whose address and
 * device-number requests fail, a controller with a bus number and an address, and a root node with
 * neither.
 */
#include "discovery/DiskEnumerator.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to SimMachineTest; the machine-based tests only share its setup and its end-of-test
// checks.
class DevicePathsTest : public SimMachineTest {};

TEST(DevicePathsNames, InterfacePathsOfInstanceIds) {
    EXPECT_EQ(DiskEnumerator::GetDiskDevicePath("SCSI\\DISK&VEN_ATA\\4&1&0&000000"),
              "\\\\?\\SCSI#DISK&VEN_ATA#4&1&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    EXPECT_EQ(DiskEnumerator::GetUsbDevicePath("USB\\VID_0781&PID_5581/A/B"),
              "\\\\?\\USB#VID_0781&PID_5581#A#B#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(DiskEnumerator::GetStoragePortPath("PCI\\VEN_1000&DEV_0079\\4&2"),
              "\\\\?\\PCI#VEN_1000&DEV_0079#4&2#{2accfe60-c130-11d2-b082-00a0c91efb8b}");
    EXPECT_EQ(DiskEnumerator::GetControllerPath("PLAIN"), "\\\\?\\PLAIN#{4d36e96a-e325-11ce-bfc1-08002be10318}");
}

// PadText fills with the given character up to the given length and leaves a longer text whole:
// "USB" becomes "USB " and "" becomes four spaces, but "RAID-Intel" keeps all ten characters.
TEST(DevicePathsNames, PadText) {
    const std::pair<const char*, const char*> cases[] = {
        {"SATA", "SATA"}, {"USB", "USB "}, {"", "    "}, {"RAID-Intel", "RAID-Intel"}};
    for (const auto& [text, padded] : cases) {
        std::string value = text;
        DiskEnumerator::PadText(value, 4, ' ');
        EXPECT_EQ(value, padded);
    }
}

// PhysicalDrive5's storage-fault lines make the requests the tests below send to disk B fail. Disk
// A has no bus number of its own, while disk B's own bus number is 0.
const char* kDisks = R"(
[drive]
path = \\.\PhysicalDrive3
scsi-address = 1 2 3 4

[drive]
path = \\.\PhysicalDrive5
storage-fault = scsi-address 1
storage-fault = device-number 1

[node]
id = PCI\CONTROLLER\1
bus-number = 3
scsi-address = 2 0 0 0

[node]
id = SCSI\DISK\A
parent = PCI\CONTROLLER\1
disk = \\.\PhysicalDrive3

[node]
id = SCSI\DISK\B
parent = PCI\CONTROLLER\1
bus-number = 0
disk = \\.\PhysicalDrive5

[node]
id = ROOT\NOBUS\0000
)";

// Each field starts at -2, so a test can tell whether GetScsiAddress wrote it; the copy starts
// zeroed.
struct Address {
    int16_t port = -2, path = -2, target = -2, lun = -2;
    SCSI_ADDRESS copy = {};
};

Address ScsiAddressOf(DiskEnumerator& enumerator, const std::string& path) {
    Address a;
    enumerator.GetScsiAddress(path, a.copy, a.port, a.path, a.target, a.lun);
    return a;
}

// The scsi-address line reads as port, path, target, lun: "1 2 3 4" gives port 1, path 2, target 3
// and lun 4. The copy carries its own size in Length.
TEST_F(DevicePathsTest, ScsiAddressesOfDisksAndControllers) {
    UseMachine(kDisks);
    DiskEnumerator enumerator;

    Address a = ScsiAddressOf(enumerator, DiskEnumerator::GetDiskDevicePath("SCSI\\DISK\\A"));
    EXPECT_EQ(a.port, 1);
    EXPECT_EQ(a.path, 2);
    EXPECT_EQ(a.target, 3);
    EXPECT_EQ(a.lun, 4);
    EXPECT_EQ(a.copy.Length, sizeof(SCSI_ADDRESS));
    EXPECT_EQ(a.copy.TargetId, 3);

    // A controller's interface path opens as well, and gives the port from the controller's own
    // address "2 0 0 0".
    a = ScsiAddressOf(enumerator, DiskEnumerator::GetControllerPath("PCI\\CONTROLLER\\1"));
    EXPECT_EQ(a.port, 2);

    // A request that fails on an opened device, and a path that does not open: all 9.
    for (const std::string& path : {DiskEnumerator::GetDiskDevicePath("SCSI\\DISK\\B"), std::string("\\\\?\\none")}) {
        a = ScsiAddressOf(enumerator, path);
        // 9 in every out field and in the copy marks an address that could not be read, whether
        // the open failed or the request did.
        EXPECT_EQ(a.port, 9) << path;
        EXPECT_EQ(a.path, 9);
        EXPECT_EQ(a.target, 9);
        EXPECT_EQ(a.lun, 9);
        EXPECT_EQ(a.copy.PortNumber, 9);
        EXPECT_EQ(a.copy.Lun, 9);
    }
}

// On failure the out text is cleared rather than left holding the last answer, so "PhysicalDrive3"
// from the first call does not survive the second.
TEST_F(DevicePathsTest, PhysicalDrivePathOfAnInterfacePath) {
    UseMachine(kDisks);
    DiskEnumerator enumerator;
    std::string physical = "stale";
    EXPECT_TRUE(enumerator.GetPhysicalDrivePath(DiskEnumerator::GetDiskDevicePath("SCSI\\DISK\\A"), physical));
    EXPECT_EQ(physical, "\\\\.\\PhysicalDrive3");
    EXPECT_FALSE(enumerator.GetPhysicalDrivePath(DiskEnumerator::GetDiskDevicePath("SCSI\\DISK\\B"), physical));
    EXPECT_EQ(physical, "");
    EXPECT_FALSE(enumerator.GetPhysicalDrivePath("\\\\?\\none", physical));
}

// Disk A has no bus number and takes the 3 of its controller. Disk B's own 0 stops the climb, so 0
// counts as a number. A node with no such ancestor gives -1.
TEST_F(DevicePathsTest, BusNumbersClimbToTheNearestAncestorThatHasOne) {
    sim::Machine& machine = UseMachine(kDisks);
    DiskEnumerator enumerator;
    sim::DeviceTree& tree = machine.Tree();
    EXPECT_EQ(enumerator.GetBusNumber(tree.HandleOf("PCI\\CONTROLLER\\1")), 3);
    EXPECT_EQ(enumerator.GetBusNumber(tree.HandleOf("SCSI\\DISK\\A")), 3);
    EXPECT_EQ(enumerator.GetBusNumber(tree.HandleOf("SCSI\\DISK\\B")), 0);
    EXPECT_EQ(enumerator.GetBusNumber(tree.HandleOf("ROOT\\NOBUS\\0000")), -1);
}

// A and B are the first and second present disk interfaces, so they get 0 and 1. The controller is
// no disk interface and gets -1, as does any lookup whose class-devs call fails.
TEST_F(DevicePathsTest, DiskNumbersArePositionsAmongThePresentDiskInterfaces) {
    sim::Machine& machine = UseMachine(kDisks);
    DiskEnumerator enumerator;
    sim::DeviceTree& tree = machine.Tree();
    EXPECT_EQ(enumerator.GetDiskNumber(tree.HandleOf("SCSI\\DISK\\A")), 0);
    EXPECT_EQ(enumerator.GetDiskNumber(tree.HandleOf("SCSI\\DISK\\B")), 1);
    EXPECT_EQ(enumerator.GetDiskNumber(tree.HandleOf("PCI\\CONTROLLER\\1")), -1);
    tree.Faults.push_back({"class-devs", "", ERROR_NOT_ENOUGH_MEMORY, 1});
    EXPECT_EQ(enumerator.GetDiskNumber(tree.HandleOf("SCSI\\DISK\\A")), -1);
    // Every set is destroyed again (the fixture fails a test that leaves one).
}

// One success adds one re-enumeration. The count stays at 1 after a failing reenumerate call and
// after a failing locate, so neither failure is counted.
TEST_F(DevicePathsTest, RescanAsksForReenumerationOfTheRoot) {
    sim::Machine& machine = UseMachine(kDisks);
    DiskEnumerator enumerator;
    EXPECT_TRUE(enumerator.RescanDevices());
    EXPECT_EQ(machine.Tree().ReenumerateCount, 1);
    machine.Tree().Faults.push_back({"reenumerate", "", CR_ACCESS_DENIED, 1});
    EXPECT_FALSE(enumerator.RescanDevices());
    machine.Tree().Faults.push_back({"locate", "", CR_FAILURE, 1});
    EXPECT_FALSE(enumerator.RescanDevices());
    EXPECT_EQ(machine.Tree().ReenumerateCount, 1);
}

}  // namespace
