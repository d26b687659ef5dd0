// A fixture for drive operations against one simulated drive at \\.\PhysicalDrive0: the drive
// object, the target values of a drive reached by the default transport, and the message log.
#pragma once

#include "diskdevice/DiskDevice.h"
#include "sim/Drive.h"
#include "support/SimMachine.h"

#include <memory>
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

    // Builds the machine of one drive with these [drive] keys after its path, and a fresh drive
    // object: made after the machine is installed, its stopwatch runs on the virtual clock.
    void UseDrive(const std::string& keys) {
        device_.reset();
        UseMachine(std::string("[drive]\npath = ") + kPath + "\n" + keys);
        device_ = std::make_unique<DiskDevice>("");
        startSeconds = Machine().Clock().Seconds();
    }

    DiskDevice& Device() { return *device_; }

    void TearDown() override {
        device_.reset();
        SimMachineTest::TearDown();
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

    SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 0, 0, 0, 0};
    _ATA_TARGET target;
    MessageLog log;
    double startSeconds = 0;

private:
    std::unique_ptr<DiskDevice> device_;
};
