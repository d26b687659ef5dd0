/*
 * Checks how ScanDeviceTree copies the simulated device tree into RootNode. The root is named
 * after the local computer, and each node below it keeps its parent link, its sibling order and a
 * list of 25 labelled property texts. A text value is read only as far as the reader returned it.
 * Failing property, child and sibling calls still leave a node with failure texts, but a failed
 * connection leaves the tree empty. kTree gives a named controller with two ports, one of which
 * has a child, a port without a class GUID, and a nameless last node.
 */
#include "discovery/DiskEnumerator.h"
#include "support/DiscoveryTestSupport.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Shares only SimMachineTest's setup and its end-of-test checks.
class DeviceTreeWalkTest : public SimMachineTest {};

// A controller with two children (the first with a child of its own), a node without a class
// GUID, and a last node that has no name at all.
const char* kTree = R"(
[node]
id = PCI\VEN_8086&DEV_2922\3&1
class = hdc
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = storahci
description = SATA AHCI Controller
capabilities = 0x1
hardware-ids = PCI\VEN_8086&DEV_2922, PCI\CC_010601
ui-number = 31

[node]
id = PCI\VEN_8086&DEV_2922\3&1\PORT0
parent = PCI\VEN_8086&DEV_2922\3&1
class-guid = {4d36e97d-e325-11ce-bfc1-08002be10318}
friendly-name = Port 0
description = ignored when there is a friendly name

[node]
id = PORT0\CHILD
parent = PCI\VEN_8086&DEV_2922\3&1\PORT0
description = Below port 0

[node]
id = PCI\VEN_8086&DEV_2922\3&1\PORT1
parent = PCI\VEN_8086&DEV_2922\3&1
status = 0x01802400
problem = 0x16
description = Port 1

[node]
id = ROOT\NONAME\0000
class-guid = {4d36e97d-e325-11ce-bfc1-08002be10318}
)";

TEST_F(DeviceTreeWalkTest, CopiesTheTreeInSiblingOrderWithTwentyFivePropertiesPerNode) {
    UseMachine(kTree);
    DiskEnumerator enumerator;
    EXPECT_EQ(enumerator.ScanDeviceTree(), CR_SUCCESS);

    const _DEVICE_NODE& root = enumerator.RootNode;
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    ASSERT_TRUE(::GetComputerNameA(computer, &size));
    // The root node takes the plain computer name, while MachineName carries it with two leading
    // backslashes.
    EXPECT_EQ(root.Name, computer);
    EXPECT_EQ(std::string(enumerator.MachineName), std::string("\\\\") + computer);
    EXPECT_EQ(root.Property(devprop::DeviceInstance), "HTREE\\ROOT\\0");
    // Only the controller and the nameless node sit directly below the root; the ports and their
    // child are nested under the controller.
    ASSERT_EQ(root.Children.size(), 2u);

    const _DEVICE_NODE& controller = root.Children[0];
    // The controller has no friendly name, so its name comes from the description. Port 0 at 527
    // shows that a friendly name wins over a description.
    EXPECT_EQ(controller.Name, "SATA AHCI Controller");
    EXPECT_EQ(controller.ParentDevInst, root.DevInst);
    // A class GUID gives an image index of 0 or more; port 1, which has none, gets -1 at 534.
    EXPECT_GE(controller.ImageIndex, 0);
    ASSERT_EQ(controller.Properties.size(), 25u);
    EXPECT_EQ(controller.Properties[0].Name, "Device Instance: ");
    EXPECT_EQ(controller.Properties[24].Name, "Device Address: ");
    // Numbers are written as 0x and eight lowercase hex digits: capabilities 1 gives "0x00000001"
    // and UI number 31 gives "0x0000001f".
    EXPECT_EQ(controller.Property(devprop::Status), "0x0180200a");
    EXPECT_EQ(controller.Property(devprop::Problem), "0x00000000");
    EXPECT_EQ(controller.Property(devprop::Class), "hdc");
    EXPECT_EQ(controller.Property(devprop::Service), "storahci");
    EXPECT_EQ(controller.Property(4), "0x00000001");  // Capabilities
    // The hardware ids, a list of texts, are joined by commas without spaces.
    EXPECT_EQ(controller.Property(8), "PCI\\VEN_8086&DEV_2922,PCI\\CC_010601");
    EXPECT_EQ(controller.Property(devprop::UINumber), "0x0000001f");
    EXPECT_TRUE(controller.PropertyValid(devprop::UINumber));
    // A property the node lacks reads as an empty text and is marked not valid, so callers must
    // check PropertyValid rather than test for "".
    EXPECT_EQ(controller.Property(devprop::FriendlyName), "");
    EXPECT_FALSE(controller.PropertyValid(devprop::FriendlyName));

    ASSERT_EQ(controller.Children.size(), 2u);
    EXPECT_EQ(controller.Children[0].Name, "Port 0");
    ASSERT_EQ(controller.Children[0].Children.size(), 1u);
    EXPECT_EQ(controller.Children[0].Children[0].Property(devprop::DeviceInstance), "PORT0\\CHILD");

    // A node without a class GUID: the basic list, real only at positions 0 to 2.
    const _DEVICE_NODE& port1 = controller.Children[1];
    EXPECT_EQ(port1.Name, "Port 1");
    EXPECT_EQ(port1.ImageIndex, -1);
    ASSERT_EQ(port1.Properties.size(), 25u);
    EXPECT_EQ(port1.Property(devprop::Status), "0x01802400");
    EXPECT_EQ(port1.Property(devprop::Problem), "0x00000016");
    // Without a class GUID only positions 0 to 2 hold real values, and every later position holds
    // a single space; the labels are still set, as position 14 shows.
    for (int i = 3; i < 25; ++i) EXPECT_EQ(port1.Property(i), " ") << i;
    EXPECT_EQ(port1.Properties[14].Name, "Description: ");

    // A node with no friendly name and no description is named "Unknown Device". Parent points
    // into the parent's Children storage, so these links hold only as long as that vector is not
    // reallocated.
    EXPECT_EQ(root.Children[1].Name, "Unknown Device");
    EXPECT_EQ(root.Children[1].Parent, &root);
    EXPECT_EQ(controller.Children[0].Children[0].Parent, &controller.Children[0]);
}

TEST_F(DeviceTreeWalkTest, PropertyValuesAreReadOnlyAsFarAsTheyWereReturned) {
    sim::Machine& machine = UseMachine(R"(
[node]
id = ROOT\VALUES\0000
class-guid = {4d36e97d-e325-11ce-bfc1-08002be10318}
)");
    sim::TreeNode& node = *machine.Tree().Find("ROOT\\VALUES\\0000");
    // A text of exactly the 1024 bytes the reader offers, with no terminator; one byte more does
    // not fit at all; a value of a type without a text form reads up to its first zero.
    node.properties[CM_DRP_LOCATION_INFORMATION] = {REG_SZ, std::vector<uint8_t>(1024, 'L')};
    node.properties[CM_DRP_MFG] = {REG_SZ, std::vector<uint8_t>(1025, 'M')};
    node.properties[CM_DRP_BUSTYPEGUID] = {REG_BINARY, {'b', 'i', 'n', 0, 'x'}};
    node.properties[CM_DRP_LOWERFILTERS] = {REG_MULTI_SZ, {'a', 0, 'b', 0, 0}};
    node.properties[CM_DRP_DEVICEDESC] = {REG_SZ, std::vector<uint8_t>(460, 'D')};

    DiskEnumerator enumerator;
    enumerator.ScanDeviceTree();
    ASSERT_EQ(enumerator.RootNode.Children.size(), 1u);
    const _DEVICE_NODE& read = enumerator.RootNode.Children[0];
    // 1024 bytes without a terminator is the reader's whole buffer, and the text is still read in
    // full and marked valid.
    EXPECT_EQ(read.Property(devprop::Location), std::string(1024, 'L'));
    EXPECT_TRUE(read.PropertyValid(devprop::Location));
    // A 1025-byte value does not fit at all, so it gives an empty text that is not valid, rather
    // than a cut one.
    EXPECT_EQ(read.Property(devprop::Manufacturer), "");
    EXPECT_FALSE(read.PropertyValid(devprop::Manufacturer));
    // A REG_BINARY value is read up to its first zero: "bin" is kept and the 'x' after the zero is
    // dropped.
    EXPECT_EQ(read.Property(21), "bin");
    // The parts of a REG_MULTI_SZ value are joined with commas, so "a", "b" becomes "a,b".
    EXPECT_EQ(read.Property(20), "a,b");
    // The name buffer keeps a byte for the terminator: a 460-byte description does not fit it.
    EXPECT_EQ(read.Name, "Unknown Device");
    // The Description property itself keeps all 460 bytes, since only the name buffer is too short
    // for it.
    EXPECT_EQ(read.Property(devprop::Description), std::string(460, 'D'));
}

TEST_F(DeviceTreeWalkTest, FailedCallsStillGiveNodes) {
    UseMachine(R"(
[node]
id = ROOT\A\0000
class-guid = {4d36e97d-e325-11ce-bfc1-08002be10318}
description = A
fault = device-id 0x05
fault = status 0x05
fault = child 0x05
fault = sibling 0x05

[node]
id = ROOT\A\0000\CHILD
parent = ROOT\A\0000
description = unreachable child

[node]
id = ROOT\B\0000
description = unreachable sibling
)");
    DiskEnumerator enumerator;
    enumerator.ScanDeviceTree();
    // The sibling-call fault means ROOT\B is never reached, so the root ends with one child.
    ASSERT_EQ(enumerator.RootNode.Children.size(), 1u);
    const _DEVICE_NODE& a = enumerator.RootNode.Children[0];
    EXPECT_EQ(a.Name, "A");
    // The child-call fault leaves A without children, although ROOT\A\0000\CHILD exists.
    EXPECT_TRUE(a.Children.empty());
    ASSERT_EQ(a.Properties.size(), 25u);
    // Failed device-id, status and problem reads put fixed failure texts at positions 0 to 2 and
    // mark them not valid; the name still comes from the description.
    EXPECT_EQ(a.Property(devprop::DeviceInstance), "Fail to retrieve Device ID");
    EXPECT_EQ(a.Property(devprop::Status), "Fail to retrieve Device Status");
    EXPECT_EQ(a.Property(devprop::Problem), "Fail to retrieve Device Problem");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(a.PropertyValid(i));
}

TEST_F(DeviceTreeWalkTest, TheLocalMachineIsReachedWithoutAName) {
    sim::Machine& machine = UseMachine("[node]\nid = ROOT\\A\\0000\n");
    DiskEnumerator enumerator;
    EXPECT_EQ(enumerator.ScanDeviceTree(), CR_SUCCESS);
    // The local machine is connected by an empty name, exactly once per scan.
    EXPECT_EQ(machine.Tree().ConnectNames, std::vector<std::string>{""});
    EXPECT_EQ(enumerator.RootNode.Children.size(), 1u);
}

TEST_F(DeviceTreeWalkTest, AFailedConnectionLeavesTheTreeEmpty) {
    sim::Machine& machine = UseMachine("[node]\nid = ROOT\\A\\0000\n");
    machine.Tree().Faults.push_back({"connect", "", CR_REMOTE_COMM_FAILURE, -1});
    DiskEnumerator enumerator;
    // ScanDeviceTree hands back the connection error unchanged and leaves the root without
    // children or properties.
    EXPECT_EQ(enumerator.ScanDeviceTree(), CONFIGRET(CR_REMOTE_COMM_FAILURE));
    EXPECT_TRUE(enumerator.RootNode.Children.empty());
    EXPECT_TRUE(enumerator.RootNode.Properties.empty());

    std::vector<_HARD_DRIVE> drives(1);
    // EnumerateDrives still reports success on the empty tree, and it clears the list it was
    // given: the one pre-sized record is gone.
    EXPECT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_TRUE(drives.empty());
}

}  // namespace
