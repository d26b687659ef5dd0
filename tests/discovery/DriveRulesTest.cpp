// The drive rules: the main window's bus flags, and as a scan applies them, which transport each bus
// takes, which drives get the maker's commands, and which MegaRAID controllers are reached through
// the storage-port interface.
#include "DiskScanMachines.h"
#include "discovery/DriveRules.h"
#include "discovery/PropertyText.h"

#include <gtest/gtest.h>
#include <ntddscsi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The fixture adds nothing to DiskScanTest; it only gives these tests their own suite name while
// they use its UseMachine and Scan helpers.
class DriveRulesTest : public DiskScanTest {};

// The transports of the pass-through requests that reached the machine, each named once in the
// order of first use: "ATA", "IDE", "SAT" (SCSI pass-through) or the miniport's signature.
std::vector<std::string> Transports(const sim::Machine& machine) {
    // Names are kept in order of first appearance, so a scan that tries one transport and then
    // another yields both in that order.
    std::vector<std::string> names;
    // Each request recorded by the simulated machine is classified by its control code alone;
    // requests with other codes are skipped.
    for (const sim::RequestRecord& request : machine.Requests()) {
        std::string name;
        // For a miniport request the name is the 8 bytes at offset 4 of the input, which is where
        // the Signature of the SRB_IO_CONTROL header sits after its 4-byte HeaderLength, trimmed;
        // shorter inputs are skipped.
        if (request.code == IOCTL_ATA_PASS_THROUGH || request.code == IOCTL_ATA_PASS_THROUGH_DIRECT) name = "ATA";
        else if (request.code == IOCTL_IDE_PASS_THROUGH) name = "IDE";
        else if (request.code == IOCTL_SCSI_PASS_THROUGH || request.code == IOCTL_SCSI_PASS_THROUGH_DIRECT) name = "SAT";
        else if (request.code == IOCTL_SCSI_MINIPORT && request.input.size() >= 12)
            name = TrimText(std::string(request.input.begin() + 4, request.input.begin() + 12));
        else continue;
        // A linear search is enough, as a scan uses only a handful of transports.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Firmware name, then the EEPROM: the drive-information page and the READ BUFFER pair.
const std::vector<std::string> kMakerCommands = {"FF/FC", "FF/FD", "FF/FC", "FF/FD", "E4/FE", "E4/01"};

// Takes the first list by value so it can append to that copy; for example Then({"EC"},
// kMakerCommands) yields seven entries, "EC" followed by the six maker commands.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Each case builds a one-disk machine, scans it and checks the bus text, port path, title,
// transports, the drive's command log and the maker fields that only the maker's commands can
// fill.
TEST_F(DriveRulesTest, EachBusGetsItsTransportAndOnlyTheMakersDrivesGetTheMakersCommands) {
    struct Case {
        const char* what;
        std::string machine;
        std::string busType, portPath, displayTitle;
        std::vector<std::string> transports, commands;
        std::string vuFirmware;
        int32_t firmwareCode;
        std::string pcba;
        // An empty path means the case does not check the controller path at all.
        std::string controllerPath = "";  // checked when given
    };
    // Shared by the SATA-behind-SCSI-adapter cases, so that only the adapter's service decides
    // their bus.
    const std::string sataScsi = "bus-type = sata\nscsi-address = 2 0 0 0\n";
    // A MegaRAID controller: its path is its storage-port interface, unless the disk's descriptor
    // cannot be read, which takes the controller-class interface after all.
    const std::string megaRaidId = "PCI\\VEN_1000&DEV_0079&SUBSYS_92751000\\4&1";
    // One controller description serves two cases, which differ only in whether the disk's storage
    // descriptor can be read.
    const std::string megaRaid = Controller(megaRaidId, "class = SCSIAdapter\nservice = megasas\nscsi-address = 2 0 0 0");
    // The device id with each backslash turned into '#' and a trailing '#'; each case appends the
    // interface GUID it expects.
    const std::string megaRaidPath = "\\\\?\\PCI#VEN_1000&DEV_0079&SUBSYS_92751000#4&1#";
    // Drives without the maker's commands keep VU_FW "NA" and FirmwareCode 255. The title pads or
    // cuts the bus text to four characters before " - ", so "iSCSI" shows as "iSCS". An AHCI disk
    // gets "EC" twice, while a disk behind a bridge or adapter gets it once. A matching maker name
    // in the device path permits only the FF/FC firmware-name read, not the EEPROM reads.
    const Case cases[] = {
        {"maker SSD on AHCI", kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_KR512\\1", std::string(kMakerSsd) +
                                                           "scsi-address = 0 0 1 0", "enumerator = SCSI"),
         "ATA", "0-1-0-0", "ATA  - KORVANE KR512 SSD KRF02B1Q", {"ATA"}, Then({"EC", "EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1"},
        {"maker SSD behind a USB bridge", UsbDisk(kMakerSsd), "USB", "1-1-2", "USB  - KORVANE KR512 SSD KRF02B1Q",
         {"SAT"}, Then({"EC"}, kMakerCommands), "KRF02B1Q", 13, "PB-1"},
        {"legacy IDE channel",
         Controller("PCI\\VEN_8086&DEV_7111\\3&1", "class = HDC\nservice = intelide") +
             Controller("PCIIDE\\IDECHANNEL\\4&1&1", "class = HDC\nservice = atapi\nui-number = 0\naddress = 1",
                        "PCI\\VEN_8086&DEV_7111\\3&1") +
             Disk(0, "PCIIDE\\IDECHANNEL\\4&1&1", "IDE\\DISKX\\5&1&0&0",
                  "model = OLD IDE DISK\nfirmware = 1.0\nbus-type = ata\nscsi-address = 1 0 0 0"),
         "ATA", "1-0-0-0", "ATA  - OLD IDE DISK 1.0", {"ATA"}, {"EC"}, "NA", 255, ""},
        {"SATA disk on an SI3124 adapter: SCSI",
         Controller("PCI\\SIL", "class = SCSIAdapter\nservice = SI3124") +
             Disk(0, "PCI\\SIL", "SCSI\\DISK&VEN_&PROD_KR512\\1", kMakerSsd + sataScsi, "enumerator = SCSI"),
         "SCSI", "2-0-0-0", "SCSI - KORVANE KR512 SSD KRF02B1Q", {"CMD_IDE"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1"},
        {"iSCSI: the same miniport as SCSI",
         Controller("ROOT\\ISCSI", "class = SCSIAdapter\nservice = iScsiPrt") +
             Disk(0, "ROOT\\ISCSI", "SCSI\\DISK&VEN_&PROD_KR512\\1",
                  std::string(kMakerSsd) + "bus-type = iscsi\nscsi-address = 2 0 0 0", "enumerator = ISCSI"),
         "iSCSI", "2-0-0-0", "iSCS - KORVANE KR512 SSD KRF02B1Q", {"CMD_IDE"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1"},
        {"SATA disk on another SCSI adapter: SAS",
         Controller("PCI\\SAS", "class = SCSIAdapter\nservice = LSI_SAS") +
             Disk(0, "PCI\\SAS", "SCSI\\DISK&VEN_&PROD_KR512\\1", kMakerSsd + sataScsi, "enumerator = SCSI"),
         "SAS", "2-0-0-0", "SAS  - KORVANE KR512 SSD KRF02B1Q", {"SAT"}, Then({"EC"}, kMakerCommands), "KRF02B1Q",
         13, "PB-1"},
        {"RAID",
         Controller("PCI\\RAID", "class = SCSIAdapter\nservice = megasr") +
             Disk(0, "PCI\\RAID", "SCSI\\DISK&VEN_&PROD_KR512\\1",
                  std::string(kMakerSsd) + "bus-type = raid\nscsi-address = 2 0 0 0", "enumerator = SCSI"),
         "RAID", "2-0-0-0", "RAID - KORVANE KR512 SSD KRF02B1Q", {"LSILOGIC"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1"},
        {"MegaRAID: the storage-port interface",
         megaRaid + Disk(0, megaRaidId, "SCSI\\DISK&VEN_&PROD_KR512\\1",
                         std::string(kMakerSsd) + "bus-type = raid\nscsi-address = 2 0 0 0", "enumerator = SCSI"),
         "RAID", "2-0-0-0", "RAID - KORVANE KR512 SSD KRF02B1Q", {"LSILOGIC"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1", megaRaidPath + "{2accfe60-c130-11d2-b082-00a0c91efb8b}"},
        {"MegaRAID whose disk has no descriptor: the controller-class interface",
         megaRaid + Disk(0, megaRaidId, "SCSI\\DISK&VEN_&PROD_KR512\\1",
                         std::string(kMakerSsd) + "storage-descriptor = no\nscsi-address = 2 0 0 0",
                         "enumerator = SCSI"),
         "SAS", "2-0-0-0", "SAS  - KORVANE KR512 SSD KRF02B1Q", {"SAT"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1", megaRaidPath + "{4d36e96a-e325-11ce-bfc1-08002be10318}"},
        {"Intel RAID: no miniport",
         Controller("PCI\\RST", "class = SCSIAdapter\nservice = iaStorAC\nmanufacturer = Intel") +
             Disk(0, "PCI\\RST", "SCSI\\DISK&VEN_&PROD_KR512\\1",
                  std::string(kMakerSsd) + "bus-type = raid\nscsi-address = 2 0 0 0", "enumerator = SCSI"),
         "RAID-Intel", "2-0-0-0", "RAID - KORVANE KR512 SSD KRF02B1Q", {"ATA"}, Then({"EC"}, kMakerCommands),
         "KRF02B1Q", 13, "PB-1"},
        {"another maker's rotating disk: IDENTIFY only",
         kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_ND1000\\1",
                      "model = NORDAHL ND1000 HDD\nfirmware = 01.01A01\nnon-rotating = no\nscsi-address = 0 0 3 0",
                      "enumerator = SCSI"),
         "ATA", "0-3-0-0", "ATA  - NORDAHL ND1000 HDD 01.01A01", {"ATA"}, {"EC", "EC"}, "NA", 255, ""},
        {"another maker's SSD whose path names no listed maker",
         kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_OTHER\\1",
                      "model = OTHER SSD\nfirmware = XYZ1\nscsi-address = 0 0 3 0", "enumerator = SCSI"),
         "ATA", "0-3-0-0", "ATA  - OTHER SSD XYZ1", {"ATA"}, {"EC", "EC"}, "NA", 255, ""},
        {"a placeholder maker name in the path allows the firmware-name read",
         kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_OtherFirm05_X\\1",
                      "model = OTHER SSD\nfirmware = XYZ1\nscsi-address = 0 0 3 0", "enumerator = SCSI"),
         "ATA", "0-3-0-0", "ATA  - OTHER SSD XYZ1", {"ATA"}, {"EC", "EC", "FF/FC"}, "NA", 255, ""},
        {"so does the table's last maker name, in any case",
         kAhci + Disk(0, "PCI\\AHCI", "SCSI\\DISK&VEN_&PROD_heron_Z1\\1",
                      "model = OTHER SSD\nfirmware = XYZ1\nscsi-address = 0 0 3 0", "enumerator = SCSI"),
         "ATA", "0-3-0-0", "ATA  - OTHER SSD XYZ1", {"ATA"}, {"EC", "EC", "FF/FC"}, "NA", 255, ""},
    };
    // The cases run in order within one test; UseMachine replaces the simulated machine for each
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Machine& machine = UseMachine(c.machine);
        // Each case describes exactly one disk, so any other count means the scan misread the
        // machine. A failing ASSERT returns from the whole test and skips the cases after it.
        const std::vector<_HARD_DRIVE> drives = Scan();
        ASSERT_EQ(drives.size(), 1u);
        const _HARD_DRIVE& d = drives[0];
        EXPECT_EQ(d.BusType, c.busType);
        EXPECT_EQ(d.PortPath, c.portPath);
        EXPECT_EQ(d.DisplayTitle, c.displayTitle);
        EXPECT_EQ(Transports(machine), c.transports);
        // The command log is read from the simulated drive, so it shows what actually reached the
        // disk and not what the scan reported.
        EXPECT_EQ(Commands(*machine.FindAs<sim::Drive>("\\\\.\\PhysicalDrive0")), c.commands);
        EXPECT_EQ(d.VU_FW, c.vuFirmware);
        EXPECT_EQ(d.FirmwareCode, c.firmwareCode);
        EXPECT_EQ(d.EEPROM_PcbaNumber, c.pcba);
        if (!c.controllerPath.empty()) EXPECT_EQ(d.ControllerPath, c.controllerPath);
        // Each handle the scan opened must be closed again by the time Scan returns.
        EXPECT_EQ(machine.OpenHandleCount(), 0u);
    }
}

// The MegaRAID rule: an SCSI adapter of the megasas service whose id names vendor 1000 and one of
// two devices reaches its disks through the storage-port interface; a controller that differs in
// any one of these takes the controller-class interface. Ids are compared as they are written.
TEST_F(DriveRulesTest, OnlyTheTwoMegaRaidDevicesTakeTheStoragePortInterface) {
    // storagePort tells which of the two interface GUIDs the expected controller path ends in.
    struct Case {
        const char* what;
        std::string id, controllerClass, service;
        bool storagePort;
    };
    // The second case shows that padding and letter case in the class text are ignored and that
    // "MegaSas2" is accepted as a service, while a lower-case id fails. The id is therefore the
    // only field that is compared exactly as written.
    const Case cases[] = {
        {"device 0079", "PCI\\VEN_1000&DEV_0079&SUBSYS_92751000\\4&1", "SCSIAdapter", "megasas", true},
        {"device 005B", "PCI\\VEN_1000&DEV_005B&SUBSYS_1F351028\\4&1", " scsiadapter ", "MegaSas2", true},
        {"the neighbouring device 005C", "PCI\\VEN_1000&DEV_005C&SUBSYS_1F351028\\4&1", "SCSIAdapter", "megasas",
         false},
        {"the neighbouring device 0078", "PCI\\VEN_1000&DEV_0078\\4&1", "SCSIAdapter", "megasas", false},
        {"another vendor", "PCI\\VEN_1028&DEV_0079\\4&1", "SCSIAdapter", "megasas", false},
        {"the id in lower case", "PCI\\ven_1000&dev_0079\\4&1", "SCSIAdapter", "megasas", false},
        {"another service", "PCI\\VEN_1000&DEV_0079\\4&1", "SCSIAdapter", "LSI_SAS", false},
        {"another class", "PCI\\VEN_1000&DEV_0079\\4&1", "HDC", "megasas", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Apart from the controller's id, class and service, each case uses the same RAID disk on
        // that controller.
        UseMachine(Controller(c.id, "class = " + c.controllerClass + "\nservice = " + c.service +
                                        "\nscsi-address = 2 0 0 0") +
                   Disk(0, c.id, "SCSI\\DISK&VEN_&PROD_KR512\\1",
                        std::string(kMakerSsd) + "bus-type = raid\nscsi-address = 2 0 0 0", "enumerator = SCSI"));
        const std::vector<_HARD_DRIVE> drives = Scan();
        ASSERT_EQ(drives.size(), 1u);
        // Builds the expected path from the case's id in the same form as megaRaidPath above.
        std::string path = "\\\\?\\" + c.id + "#";
        // Replacing from offset 4 leaves the "\\?\" prefix intact. For example,
        // "PCI\VEN_1000&DEV_0078\4&1" becomes "\\?\PCI#VEN_1000&DEV_0078#4&1#", followed by the
        // GUID.
        std::replace(path.begin() + 4, path.end(), '\\', '#');
        // The first GUID is the storage-port interface and the second is the controller-class
        // interface, as the comment on the previous test names them.
        path += c.storagePort ? "{2accfe60-c130-11d2-b082-00a0c91efb8b}" : "{4d36e96a-e325-11ce-bfc1-08002be10318}";
        EXPECT_EQ(drives[0].ControllerPath, path);
    }
}

// BusFlagsOf yields three flags and matches bus texts exactly. SCSI sets the first flag, USB and
// SAS share the second and RAID sets the third. Lower-case "scsi", "iSCSI", "ATA" and the empty
// text set none.
TEST(BusFlagsOf, ExactBusTexts) {
    const std::pair<const char*, BusFlags> cases[] = {
        {"SCSI", {1, 0, 0}}, {"USB", {0, 1, 0}},  {"SAS", {0, 1, 0}}, {"RAID", {0, 0, 1}},
        {"ATA", {0, 0, 0}},  {"iSCSI", {0, 0, 0}}, {"scsi", {0, 0, 0}}, {"", {0, 0, 0}},
    };
    // The bus text is streamed into the failure message so that a failing row can be identified.
    for (const auto& [bus, flags] : cases) EXPECT_EQ(BusFlagsOf(bus), flags) << bus;
}

}  // namespace
