// A test fixture with a simulated machine in place of Windows. It fails the test when the test
// leaves a device handle, or a handle of the device tree, open.
#pragma once

#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SimMachineTest : public ::testing::Test {
protected:
    // Builds the machine from description text and installs it.
    sim::Machine& UseMachine(const std::string& description) {
        installed_.reset();
        machine_ = sim::Machine::FromText(description, QB_SOURCE_DIR "/tests/fixtures");
        installed_ = std::make_unique<sim::Installed>(*machine_);
        return *machine_;
    }

    sim::Machine& Machine() { return *machine_; }

    void TearDown() override {
        if (machine_) {
            for (const std::string& path : machine_->OpenHandles())
                ADD_FAILURE() << "device handle left open: " << path;
            for (const std::string& handle : machine_->Tree().OpenHandles())
                ADD_FAILURE() << "device-tree handle left open: " << handle;
        }
        installed_.reset();
        machine_.reset();
    }

private:
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::Installed> installed_;
};
