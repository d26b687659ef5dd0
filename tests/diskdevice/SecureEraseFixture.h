// The secure erase tests' simulated drive: a fixture that runs one erase on a machine of its
// own and records what reached the drive, with the helpers both erase test files share.
#pragma once

#include "diskdevice/DiskDevice.h"
#include "sim/Drive.h"
#include "support/ScopedUserHive.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace secureerasetest {


using testsupport::ScopedUserHive;

inline constexpr const char* kPath = "\\\\.\\PhysicalDrive0";

// A drive whose erase takes 25 minutes and says so (word 89: 13 units of 2 minutes).
inline const std::string kDrive = "model = KORVANE KR256 SSD\n";
inline const std::string kEraseTime = "erase-time = 1500\n";
inline constexpr DWORD kEraseTimeout = 1950;  // 26 minutes and a quarter of that

struct SentCommand {
    uint8_t command;
    std::vector<uint8_t> data;  // data out
};

// The transports an erase can take (it never sends buffered requests).
enum class Transport { AtaDirect, Sat, CmdIde, Lsi };
inline const char* NameOf(Transport transport) {
    switch (transport) {
    case Transport::AtaDirect: return "direct ATA";
    case Transport::Sat: return "SCSI pass-through (SAT)";
    case Transport::CmdIde: return "CMD_IDE miniport";
    case Transport::Lsi: return "LSILOGIC miniport";
    }
    return "";
}
inline constexpr Transport kTransports[] = {Transport::AtaDirect, Transport::Sat, Transport::CmdIde, Transport::Lsi};

class SecureErase : public SimMachineTest {
protected:
    void SetUp() override { hive_ = std::make_unique<ScopedUserHive>(); }
    void TearDown() override {
        device_.reset();
        SimMachineTest::TearDown();
        hive_.reset();
    }

    // The machine first, so that the stopwatch of the drive object runs on its clock.
    void Use(const std::string& keys, const std::string& security = "supported") {
        device_.reset();
        UseMachine(std::string("[drive]\npath = ") + kPath + "\n" + kDrive + "security = " + security + "\n" +
                   (keys.find("erase-time") == std::string::npos ? kEraseTime : "") + keys);
        device_ = std::make_unique<DiskDevice>("");
        target = {};
        target.TimeoutSec = 60;
        target.OsCode = 99;
        target.Buffered = 1;  // the erase always sends direct requests
        target.SatPassThrough = transport == Transport::Sat;
        target.CmdIdeMiniport = transport == Transport::CmdIde;
        target.LsiMiniport = transport == Transport::Lsi;
        sent.clear();
        Drive().TestAnswer = [this](sim::AtaExchange& exchange) {
            sent.push_back({exchange.current.command,
                            exchange.phase == sim::DataPhase::Out ? exchange.data : std::vector<uint8_t>()});
            if (exchange.current.command == 0xF4 && lateEraseReport) exchange.ioctlError = ERROR_SEM_TIMEOUT;
            if (alsoAnswer) alsoAnswer(exchange);
        };
    }

    // On a thread of its own, as the secure-format worker runs it: its waits pump no messages.
    uint8_t Run(const std::string& keys = "", const std::string& security = "supported") {
        Use(keys, security);
        uint8_t result = 0;
        std::thread worker([&]() { result = device_->SecureErase(kPath, &log, target, expected); });
        worker.join();
        return result;
    }

    sim::Drive& Drive() { return *Machine().FindAs<sim::Drive>(kPath); }
    DiskDevice& Device() { return *device_; }

    std::vector<uint8_t> Commands() const {
        std::vector<uint8_t> commands;
        for (const SentCommand& command : sent) commands.push_back(command.command);
        return commands;
    }

    // The data of the first command with this code.
    std::vector<uint8_t> DataOf(uint8_t command) const {
        for (const SentCommand& sentCommand : sent)
            if (sentCommand.command == command) return sentCommand.data;
        return {};
    }

    // The time-out field of every request, in order.
    std::vector<DWORD> Timeouts() {
        std::vector<DWORD> timeouts;
        for (const sim::RequestRecord& request : Machine().Requests()) {
            EXPECT_EQ(request.code, static_cast<DWORD>(IOCTL_ATA_PASS_THROUGH_DIRECT));
            ATA_PASS_THROUGH_DIRECT apt{};
            std::memcpy(&apt, request.input.data(), std::min(request.input.size(), sizeof apt));
            timeouts.push_back(apt.TimeOutValue);
        }
        return timeouts;
    }

    // Whether the drive comes up locked after the next power cycle (plugged in again first).
    bool LockedAfterPowerCycle() {
        Drive().Replug();
        Drive().PowerCycle(Machine());
        return Drive().Profile().security.locked;
    }

    bool LogHas(const std::string& text) const {
        for (const _MESSAGE_REPLY& line : log)
            if (line.Text.find(text) != std::string::npos) return true;
        return false;
    }

    // The identity of the drive that `keys` describe, as IDENTIFY reads it.
    DriveIdentity IdentityOf(const std::string& keys) {
        Use(keys);
        _IDENTIFY identify;
        EXPECT_EQ(Device().Identify(kPath, &log, target, 0, 0, 0, &identify), ResultCode::ExecutionPass);
        return IdentityOfPage(Device().ReadBufferPage());
    }

    // The drive's password attempts left, and its user password up to the first zero byte.
    int AttemptsLeft() { return Drive().Security.attemptsLeft; }
    std::string UserPassword() {
        const sim::SecurityPassword& password = Drive().Security.userPassword;
        return std::string(password.begin(), std::find(password.begin(), password.end(), uint8_t(0)));
    }
    int Count(uint8_t command) const {
        const std::vector<uint8_t> commands = Commands();
        return int(std::count(commands.begin(), commands.end(), command));
    }

    Transport transport = Transport::AtaDirect;
    _ATA_TARGET target;
    MessageLog log;
    std::vector<SentCommand> sent;
    bool lateEraseReport = false;
    std::function<void(sim::AtaExchange&)> alsoAnswer;  // changes the drive's answers further
    const DriveIdentity* expected = nullptr;  // what the erase is given to compare with

private:
    std::unique_ptr<ScopedUserHive> hive_;
    std::unique_ptr<DiskDevice> device_;
};

// The drive's security as the erase left it: no password, nothing erased.
inline void ExpectUntouched(sim::Drive& drive) {
    EXPECT_FALSE(drive.Security.mediaErased);
    EXPECT_FALSE(drive.Profile().security.enabled);
    EXPECT_EQ(drive.Security.userPassword, sim::SecurityPassword{});
}

// Sets and clears bits of one word of an IDENTIFY page on its way to the host, keeping the page's
// checksum.
inline void ChangePageWord(sim::AtaExchange& exchange, int word, uint16_t set, uint16_t clear) {
    std::vector<uint8_t>& page = exchange.data;
    ASSERT_EQ(page.size(), 512u);
    const uint16_t value = uint16_t(((page[2 * word] | page[2 * word + 1] << 8) | set) & ~clear);
    page[2 * word] = uint8_t(value);
    page[2 * word + 1] = uint8_t(value >> 8);
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < page.size(); ++i) sum = uint8_t(sum + page[i]);
    page[511] = uint8_t(-sum);
}

// The sector SET PASSWORD and ERASE UNIT send with the user password `password`.
inline std::vector<uint8_t> UserBlock(const std::string& password) {
    std::vector<uint8_t> block(512, 0);
    std::memcpy(block.data() + 2, password.data(), std::min<size_t>(password.size(), 32));
    return block;
}

}  // namespace secureerasetest
