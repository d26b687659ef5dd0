// A fixture for drive operations against one simulated drive at \\.\PhysicalDrive0: the drive
// object, the target values of a drive reached by the default transport, and the message log.
#pragma once

#include "diskdevice/DiskDevice.h"
#include "sim/Drive.h"
#include "support/SimMachine.h"

#include <optional>
#include <string>

class SimDriveTest : public SimMachineTest {
protected:
    static constexpr const char* kPath = "\\\\.\\PhysicalDrive0";

    SimDriveTest() { ResetTarget(); }

    void ResetTarget() {
        target = {};
        target.TimeoutSec = 60;
        target.OsCode = 99;
        target.ScsiAddress = &address;
    }

    // Builds the machine of one drive with these [drive] keys after its path.
    void UseDrive(const std::string& keys) {
        UseMachine(std::string("[drive]\npath = ") + kPath + "\n" + keys);
        startSeconds = Machine().Clock().Seconds();
    }

    sim::Drive& Drive() { return *Machine().FindAs<sim::Drive>(kPath); }

    // How many commands with this code (and these features) the drive was given.
    int CommandsSent(uint8_t command, std::optional<uint8_t> features = std::nullopt) {
        int count = 0;
        for (const sim::AtaRecord& record : Drive().AtaLog())
            count += record.current.command == command && (!features || record.current.features == *features);
        return count;
    }

    std::vector<std::string> LinesOf(uint32_t color) const {
        std::vector<std::string> lines;
        for (const _MESSAGE_REPLY& line : log)
            if (line.Color == color) lines.push_back(line.Text);
        return lines;
    }

    DiskDevice device{""};
    SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 0, 0, 0, 0};
    _ATA_TARGET target;
    MessageLog log;
    double startSeconds = 0;
};
