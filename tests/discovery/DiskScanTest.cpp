/*
 * Runs the whole disk scan of EnumerateDrives on simulated machines built from the texts of
 * DiskScanMachines.h. The tests cover which nodes count as disks and in which order, the fields of
 * one record, drive letters, the bus, port and channel texts, the ATA commands a scan sends, and
 * how the scan behaves when opens, requests or enumerations fail. They also check InsertDrive's
 * ordering directly on Drives. Most tests go through DiskScanTest::Scan, which includes all drives
 * and sorts by port path unless told otherwise. Tests that scan twice keep one enumerator, to show
 * that each scan starts from scratch and leaves no handle open.
 */
#include "DiskScanMachines.h"
#include "discovery/DiskEnumerator.h"
#include "discovery/PropertyText.h"
#include "sim/Drive.h"
#include "sim/Usb.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The instance ids in record order, so a whole scan's order compares as one vector.
std::vector<std::string> InstanceIds(const std::vector<_HARD_DRIVE>& drives) {
    std::vector<std::string> ids;
    for (const _HARD_DRIVE& drive : drives) ids.push_back(drive.DiskInstanceId);
    return ids;
}

TEST_F(DiskScanTest, DisksAreMetDepthFirstAndOnlyDiskDrivesWithADiskServiceCount) {
    UseMachine(Controller("PCI\\A", "class = HDC\nservice = storahci") +
               Disk(0, "PCI\\A", "IDE\\DISK1") +
               Disk(1, "PCI\\A", "IDE\\DISK0", "", "class =  diskdrive \nservice =  Disk ") +
               "[node]\nid = IDE\\CDROM\nparent = PCI\\A\nclass = CDROM\nservice = cdrom\n"
               "class-guid = {4d36e965-e325-11ce-bfc1-08002be10318}\n" +
               Controller("PCI\\A\\SUB", "class = SCSIAdapter\nservice = sub", "PCI\\A") +
               Disk(2, "PCI\\A\\SUB", "SUB\\DEEP") +
               Disk(3, "PCI\\A", "SD\\CARD", "", "service = sffdisk") +
               Disk(4, "PCI\\A", "IDE\\OTHERSERVICE", "", "service = partmgr") +
               // without a class GUID a node gets no class text, whatever its registry says
               "[drive]\npath = \\\\.\\PhysicalDrive5\n[node]\nid = IDE\\NOCLASS\nparent = PCI\\A\n"
               "class = DiskDrive\nservice = disk\ndisk = \\\\.\\PhysicalDrive5\n"
               "[volume]\nroot = Q:\\\ndisk = 5\n");
    // Scan(false) keeps the order in which the walk builds the records, and the test fixes it with
    // the disk under the sub-controller first. The class "diskdrive" padded with spaces and the
    // service "Disk" still count, so both are compared trimmed and without regard to case. Disk 3
    // shows that the service sffdisk counts as well. The CD-ROM, the partmgr disk and the node
    // without a class GUID are left out.
    EXPECT_EQ(InstanceIds(Scan(false)),
              (std::vector<std::string>{"SUB\\DEEP", "IDE\\DISK1", "IDE\\DISK0", "SD\\CARD"}));
}

TEST_F(DiskScanTest, TheRecordOfASataDisk) {
    UseMachine(Controller("PCI\\VEN_8086&DEV_A102\\3&1", "class = HDC\nservice = storahci\nbus-number = 0\n"
                                                           "description = SATA AHCI\nscsi-address = 0 0 0 0") +
               Disk(0, "PCI\\VEN_8086&DEV_A102\\3&1", "SCSI\\DISK&VEN_&PROD_KR256\\4&1&0&000000",
                    "scsi-address = 0 0 1 0\nmodel = KORVANE KR256 SSD\nfirmware = SAFM0101\nserial-number = S123 ",
                    "enumerator = IDE\nfriendly-name = KORVANE KR256 SSD\nui-number = 3\naddress = 0\nlocation = Port 3",
                    "C:\\"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    const _HARD_DRIVE& d = drives[0];
    EXPECT_EQ(d.Device_Path, "\\\\?\\SCSI#DISK&VEN_&PROD_KR256#4&1&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
    EXPECT_EQ(d.PhysicalDrivePath, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(d.DiskNumber, 0);
    EXPECT_EQ(d.ControllerPath, "\\\\?\\PCI#VEN_8086&DEV_A102#3&1#{4d36e96a-e325-11ce-bfc1-08002be10318}");
    EXPECT_EQ(d.ControllerService, "storahci");
    EXPECT_EQ(d.ControllerBusNumber, 0);
    // The controller's port number is the first field of its own address "0 0 0 0".
    EXPECT_EQ(d.ControllerPortNumber, 0);
    EXPECT_EQ(d.ControllerProperties.size(), 25u);
    EXPECT_EQ(d.DiskProperties.size(), 25u);
    EXPECT_EQ(d.BusType, "ATA");  // the IDENTIFY through the AHCI controller answered
    EXPECT_EQ(d.BusTypeShort, "ATA ");
    EXPECT_EQ(d.ProductRevision, "SAFM0101");
    // The serial "S123 " is stored trimmed.
    EXPECT_EQ(d.SerialNumber, "S123");
    EXPECT_EQ(d.TargetId, 1);
    EXPECT_EQ(d.ScsiAddress.TargetId, 1);
    EXPECT_EQ(d.ScsiAddressCopy.TargetId, 1);
    // The address "0 0 1 0" (port, path, target, lun) gives the port path as port-target-lun-path,
    // "0-1-0-0"; at 872, "6 1 2 3" gives "6-2-3-1".
    EXPECT_EQ(d.PortPath, "0-1-0-0");
    EXPECT_EQ(d.PortPathCopy, "0-1-0-0");
    // Monitor_Title is the port path, " : ", the friendly name, " - ", the revision and the bus in
    // brackets. DisplayTitle starts from the padded "ATA ", which is why two spaces stand before
    // the dash.
    EXPECT_EQ(d.Monitor_Title, "0-1-0-0 : KORVANE KR256 SSD - SAFM0101 [ATA]");
    EXPECT_EQ(d.DisplayTitle, "ATA  - KORVANE KR256 SSD SAFM0101");
    EXPECT_EQ(d.UINumberValid, 1);
    EXPECT_EQ(d.UINumber, 3);
    EXPECT_EQ(d.DiskLocation, "Port 3");
    EXPECT_EQ(d.DriveRoots, std::vector<std::string>{"C:\\"});
    EXPECT_EQ(d.IsSystemDisk, 1);  // the Windows directory lies on C:
    EXPECT_EQ(d.PortText, "AHCI");
    EXPECT_EQ(d.ChannelText, "P3");
    EXPECT_EQ(d.IsAtaPort, 1);
    EXPECT_EQ(d.DeviceSelect, 1);
    // 255 is the firmware code of a drive whose description does not mark maker firmware.
    EXPECT_EQ(d.FirmwareCode, 255);
    EXPECT_EQ(d.Present, 1);
}

TEST_F(DiskScanTest, DriveLettersOfADiskWithTwoVolumesAndASpannedOne) {
    UseMachine(Controller("PCI\\C", "class = HDC") +
               Disk(0, "PCI\\C", "IDE\\D0", "", "", "D:\\") +
               Disk(1, "PCI\\C", "IDE\\D1", "", "", "G:\\") +
               "[volume]\nroot = H:\\\ndisk = 0\n"
               "[volume]\nroot = S:\\\ndisk = 0 1\n"      // spans both disks
               "[volume]\nroot = R:\\\ntype = cdrom\ndisk = 0\n"
               "[volume]\nroot = N:\\\ntype = remote\n"
               "[volume]\nroot = M:\\\ntype = ramdisk\ndisk = 1\n");
    DiskEnumerator enumerator;
    ASSERT_TRUE(enumerator.RefreshDriveLetters());
    const std::vector<_DRIVE_NAME_LETTER> letters = {
        {"\\\\.\\PhysicalDrive0", "D:\\", DRIVE_FIXED},
        {"\\\\.\\PhysicalDrive1", "G:\\", DRIVE_FIXED},
        {"\\\\.\\PhysicalDrive0", "H:\\", DRIVE_FIXED},
        {"\\\\.\\PhysicalDrive1", "M:\\", DRIVE_RAMDISK},
    };
    // S: spans two disks and is dropped, and so are the CD-ROM and the remote volume, while the
    // RAM disk M: is kept with its own drive type. Each entry pairs a physical drive path with one
    // root.
    EXPECT_EQ(enumerator.DriveLetters, letters);  // no CD-ROM, no network drive, no spanned volume

    const std::vector<_HARD_DRIVE> drives = Scan(false);
    ASSERT_EQ(drives.size(), 2u);
    // Each record collects the roots of its own physical drive, in list order: D: and H: for disk
    // 0. With no volume on C:, neither disk is the system disk.
    EXPECT_EQ(drives[0].DriveRoots, (std::vector<std::string>{"D:\\", "H:\\"}));
    EXPECT_EQ(drives[1].DriveRoots, (std::vector<std::string>{"G:\\", "M:\\"}));
    EXPECT_EQ(drives[0].IsSystemDisk, 0);
}

// A volume made between the call that sizes the list and the one that reads it: the list no
// longer fits, and is never read as an empty one. The next refresh reads it whole.
TEST_F(DiskScanTest, DriveLettersOfAListThatGrewWhileReadAreNotTaken) {
    UseMachine(Controller("PCI\\C", "class = HDC") + Disk(0, "PCI\\C", "IDE\\D0", "", "", "D:\\") +
               "[volume]\nroot = G:\\\nunlisted-calls = 1\ndisk = 0\n");
    DiskEnumerator enumerator;
    // The first refresh fails rather than keep a list that is missing G: or read as empty; the
    // next refresh, with the list no longer growing, succeeds.
    EXPECT_FALSE(enumerator.RefreshDriveLetters());
    ASSERT_TRUE(enumerator.RefreshDriveLetters());
    const std::vector<_DRIVE_NAME_LETTER> letters = {
        {"\\\\.\\PhysicalDrive0", "D:\\", DRIVE_FIXED},
        {"\\\\.\\PhysicalDrive0", "G:\\", DRIVE_FIXED},
    };
    EXPECT_EQ(enumerator.DriveLetters, letters);
}

TEST_F(DiskScanTest, ADiskWithARemovableVolumeOrRemovableMediaIsNotListed) {
    UseMachine(Controller("PCI\\C", "class = HDC") +
               Disk(0, "PCI\\C", "IDE\\FIXED") +
               Disk(1, "PCI\\C", "IDE\\STICK") + "[volume]\nroot = T:\\\ntype = removable\ndisk = 1\n" +
               Disk(2, "PCI\\C", "IDE\\CARD", "removable-media = yes"));
    // One removable volume on disk 1 is enough to drop it, and disk 2 is dropped for its
    // removable-media flag alone.
    EXPECT_EQ(InstanceIds(Scan()), std::vector<std::string>{"IDE\\FIXED"});
}

TEST_F(DiskScanTest, BusTextsFromTheDescriptorAndTheController) {
    const std::string sata = "bus-type = sata\nscsi-address = ";
    UseMachine(Controller("PCI\\SIL", "class = SCSIAdapter\nservice = SI3124") +
               Disk(0, "PCI\\SIL", "SCSI\\SIL", sata + "0 0 0 0", "enumerator = SCSI") +
               Controller("PCI\\SAS", "class =  scsiadapter \nservice = LSI_SAS") +
               Disk(1, "PCI\\SAS", "SCSI\\SAS", sata + "1 0 0 0", "enumerator = SCSI") +
               Controller("PCI\\RST", "class = SCSIAdapter\nservice = iaStorAC\nmanufacturer = Intel") +
               Disk(2, "PCI\\RST", "SCSI\\RAID", "bus-type = raid\nscsi-address = 2 0 0 0", "enumerator = SCSI") +
               Controller("PCI\\HDC", "class = HDC\nservice = iaStorV") +
               Disk(3, "PCI\\HDC", "SCSI\\DISK&ven_ata&PROD_X", sata + "3 0 0 0", "enumerator = SCSI") +
               Disk(4, "PCI\\HDC", "SCSI\\DISK&VEN_NVME&PROD_X", sata + "4 0 0 0", "enumerator = SCSI") +
               Disk(5, "PCI\\HDC", "IDE\\UNKNOWNBUS", "bus-type = unknown\nscsi-address = 5 0 0 0") +
               Controller("PCI\\PLAIN", "class = Other\nservice = other") +
               Disk(6, "PCI\\PLAIN", "IDE\\NODESCRIPTOR", "storage-descriptor = no\nscsi-address = 6 1 2 3") +
               Disk(7, "PCI\\PLAIN", "IDE\\NOADDRESS", "bus-type = ata"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    std::vector<std::pair<std::string, std::string>> buses;
    for (const _HARD_DRIVE& d : drives) buses.push_back({d.DiskInstanceId, d.BusType});
    // The bus text depends on both the descriptor's bus type and the controller. SI3124 gives
    // "SCSI" and LSI_SAS gives "SAS", and a raid bus with a manufacturer line on the controller
    // gives "RAID-Intel". Under the HDC controller, "ven_ata" in lowercase still gives "ATA" and
    // an NVMe id gives "SAS". IDE\UNKNOWNBUS, whose bus type is unknown, is missing from the list
    // altogether.
    EXPECT_EQ(buses, (std::vector<std::pair<std::string, std::string>>{
                         {"SCSI\\SIL", "SCSI"},
                         {"SCSI\\SAS", "SAS"},
                         {"SCSI\\RAID", "RAID-Intel"},
                         {"SCSI\\DISK&ven_ata&PROD_X", "ATA"},
                         {"SCSI\\DISK&VEN_NVME&PROD_X", "SAS"},
                         {"IDE\\NODESCRIPTOR", ""},
                         {"IDE\\NOADDRESS", "ATA"},
                     }));
    ASSERT_EQ(drives.size(), 7u);
    const _HARD_DRIVE& noDescriptor = drives[5];
    // Without a descriptor the bus texts stay empty or blank ("    ", "----", "--"), but the
    // address is still read.
    EXPECT_EQ(noDescriptor.PortPath, "6-2-3-1");
    EXPECT_EQ(noDescriptor.BusTypeShort, "    ");
    EXPECT_EQ(noDescriptor.PortText, "----");
    EXPECT_EQ(noDescriptor.ChannelText, "--");
    const _HARD_DRIVE& noAddress = drives[6];
    // A disk without an address gets the 9s in every field and in its port path, yet its ATA bus
    // type still gives "AHCI" on a controller of class Other.
    EXPECT_EQ(noAddress.PortPath, "9-9-9-9");
    EXPECT_EQ(noAddress.PortNumber, 9);
    EXPECT_EQ(noAddress.Lun, 9);
    EXPECT_EQ(noAddress.BusTypeShort, "ATA ");
    EXPECT_EQ(noAddress.PortText, "AHCI");
}

TEST_F(DiskScanTest, AUsbMassStorageDiskWithoutAPortOfItsOwn) {
    UseMachine(Controller("USB\\VID_0781&PID_5581\\4C53", "class = USB\nservice = USBSTOR\n"
                                                          "driver = {36fc9e60-c465-11cf-8056-444553540000}\\0007") +
               Disk(0, "USB\\VID_0781&PID_5581\\4C53", "USBSTOR\\DISK&VEN_X\\4C53&0", "bus-type = usb\nscsi-address = 1 0 0 0"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].BusType, "USB");
    // A USB controller's path uses the USB interface GUID, as GetUsbDevicePath builds it.
    EXPECT_EQ(drives[0].ControllerPath,
              "\\\\?\\USB#VID_0781&PID_5581#4C53#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    // The drive's own address "1 0 0 0" is not taken: the port path is all 9s and the address
    // record stays zeroed, with Length 0.
    EXPECT_EQ(drives[0].PortPath, "9-9-9-9");
    EXPECT_EQ(drives[0].ScsiAddress.PortNumber, 0);
    EXPECT_EQ(drives[0].ScsiAddress.Length, 0u);
}

TEST_F(DiskScanTest, ALegacyChannelShowsItsPortAndDevice) {
    UseMachine(Controller("PCI\\VEN_8086&DEV_7111\\3&1", "class = HDC\nservice = intelide") +
               Controller("PCIIDE\\IDECHANNEL\\4&1&1", "class = HDC\nservice = atapi\nui-number = 0\naddress = 1",
                          "PCI\\VEN_8086&DEV_7111\\3&1") +
               Disk(0, "PCIIDE\\IDECHANNEL\\4&1&1", "IDE\\DISKX\\5&1&0&0", "bus-type = ata\nscsi-address = 1 0 0 0"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    // The channel node's address 1 becomes ChannelIndex 1, which selects the pair at 0x170.
    // PortText writes that command port as four hex digits.
    EXPECT_EQ(drives[0].ChannelIndex, 1);
    EXPECT_EQ(drives[0].CommandPort, 0x170u);
    EXPECT_EQ(drives[0].PortText, "0170");
    EXPECT_EQ(drives[0].ChannelText, "B0");
}

// Two channels below a controller whose one port range serves both. The walk builds the disk of
// the first channel before it appends the second: the controller has one child then, and the rule
// that a controller of two channels picks the device by the channel's UI number applies to the
// second channel's disk only.
TEST_F(DiskScanTest, TwoChannelsOnTheControllersPorts) {
    UseMachine(Controller("PCI\\CTRL", "class = HDC\nservice = ctrlsvc\nresource = io 0x1F0 0x1F7\n"
                                       "resource = io 0x3F6 0x3F6") +
               Controller("CTRL\\CHANNEL\\1", "class = HDC\nservice = chansvc\nui-number = 1", "PCI\\CTRL") +
               Disk(0, "CTRL\\CHANNEL\\1", "IDE\\DISK\\1", "bus-type = ata\nscsi-address = 1 0 0 0", "ui-number = 0") +
               Controller("CTRL\\CHANNEL\\2", "class = HDC\nservice = chansvc\nui-number = 1", "PCI\\CTRL") +
               Disk(1, "CTRL\\CHANNEL\\2", "IDE\\DISK\\2", "bus-type = ata\nscsi-address = 2 0 0 0", "ui-number = 0"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].DiskInstanceId, "IDE\\DISK\\1");
    EXPECT_EQ(drives[1].DiskInstanceId, "IDE\\DISK\\2");
    for (const _HARD_DRIVE& d : drives) {
        // Neither channel has resources, so both take the controller's single pair; "01F0" is
        // 0x1F0 written as four hex digits.
        EXPECT_EQ(d.CommandPort, 0x1F0u) << d.DiskInstanceId;
        EXPECT_EQ(d.ControlPort, 0x3F6u) << d.DiskInstanceId;
        EXPECT_EQ(d.ChannelService, "ctrlsvc") << d.DiskInstanceId;
        EXPECT_EQ(d.PortText, "01F0") << d.DiskInstanceId;
    }
    EXPECT_EQ(drives[0].DeviceSelect, 1);  // one channel so far
    EXPECT_EQ(drives[0].ChannelText, "A0");
    EXPECT_EQ(drives[1].DeviceSelect, 0);  // two channels, and this one's UI number is 1
    EXPECT_EQ(drives[1].ChannelText, "B0");
}

TEST_F(DiskScanTest, EveryScanStartsFromScratch) {
    sim::Machine& machine = UseMachine(Controller("PCI\\C", "class = HDC") + Disk(0, "PCI\\C", "IDE\\A") +
                                       Disk(1, "PCI\\C", "IDE\\B"));
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(drives.size(), 2u);

    // After the class of IDE\A becomes Volume, the next scan drops it. The list is rebuilt rather
    // than appended to, and each EnumerateDrives asks for one re-enumeration of the tree.
    machine.Tree().SetText(*machine.Tree().Find("IDE\\A"), CM_DRP_CLASS, "Volume");  // gone from the disks
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(InstanceIds(drives), std::vector<std::string>{"IDE\\B"});
    EXPECT_EQ(machine.Tree().ReenumerateCount, 2);
}

TEST_F(DiskScanTest, AMachineWithoutDisksGivesAnEmptyList) {
    // The volume names disk 0, but no disk node exists; the scan gives no records and clears the
    // two it was handed.
    UseMachine(Controller("PCI\\C", "class = HDC") + "[volume]\nroot = C:\\\ndisk = 0\n");
    std::vector<_HARD_DRIVE> drives(2);
    DiskEnumerator enumerator;
    EXPECT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_TRUE(drives.empty());
}

TEST(DiskListOrder, RecordsAreKeptInPortPathOrder) {
    DiskEnumerator enumerator;
    // Records with equal port paths keep their insertion order: record 1 comes before record 3 at
    // "0-1-0-0". "10-0-0-0" sorts before "9-9-9-9" because the paths compare as text.
    for (const char* path : {"1-0-0-0", "0-1-0-0", "9-9-9-9", "0-1-0-0", "10-0-0-0", "1-1-3"}) {
        _HARD_DRIVE drive;
        drive.PortPath = path;
        drive.DiskName = std::to_string(enumerator.Drives.size());
        enumerator.InsertDrive(drive);
    }
    std::vector<std::string> order;
    for (const _HARD_DRIVE& drive : enumerator.Drives) order.push_back(drive.PortPath + "#" + drive.DiskName);
    EXPECT_EQ(order, (std::vector<std::string>{"0-1-0-0#1", "0-1-0-0#3", "1-0-0-0#0", "1-1-3#5", "10-0-0-0#4",
                                               "9-9-9-9#2"}));
}

// --- whole records: what the drive commands of a scan give (which drives get which: DriveRulesTest)

TEST_F(DiskScanTest, TheIdentityFirmwareAndEepromOfAMakersDrive) {
    UseMachine(kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_KORVANE_KR256\\1",
                            "model = KORVANE KR256 SSD\nserial = KV2561234567890\nfirmware = SAFM0101\n"
                            "additional-product-id = QTR05A01\nmaker-firmware = yes\nwwn = 5001B44A7C3D2E1F\n"
                            "scsi-address = 0 0 1 0",
                            "enumerator = SCSI\nfriendly-name = KORVANE KR256 SSD\nui-number = 1"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(drives.size(), 1u);
    const _HARD_DRIVE& d = drives[0];
    EXPECT_EQ(TrimText(d.IDF_ModelName), "KORVANE KR256 SSD");
    EXPECT_EQ(TrimText(d.IDF_SerialNumber), "KV2561234567890");
    // The model's first word becomes IDF_VID and the rest IDF_PID.
    EXPECT_EQ(d.IDF_VID, "KORVANE");
    EXPECT_EQ(d.IDF_PID, "KR256 SSD");
    EXPECT_EQ(d.IDF_FW, "SAFM0101");
    EXPECT_EQ(d.IDF_FWV, "QTR05A01");
    // The additional product identifier names the firmware: no firmware-name read.
    EXPECT_EQ(d.VU_FW, "QTR05A01");
    EXPECT_EQ(d.FirmwareCode, 13);
    EXPECT_EQ(d.EEPROM_WorldWideNamer, "5001B44A7C3D2E1F");
    EXPECT_EQ(d.EEPROM_DriveSerialNumber, "KV2561234567890");
    EXPECT_EQ(d.VendorMatch, 1);
    EXPECT_EQ(d.IsSolidState, 1);
    // The capacity class matches the capacity in units of 10^9 bytes: 256 052 966 400 bytes is
    // about 256.05 of them.
    EXPECT_EQ(d.Capacity, 256052966400);
    EXPECT_EQ(d.CapacityClass, 256);
    EXPECT_EQ(d.Monitor_Title, "0-1-0-0 : KORVANE KR256 SSD - SAFM0101 [ATA]");
    EXPECT_EQ(d.Identify.ModelName, d.IDF_ModelName);
    // The drive's log holds two IDENTIFYs and then four command/features pairs, in order; any
    // change to what a scan sends a maker's drive shows up here.
    EXPECT_EQ(Commands(*Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive0")),
              (std::vector<std::string>{"EC", "EC", "FF/FC", "FF/FD", "E4/FE", "E4/01"}));
}

// A drive that never answers IDENTIFY: every try runs into the 60 s time-out, four tries for each
// of the two IDENTIFYs, and the clock shows that wait. The disk is still listed, by the names the
// storage stack gives.
TEST_F(DiskScanTest, ADriveThatDoesNotAnswerIsListedAfterTheTimeOutsByItsFriendlyName) {
    sim::Machine& machine = UseMachine(
        kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_KORVANE_KR256\\1",
                     "model = KORVANE KR256 SSD\nfirmware = SAFM0101\nfault = 0xEC slow 100\nscsi-address = 0 0 1 0",
                     "enumerator = SCSI\nfriendly-name = KORVANE KR256 SSD"));
    const double before = machine.Clock().Seconds();
    const std::vector<_HARD_DRIVE> drives = Scan();
    EXPECT_DOUBLE_EQ(machine.Clock().Seconds() - before, 8 * 60.0);
    ASSERT_EQ(drives.size(), 1u);
    const _HARD_DRIVE& d = drives[0];
    // A drive that never answered IDENTIFY gets "NA" in its identity texts, while the record still
    // comes from the storage stack's names.
    EXPECT_EQ(d.IDF_ModelName, "NA");
    EXPECT_EQ(d.IDF_FW, "NA");
    EXPECT_EQ(d.IDF_FWV, "NA");
    EXPECT_EQ(d.BusType, "SAS");  // no IDENTIFY through the AHCI controller said "ATA"
    EXPECT_EQ(d.DisplayTitle, "SAS  - KORVANE KR256 SSD SAFM0101");
    EXPECT_EQ(d.Monitor_Title, "0-1-0-0 : KORVANE KR256 SSD - SAFM0101 [SAS]");
    // Its path names the maker and it may be solid state: the firmware-name read is tried once.
    EXPECT_EQ(Commands(*machine.FindAs<sim::Drive>("\\\\.\\PhysicalDrive0")).back(), "FF/FC");
    EXPECT_EQ(d.VU_FW, "NA");
    // Without an answer to the firmware-name read, the firmware code stays at 255.
    EXPECT_EQ(d.FirmwareCode, 255);
}

// The first open of a disk asks for its device number: a disk that refuses it is missing from
// that scan and is back in the next.
TEST_F(DiskScanTest, ADiskWhoseOpenFailsOnceIsListedByTheNextScan) {
    UseMachine(kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_A\\1", "scsi-address = 0 0 1 0\nopen-failures = 1",
                            "enumerator = SCSI") +
               Disk(1, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_B\\1", "scsi-address = 0 0 2 0", "enumerator = SCSI"));
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    // Disk A's first open fails, so it is missing from the first scan while disk B is kept, and no
    // handle stays open.
    EXPECT_EQ(InstanceIds(drives), std::vector<std::string>{"SCSI\\DISK&VEN_&PROD_B\\1"});
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    // The same enumerator lists both disks on the second scan, in port-path order.
    EXPECT_EQ(InstanceIds(drives), (std::vector<std::string>{"SCSI\\DISK&VEN_&PROD_A\\1", "SCSI\\DISK&VEN_&PROD_B\\1"}));
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
}

// The USB disk is pulled between two scans: its drive is gone and its port is empty. The second
// scan lists the others, in the same order, and leaves nothing open.
TEST_F(DiskScanTest, ASecondScanAfterADiskIsRemoved) {
    sim::Machine& machine = UseMachine(
        UsbDisk(kMakerSsd) + kAhci +
        Disk(1, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_A\\1", "scsi-address = 0 0 1 0", "enumerator = SCSI") +
        Disk(2, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_B\\1", "scsi-address = 2 0 0 0", "enumerator = SCSI"));
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    auto portPaths = [&] {
        std::vector<std::string> paths;
        for (const _HARD_DRIVE& d : drives) paths.push_back(d.PortPath);
        return paths;
    };
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    // The USB disk's port path "1-1-2" ends with its hub port 2, and it sorts as text between the
    // two SATA paths.
    EXPECT_EQ(portPaths(), (std::vector<std::string>{"0-1-0-0", "1-1-2", "2-0-0-0"}));
    EXPECT_EQ(machine.OpenHandleCount(), 0u);

    machine.FindAs<sim::Drive>("\\\\.\\PhysicalDrive0")->Unplug(machine);
    // Ports is indexed from 0, so index 1 is port 2.
    machine.FindAs<sim::UsbHub>("\\\\.\\HUB0")->Ports[1] = sim::UsbPort();
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(portPaths(), (std::vector<std::string>{"0-1-0-0", "2-0-0-0"}));
    // Only the root hub's path is left after the port is emptied.
    EXPECT_EQ(enumerator.UsbPortPaths, std::vector<std::string>{"1-1"});  // the root hub alone
    EXPECT_EQ(machine.OpenHandleCount(), 0u);
}

// A disk whose node answers what names it but fails in the middle of its record: the walk leaves it
// out, lists the next disk, and the handle that was open when it failed is closed.
TEST_F(DiskScanTest, ADiskWhoseRecordCannotBeBuiltIsLeftOut) {
    // Answers the device-number request with a disk of number 0 and throws on any other request,
    // so the record fails after the disk has been opened.
    class Failing : public sim::Device {
    public:
        bool Ioctl(sim::Machine&, sim::IoctlCall& call) override {
            if (call.code != IOCTL_STORAGE_GET_DEVICE_NUMBER) throw std::runtime_error("driver fault");
            STORAGE_DEVICE_NUMBER number = {FILE_DEVICE_DISK, 0, 0};
            std::memcpy(call.out, &number, sizeof number);
            call.returned = sizeof number;
            return true;
        }
    };
    sim::Machine& machine =
        UseMachine(kAhci + "[node]\nid = SCSI\\DISK&VEN_&PROD_BROKEN\\1\nparent = PCI\\AHCI\nclass = DiskDrive\n"
                           "service = disk\n[volume]\nroot = K:\\\ndisk = 0\n" +
                   Disk(1, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_B\\1", "scsi-address = 0 0 2 0", "enumerator = SCSI"));
    auto failing = std::make_unique<Failing>();
    // Attached at the disk's interface path, so the scan's opens of that disk reach this device.
    failing->Paths = {DiskEnumerator::GetDiskDevicePath("SCSI\\DISK&VEN_&PROD_BROKEN\\1")};
    machine.Add(std::move(failing));
    EXPECT_EQ(InstanceIds(Scan()), std::vector<std::string>{"SCSI\\DISK&VEN_&PROD_B\\1"});
    EXPECT_EQ(machine.OpenHandleCount(), 0u);
}

// A step of the record that fails keeps its cause in the scan's log: the disk is still listed,
// with what the failed step would have given left empty and the drive's own texts "NA".
TEST_F(DiskScanTest, AFailingStepOfTheRecordLeavesItsCauseInTheLog) {
    class DescriptorFault : public sim::Device {
    public:
        // Throws on the descriptor query and fails every other request except the device-number
        // request, which it answers.
        bool Ioctl(sim::Machine&, sim::IoctlCall& call) override {
            if (call.code == IOCTL_STORAGE_QUERY_PROPERTY) throw std::runtime_error("descriptor fault");
            if (call.code != IOCTL_STORAGE_GET_DEVICE_NUMBER) return call.Fail(ERROR_INVALID_FUNCTION);
            STORAGE_DEVICE_NUMBER number = {FILE_DEVICE_DISK, 0, 0};
            std::memcpy(call.out, &number, sizeof number);
            call.returned = sizeof number;
            return true;
        }
    };
    const std::string id = "SCSI\\DISK&VEN_&PROD_FAULTY\\1";
    sim::Machine& machine = UseMachine(kAhci + "[node]\nid = " + id +
                                       "\nparent = PCI\\AHCI\nclass = DiskDrive\nservice = disk\n"
                                       "class-guid = {4d36e967-e325-11ce-bfc1-08002be10318}\n"
                                       "[volume]\nroot = K:\\\ndisk = 0\n");
    auto faulty = std::make_unique<DescriptorFault>();
    // Both paths lead here, so every open of the disk, by interface or by physical drive, meets
    // the fault.
    faulty->Paths = {DiskEnumerator::GetDiskDevicePath(id), "\\\\.\\PhysicalDrive0"};
    machine.Add(std::move(faulty));

    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    ASSERT_EQ(InstanceIds(drives), std::vector<std::string>{id});
    // The failed descriptor leaves the revision empty, and the drive's identity texts read "NA".
    EXPECT_EQ(drives[0].ProductRevision, "");
    EXPECT_EQ(drives[0].IDF_ModelName, "NA");
    const auto cause = std::find_if(enumerator.Messages.begin(), enumerator.Messages.end(),
                                    [](const _MESSAGE_REPLY& m) { return m.Text.find("descriptor fault") != std::string::npos; });
    ASSERT_TRUE(cause != enumerator.Messages.end()) << "no line of the log names the fault";
    // The cause is logged as an error, and its text names the disk's interface path, so a reader
    // can tell which disk failed.
    EXPECT_EQ(cause->Color, LogColor::Error);
    EXPECT_NE(cause->Text.find(drives[0].Device_Path), std::string::npos) << cause->Text;
    EXPECT_EQ(machine.OpenHandleCount(), 0u);
}

// The disk interface set fails while the first disk's entry is read: that disk's position among
// the interfaces is unknown (-1), the next lookup reads the set from the start again, and no set
// is left open (the fixture fails a test that leaves one).
TEST_F(DiskScanTest, AFailingInterfaceEnumerationLeavesThatDisksNumberUnknown) {
    UseMachine(kAhci +
               Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_A\\1", "scsi-address = 0 0 1 0",
                    "enumerator = SCSI\nfault = enum-device-info 13 times 1") +
               Disk(1, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_B\\1", "scsi-address = 0 0 2 0", "enumerator = SCSI"));
    const std::vector<_HARD_DRIVE> drives = Scan();
    ASSERT_EQ(InstanceIds(drives), (std::vector<std::string>{"SCSI\\DISK&VEN_&PROD_A\\1", "SCSI\\DISK&VEN_&PROD_B\\1"}));
    // Disk A's lookup fails, but the next lookup starts the set from the start again, so disk B
    // still gets 1 and not 0.
    EXPECT_EQ(drives[0].DiskNumber, -1);
    EXPECT_EQ(drives[1].DiskNumber, 1);
}

// Tests read every record of the machine's logs; a machine told to keep a tail, as the simulated
// build's is, holds each log to that tail however many rescans run, and the tail is the latest.
TEST_F(DiskScanTest, RescansLeaveTheLogsAtTheirTail) {
    sim::Machine& machine = UseMachine(kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_A\\1",
                                                    "scsi-address = 0 0 1 0", "enumerator = SCSI"));
    sim::Drive& drive = *machine.FindAs<sim::Drive>("\\\\.\\PhysicalDrive0");
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    // One scan's counts, taken as a baseline for the kept-whole check and for the tail bounds
    // below.
    const size_t requestsPerScan = machine.Requests().size();
    const size_t commandsPerScan = drive.AtaLog().size();
    const DWORD lastCode = machine.Requests().back().code;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(machine.Requests().size(), 2 * requestsPerScan) << "kept whole by default";

    constexpr size_t kTail = 16;
    machine.KeepLogTail(kTail);
    for (int scan = 0; scan < 300; ++scan) ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    // The logs shrink in steps: after 300 more scans each stays at or above the 16-record tail but
    // below twice that.
    EXPECT_GE(machine.Requests().size(), kTail);
    EXPECT_LT(machine.Requests().size(), 2 * kTail);
    // 302 scans in all have run, so a drive that sends fewer commands than the tail holds them
    // all.
    EXPECT_GE(drive.AtaLog().size(), std::min(kTail, 302 * commandsPerScan));
    EXPECT_LT(drive.AtaLog().size(), 2 * kTail);
    EXPECT_LT(machine.Tree().ConnectNames.size(), 2 * kTail);
    // The last request of a scan is the same each time, so the kept tail still ends with it.
    EXPECT_EQ(machine.Requests().back().code, lastCode) << "the latest records stay";
}

TEST(DiskListOrder, PortPathsCompareAsTextNotAsNumbers) {
    DiskEnumerator enumerator;
    for (const char* path : {"9-9-9-9", "2-0-0-0", "10-0-0-0", "1-0-0-0", "0-1-0-0", "1-1-3"}) {
        _HARD_DRIVE drive;
        drive.PortPath = path;
        enumerator.InsertDrive(drive);
    }
    std::vector<std::string> order;
    for (const _HARD_DRIVE& drive : enumerator.Drives) order.push_back(drive.PortPath);
    // The paths compare character by character: "10-0-0-0" comes before "2-0-0-0" because '1' <
    // '2', and "1-1-3" comes after "1-0-0-0" at the third character.
    EXPECT_EQ(order, (std::vector<std::string>{"0-1-0-0", "1-0-0-0", "1-1-3", "10-0-0-0", "2-0-0-0", "9-9-9-9"}));
}

TEST(DiskListOrder, WithoutSortingRecordsAreAppended) {
    DiskEnumerator enumerator;
    enumerator.SortByPortPath = false;
    for (const char* path : {"1-0-0-0", "0-1-0-0"}) {
        _HARD_DRIVE drive;
        drive.PortPath = path;
        enumerator.InsertDrive(drive);
    }
    // With sorting off, "1-0-0-0" stays first although "0-1-0-0" would sort before it.
    EXPECT_EQ(enumerator.Drives[0].PortPath, "1-0-0-0");
}

}  // namespace
