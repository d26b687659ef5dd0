// The USB pass of a scan on a simulated machine: the controller and hub walk, the port paths,
// devices with malformed descriptors, and the handles the pass leaves (none).
#include "discovery/DiskEnumerator.h"
#include "discovery/UsbDevice.h"
#include "sim/Usb.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UsbDeviceTest : public SimMachineTest {};

const char* const kRootHub = "USB#ROOT_HUB30#4&1&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
const char* const kExternalHub = "USB#VID_AAAA&PID_0001#5&2&0&4#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

// HCD0 does not open; HCD1 has a root hub with an empty port, an unconfigured device, a USB
// stick, and an external hub whose port 2 holds a disk bridge.
const std::string kMachine = std::string(R"(
[usb-controller]
number = 0
open-failures = 100

[usb-controller]
number = 1
driver = {36fc9e60-c465-11cf-8056-444553540000}\0001
root-hub = )") + kRootHub + R"(

[usb-hub]
name = )" + kRootHub + R"(
ports = 4

[usb-port]
hub = )" + kRootHub + R"(
port = 1
status = none

[usb-port]
hub = )" + kRootHub + R"(
port = 2
configuration = 0
driver = {36fc9e60-c465-11cf-8056-444553540000}\0010

[usb-port]
hub = )" + kRootHub + R"(
port = 3
driver = {36fc9e60-c465-11cf-8056-444553540000}\0011
manufacturer = Korvane
product = Stick
serial = 0123
languages = 0x0409 0x0407
interface-string = Bulk-Only

[usb-hub]
name = )" + kExternalHub + R"(
ports = 4

[usb-port]
hub = )" + kRootHub + R"(
port = 4
driver = {36fc9e60-c465-11cf-8056-444553540000}\0012
downstream-hub = )" + kExternalHub + R"(

[usb-port]
hub = )" + kExternalHub + R"(
port = 2
driver = {36fc9e60-c465-11cf-8056-444553540000}\0013
product = Bridge

[node]
id = PCI\VEN_AAAA&DEV_0001\3&1
driver = {36fc9e60-c465-11cf-8056-444553540000}\0001
description = USB xHCI Host Controller
class-guid = {36fc9e60-c465-11cf-8056-444553540000}

[node]
id = USB\VID_AAAA&PID_0002\0123
parent = PCI\VEN_AAAA&DEV_0001\3&1
driver = {36fc9e60-c465-11cf-8056-444553540000}\0011
description = USB Mass Storage Device
class-guid = {36fc9e60-c465-11cf-8056-444553540000}

[node]
id = USB\VID_AAAA&PID_0001\5&2
parent = PCI\VEN_AAAA&DEV_0001\3&1
driver = {36fc9e60-c465-11cf-8056-444553540000}\0012
description = Generic USB Hub
)";

std::string Text(const _USB_STRING_NODE& node) {
    std::string text;
    for (size_t at = 2; at + 1 < node.Descriptor.size(); at += 2) text.push_back(char(node.Descriptor[at]));
    return text;
}

// HCD0 with root hub HUB0 of 4 ports, and a device on port 3 with driver key ...\0011 and
// `portKeys` in its [usb-port].
std::string OneDeviceMachine(const std::string& portKeys) {
    return R"(
[usb-controller]
number = 0
root-hub = HUB0

[usb-hub]
name = HUB0
ports = 4

[usb-port]
hub = HUB0
port = 3
driver = {36fc9e60-c465-11cf-8056-444553540000}\0011
)" + portKeys + "\n";
}

TEST_F(UsbDeviceTest, WalksControllersHubsAndPorts) {
    UseMachine(kMachine);
    UsbDevice usb;
    std::vector<_HC>& controllers = usb.GetHostControllers();

    ASSERT_EQ(controllers.size(), 1u);
    const _HC& controller = controllers[0];
    EXPECT_EQ(controller.Name, "\\\\.\\HCD1");
    EXPECT_EQ(controller.DriverKeyName, "{36fc9e60-c465-11cf-8056-444553540000}\\0001");
    EXPECT_EQ(controller.DeviceDescription, "USB xHCI Host Controller");
    EXPECT_GE(controller.ImageIndex, 0);
    ASSERT_EQ(controller.RootHubDevices.size(), 1u);

    const _USBDEVICE& root = controller.RootHubDevices[0];
    EXPECT_TRUE(root.IsRootHub);
    EXPECT_TRUE(root.Connected);
    EXPECT_EQ(root.DisplayText, "RootHub");
    EXPECT_EQ(root.HubPath, std::string("\\\\.\\") + kRootHub);
    EXPECT_EQ(root.ImageIndex, -1);
    ASSERT_EQ(root.Children.size(), 4u);

    const _USBDEVICE& empty = root.Children[0];
    EXPECT_EQ(empty.DisplayText, "[Port1] NoDeviceConnected");
    EXPECT_FALSE(empty.Connected);
    EXPECT_EQ(empty.DriverKeyName, "");
    EXPECT_TRUE(empty.ConfigDescriptor.empty());

    const _USBDEVICE& unconfigured = root.Children[1];
    EXPECT_TRUE(unconfigured.Connected);
    EXPECT_TRUE(unconfigured.Unconfigured);
    EXPECT_EQ(unconfigured.DisplayText, "[Port2] DeviceConnected");  // its devnode is not in the tree
    EXPECT_EQ(unconfigured.ImageIndex, -1);

    const _USBDEVICE& stick = root.Children[2];
    EXPECT_EQ(stick.DisplayText, "[Port3] DeviceConnected :  USB Mass Storage Device");
    EXPECT_EQ(stick.DriverKeyName, "{36fc9e60-c465-11cf-8056-444553540000}\\0011");
    EXPECT_GE(stick.ImageIndex, 0);
    EXPECT_EQ(stick.ConfigDescriptor.size(), 12u + 32u);  // request header and the whole set
    // The language list, then manufacturer, product, serial and the interface text in both languages.
    ASSERT_EQ(stick.StringDescriptors.size(), 9u);
    EXPECT_EQ(stick.StringDescriptors[0].DescriptorIndex, 0);
    EXPECT_EQ(stick.StringDescriptors[0].Descriptor, (std::vector<uint8_t>{6, 3, 0x09, 0x04, 0x07, 0x04}));
    EXPECT_EQ(Text(stick.StringDescriptors[1]), "Korvane");
    EXPECT_EQ(stick.StringDescriptors[1].LanguageID, 0x0409);
    EXPECT_EQ(stick.StringDescriptors[2].LanguageID, 0x0407);
    EXPECT_EQ(Text(stick.StringDescriptors[3]), "Stick");
    EXPECT_EQ(Text(stick.StringDescriptors[5]), "0123");
    EXPECT_EQ(Text(stick.StringDescriptors[7]), "Bulk-Only");
    EXPECT_EQ(stick.StringDescriptors[7].DescriptorIndex, 4);

    const _USBDEVICE& hub = root.Children[3];
    EXPECT_TRUE(hub.IsHub);
    EXPECT_FALSE(hub.IsRootHub);
    EXPECT_EQ(hub.DisplayText, "[Port4] DeviceConnected :  Generic USB Hub");
    ASSERT_EQ(hub.Children.size(), 4u);
    EXPECT_EQ(hub.Children[1].DisplayText, "[Port2] DeviceConnected");
    EXPECT_EQ(hub.Children[1].StringDescriptors.size(), 2u);

    // The tree holds the controller and both hubs open until it is freed.
    EXPECT_EQ(Machine().OpenHandleCount(), 3u);
    usb.FreeHostControllers();
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    EXPECT_TRUE(usb.Controllers.empty());
}

TEST_F(UsbDeviceTest, CollectsConfiguredDevicesWithTheirPortPathsAndClosesEveryHandle) {
    UseMachine(kMachine);
    DiskEnumerator enumerator;
    enumerator.CollectUsbDisks();

    // HCD0 does not open, so HCD1 is controller 1. The root hub qualifies itself; the empty port,
    // the unconfigured device and the hub do not.
    EXPECT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"1-1", "1-1-3", "1-1-4-2"}));
    ASSERT_EQ(enumerator.UsbDisks.size(), 3u);
    EXPECT_TRUE(enumerator.UsbDisks[0].IsRootHub);
    EXPECT_EQ(enumerator.UsbDisks[0].DriverKeyName, "");
    EXPECT_EQ(enumerator.UsbDisks[1].DriverKeyName, "{36fc9e60-c465-11cf-8056-444553540000}\\0011");
    EXPECT_EQ(enumerator.UsbDisks[2].DriverKeyName, "{36fc9e60-c465-11cf-8056-444553540000}\\0013");
    for (const _USBDEVICE& device : enumerator.UsbDisks) EXPECT_EQ(device.HubHandle, INVALID_HANDLE_VALUE);

    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    EXPECT_TRUE(enumerator.Usb->Controllers.empty());

    // The stick is pulled: the next pass rebuilds the lists without it.
    Machine().FindAs<sim::UsbHub>(std::string("\\\\.\\") + kRootHub)->Ports[2] = sim::UsbPort();
    enumerator.CollectUsbDisks();
    EXPECT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"1-1", "1-1-4-2"}));
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
}

TEST_F(UsbDeviceTest, ADiskFindsItsPortByDriverKeyAndAnEmptyKeyFindsNone) {
    UseMachine(kMachine + R"(
[usb-port]
hub = )" + kRootHub + R"(
port = 1
configuration = 1
)");
    DiskEnumerator enumerator;
    enumerator.CollectUsbDisks();
    // The root hub and port 1 (a device whose driver key cannot be read) both have an empty key.
    ASSERT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"1-1", "1-1-1", "1-1-3", "1-1-4-2"}));
    EXPECT_EQ(enumerator.FindUsbDisk("{36fc9e60-c465-11cf-8056-444553540000}\\0013"), 3);
    EXPECT_EQ(enumerator.FindUsbDisk("{36fc9e60-c465-11cf-8056-444553540000}\\0011"), 2);
    EXPECT_EQ(enumerator.FindUsbDisk(""), -1);
    EXPECT_EQ(enumerator.FindUsbDisk("{36fc9e60-c465-11cf-8056-444553540000}\\0099"), -1);
}

// A scan: a USB mass-storage device on port 3 of the root hub, with a disk behind it. Its port
// path comes from the USB pass by the device's driver key; a device whose "Driver" property
// cannot be read is not given the root hub's path (the root hub's key is empty too).
TEST_F(UsbDeviceTest, AScanGivesAUsbDiskThePortPathOfItsDevice) {
    struct Case {
        const char* what;
        const char* driverLine;  // the USB device node's driver property
        const char* portPath;
    };
    const Case cases[] = {
        {"driver key read", "driver = {36fc9e60-c465-11cf-8056-444553540000}\\0011\n", "1-1-3"},
        {"no driver property", "", "9-9-9-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMachine(OneDeviceMachine("product = Bridge") + std::string(R"(

[drive]
path = \\.\PhysicalDrive1
bus-type = usb

[node]
id = USB\VID_AAAA&PID_0002\0123
class = USB
class-guid = {36fc9e60-c465-11cf-8056-444553540000}
service = USBSTOR
)") + c.driverLine + R"(
[node]
id = USBSTOR\DISK&VEN_KORVANE\0123&0
parent = USB\VID_AAAA&PID_0002\0123
class = DiskDrive
class-guid = {4d36e967-e325-11ce-bfc1-08002be10318}
service = disk
disk = \\.\PhysicalDrive1

[volume]
root = E:\
type = fixed
disk = 1
)");
        DiskEnumerator enumerator;
        enumerator.IncludeAllDrives();
        std::vector<_HARD_DRIVE> drives;
        ASSERT_TRUE(enumerator.EnumerateDrives(drives));
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives[0].BusType, "USB");
        EXPECT_EQ(drives[0].PortPath, c.portPath);
        EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    }
}

TEST_F(UsbDeviceTest, APortThatDoesNotAnswerIsLeftOutAndLaterPortsMoveUp) {
    UseMachine(kMachine + R"(
[usb-port]
hub = )" + kRootHub + R"(
port = 1
fault = connection-information 31
)");
    DiskEnumerator enumerator;
    enumerator.CollectUsbDisks();
    // Port 3 is the second record of the root hub now, and its path says so.
    EXPECT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"1-1", "1-1-2", "1-1-3-2"}));
}

TEST_F(UsbDeviceTest, WithoutControllersTheListsKeepWhatTheLastPassFound) {
    UseMachine("[drive]\npath = \\\\.\\PhysicalDrive0\n");
    DiskEnumerator enumerator;
    enumerator.UsbPortPaths = {"2-1-1"};
    enumerator.UsbDisks.resize(1);
    enumerator.CollectUsbDisks();
    EXPECT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"2-1-1"}));
    EXPECT_EQ(enumerator.UsbDisks.size(), 1u);
    EXPECT_EQ(Machine().OpenAttempts(), 10);  // HCD0 to HCD9
}

TEST_F(UsbDeviceTest, AControllerWithoutDriverKeyOrRootHubIsStillListed) {
    UseMachine("[usb-controller]\nnumber = 3\n");
    UsbDevice usb;
    const std::vector<_HC>& controllers = usb.GetHostControllers();
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].DriverKeyName, "");
    EXPECT_EQ(controllers[0].DeviceDescription, "HCD3");
    EXPECT_EQ(controllers[0].ImageIndex, -1);
    EXPECT_TRUE(controllers[0].RootHubDevices.empty());
    usb.FreeHostControllers();
}

// Devices whose descriptors are malformed: the walk reads what it safely can, keeps the port's
// record and goes on to the next port.
TEST_F(UsbDeviceTest, MalformedDescriptorsGiveACleanRecord) {
    struct Case {
        const char* what;
        const char* port;                // keys of the [usb-port] on root-hub port 3
        bool configRead;
        std::vector<uint8_t> stringIndexes;  // the DescriptorIndex of every string node read
    };
    const Case cases[] = {
        {"configuration set shorter than it claims",
         "config-descriptor = 09 02 40 00 01 01 00 80 32 09 04 00 00 02 08 06 50 00", false, {}},
        {"configuration set claiming less than 9 bytes", "config-descriptor = 09 02 05 00 01 01 00 80 32", false, {}},
        {"configuration set of zero length", "config-descriptor = 09 02 00 00 01 01 00 80 32", false, {}},
        {"interface running past the set",
         "config-descriptor = 09 02 12 00 01 01 00 80 32 40 04 00 00 02 08 06 50 05", true, {}},
        {"zero length ends the string walk",
         "config-descriptor = 09 02 1B 00 01 01 00 80 32 00 05 00 00 00 00 00 00 00 09 04 00 00 02 08 06 50 05",
         true, {}},
        {"odd string length", "product = Stick\nstring-descriptor = 1 0x0409 05 03 53 00 74", true, {0}},
        {"string longer than it sends", "product = Stick\nstring-descriptor = 1 0x0409 0C 03 53 00 74 00", true, {0}},
        {"string of zero length", "product = Stick\nstring-descriptor = 1 0x0409 00 03", true, {0}},
        {"language list of zero length", "product = Stick\nstring-descriptor = 0 0 00 03 09 04", true, {}},
        {"language list of odd length", "product = Stick\nstring-descriptor = 0 0 05 03 09 04 07", true, {}},
        {"language list that is not a string", "product = Stick\nstring-descriptor = 0 0 04 02 09 04", true, {}},
        {"empty language list", "product = Stick\nstring-descriptor = 0 0 02 03", true, {0}},
        {"string index without a string", "device-descriptor = 12 01 00 02 00 00 00 40 00 00 00 00 00 01 07 00 00 01",
         true, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMachine(OneDeviceMachine(c.port) + R"(

[usb-port]
hub = HUB0
port = 4
driver = {36fc9e60-c465-11cf-8056-444553540000}\0012
product = Next
)");
        DiskEnumerator enumerator;
        enumerator.CollectUsbDisks();
        EXPECT_EQ(enumerator.UsbPortPaths, (std::vector<std::string>{"1-1", "1-1-3", "1-1-4"}));
        ASSERT_EQ(enumerator.UsbDisks.size(), 3u);
        const _USBDEVICE& device = enumerator.UsbDisks[1];
        EXPECT_EQ(device.DriverKeyName, "{36fc9e60-c465-11cf-8056-444553540000}\\0011");
        EXPECT_EQ(!device.ConfigDescriptor.empty(), c.configRead);
        std::vector<uint8_t> indexes;
        for (const _USB_STRING_NODE& node : device.StringDescriptors) {
            indexes.push_back(node.DescriptorIndex);
            EXPECT_EQ(node.Descriptor.size(), node.Descriptor[0]);
        }
        EXPECT_EQ(indexes, c.stringIndexes);
        // The next port is read as usual.
        EXPECT_EQ(enumerator.UsbDisks[2].StringDescriptors.size(), 2u);
        EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    }
}

}  // namespace
