// The ATA security erase end to end on a simulated drive: the command sequence and its data, the
// time-outs, and every failure from SET PASSWORD on, after which the drive must not be left
// with the password unless the result says so.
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

namespace {

using testsupport::ScopedUserHive;

constexpr const char* kPath = "\\\\.\\PhysicalDrive0";

// A drive whose erase takes 25 minutes and says so (word 89: 13 units of 2 minutes).
const std::string kDrive = "model = KORVANE KR256 SSD\n";
const std::string kEraseTime = "erase-time = 1500\n";
constexpr DWORD kEraseTimeout = 1950;  // 26 minutes and a quarter of that

struct SentCommand {
    uint8_t command;
    std::vector<uint8_t> data;  // data out
};

// The transports an erase can take (it never sends buffered requests).
enum class Transport { AtaDirect, Sat, CmdIde, Lsi };
const char* NameOf(Transport transport) {
    switch (transport) {
    case Transport::AtaDirect: return "direct ATA";
    case Transport::Sat: return "SCSI pass-through (SAT)";
    case Transport::CmdIde: return "CMD_IDE miniport";
    case Transport::Lsi: return "LSILOGIC miniport";
    }
    return "";
}
constexpr Transport kTransports[] = {Transport::AtaDirect, Transport::Sat, Transport::CmdIde, Transport::Lsi};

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
void ExpectUntouched(sim::Drive& drive) {
    EXPECT_FALSE(drive.Security.mediaErased);
    EXPECT_FALSE(drive.Profile().security.enabled);
    EXPECT_EQ(drive.Security.userPassword, sim::SecurityPassword{});
}

// Sets and clears bits of one word of an IDENTIFY page on its way to the host, keeping the page's
// checksum.
void ChangePageWord(sim::AtaExchange& exchange, int word, uint16_t set, uint16_t clear) {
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
std::vector<uint8_t> UserBlock(const std::string& password) {
    std::vector<uint8_t> block(512, 0);
    std::memcpy(block.data() + 2, password.data(), std::min<size_t>(password.size(), 32));
    return block;
}

TEST_F(SecureErase, ErasesTheDriveAndSeesItsSecurityDisabled) {
    ASSERT_EQ(Run(), ResultCode::ExecutionPass);
    EXPECT_TRUE(log.empty());
    // The IDENTIFY after SET PASSWORD sees security enabled; the one after ERASE UNIT disabled.
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xEC}));
    EXPECT_EQ(Timeouts(), (std::vector<DWORD>{60, 60, 60, 60, 60, kEraseTimeout, 60}));
    EXPECT_EQ(DataOf(0xF1), UserBlock("mulberry"));
    EXPECT_EQ(DataOf(0xF4), UserBlock("mulberry"));
    EXPECT_EQ(Drive().AtaLog()[1].current.features, 0xD0);  // SMART READ DATA

    EXPECT_TRUE(Drive().Security.mediaErased);
    EXPECT_FALSE(Drive().Profile().security.enabled);
    EXPECT_FALSE(LockedAfterPowerCycle());
    EXPECT_EQ(Device().IdentifyInfo.NormalEraseTime, 13);
}

TEST_F(SecureErase, AFrozenDriveGetsNothingButIdentify) {
    // What IDENTIFY alone logs on the same drive, then the frozen line.
    Use("", "supported frozen");
    _ATA_TARGET direct = target;
    direct.Buffered = 0;
    MessageLog expected;
    _IDENTIFY identify;
    ASSERT_EQ(Device().Identify(kPath, &expected, direct, 0, 0, 0, &identify), ResultCode::ExecutionPass);
    ASSERT_TRUE(identify.SecurityFrozen);
    expected.push_back({"Drive is in the Forzen mode !", LogColor::Error});

    ASSERT_EQ(Run("", "supported frozen"), ResultCode::ExecutionFail);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC}));
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Text, expected[i].Text);
        EXPECT_EQ(log[i].Color, expected[i].Color);
    }
}

TEST_F(SecureErase, APasswordItsOwnerSetIsNeverTouched) {
    struct Case {
        const char* name;
        const char* security;
        const char* keys;
        const char* line;
        bool lockedAfter;
    };
    const Case cases[] = {
        {"locked by its owner", "supported enabled locked", "user-password = owner-pw\n",
         "Drive Password Already Set : security enabled, locked", true},
        {"unlocked, its ERASE UNIT failing", "supported enabled", "user-password = owner-pw\nfault = 0xF4 abort\n",
         "Drive Password Already Set : security enabled", false},
        // Security shows in two places of IDENTIFY: either one is enough.
        {"enabled in word 128 only", "supported enabled", "user-password = owner-pw\nidentify-word = 85 0x0001\n",
         "Drive Password Already Set : security enabled", false},
        {"enabled in word 85 only", "supported enabled", "user-password = owner-pw\nidentify-word = 128 0x0001\n",
         "Drive Password Already Set : security enabled", false},
        {"locked, with neither enabled bit", "supported enabled locked",
         "user-password = owner-pw\nidentify-word = 85 0x0001\nidentify-word = 128 0x0005\n",
         "Drive Password Already Set : security enabled, locked", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(Run(c.keys, c.security), ResultCode::SecureEraseRefusedPasswordSet);
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC})) << "nothing after IDENTIFY";
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().Text, c.line);
        EXPECT_EQ(log.back().Color, static_cast<uint32_t>(LogColor::Error));
        EXPECT_TRUE(Drive().Profile().security.enabled);
        EXPECT_EQ(Drive().Profile().security.locked, c.lockedAfter);
        sim::SecurityPassword owner{};
        std::memcpy(owner.data(), "owner-pw", 8);
        EXPECT_EQ(Drive().Security.userPassword, owner);
        EXPECT_FALSE(Drive().Security.mediaErased);
    }
}

TEST_F(SecureErase, AnEraseUnitReportedGoodButNotDoneIsNoSuccess) {
    // The drive (or its bridge) says ERASE UNIT passed and does nothing.
    ASSERT_EQ(Run("fault = 0xF4 ignore\n"), ResultCode::ExecutionFail);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xEC, 0xF6, 0xEC}));
    EXPECT_TRUE(LogHas("Secure Erase Not Verified - Security Still Enabled"));
    EXPECT_EQ(DataOf(0xF6), UserBlock("mulberry"));
    EXPECT_FALSE(Drive().Security.mediaErased);
    EXPECT_FALSE(Drive().Profile().security.enabled) << "the password set for the erase is taken off again";
    EXPECT_FALSE(LockedAfterPowerCycle());

    // Its DISABLE PASSWORD refused as well: the password stays, and the result says so.
    log.clear();
    ASSERT_EQ(Run("fault = 0xF4 ignore\nfault = 0xF6 abort\n"), ResultCode::SecureEraseUserPasswordStillSet);
    EXPECT_TRUE(LogHas("Secure Erase Not Verified - Security Still Enabled"));
    EXPECT_TRUE(LockedAfterPowerCycle());
}

// What the first IDENTIFY shows decides, in this order: the identity, the feature set, frozen,
// a password already set, the attempt count. Nothing is sent after it.
TEST_F(SecureErase, RefusalsBeforeSetPassword) {
    const uint8_t kFrozen = ResultCode::ExecutionFail;
    const uint8_t kNotSupported = ResultCode::SecureEraseRefusedSecurityNotSupported;
    const uint8_t kOwners = ResultCode::SecureEraseRefusedPasswordSet;
    const std::string kNotSupportedLine = "Security Not Supported : IDENTIFY words 82 and 128 do not show the feature set";
    const std::string kOwnersLine = "Drive Password Already Set : security enabled";
    const std::string kExpiredLine = "Password Attempts Expired : the drive takes no password until it is powered off";
    struct Case {
        const char* name;
        const char* security;
        const char* keys;
        uint8_t result;
        std::string line;
    };
    const Case cases[] = {
        {"no security feature set", "none", "", kNotSupported, kNotSupportedLine},
        // Either word alone does not show the feature set (word 82: S.M.A.R.T. alone; word 128: 0).
        {"word 82 without it", "supported", "identify-word = 82 0x0001\n", kNotSupported, kNotSupportedLine},
        {"word 128 without it", "supported", "identify-word = 128 0x0000\n", kNotSupported, kNotSupportedLine},
        {"not supported, and frozen", "supported frozen", "identify-word = 82 0x0001\n", kNotSupported,
         kNotSupportedLine},
        {"frozen, with its owner's password", "supported enabled frozen", "user-password = owner-pw\n", kFrozen,
         "Drive is in the Forzen mode !"},
        // Either word alone shows a password set.
        {"enabled by word 85 alone", "supported", "identify-word = 85 0x0003\n", kOwners, kOwnersLine},
        {"enabled by word 128 alone", "supported", "identify-word = 128 0x0003\n", kOwners, kOwnersLine},
        {"its owner's password, attempts expired", "supported enabled expired", "user-password = owner-pw\n",
         kOwners, kOwnersLine},
        {"attempts expired", "supported expired", "", ResultCode::SecureEraseRefusedAttemptsExpired, kExpiredLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(Run(c.keys, c.security), c.result);
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC})) << "nothing after IDENTIFY";
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().Text, c.line);
        EXPECT_EQ(log.back().Color, static_cast<uint32_t>(LogColor::Error));
        EXPECT_FALSE(Drive().Security.mediaErased);
    }
}

// A drive or bridge that answers SET PASSWORD with good status and never takes the password:
// security never shows enabled, so there is nothing to erase with. DISABLE PASSWORD goes all the
// same (the page may be stale), and the drive refuses nothing for it.
TEST_F(SecureErase, APasswordThatNeverShowsEndsTheEraseBeforePrepare) {
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {
        {"every security command ignored",
         "fault = 0xF1 ignore\nfault = 0xF3 ignore\nfault = 0xF4 ignore\nfault = 0xF6 ignore\n"},
        {"SET PASSWORD ignored, the others acted on", "fault = 0xF1 ignore\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(Run(c.keys), ResultCode::ExecutionFail);
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}));
        EXPECT_EQ(AttemptsLeft(), 5);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().Text, "Secure Erase Not Verified - Password Not Taken");
        EXPECT_EQ(log.back().Color, static_cast<uint32_t>(LogColor::Error));
        ExpectUntouched(Drive());
        EXPECT_FALSE(LockedAfterPowerCycle());
    }
}

// Security must show enabled in both words before the erase; one word alone, or an IDENTIFY
// that fails there, takes the failed-erase path, which takes the password off again.
TEST_F(SecureErase, SecurityNotSeenEnabledInBothWordsIsAFailedErase) {
    enum class Page { AsSent, Fails, NoFeatureSet };
    const struct {
        const char* name;
        const char* keys;
        Page page;  // the IDENTIFY after SET PASSWORD
        uint8_t result;
        const char* line;  // the cause's line, or null (a DISABLE PASSWORD that passes clears the log)
        std::vector<uint8_t> commands;
    } cases[] = {
        {"word 85 never shows it", "identify-word = 85 0x0001\n", Page::AsSent, ResultCode::ExecutionFail,
         "Secure Erase Not Verified - Security Shown Enabled By One Word Only",
         {0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}},
        {"word 128 never shows it", "identify-word = 128 0x0001\n", Page::AsSent, ResultCode::ExecutionFail,
         "Secure Erase Not Verified - Security Shown Enabled By One Word Only",
         {0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}},
        {"IDENTIFY fails after SET PASSWORD", "", Page::Fails, ResultCode::AtaPassThroughDirectIoctlFailed,
         nullptr, {0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xF6, 0xEC}},
        // A page with the security words empty tells nothing: the password may have taken.
        {"a page without the feature set after SET PASSWORD", "", Page::NoFeatureSet, ResultCode::ExecutionFail,
         "Secure Erase Not Verified - Security Feature Set Not Shown", {0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        int changing = 0;  // the IDENTIFY tries still to change
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            // Identify's four tries fail, or its page loses the feature set.
            if (exchange.current.command == 0xF1) changing = c.page == Page::Fails ? 4 : c.page == Page::NoFeatureSet;
            if (exchange.current.command != 0xEC || changing == 0) return;
            --changing;
            if (c.page == Page::Fails) {
                exchange.ioctlError = ERROR_IO_DEVICE;
            } else {
                for (const int word : {82, 85, 128}) ChangePageWord(exchange, word, 0, 0x0003);
            }
        };
        EXPECT_EQ(Run(c.keys), c.result);
        alsoAnswer = nullptr;
        EXPECT_EQ(Commands(), c.commands);
        if (c.line) {
            EXPECT_TRUE(LogHas(c.line));
        }
        ExpectUntouched(Drive());
        EXPECT_FALSE(LockedAfterPowerCycle());
    }
}

// One verdict for one evidence: security seen enabled in both words before ERASE UNIT and read
// disabled after it, with no DISABLE PASSWORD sent, is a completed erase, whatever ERASE UNIT
// reported. A page without the feature set tells nothing and is read again; security still shown,
// in one word or both, is a failed erase whose password is taken off.
TEST_F(SecureErase, OneVerdictForEachStateAfterEraseUnitWhateverItReported) {
    enum class After { Disabled, OneWord, NoFeatureSetThenDisabled, Enabled };
    const struct {
        const char* name;
        const char* keys;
    } reports[] = {
        {"ERASE UNIT passed", ""},
        {"ERASE UNIT reported failed", "fault = 0xF4 error 0x51 0x04\n"},
        {"ERASE UNIT past its time-out", "fault = 0xF4 slow 3000\n"},
    };
    const struct {
        const char* name;
        After after;
        bool completed;
    } states[] = {
        {"disabled", After::Disabled, true},
        {"enabled in word 85 alone", After::OneWord, false},
        {"no feature set, then disabled", After::NoFeatureSetThenDisabled, true},
        {"enabled in both words", After::Enabled, false},
    };
    for (const auto& report : reports) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(report.name) + ", then " + state.name);
            log.clear();
            bool erased = false, patched = false;
            alsoAnswer = [&](sim::AtaExchange& exchange) {
                if (exchange.current.command == 0xF4) erased = true;
                if (exchange.current.command != 0xEC || !erased || patched || state.after == After::Disabled) return;
                patched = true;
                if (state.after == After::OneWord) ChangePageWord(exchange, 85, 0x0002, 0);
                if (state.after == After::Enabled) {
                    for (const int word : {85, 128}) ChangePageWord(exchange, word, 0x0002, 0);
                }
                if (state.after == After::NoFeatureSetThenDisabled) {
                    for (const int word : {82, 85, 128}) ChangePageWord(exchange, word, 0, 0x0003);
                }
            };
            const uint8_t result = Run(report.keys);
            alsoAnswer = nullptr;
            EXPECT_TRUE(Drive().Security.mediaErased);
            EXPECT_FALSE(Drive().Profile().security.enabled);
            if (state.completed) {
                EXPECT_EQ(result, ResultCode::ExecutionPass);
                EXPECT_EQ(Count(0xF6), 0);
            } else {
                EXPECT_NE(result, ResultCode::ExecutionPass);
                EXPECT_NE(result, ResultCode::SecureEraseUserPasswordStillSet);
                EXPECT_EQ(Count(0xF6), 1) << "the password is taken off, whatever the page showed";
            }
        }
    }
}

// After DISABLE PASSWORD, security shown enabled by either word alone is a password still set.
TEST_F(SecureErase, APasswordShownByEitherWordAfterDisablePasswordIsStillSet) {
    for (const int word : {85, 128}) {
        SCOPED_TRACE(word);
        log.clear();
        bool disabled = false;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            if (exchange.current.command == 0xF6) disabled = true;
            if (exchange.current.command == 0xEC && disabled) ChangePageWord(exchange, word, 0x0002, 0);
        };
        EXPECT_EQ(Run("fault = 0xF4 ignore\n"), ResultCode::SecureEraseUserPasswordStillSet);
        alsoAnswer = nullptr;
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xEC, 0xF6, 0xEC}));
        EXPECT_TRUE(LogHas("User Password Still Set : security is still enabled"));
    }
}

// A bridge that caches IDENTIFY shows the page it read first: security never shows enabled after
// SET PASSWORD, though the drive took the password. DISABLE PASSWORD takes it off all the same.
TEST_F(SecureErase, ABridgeThatCachesIdentifyLeavesNoPassword) {
    for (const Transport through : kTransports) {
        SCOPED_TRACE(NameOf(through));
        transport = through;
        log.clear();
        EXPECT_EQ(Run("identify-cache = yes\n"), ResultCode::ExecutionFail);
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}));
        EXPECT_EQ(DataOf(0xF6), UserBlock("mulberry"));
        EXPECT_EQ(log.back().Text, "Secure Erase Not Verified - Password Not Taken");
        ExpectUntouched(Drive());
        EXPECT_EQ(AttemptsLeft(), 5);
        EXPECT_FALSE(LockedAfterPowerCycle());
    }
}

// Every IDENTIFY after SET PASSWORD fails: nothing runs yet, so DISABLE PASSWORD goes blind, once.
// The state stays unread: the result says the password may be kept, though it is gone.
TEST_F(SecureErase, AStateUnreadableBeforeEraseUnitGetsDisablePasswordBlind) {
    bool passwordSent = false;
    alsoAnswer = [&](sim::AtaExchange& exchange) {
        if (exchange.current.command == 0xF1) passwordSent = true;
        if (exchange.current.command == 0xEC && passwordSent) exchange.ioctlError = ERROR_IO_DEVICE;
    };
    EXPECT_EQ(Run(), ResultCode::SecureEraseUserPasswordStillSet);
    alsoAnswer = nullptr;
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xF6, 0xEC}));
    EXPECT_TRUE(LogHas("User Password Still Set : the security state cannot be read"));
    ExpectUntouched(Drive());
    EXPECT_EQ(AttemptsLeft(), 5);
}

// ERASE UNIT times out, and the drive is power-cycled while its retry waits: the erase is lost and
// the drive comes back locked with the erase's password. UNLOCK and DISABLE PASSWORD take it off;
// a drive that refuses UNLOCK is said to be locked now.
TEST_F(SecureErase, ADriveLockedByAPowerCycleDuringTheRetryIsUnlockedAndDisabled) {
    const struct {
        const char* name;
        const char* keys;
        uint8_t result;
        std::vector<uint8_t> end;  // the commands from ERASE UNIT on
    } cases[] = {
        // The port driver fails the request at its time-out (ERROR_SEM_TIMEOUT).
        {"unlocked and disabled", "", ResultCode::AtaPassThroughDirectIoctlFailed,
         {0xF4, 0xF3, 0xEC, 0xF2, 0xF6, 0xEC}},
        {"UNLOCK refused", "fault = 0xF2 abort\n", ResultCode::SecureEraseDriveLocked, {0xF4, 0xF3, 0xEC, 0xF2, 0xEC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        int prepares = 0;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            if (exchange.current.command == 0xF3 && ++prepares == 2) Drive().PowerCycle(Machine());
        };
        // A time-out of 240 s for an erase of 400 s.
        EXPECT_EQ(Run(std::string("identify-word = 89 1\nerase-time = 400\n") + c.keys), c.result);
        alsoAnswer = nullptr;
        const std::vector<uint8_t> commands = Commands();
        const auto eraseUnit = std::find(commands.begin(), commands.end(), 0xF4);
        EXPECT_EQ(std::vector<uint8_t>(eraseUnit, commands.end()), c.end);
        EXPECT_EQ(DataOf(0xF2), UserBlock("mulberry"));
        EXPECT_FALSE(Drive().Security.mediaErased);
        EXPECT_EQ(AttemptsLeft(), 5);
        const bool locked = c.result == ResultCode::SecureEraseDriveLocked;
        EXPECT_EQ(Drive().Profile().security.locked, locked);
        EXPECT_EQ(UserPassword(), locked ? "mulberry" : "");
        EXPECT_EQ(LogHas("Drive Locked : "), locked);
    }
}

// A bridge that moves only part of SET PASSWORD's sector: the drive stores the bytes that came.
// Reported short, it is data missing on every transport, and DISABLE PASSWORD takes the password
// off where the bridge cuts it alike. Each wrong password costs the drive one attempt.
TEST_F(SecureErase, ASetPasswordMovedShortEndsWithWhatTheDriveHolds) {
    const uint8_t kMissing[] = {ResultCode::AtaPassThroughDirectDataMissing, ResultCode::ScsiPassThroughDirectDataMissing,
                                ResultCode::ScsiMiniportDataMissing, ResultCode::ScsiMiniportDataMissing};
    for (size_t t = 0; t < std::size(kTransports); ++t) {
        for (const bool disableCutAlike : {false, true}) {
            SCOPED_TRACE(std::string(NameOf(kTransports[t])) + (disableCutAlike ? ", DISABLE cut alike" : ""));
            transport = kTransports[t];
            log.clear();
            // Six bytes: the control word and "mulb".
            const uint8_t result = Run(std::string("fault = 0xF1 short-data 6\n") +
                                       (disableCutAlike ? "fault = 0xF6 short-data 6\n" : ""));
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xF1, 0xEC, 0xF6, 0xEC}));
            // The whole password is sent; the drive gets what the bridge moves.
            EXPECT_EQ(DataOf(0xF6), UserBlock(disableCutAlike ? "mulb" : "mulberry"));
            EXPECT_TRUE(LogHas(" - Data Missing : 6 of 512 bytes"));
            EXPECT_FALSE(Drive().Security.mediaErased);
            if (disableCutAlike) {
                EXPECT_EQ(result, kMissing[t]);
                EXPECT_EQ(UserPassword(), "");
                EXPECT_EQ(AttemptsLeft(), 5);
            } else {
                EXPECT_EQ(result, ResultCode::SecureEraseUserPasswordStillSet);
                EXPECT_EQ(UserPassword(), "mulb");
                EXPECT_EQ(AttemptsLeft(), 4);
            }
        }
    }
}

// A miniport that leaves its data length as sent hides a short SET PASSWORD: the erase goes on
// with a password the drive does not hold. ERASE UNIT and its retry, and DISABLE PASSWORD once, are
// refused: three attempts of five, never the last.
TEST_F(SecureErase, APasswordTheDriveRefusesNeverSpendsItsLastAttempt) {
    transport = Transport::CmdIde;
    EXPECT_EQ(Run("miniport-data-length = as-sent\nfault = 0xF1 short-data 6\n"),
              ResultCode::SecureEraseUserPasswordStillSet);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xF3, 0xF4, 0xEC, 0xF6, 0xEC}));
    EXPECT_EQ(AttemptsLeft(), 2);
    EXPECT_EQ(Device().PasswordRefusals, 3);
    EXPECT_EQ(UserPassword(), "mulb");

    // One more refusal would leave the drive one attempt: a password command is not sent then.
    HANDLE drive = platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    _ATA_TARGET direct = target;
    direct.Buffered = 0;
    sent.clear();
    EXPECT_NE(Device().SecurityDisablePassword(drive, &log, direct, false, true, "mulberry"), ResultCode::ExecutionPass);
    EXPECT_EQ(AttemptsLeft(), 1);
    EXPECT_NE(Device().SecurityUnlock(drive, &log, direct, false, true, "mulberry"), ResultCode::ExecutionPass);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xF6}));
    EXPECT_EQ(log.back().Text, "Password Not Sent : it could spend the drive's last password attempt");
    EXPECT_EQ(AttemptsLeft(), 1);
    platform::Api().CloseDevice(drive);
}

TEST_F(SecureErase, ARetriedEraseUnitKeepsTheFirstFailureWhenItsPrepareFails) {
    // A time-out of 240 s; the erase takes 250 s, so the first ERASE UNIT times out and the second
    // PREPARE is answered once the erase is done.
    for (const bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "drive off the bus at the second PREPARE, back at once" : "second PREPARE refused");
        Use("erase-time = 250\nuser-password = mulberry\n", "supported enabled");
        int prepares = 0;
        Drive().TestAnswer = [&](sim::AtaExchange& exchange) {
            sent.push_back({exchange.current.command, {}});
            if (exchange.current.command != 0xF3 || ++prepares != 2) return;
            if (unplug) {
                Drive().Unplug(Machine());
                Drive().Replug();
                exchange.ioctlError = ERROR_DEVICE_NOT_CONNECTED;
            } else {
                exchange.currentOut.command = 0x51;
                exchange.currentOut.features = 0x04;
            }
        };
        HANDLE drive =
            platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(drive, INVALID_HANDLE_VALUE);
        target.Buffered = 0;
        _ATA_TARGET erase = target;
        erase.TimeoutSec = 240;
        ASSERT_EQ(Device().SecurityErasePrepare(drive, &log, target), ResultCode::ExecutionPass);
        EXPECT_EQ(Device().SecurityEraseUnit(drive, &log, erase, true, false, false, true, "mulberry", 60),
                  ResultCode::AtaPassThroughDirectIoctlFailed);
        EXPECT_EQ(prepares, 2);
        platform::Api().CloseDevice(drive);
    }
}

TEST_F(SecureErase, OnlyTheDriveWhoseIdentityWasGiven) {
    const std::string kSame = "serial = KV0001\nwwn = 5001B44A7C3D2E1F\n";
    struct Case {
        const char* name;
        std::string erased;  // the drive in place when the erase runs
        const char* security;
        uint8_t result;
    };
    const Case cases[] = {
        {"the same drive", kSame, "supported", ResultCode::ExecutionPass},
        {"another serial", "serial = KV0002\nwwn = 5001B44A7C3D2E1F\n", "supported",
         ResultCode::SecureEraseRefusedDriveChanged},
        {"another world wide name", "serial = KV0001\nwwn = 5001B44A7C3D2E20\n", "supported",
         ResultCode::SecureEraseRefusedDriveChanged},
        {"another size", kSame + "sectors = 250069680\n", "supported", ResultCode::SecureEraseRefusedDriveChanged},
        // The comparison comes before the frozen check and the password check.
        {"another serial, frozen", "serial = KV0002\n", "supported frozen", ResultCode::SecureEraseRefusedDriveChanged},
        {"another serial, locked", "serial = KV0002\n", "supported enabled locked",
         ResultCode::SecureEraseRefusedDriveChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DriveIdentity confirmed = IdentityOf(kSame);
        expected = &confirmed;
        log.clear();
        EXPECT_EQ(Run(c.erased, c.security), c.result);
        expected = nullptr;
        if (c.result == ResultCode::SecureEraseRefusedDriveChanged) {
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC}));
            EXPECT_TRUE(LogHas("Drive Changed : "));
            EXPECT_FALSE(Drive().Security.mediaErased);
        } else {
            EXPECT_TRUE(Drive().Security.mediaErased);
        }
    }
}

TEST(DriveIdentity, TheRawWordsOfSerialFirmwareModelSizeAndName) {
    std::array<uint8_t, 512> page{};
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
    const DriveIdentity identity = IdentityOfPage(page);
    // Every identity word changes it, and no other word does.
    for (int word = 0; word < 256; ++word) {
        std::array<uint8_t, 512> changed = page;
        changed[2 * word + 1] ^= 0x80;
        const bool identityWord = (word >= 10 && word <= 19) || (word >= 23 && word <= 46) || word == 60 ||
                                  word == 61 || (word >= 100 && word <= 103) || (word >= 108 && word <= 111);
        EXPECT_EQ(IdentityOfPage(changed) != identity, identityWord) << word;
    }
}

TEST_F(SecureErase, AFailureNeverLeavesTheUserPasswordUnlessTheResultSaysSo) {
    const uint8_t kAborted = ResultCode::AtaPassThroughDirectAtaCommandFailed;
    const std::vector<uint8_t> kAny;  // commands not compared
    struct Case {
        const char* name;
        const char* keys;
        bool lateEraseReport;
        uint8_t result;
        std::vector<uint8_t> commands;
        int disables;  // DISABLE PASSWORD commands sent
    };
    const Case cases[] = {
        {"SET PASSWORD reported failed but taken", "fault = 0xF1 error 0x51 0x04\n", false, kAborted,
         {0xEC, 0xB0, 0xF1, 0xF1, 0xEC, 0xF6, 0xEC}, 1},
        {"PREPARE refused", "fault = 0xF3 abort\n", false, kAborted,
         {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF3, 0xEC, 0xF6, 0xEC}, 1},
        {"ERASE UNIT refused twice", "fault = 0xF4 abort\n", false, kAborted,
         {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xF3, 0xF4, 0xEC, 0xF6, 0xEC}, 1},
        {"ERASE UNIT refused once", "fault = 0xF4 abort times 1\n", false, ResultCode::ExecutionPass,
         {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xF3, 0xF4, 0xEC}, 0},
        // Word 89 says 2 minutes: a time-out of 240 s. The erase ends while the state is read
        // again (the drive answers nothing until then), or after the last read. Security seen
        // enabled before and disabled after, with no DISABLE PASSWORD: the erase outlasted its
        // request and is done.
        {"ERASE UNIT past its time-out, done a little later", "identify-word = 89 1\nerase-time = 400\n", false,
         ResultCode::ExecutionPass, kAny, 0},
        {"ERASE UNIT past its time-out, still running", "identify-word = 89 1\nerase-time = 3600\n", false,
         ResultCode::SecureEraseMayStillBeErasing, kAny, 0},
        {"completed erase reported late", "", true, ResultCode::ExecutionPass,
         {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xF3, 0xF4, 0xEC}, 0},
        {"drive unplugged", "fault = 0xF4 unplug\n", false, ResultCode::SecureEraseMayStillBeErasing,
         {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4}, 0},
        // DISABLE PASSWORD, like UNLOCK, goes once: each refusal may cost the drive an attempt.
        {"DISABLE PASSWORD refused", "fault = 0xF3 abort\nfault = 0xF6 abort\n", false,
         ResultCode::SecureEraseUserPasswordStillSet, {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF3, 0xEC, 0xF6, 0xEC}, 1},
    };
    for (const Case& c : cases) {
        lateEraseReport = c.lateEraseReport;
        log.clear();
        EXPECT_EQ(Run(c.keys), c.result) << c.name;
        if (!c.commands.empty()) {
            EXPECT_EQ(Commands(), c.commands) << c.name;
        }
        const std::vector<uint8_t> commands = Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0xF6), c.disables) << c.name;
        if (c.disables > 0) {
            EXPECT_EQ(DataOf(0xF6), UserBlock("mulberry")) << c.name;
        }
        const bool stillSet = c.result == ResultCode::SecureEraseUserPasswordStillSet;
        EXPECT_EQ(LogHas("User Password Still Set : "), stillSet) << c.name;
        if (c.result == ResultCode::ExecutionPass) {
            EXPECT_TRUE(log.empty()) << c.name;
            EXPECT_TRUE(Drive().Security.mediaErased) << c.name;
        }
        // An erase still running when the power goes is lost, and the drive keeps the password.
        EXPECT_EQ(LockedAfterPowerCycle(), stillSet || c.result == ResultCode::SecureEraseMayStillBeErasing) << c.name;
    }
}

TEST_F(SecureErase, AnEraseThatEndsAtItsTimeOutPasses) {
    // Word 89: 13 units of 2 minutes, a time-out of 1950 s, exactly as long as the erase.
    ASSERT_EQ(Run("identify-word = 89 13\nerase-time = 1950\n"), ResultCode::ExecutionPass);
    ASSERT_EQ(Commands()[5], 0xF4);
    EXPECT_EQ(Timeouts()[5], kEraseTimeout);
    EXPECT_TRUE(Drive().Security.mediaErased);
}

TEST_F(SecureErase, AnUnreadableDriveIsAskedAgainForFiveMinutesAfterAFailedErase) {
    ASSERT_EQ(Run("fault = 0xF4 unplug\n"), ResultCode::SecureEraseMayStillBeErasing);
    EXPECT_DOUBLE_EQ(Machine().Clock().Seconds(), 1 + 300);  // the clock starts at 1 s
    EXPECT_EQ(Count(0xF6), 0);
    EXPECT_EQ(log.back().Text,
              "Secure Erase Not Verified - Drive May Still Be Erasing : the security state cannot be read; keep the "
              "drive powered, it keeps the user password of the secure erase (setting SecureErasePassword) until "
              "the erase completes");
    EXPECT_EQ(log.back().Color, static_cast<uint32_t>(LogColor::Error));
}

// A drive still erasing long past the request's time-out (an hour's erase, and no estimate: a
// 120 s time-out) answers nothing: the state reads end at their deadline, one IDENTIFY attempt
// each with its time-out held within the deadline, and the result says the erase may still run.
TEST_F(SecureErase, ADriveStillErasingIsReadUntilTheDeadlineAndSaidToBeErasing) {
    ASSERT_EQ(Run("identify-word = 89 0\nerase-time = 3600\n"), ResultCode::SecureEraseMayStillBeErasing);
    EXPECT_TRUE(Drive().Security.eraseEndsAt.has_value()) << "the erase runs on";
    const std::vector<uint8_t> commands = Commands();
    const auto eraseUnit = std::find(commands.begin(), commands.end(), 0xF4);
    ASSERT_NE(eraseUnit, commands.end());
    // ERASE UNIT (120 s), the retry's PREPARE (60 s), then the reads: 60 + 30 + 60 + 30 + 60 + 30 + 30.
    EXPECT_EQ(std::vector<uint8_t>(eraseUnit, commands.end()), (std::vector<uint8_t>{0xF4, 0xF3, 0xEC, 0xEC, 0xEC, 0xEC}));
    EXPECT_DOUBLE_EQ(Machine().Clock().Seconds(), 1 + 120 + 60 + 300);
    EXPECT_EQ(AttemptsLeft(), 5);
    // Kept powered for the erase's time, the drive has erased itself and taken the password off.
    Machine().Clock().AdvanceSeconds(3600);
    _IDENTIFY identify;
    target.Buffered = 0;
    EXPECT_EQ(Device().Identify(kPath, &log, target, 0, 0, 0, &identify), ResultCode::ExecutionPass);
    EXPECT_TRUE(Drive().Security.mediaErased);
    EXPECT_EQ(UserPassword(), "");
}

TEST_F(SecureErase, ThePasswordComesFromTheSettingAndNeverReachesTheLog) {
    struct Case {
        const char* setting;  // null: no value
        std::string password;
    };
    const Case cases[] = {
        {nullptr, "mulberry"},
        {"Zanzibar-42", "Zanzibar-42"},
        {"0123456789abcdefghijklmnopqrstuv", "0123456789abcdefghijklmnopqrstuv"},  // 32 bytes
        {" pass word ", " pass word "},  // blanks inside and at the ends are the password's own
    };
    for (const Case& c : cases) {
        if (c.setting) ScopedUserHive::SetString("Software\\Quillbox", "SecureErasePassword", c.setting);
        log.clear();
        // DISABLE PASSWORD refused: the longest log there is, with the password sent twice.
        EXPECT_EQ(Run("fault = 0xF3 abort\nfault = 0xF6 abort\n"), ResultCode::SecureEraseUserPasswordStillSet);
        EXPECT_EQ(DataOf(0xF1), UserBlock(c.password)) << c.password;
        EXPECT_EQ(DataOf(0xF6), UserBlock(c.password)) << c.password;
        EXPECT_FALSE(LogHas(c.password)) << c.password;
    }
}

// A setting the drive would not get as it reads: nothing is sent, and the log says why.
TEST_F(SecureErase, APasswordSettingThatCannotBeSentAsItIsIsRefusedBeforeAnything) {
    const struct {
        const char* name;
        std::wstring text;
        const char* line;
    } cases[] = {
        {"33 bytes", L"0123456789abcdefghijklmnopqrstuvw", "Password Setting Refused : longer than 32 bytes"},
        {"empty", L"", "Password Setting Refused : empty or blank"},
        {"blanks", L"   ", "Password Setting Refused : empty or blank"},
        {"blanks and control characters", L" \t\r ", "Password Setting Refused : empty or blank"},
        {"a character of two bytes", L"pass\u20ACword", "Password Setting Refused : a character is not one byte"},
        {"not a text", L"", "Password Setting Refused : not a readable text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "not a text") {
            ScopedUserHive::SetDword("Software\\Quillbox", "SecureErasePassword", 42);
        } else {
            ScopedUserHive::SetWideString("Software\\Quillbox", "SecureErasePassword", c.text);
        }
        log.clear();
        EXPECT_EQ(Run(), ResultCode::SecureEraseRefusedPasswordSetting);
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.back().Text, c.line);
        EXPECT_EQ(log.back().Color, static_cast<uint32_t>(LogColor::Error));
    }
    // Each character of one byte is sent as that byte.
    ScopedUserHive::SetWideString("Software\\Quillbox", "SecureErasePassword", L"p\u00E4ss");
    EXPECT_EQ(Run(), ResultCode::ExecutionPass);
    EXPECT_EQ(DataOf(0xF1), UserBlock("p\xE4ss"));
}

TEST_F(SecureErase, ADriveThatCannotBeOpened) {
    ASSERT_EQ(Run("open-failures = 4\n"), ResultCode::OpenDeviceFailed);
    EXPECT_EQ(Machine().OpenAttempts(), 4);
    EXPECT_DOUBLE_EQ(Machine().Clock().Seconds(), 1 + 3 * 3);  // the clock starts at 1 s
    EXPECT_TRUE(sent.empty());
}

TEST(SecureEraseTimeout, FromTheDrivesOwnEstimate) {
    struct Case {
        uint16_t word;
        int32_t seconds;
    };
    const Case cases[] = {
        {0x0000, 120},   {0x8000, 120},                   // no estimate
        {0x0001, 240},   {0x0101, 240},                   // 2 minutes and the least margin; bits 14:8 unused
        {0x00FE, 38100},                                  // 508 minutes and a quarter
        {0x00FF, 65535},                                  // more than 508 minutes
        {0x8001, 240},   {0x8100, 38400},                 // bits 14:0 count
        {0x81B4, 65400}, {0x81B5, 65535}, {0xFFFF, 65535},  // at and over the cap
    };
    for (const Case& c : cases) EXPECT_EQ(EraseUnitTimeoutSeconds(c.word), c.seconds) << std::hex << c.word;
}

TEST(SecurePasswordBlock, LayoutOfTheSector) {
    _SECURITY_PASSWORD_BLOCK block;
    std::memset(&block, 0xEE, sizeof block);
    FillPasswordBlock(block, kSecurityLevelMaximum | kSecurityIdentifierMaster, "mulberry", 0x1234);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    std::vector<uint8_t> expected(512, 0);
    expected[0] = 0x01;
    expected[1] = 0x01;
    std::memcpy(expected.data() + 2, "mulberry", 8);
    expected[34] = 0x34;
    expected[35] = 0x12;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 512), expected);

    // Blanks and control characters alone are no password; a password with blanks keeps them.
    FillPasswordBlock(block, 0, " \t\r ", 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 512), std::vector<uint8_t>(512, 0));
    FillPasswordBlock(block, 0, " pw ", 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Password), 5), std::string(" pw \0", 5));
}

TEST_F(SecureErase, ControlWordsOfTheSecurityCommands) {
    Use("erase-time = 0\n");
    HANDLE drive = platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    struct Case {
        bool high, maximum, master, user;
        uint16_t setPassword, eraseUnit;  // the second pair read as normal and enhanced erase
    };
    const Case cases[] = {
        {true, false, false, true, 0x0000, 0x0000},
        {false, true, false, true, 0x0100, 0x0002},
        {true, true, false, true, 0x0000, 0x0000},
        {true, false, true, false, 0x0001, 0x0001},
        {true, false, true, true, 0x0000, 0x0000},
    };
    for (const Case& c : cases) {
        sent.clear();
        Device().PasswordRefusals = 0;  // the drive refuses them all; the attempts are not the point here
        Device().SecuritySetPassword(drive, &log, target, c.high, c.maximum, c.master, c.user, "pw", 0);
        Device().SecurityEraseUnit(drive, &log, target, c.high, c.maximum, c.master, c.user, "pw");
        const std::vector<uint8_t> setPassword = DataOf(0xF1), eraseUnit = DataOf(0xF4);
        ASSERT_EQ(setPassword.size(), 512u);
        ASSERT_EQ(eraseUnit.size(), 512u);
        EXPECT_EQ(setPassword[0] | setPassword[1] << 8, c.setPassword);
        EXPECT_EQ(eraseUnit[0] | eraseUnit[1] << 8, c.eraseUnit);
    }
    platform::Api().CloseDevice(drive);
}

}  // namespace
