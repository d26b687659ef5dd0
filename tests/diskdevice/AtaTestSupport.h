// A simulated machine with one drive, an open handle to it and a DiskDevice, for tests that send
// ATA commands and look at the requests that reached the machine.
#pragma once

#include "diskdevice/DiskDevice.h"
#include "platform/Platform.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

constexpr const char* kDrivePath = "\\\\.\\PhysicalDrive0";

class AtaDriveTest : public SimMachineTest {
protected:
    // Installs the machine (one drive at kDrivePath unless `description` says otherwise), opens
    // the drive and makes the DiskDevice, whose stopwatch then runs on the machine's clock.
    void Start(const std::string& description = "[drive]\npath = \\\\.\\PhysicalDrive0\n") {
        if (drive_ != INVALID_HANDLE_VALUE) platform::Api().CloseDevice(drive_);
        UseMachine(description);
        device_ = std::make_unique<DiskDevice>("");
        drive_ = platform::Api().OpenDevice(kDrivePath, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(drive_, INVALID_HANDLE_VALUE);
    }

    void SetUp() override { Start(); }

    void TearDown() override {
        if (drive_ != INVALID_HANDLE_VALUE) platform::Api().CloseDevice(drive_);
        drive_ = INVALID_HANDLE_VALUE;
        device_.reset();
        SimMachineTest::TearDown();
    }

    DiskDevice& Device() { return *device_; }
    HANDLE Drive() const { return drive_; }

    // A target whose registers land in previous/current; the direct ATA transport unless the
    // test changes the flags.
    _ATA_TARGET Target() {
        _ATA_TARGET target;
        target.PreviousRegs = previous;
        target.CurrentRegs = current;
        target.TimeoutSec = 60;
        target.ScsiAddress = &address;
        target.OsCode = 99;
        return target;
    }

    const std::vector<sim::RequestRecord>& Requests() { return Machine().Requests(); }

    // The request read back as the structure T (zero-extended when the request is shorter).
    template <class T>
    T RequestAs(const std::vector<uint8_t>& bytes) {
        T value;
        std::memset(&value, 0, sizeof value);
        std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
        return value;
    }

    MessageLog log;
    uint8_t previous[8] = {};
    uint8_t current[8] = {};
    SCSI_ADDRESS address = {sizeof(SCSI_ADDRESS), 2, 1, 3, 0};

private:
    std::unique_ptr<DiskDevice> device_;
    HANDLE drive_ = INVALID_HANDLE_VALUE;
};

inline std::string Hex(const uint8_t* data, size_t length) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", data[i]);
        text += byte;
        if (i % 16 == 15) text += "\n";
    }
    return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

// The texts of a log, one per line, for compact comparisons.
inline std::vector<std::string> Texts(const MessageLog& log) {
    std::vector<std::string> texts;
    for (const _MESSAGE_REPLY& line : log) texts.push_back(line.Text);
    return texts;
}
