/*
 * Checks three things about a drive record. ClearHardDrive must put every field back to its
 * default. Copying a vector of records must give copies whose nested strings and vectors are
 * independent of the source. AtaTargetOf must build a command target that points back into the
 * drive it was made from.
 */
#include "discovery/DiskEnumerator.h"
#include "discovery/HardDrive.h"

#include <gtest/gtest.h>

namespace {

TEST(HardDriveTest, ClearGivesTheDefaults) {
    _HARD_DRIVE drive;
    drive.BusType = "SATA";
    drive.DriveRoots = {"C:\\"};
    drive.ControllerProperties = {{"Class: ", "HDC", 1}};
    drive.CommandPort = 0x1F0;
    drive.CurrentRegs[6] = 0x50;
    drive.UsbPortDevice.Children.resize(2);
    // The handle is set to INVALID_HANDLE_VALUE, yet after clearing it must be null, so clearing
    // writes nullptr rather than keeping the invalid marker.
    drive.UsbPortDevice.HubHandle = INVALID_HANDLE_VALUE;
    drive.Identify.Valid = true;
    drive.Identify.SecurityFrozen = true;

    DiskEnumerator::ClearHardDrive(drive);
    // The defaults are not all zero: the firmware code returns to 255, the value the classifier
    // gives for an unmatched text, IsSolidState returns to 1 and CapacityClass to -1.
    EXPECT_EQ(drive.FirmwareCode, 255);
    EXPECT_EQ(drive.IsSolidState, 1);
    EXPECT_EQ(drive.CapacityClass, -1);
    EXPECT_EQ(drive.DeviceSelect, 0);
    EXPECT_EQ(drive.CommandPort, 0u);
    EXPECT_EQ(drive.CurrentRegs[6], 0);
    EXPECT_TRUE(drive.BusType.empty());
    EXPECT_TRUE(drive.DriveRoots.empty());
    EXPECT_TRUE(drive.ControllerProperties.empty());
    EXPECT_TRUE(drive.UsbPortDevice.Children.empty());
    EXPECT_EQ(drive.UsbPortDevice.HubHandle, nullptr);
    EXPECT_FALSE(drive.Identify.Valid);
    EXPECT_FALSE(drive.Identify.SecurityFrozen);
}

TEST(HardDriveTest, ACopyOwnsEverythingInside) {
    std::vector<_HARD_DRIVE> list(1);
    _HARD_DRIVE& original = list[0];
    original.Device_Path = "\\\\?\\ide#disk#1";
    original.DiskProperties = {{"Service: ", "disk", 1}};
    original.DriveRoots = {"C:\\", "D:\\"};
    _USBDEVICE port;
    port.ConnectionInfo = {1, 2, 3};
    port.StringDescriptors = {{0, 0, {4, 3, 9, 4}}};
    original.UsbPortDevice.Children = {port};
    original.UsbPortDevice.ConfigDescriptor = {9, 2, 32, 0};

    // The copy is changed below at each level of nesting, down to a string descriptor's bytes
    // inside a child port. The original keeps every value only if each level holds its own
    // storage.
    std::vector<_HARD_DRIVE> copy = list;
    copy[0].Device_Path += "x";
    copy[0].DiskProperties[0].Value = "sffdisk";
    copy[0].DriveRoots.pop_back();
    copy[0].UsbPortDevice.Children[0].ConnectionInfo[0] = 9;
    copy[0].UsbPortDevice.Children[0].StringDescriptors[0].Descriptor[2] = 'x';
    copy[0].UsbPortDevice.ConfigDescriptor.clear();

    EXPECT_EQ(list[0].Device_Path, "\\\\?\\ide#disk#1");
    EXPECT_EQ(list[0].DiskProperties[0].Value, "disk");
    EXPECT_EQ(list[0].DriveRoots.size(), 2u);
    EXPECT_EQ(list[0].UsbPortDevice.Children[0].ConnectionInfo[0], 1);
    // The descriptor was {4, 3, 9, 4}, so index 2 still holds 9 after the copy's byte became 'x'.
    EXPECT_EQ(list[0].UsbPortDevice.Children[0].StringDescriptors[0].Descriptor[2], 9);
    EXPECT_EQ(list[0].UsbPortDevice.ConfigDescriptor.size(), 4u);
}

TEST(HardDriveTest, TheTargetValuesOfADriveCommand) {
    _HARD_DRIVE drive;
    drive.CommandPort = 0x1'0000'0170;  // only the low 32 bits travel
    drive.ControlPort = 0x376;
    drive.DeviceSelect = 0;
    drive.OsCode = 99;
    drive.ScsiAddress.PathId = 1;
    const _ATA_TARGET target = AtaTargetOf(drive);
    EXPECT_EQ(target.CommandPort, 0x170);
    EXPECT_EQ(target.ControlPort, 0x376);
    EXPECT_EQ(target.DeviceSelect, 0);
    EXPECT_EQ(target.OsCode, 99);
    // These are pointer comparisons: the target refers to the drive's own address and register
    // arrays, so it is usable only while the drive lives.
    EXPECT_EQ(target.ScsiAddress, &drive.ScsiAddress);
    EXPECT_EQ(target.CurrentRegs, drive.CurrentRegs);
    EXPECT_EQ(target.PreviousRegs, drive.PreviousRegs);
    EXPECT_EQ(target.SatPassThrough + target.CmdIdeMiniport + target.LsiMiniport + target.PortIo, 0);
}

}  // namespace
