// Machines for the main window's tests, written as description text: disks on an AHCI
// controller, each with its own [drive], disk node and volumes; and the command trace of a
// simulated drive.
#pragma once

#include "app/MainForm.h"
#include "sim/Drive.h"
#include "sim/Machine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace formtest {

struct Disk {
    std::string model = "KORVANE KR256 SSD";
    std::string lines;    // further [drive] keys, one a line
    std::string volumes;  // roots on this disk, e.g. "C D"
    std::string volumeLines{};  // further [volume] keys for each of its volumes
};

// `busNumber`: the controller's PCI bus (above 0 makes a PCI Express controller).
inline std::string MachineWith(const std::vector<Disk>& disks, int busNumber = 0) {
    std::string text =
        "[node]\n"
        "id = PCI\\VEN_8086&DEV_A102\\3&1\n"
        "class = HDC\n"
        "class-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}\n"
        "service = storahci\n"
        "bus-number = " + std::to_string(busNumber) + "\n";
    for (size_t i = 0; i < disks.size(); ++i) {
        const Disk& disk = disks[i];
        const std::string n = std::to_string(i);
        text += "\n[drive]\npath = \\\\.\\PhysicalDrive" + n + "\nmodel = " + disk.model +
                "\nserial = SN" + n + "\nscsi-address = 0 0 " + n + " 0\n" + disk.lines + "\n";
        text += "[node]\nid = SCSI\\Disk&Ven_&Prod_D" + n + "\\4&1&0&00" + n +
                "\nparent = PCI\\VEN_8086&DEV_A102\\3&1\nclass = DiskDrive\n"
                "class-guid = {4d36e967-e325-11ce-bfc1-08002be10318}\nservice = disk\n"
                "enumerator = SCSI\nfriendly-name = " + disk.model + "\nui-number = " + n +
                "\ndisk = \\\\.\\PhysicalDrive" + n + "\n";
        for (char letter : disk.volumes) {
            if (letter == ' ') continue;
            text += "\n[volume]\nroot = ";
            text += letter;
            text += ":\\\ndisk = " + n + "\n" + disk.volumeLines;
        }
    }
    return text;
}

// A Korvane drive that runs the maker's firmware, with these further keys.
inline Disk MakerDisk(const std::string& lines = "", const std::string& model = "KORVANE KR256 SSD") {
    return Disk{model, "maker-firmware = yes\n" + lines, std::string(1, 'C'), {}};
}

// Names of the commands a drive receives from now on: "EC" for IDENTIFY, "B0/D0" for a
// S.M.A.R.T. sub-command, "FC 0D51" for a vendor-unique command block (its first two bytes), "FD"
// for its data phase.
class CommandTrace {
public:
    explicit CommandTrace(sim::Drive& drive) {
        drive.TestAnswer = [this](sim::AtaExchange& exchange) {
            char name[32];
            const uint8_t command = exchange.current.command, features = exchange.current.features;
            if (command == 0xFF && features == 0xFC && exchange.data.size() >= 2) {
                std::snprintf(name, sizeof name, "FC %02X%02X", exchange.data[0], exchange.data[1]);
            } else if (command == 0xFF) {
                std::snprintf(name, sizeof name, "%02X", features);
            } else if (command == 0xB0) {
                std::snprintf(name, sizeof name, "B0/%02X", features);
            } else {
                std::snprintf(name, sizeof name, "%02X", command);
            }
            names.push_back(name);
        };
    }
    size_t Count(const std::string& name) const {
        size_t count = 0;
        for (const std::string& n : names) count += n == name;
        return count;
    }
    // Every vendor-unique command block is followed at once by its data phase.
    bool PairsUnbroken() const {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].rfind("FC ", 0) == 0 && (i + 1 >= names.size() || names[i + 1] != "FD")) return false;
        }
        return true;
    }
    std::vector<std::string> names;
};

}  // namespace formtest
