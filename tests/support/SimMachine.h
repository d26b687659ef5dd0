// A test fixture with a simulated machine in place of Windows. It fails the test when the test
// leaves a device handle, or a handle of the device tree, open: at the end of the test, and on
// every machine the test replaces with another.
#pragma once

#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SimMachineTest : public ::testing::Test {
protected:
    // Builds the machine from description text and installs it, once the machine it replaces
    // has been checked for what it was left holding.
    sim::Machine& UseMachine(const std::string& description) {
        DropMachine();
        machine_ = sim::Machine::FromText(description, QB_SOURCE_DIR "/tests/fixtures");
        installed_ = std::make_unique<sim::Installed>(*machine_);
        return *machine_;
    }

    sim::Machine& Machine() { return *machine_; }

    void TearDown() override { DropMachine(); }

private:
    // Device handles, machine connections, log-configuration and descriptor handles,
    // device-information sets and class image lists that nobody released.
    void DropMachine() {
        if (machine_) {
            for (const std::string& path : machine_->OpenHandles())
                ADD_FAILURE() << "device handle left open: " << path;
            for (const std::string& handle : machine_->Tree().OpenHandles())
                ADD_FAILURE() << "device-tree handle left open: " << handle;
        }
        installed_.reset();
        machine_.reset();
    }

    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::Installed> installed_;
};
