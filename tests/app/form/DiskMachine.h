// Machines for the drive pages' tests: SATA disks on one AHCI controller, each with the keys of
// its [drive] section and its volumes (the scan lists only disks with a volume).
#pragma once

#include <string>
#include <vector>

struct SimDisk {
    std::string model;
    std::string keys;                // more lines of the [drive] section
    std::vector<std::string> roots;  // its volumes ("D:\")
};

inline std::string DiskMachine(const std::vector<SimDisk>& disks) {
    const std::string controller = "PCI\\VEN_8086&DEV_A102\\3&11583659&0&B8";
    std::string text =
        "[node]\nid = " + controller +
        "\nclass = HDC\nclass-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}\nservice = storahci\n"
        "bus-number = 0\n\n";
    for (size_t i = 0; i < disks.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string path = "\\\\.\\PhysicalDrive" + n;
        text += "[drive]\npath = " + path + "\nmodel = " + disks[i].model + "\nscsi-address = 0 0 " + n +
                " 0\n" + disks[i].keys + "\n\n";
        text += "[node]\nid = SCSI\\Disk&Ven_&Prod_DISK" + n + "\\4&1&0&000" + n + "00\nparent = " + controller +
                "\nclass = DiskDrive\nclass-guid = {4d36e967-e325-11ce-bfc1-08002be10318}\nservice = disk\n"
                "enumerator = SCSI\nfriendly-name = " + disks[i].model + "\nui-number = " + n + "\ndisk = " + path +
                "\n\n";
        for (const std::string& root : disks[i].roots) text += "[volume]\nroot = " + root + "\ndisk = " + n + "\n\n";
    }
    return text;
}
