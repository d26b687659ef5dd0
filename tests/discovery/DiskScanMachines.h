// The disk scan on a simulated machine: the fixture that scans it and the description texts of
// its disks and controllers, shared by the scan's tests and the drive rules' tests.
#pragma once

#include "discovery/DiskEnumerator.h"
#include "sim/Drive.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
inline std::string Disk(int n, const std::string& parent, const std::string& id, const std::string& driveKeys = "",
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

inline std::string Controller(const std::string& id, const std::string& keys, const std::string& parent = "") {
    return "[node]\nid = " + id + (parent.empty() ? "" : "\nparent = " + parent) +
           "\nclass-guid = {4d36e96a-e325-11ce-bfc1-08002be10318}\n" + keys + "\n";
}

// The ATA commands a drive was sent, as "EC" or "FF/FC" (command and features).
inline std::vector<std::string> Commands(sim::Drive& drive) {
    std::vector<std::string> commands;
    for (const sim::AtaRecord& record : drive.AtaLog()) {
        char text[8];
        if (record.current.command == 0xEC) std::snprintf(text, sizeof text, "EC");
        else std::snprintf(text, sizeof text, "%02X/%02X", record.current.command, record.current.features);
        commands.push_back(text);
    }
    return commands;
}

inline const std::string kAhci = Controller("PCI\\AHCI", "class = HDC\nservice = storahci");

// A USB mass-storage device on port 2 of HCD0's root hub, with the disk (PhysicalDrive0, E:)
// behind it reached through SAT only.
inline std::string UsbDisk(const std::string& driveKeys) {
    return "[usb-controller]\nnumber = 0\nroot-hub = HUB0\n[usb-hub]\nname = HUB0\nports = 4\n"
           "[usb-port]\nhub = HUB0\nport = 2\ndriver = {36fc9e60-c465-11cf-8056-444553540000}\\0005\n" +
           Controller("USB\\VID_3A5C&PID_0256\\KV1", "class = USB\nservice = USBSTOR\n"
                                                   "driver = {36fc9e60-c465-11cf-8056-444553540000}\\0005") +
           Disk(0, "USB\\VID_3A5C&PID_0256\\KV1", "USBSTOR\\DISK&VEN_KORVANE&PROD_PORTABLE\\KV1&0",
                "bus-type = usb\npass-through = sat\n" + driveKeys, "enumerator = USBSTOR\nfriendly-name = Portable",
                "E:\\");
}

inline constexpr char kMakerSsd[] = "model = KORVANE KR512 SSD\nfirmware = KRF02B1Q\nmaker-firmware = yes\npcba = PB-1\n";
