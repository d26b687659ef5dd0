// The simulated drive's security feature set, driven with AtaExchanges: the state IDENTIFY
// reports, passwords and attempts, ERASE PREPARE directly before ERASE UNIT, an erase on the
// virtual clock, power cycles and a drive that drops off the bus.
#include "sim/Drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char* kPath = "\\\\.\\PhysicalDrive0";

std::unique_ptr<sim::Machine> MachineWith(const std::string& keys) {
    return sim::Machine::FromText(std::string("[drive]\npath = ") + kPath + "\n" + keys);
}

sim::Drive& DriveOf(const sim::Machine& machine) { return *machine.FindAs<sim::Drive>(kPath); }

// A security command with its password block: `control` (bit 0 master, bit 1 enhanced erase,
// bit 8 level maximum) and the password.
sim::AtaExchange Security(uint8_t command, const std::string& password = "", uint16_t control = 0) {
    sim::AtaExchange exchange;
    exchange.current.command = command;
    if (command == 0xF3 || command == 0xF5) return exchange;
    exchange.phase = sim::DataPhase::Out;
    exchange.data.assign(512, 0);
    exchange.data[0] = static_cast<uint8_t>(control);
    exchange.data[1] = static_cast<uint8_t>(control >> 8);
    std::memcpy(exchange.data.data() + 2, password.data(), password.size());
    return exchange;
}

// True when the drive accepted the command.
bool Send(sim::Machine& machine, sim::AtaExchange exchange) {
    DriveOf(machine).ExecuteAta(machine, exchange);
    return exchange.ioctlError == 0 && !(exchange.currentOut.command & 0x01);
}

// IDENTIFY words 82, 85 and 128 as the drive reports them now.
struct SecurityWords {
    uint16_t w82, w85, w128;
    friend bool operator==(const SecurityWords&, const SecurityWords&) = default;
};

SecurityWords Words(sim::Machine& machine) {
    sim::AtaExchange identify;
    identify.current.command = 0xEC;
    identify.phase = sim::DataPhase::In;
    identify.data.assign(512, 0);
    DriveOf(machine).ExecuteAta(machine, identify);
    auto word = [&](int w) { return static_cast<uint16_t>(identify.data[2 * w] | identify.data[2 * w + 1] << 8); };
    return {static_cast<uint16_t>(word(82) & 2), static_cast<uint16_t>(word(85) & 2), word(128)};
}

TEST(DriveSecurity, PasswordEnablesAndAPowerCycleLocks) {
    auto machine = MachineWith("security = supported\n");
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 0, 0x0001}));

    ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 2, 0x0003}));

    DriveOf(*machine).PowerCycle(*machine);
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 2, 0x0007}));  // locked
    EXPECT_FALSE(Send(*machine, Security(0xF1, "other")));       // a locked drive keeps its password
    EXPECT_FALSE(Send(*machine, Security(0xF2, "wrong")));
    ASSERT_TRUE(Send(*machine, Security(0xF2, "mulberry")));    // UNLOCK
    ASSERT_TRUE(Send(*machine, Security(0xF6, "mulberry")));    // DISABLE PASSWORD
    DriveOf(*machine).PowerCycle(*machine);
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 0, 0x0001}));
}

TEST(DriveSecurity, FrozenRefusesEverySecurityCommandUntilPowerOnAsTheProfileSays) {
    auto machine = MachineWith("security = supported frozen\n");
    EXPECT_FALSE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_FALSE(Send(*machine, Security(0xF3)));
    DriveOf(*machine).PowerCycle(*machine);
    EXPECT_EQ(Words(*machine).w128, 0x0009);  // the firmware freezes it again

    auto thawed = MachineWith("security = supported\n");
    ASSERT_TRUE(Send(*thawed, Security(0xF5)));  // FREEZE LOCK
    EXPECT_EQ(Words(*thawed).w128, 0x0009);
    DriveOf(*thawed).PowerCycle(*thawed);
    EXPECT_EQ(Words(*thawed).w128, 0x0001);
}

TEST(DriveSecurity, EraseUnitOnlyDirectlyAfterPrepare) {
    auto machine = MachineWith("security = supported\nerase-time = 300\n");
    ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_FALSE(Send(*machine, Security(0xF4, "mulberry")));  // no PREPARE
    ASSERT_TRUE(Send(*machine, Security(0xF3)));
    Words(*machine);                                             // a command between
    EXPECT_FALSE(Send(*machine, Security(0xF4, "mulberry")));
    EXPECT_FALSE(DriveOf(*machine).Security.mediaErased);

    ASSERT_TRUE(Send(*machine, Security(0xF3)));
    const double before = machine->Clock().Seconds();
    ASSERT_TRUE(Send(*machine, Security(0xF4, "mulberry")));
    EXPECT_DOUBLE_EQ(machine->Clock().Seconds() - before, 300);  // the erase's time passed
    EXPECT_TRUE(DriveOf(*machine).Security.mediaErased);
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 0, 0x0001}));  // the password is gone
}

TEST(DriveSecurity, WrongPasswordsUseUpTheAttempts) {
    auto machine = MachineWith("security = supported\n");
    ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Send(*machine, Security(0xF3)));
        EXPECT_FALSE(Send(*machine, Security(0xF4, "guess")));
    }
    EXPECT_EQ(Words(*machine).w128, 0x0013);  // count expired
    ASSERT_TRUE(Send(*machine, Security(0xF3)));
    EXPECT_FALSE(Send(*machine, Security(0xF4, "mulberry")));  // even the right one, until power-on
    EXPECT_FALSE(Send(*machine, Security(0xF6, "mulberry")));
    DriveOf(*machine).PowerCycle(*machine);
    ASSERT_TRUE(Send(*machine, Security(0xF2, "mulberry")));
    EXPECT_EQ(Words(*machine).w128, 0x0003);
}

// The count expires at the fifth wrong password, not before: after four the right one still erases.
TEST(DriveSecurity, TheAttemptCountExpiresAtTheFifthWrongPassword) {
    const struct {
        int wrong;
        bool expired;
    } rows[] = {{4, false}, {5, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wrong);
        auto machine = MachineWith("security = supported\n");
        ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
        for (int i = 0; i < row.wrong; ++i) {
            ASSERT_TRUE(Send(*machine, Security(0xF3)));
            EXPECT_FALSE(Send(*machine, Security(0xF4, "guess")));
        }
        EXPECT_EQ(Words(*machine).w128 & 0x0010, row.expired ? 0x0010 : 0);
        ASSERT_TRUE(Send(*machine, Security(0xF3)));
        EXPECT_EQ(Send(*machine, Security(0xF4, "mulberry")), !row.expired);
    }
}

// A drive with the password set whose 600-second erase the port driver gives up on after 120 s.
std::unique_ptr<sim::Machine> EraseGivenUpOn() {
    auto machine = MachineWith("security = supported\nerase-time = 600\n");
    EXPECT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_TRUE(Send(*machine, Security(0xF3)));
    sim::AtaExchange erase = Security(0xF4, "mulberry");
    erase.timeoutSeconds = 120;
    const double start = machine->Clock().Seconds();
    DriveOf(*machine).ExecuteAta(*machine, erase);
    EXPECT_EQ(erase.ioctlError, static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_DOUBLE_EQ(machine->Clock().Seconds() - start, 120);
    return machine;
}

// `exchange` with the port driver's time-out.
sim::AtaExchange Within(sim::AtaExchange exchange, double timeoutSeconds) {
    exchange.timeoutSeconds = timeoutSeconds;
    return exchange;
}

TEST(DriveSecurity, AnEraseTheHostGaveUpOnRunsOnAndCommandsWaitForIt) {
    // 480 s of the erase are left. A command that arrives meanwhile waits for its end: past its
    // time-out the request fails with 121 at the time-out, and the drive never acts on it.
    auto machine = EraseGivenUpOn();
    machine->Clock().AdvanceSeconds(400);
    sim::AtaExchange freeze = Within(Security(0xF5), 60);
    double start = machine->Clock().Seconds();
    DriveOf(*machine).ExecuteAta(*machine, freeze);
    EXPECT_EQ(freeze.ioctlError, static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_DOUBLE_EQ(machine->Clock().Seconds() - start, 60);
    EXPECT_FALSE(DriveOf(*machine).Security.mediaErased);

    // 20 s are left: within its time-out, the command is answered once the erase is done, and
    // the wait counts as its time.
    freeze = Within(Security(0xF5), 60);
    start = machine->Clock().Seconds();
    DriveOf(*machine).ExecuteAta(*machine, freeze);
    EXPECT_EQ(freeze.ioctlError, 0u);
    EXPECT_DOUBLE_EQ(machine->Clock().Seconds() - start, 20);
    EXPECT_TRUE(DriveOf(*machine).Security.mediaErased);
    // Erased, and frozen by the second FREEZE LOCK alone.
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 0, 0x0009}));

    // The same erase cut short by a power cycle after 420 of its 600 s: the drive keeps its
    // password, locked, and the part of the media the erase reached is erased.
    auto cut = EraseGivenUpOn();
    cut->Clock().AdvanceSeconds(300);
    DriveOf(*cut).PowerCycle(*cut);
    EXPECT_EQ(Words(*cut).w128, 0x0007);
    EXPECT_FALSE(DriveOf(*cut).Security.mediaErased);
    EXPECT_DOUBLE_EQ(DriveOf(*cut).Security.erasedShare, 0.7);
    EXPECT_DOUBLE_EQ(DriveOf(*machine).Security.erasedShare, 1);
}

// A locked drive takes UNLOCK alone: SET PASSWORD, ERASE PREPARE and DISABLE PASSWORD are refused,
// even with its own password, and word 128 still shows it locked with the password kept.
TEST(DriveSecurity, ALockedDriveRefusesEverySecurityCommandButUnlock) {
    const struct {
        const char* name;
        sim::AtaExchange command;
    } rows[] = {
        {"SET PASSWORD, another", Security(0xF1, "other")},
        {"SET PASSWORD, its own", Security(0xF1, "mulberry")},
        {"ERASE PREPARE", Security(0xF3)},
        {"DISABLE PASSWORD, its own", Security(0xF6, "mulberry")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto machine = MachineWith("security = supported\n");
        ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
        DriveOf(*machine).PowerCycle(*machine);
        EXPECT_FALSE(Send(*machine, row.command));
        EXPECT_FALSE(DriveOf(*machine).Security.preparePending);
        EXPECT_EQ(Words(*machine), (SecurityWords{2, 2, 0x0007}));
        EXPECT_EQ(DriveOf(*machine).Security.attemptsLeft, 5);
        ASSERT_TRUE(Send(*machine, Security(0xF2, "mulberry")));  // the password is still its own
    }
}

TEST(DriveSecurity, AnIgnoredCommandPassesWithoutBeingActedOn) {
    auto machine = MachineWith("security = supported\nfault = 0xF1 ignore times 1\n");
    EXPECT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 0, 0x0001}));  // no password was set
    EXPECT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    EXPECT_EQ(Words(*machine), (SecurityWords{2, 2, 0x0003}));
}

TEST(DriveSecurity, AnUnpluggedDriveIsGoneUntilItComesBackLocked) {
    auto machine = MachineWith("security = supported\nfault = 0xF3 unplug\n");
    sim::Drive& drive = DriveOf(*machine);
    ASSERT_TRUE(Send(*machine, Security(0xF1, "mulberry")));
    sim::AtaExchange prepare = Security(0xF3);
    drive.ExecuteAta(*machine, prepare);
    EXPECT_EQ(prepare.ioctlError, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(drive.Unplugged());
    EXPECT_EQ(machine->Open(kPath), INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    drive.Replug();
    HANDLE handle = machine->Open(kPath);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    machine->Close(handle);
    EXPECT_EQ(Words(*machine).w128, 0x0007);
}

TEST(DriveSecurity, EraseEstimatesInIdentify) {
    // Words 89 and 90: 2-minute units rounded up, 255 past 508 minutes; word 128 bit 5 tells
    // that the enhanced erase exists.
    struct Case {
        const char* keys;
        uint16_t w89, w90, bit5;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"erase-time = 1", 1, 0, 0},
        {"erase-time = 240\nenhanced-erase-time = 241", 2, 3, 0x20},
        {"erase-time = 30480\nenhanced-erase-time = 30481", 254, 255, 0x20},
    };
    for (const Case& c : cases) {
        const sim::AtaPage page = sim::BuildIdentifyPage(DriveOf(*MachineWith(c.keys)).Profile());
        EXPECT_EQ(page[178] | page[179] << 8, c.w89) << c.keys;
        EXPECT_EQ(page[180] | page[181] << 8, c.w90) << c.keys;
        EXPECT_EQ(page[256] & 0x20, c.bit5) << c.keys;
    }
}

}  // namespace
