#include "discovery/DiskEnumerator.h"
#include "discovery/PropertyText.h"
#include "support/DiscoveryTestSupport.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The positions, child by child from `node`, of the way down to the node `id`.
bool WayTo(const _DEVICE_NODE& node, const std::string& id, std::vector<size_t>& way) {
    if (node.Property(devprop::DeviceInstance) == id) return true;
    for (size_t i = 0; i < node.Children.size(); ++i) {
        way.push_back(i);
        if (WayTo(node.Children[i], id, way)) return true;
        way.pop_back();
    }
    return false;
}

// The walked tree as the walk holds it when the record builder runs for the disks below the node
// `id`: that node and every node above it linked to its parent, and none of their later siblings
// appended yet. Null when there is no such node.
_DEVICE_NODE* AsTheBuilderSeesIt(_DEVICE_NODE& root, const std::string& id) {
    std::vector<size_t> way;
    if (!WayTo(root, id, way)) return nullptr;
    _DEVICE_NODE* node = &root;
    for (const size_t position : way) {
        node->Children.resize(position + 1);
        node->Children[position].Parent = node;
        node = &node->Children[position];
    }
    return node;
}

class ChannelInfoTest : public SimMachineTest {
protected:
    // Walks the machine's tree and fills the channel of a disk below the node `parentId`, with the
    // tree and the record as they are when the record builder makes the call.
    _HARD_DRIVE Channel(const std::string& description, const std::string& parentId, uint8_t channelIndex,
                        int uiNumber = -1, const std::string& diskEnumerator = "IDE") {
        UseMachine(description);
        DiskEnumerator enumerator;
        enumerator.ScanDeviceTree();
        _DEVICE_NODE* parent = AsTheBuilderSeesIt(enumerator.RootNode, parentId);
        EXPECT_NE(parent, nullptr) << parentId;
        _HARD_DRIVE drive;
        DiskEnumerator::ClearHardDrive(drive);
        drive.DeviceSelect = 1;
        drive.ChannelIndex = channelIndex;
        drive.UINumberValid = uiNumber >= 0;
        drive.UINumber = uiNumber >= 0 ? uiNumber : 0;
        drive.DiskEnumeratorName = diskEnumerator;
        if (parent) {
            drive.ControllerInstanceId = parent->Property(devprop::DeviceInstance);
            drive.ControllerUINumberValid = parent->PropertyValid(devprop::UINumber);
            drive.ControllerUINumber =
                static_cast<int32_t>(ParsePropertyNumber(parent->Property(devprop::UINumber)).value_or(0));
            enumerator.FillChannelInfo(drive, *parent);
        }
        return drive;
    }
};

TEST_F(ChannelInfoTest, OneChannelWithItsControlBlockAndAMemoryRange) {
    const _HARD_DRIVE drive = Channel(R"(
[node]
id = PCI\IDE\1
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = pciide
description = IDE Channel
resource = irq 14
resource = io 0x1F0 0x1F7
resource = io 0x3F6 0x3F6
resource = memory 0xFEB00000 0xFEB003FF
)", "PCI\\IDE\\1", 0);
    EXPECT_EQ(drive.HasIoPorts, 1);
    EXPECT_EQ(drive.CommandPort, 0x1F0u);
    EXPECT_EQ(drive.ControlPort, 0x3F6u);
    EXPECT_EQ(drive.ControlBlockLength, 1);
    EXPECT_EQ(drive.HasExtraRange, 1);
    EXPECT_EQ(drive.ExtraRangeBase, 0xFEB00000u);
    EXPECT_EQ(drive.ExtraRangeLength, 1024u);
    EXPECT_EQ(drive.ChannelService, "pciide");
    EXPECT_EQ(drive.ChannelDescription, "IDE Channel");
    EXPECT_EQ(drive.DeviceSelect, 1);
}

const char* kTwoChannels = R"(
[node]
id = PCI\IDE\2
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = pciide
resource = io 0x1F0 0x1F7
resource = io 0x3F6 0x3F6
resource = io 0x170 0x177
resource = io 0x376 0x376
resource = io 0xC000 0xC00F
resource = memory 0xFEB00000 0xFEB003E7
)";

TEST_F(ChannelInfoTest, TheChannelIndexPicksThePair) {
    _HARD_DRIVE drive = Channel(kTwoChannels, "PCI\\IDE\\2", 1, 0);
    EXPECT_EQ(drive.HasIoPorts, 1);
    EXPECT_EQ(drive.CommandPort, 0x170u);
    EXPECT_EQ(drive.ControlPort, 0x376u);
    EXPECT_EQ(drive.DeviceSelect, 1);  // UI number 0
    EXPECT_EQ(drive.HasExtraRange, 0);  // 1000 bytes is no multiple of 1 KB

    drive = Channel(kTwoChannels, "PCI\\IDE\\2", 2, 0);
    EXPECT_EQ(drive.HasIoPorts, 0);
    EXPECT_EQ(drive.CommandPort, 0u);
}

TEST_F(ChannelInfoTest, TheDisksUiNumberSelectsTheDevice) {
    const char* channel = R"(
[node]
id = PCI\IDE\3
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
resource = io 0x1F0 0x1F7
resource = io 0x3F4 0x3F7
)";
    _HARD_DRIVE drive = Channel(channel, "PCI\\IDE\\3", 0, 1);
    EXPECT_EQ(drive.DeviceSelect, 0);
    EXPECT_EQ(drive.ControlBlockLength, 4);
    drive = Channel(channel, "PCI\\IDE\\3", 0, 0);
    EXPECT_EQ(drive.DeviceSelect, 1);
}

TEST_F(ChannelInfoTest, ScsiDisksTakeTheirChannelFromThePathId) {
    UseMachine(R"(
[node]
id = PCI\IDE\4
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
resource = io 0x1F0 0x1F7
resource = io 0x3F6 0x3F6
resource = io 0x170 0x177
resource = io 0x376 0x376
)");
    DiskEnumerator enumerator;
    enumerator.ScanDeviceTree();
    _HARD_DRIVE drive;
    DiskEnumerator::ClearHardDrive(drive);
    drive.DeviceSelect = 1;
    drive.DiskEnumeratorName = "SCSI";
    drive.ScsiAddress.PathId = 1;
    enumerator.FillChannelInfo(drive, *FindNode(enumerator.RootNode, "PCI\\IDE\\4"));
    EXPECT_EQ(drive.ChannelIndex, 1);
    EXPECT_EQ(drive.CommandPort, 0x170u);
}

// A controller that decodes one channel's ports itself.
const char* const kPortController = R"(
[node]
id = PCI\CONTROLLER\5
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = ctrlsvc
resource = io 0x170 0x177
resource = io 0x376 0x376
)";

// A controller with one port range and two channels without resources of their own. The disks
// of a channel are built before the walk appends the next channel: the rule for a node above with
// two children applies to the second channel's disks only.
TEST_F(ChannelInfoTest, TheNodeAboveTheParentWhenTheParentHasNoPorts) {
    struct Case {
        char firstUiNumber, secondUiNumber;  // of channel A and channel B, in sibling order
        char channel;                        // the disk's parent, A or B
        uint8_t deviceSelect;
    };
    const Case cases[] = {
        {'1', '0', 'A', 1},  // one child so far: the builder's device 0 stays
        {'1', '0', 'B', 1},  // two children, and this channel's UI number is 0
        {'0', '1', 'A', 1},
        {'0', '1', 'B', 0},  // two children, UI number 1: device 1
    };
    for (const Case& c : cases) {
        const std::string channel = std::string("CONTROLLER\\CHANNEL\\") + c.channel;
        SCOPED_TRACE(channel + " of UI numbers " + c.firstUiNumber + " " + c.secondUiNumber);
        const std::string description = std::string(kPortController) + R"(
[node]
id = CONTROLLER\CHANNEL\A
parent = PCI\CONTROLLER\5
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = chansvc
description = Channel A
ui-number = )" + c.firstUiNumber + R"(

[node]
id = CONTROLLER\CHANNEL\B
parent = PCI\CONTROLLER\5
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = chansvc
description = Channel B
ui-number = )" + c.secondUiNumber + "\n";
        const _HARD_DRIVE drive = Channel(description, channel, 0, 0);
        EXPECT_EQ(drive.HasIoPorts, 1);
        EXPECT_EQ(drive.CommandPort, 0x170u);
        EXPECT_EQ(drive.ControlPort, 0x376u);
        EXPECT_EQ(drive.ChannelService, "ctrlsvc");
        EXPECT_EQ(drive.ChannelDescription, std::string("Channel ") + c.channel);
        EXPECT_EQ(drive.ChannelUINumberValid, 1);
        EXPECT_EQ(drive.DeviceSelect, c.deviceSelect);
    }
}

TEST_F(ChannelInfoTest, ALegacyChannelWithoutResourcesGetsTheClassicPorts) {
    const char* legacy = R"(
[node]
id = PCI\VEN_8086&DEV_7111\3&1
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}

[node]
id = PCIIDE\IDECHANNEL\4&1&0
parent = PCI\VEN_8086&DEV_7111\3&1
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
description = Primary IDE Channel
ui-number = 0
)";
    _HARD_DRIVE drive = Channel(legacy, "PCIIDE\\IDECHANNEL\\4&1&0", 1);
    EXPECT_EQ(drive.HasIoPorts, 1);
    EXPECT_EQ(drive.CommandPort, 0x170u);
    EXPECT_EQ(drive.ControlPort, 0x376u);
    EXPECT_EQ(drive.DeviceSelect, 0);
    EXPECT_EQ(drive.ChannelService, "atapi");
    EXPECT_EQ(drive.ChannelDescription, "Primary IDE Channel");

    drive = Channel(legacy, "PCIIDE\\IDECHANNEL\\4&1&0", 0);
    EXPECT_EQ(drive.CommandPort, 0x1F0u);
    EXPECT_EQ(drive.ControlPort, 0x3F6u);
    EXPECT_EQ(drive.DeviceSelect, 1);

    drive = Channel(legacy, "PCIIDE\\IDECHANNEL\\4&1&0", 2);
    EXPECT_EQ(drive.HasIoPorts, 0);
}

TEST_F(ChannelInfoTest, AnAncestorsUiNumberWithTheParentsDescription) {
    const _HARD_DRIVE drive = Channel(R"(
[node]
id = PCI\RAID\6
class-guid = {4d36e97b-e325-11ce-bfc1-08002be10318}
service = iaStorAC
description = RAID Controller
ui-number = 5

[node]
id = RAID\PORT\6
parent = PCI\RAID\6
class-guid = {4d36e97b-e325-11ce-bfc1-08002be10318}
service = portsvc
description = RAID Port
)", "RAID\\PORT\\6", 0);
    EXPECT_EQ(drive.ChannelUINumberValid, 1);
    EXPECT_EQ(drive.ChannelUINumber, 5);
    EXPECT_EQ(drive.ChannelService, "iaStorAC");
    EXPECT_EQ(drive.ChannelDescription, "RAID Port");
    EXPECT_EQ(drive.HasIoPorts, 0);
}

TEST_F(ChannelInfoTest, DescriptorHandlesAreFreedWhenAReadFails) {
    // The fixture fails the test for any log-configuration or descriptor handle left open.
    const _HARD_DRIVE drive = Channel(R"(
[node]
id = PCI\IDE\7
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
resource = io 0x1F0 0x1F7
resource = io 0x3F6 0x3F6
fault = res-des-data 0x1A times 1
)", "PCI\\IDE\\7", 0);
    EXPECT_EQ(drive.HasIoPorts, 0);
}

// A configuration-manager call that fails on the way to the parent's resources gives that level
// no ports: the node above is asked next, and every handle taken is released (the fixture fails a
// test that leaves one).
TEST_F(ChannelInfoTest, AFailingResourceCallPassesToTheNodeAbove) {
    for (const char* call : {"first-log-conf", "next-res-des", "res-des-data"}) {
        SCOPED_TRACE(call);
        const _HARD_DRIVE drive = Channel(std::string(kPortController) + R"(
[node]
id = CONTROLLER\CHANNEL\8
parent = PCI\CONTROLLER\5
class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}
service = chansvc
resource = io 0x1F0 0x1F7
resource = io 0x3F6 0x3F6
fault = )" + call + " 0x13\n", "CONTROLLER\\CHANNEL\\8", 0, 0);
        EXPECT_EQ(drive.HasIoPorts, 1);
        EXPECT_EQ(drive.CommandPort, 0x170u);
        EXPECT_EQ(drive.ControlPort, 0x376u);
        EXPECT_EQ(drive.ChannelService, "ctrlsvc");
    }
}

}  // namespace
