#include "discovery/DiskEnumerator.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DiskScanTest : public SimMachineTest {
protected:
    std::vector<_HARD_DRIVE> Scan(bool sortByPortPath = true) {
        DiskEnumerator enumerator;
        enumerator.IncludeAllDrives();
        enumerator.SortByPortPath = sortByPortPath;
        std::vector<_HARD_DRIVE> drives;
        EXPECT_TRUE(enumerator.EnumerateDrives(drives));
        return drives;
    }
};

// Description text for one disk: its drive (\\.\PhysicalDrive<n>), its node below `parent` (class
// DiskDrive and service disk unless `nodeKeys` give others), and a fixed volume on it (on `root`,
// or on a letter of its own).
std::string Disk(int n, const std::string& parent, const std::string& id, const std::string& driveKeys = "",
                 const std::string& nodeKeys = "", const std::string& root = "") {
    std::string text = "[drive]\npath = \\\\.\\PhysicalDrive" + std::to_string(n) + "\n" + driveKeys +
                       "\n[node]\nid = " + id + "\nparent = " + parent +
                       "\nclass-guid = {4d36e967-e325-11ce-bfc1-08002be10318}\n" +
                       "disk = \\\\.\\PhysicalDrive" + std::to_string(n) + "\n" + nodeKeys + "\n";
    if (nodeKeys.find("class =") == std::string::npos) text += "class = DiskDrive\n";
    if (nodeKeys.find("service =") == std::string::npos) text += "service = disk\n";
    const std::string letter = root.empty() ? std::string(1, char('K' + n)) + ":\\" : root;
    text += "[volume]\nroot = " + letter + "\ntype = fixed\ndisk = " + std::to_string(n) + "\n";
    return text;
}

std::string Controller(const std::string& id, const std::string& keys, const std::string& parent = "") {
    return "[node]\nid = " + id + (parent.empty() ? "" : "\nparent = " + parent) +
           "\nclass-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}\n" + keys + "\n";
}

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
    EXPECT_EQ(d.ControllerPortNumber, 0);
    EXPECT_EQ(d.ControllerProperties.size(), 25u);
    EXPECT_EQ(d.DiskProperties.size(), 25u);
    EXPECT_EQ(d.BusType, "ATA");  // the IDENTIFY through the AHCI controller answered
    EXPECT_EQ(d.BusTypeShort, "ATA ");
    EXPECT_EQ(d.ProductRevision, "SAFM0101");
    EXPECT_EQ(d.SerialNumber, "S123");
    EXPECT_EQ(d.TargetId, 1);
    EXPECT_EQ(d.ScsiAddress.TargetId, 1);
    EXPECT_EQ(d.ScsiAddressCopy.TargetId, 1);
    EXPECT_EQ(d.PortPath, "0-1-0-0");
    EXPECT_EQ(d.PortPathCopy, "0-1-0-0");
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
    EXPECT_EQ(enumerator.DriveLetters, letters);  // no CD-ROM, no network drive, no spanned volume

    const std::vector<_HARD_DRIVE> drives = Scan(false);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].DriveRoots, (std::vector<std::string>{"D:\\", "H:\\"}));
    EXPECT_EQ(drives[1].DriveRoots, (std::vector<std::string>{"G:\\", "M:\\"}));
    EXPECT_EQ(drives[0].IsSystemDisk, 0);
}

TEST_F(DiskScanTest, ADiskWithARemovableVolumeOrRemovableMediaIsNotListed) {
    UseMachine(Controller("PCI\\C", "class = HDC") +
               Disk(0, "PCI\\C", "IDE\\FIXED") +
               Disk(1, "PCI\\C", "IDE\\STICK") + "[volume]\nroot = T:\\\ntype = removable\ndisk = 1\n" +
               Disk(2, "PCI\\C", "IDE\\CARD", "removable-media = yes"));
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
    EXPECT_EQ(noDescriptor.PortPath, "6-2-3-1");
    EXPECT_EQ(noDescriptor.BusTypeShort, "    ");
    EXPECT_EQ(noDescriptor.PortText, "----");
    EXPECT_EQ(noDescriptor.ChannelText, "--");
    const _HARD_DRIVE& noAddress = drives[6];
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
    EXPECT_EQ(drives[0].ControllerPath,
              "\\\\?\\USB#VID_0781&PID_5581#4C53#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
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
    EXPECT_EQ(drives[0].ChannelIndex, 1);
    EXPECT_EQ(drives[0].CommandPort, 0x170u);
    EXPECT_EQ(drives[0].PortText, "0170");
    EXPECT_EQ(drives[0].ChannelText, "B0");
}

TEST_F(DiskScanTest, EveryScanStartsFromScratch) {
    sim::Machine& machine = UseMachine(Controller("PCI\\C", "class = HDC") + Disk(0, "PCI\\C", "IDE\\A") +
                                       Disk(1, "PCI\\C", "IDE\\B"));
    DiskEnumerator enumerator;
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(drives.size(), 2u);

    machine.Tree().SetText(*machine.Tree().Find("IDE\\A"), CM_DRP_CLASS, "Volume");  // gone from the disks
    ASSERT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_EQ(InstanceIds(drives), std::vector<std::string>{"IDE\\B"});
    EXPECT_EQ(machine.Tree().ReenumerateCount, 2);
}

TEST_F(DiskScanTest, AMachineWithoutDisksGivesAnEmptyList) {
    UseMachine(Controller("PCI\\C", "class = HDC") + "[volume]\nroot = C:\\\ndisk = 0\n");
    std::vector<_HARD_DRIVE> drives(2);
    DiskEnumerator enumerator;
    EXPECT_TRUE(enumerator.EnumerateDrives(drives));
    EXPECT_TRUE(drives.empty());
}

TEST(DiskListOrder, RecordsAreKeptInPortPathOrder) {
    DiskEnumerator enumerator;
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

}  // namespace
