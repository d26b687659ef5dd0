// What the erase's verdicts rest on: a refusal only where the drive's own registers show it, and
// only pages of the drive that was confirmed.
#include "SecureEraseFixture.h"

#include <string>

namespace secureerasetest {
namespace {

// The ends whose box names the password the drive may keep.
bool NamesPassword(uint8_t result) {
    return result == ResultCode::SecureEraseUserPasswordStillSet || result == ResultCode::SecureEraseDriveLocked ||
           result == ResultCode::SecureEraseMayStillBeErasing || result == ResultCode::SecureEraseKeptOrStateStale;
}

// Word 128 bit 4: the password attempt count has expired.
constexpr uint16_t kCountExpired = 0x0010;

}  // namespace

// ERASE UNIT answered after 30 s by a USB bridge with a time-out of its own, while the drive erases
// on for 25 minutes: no answer of the bridge's own is the drive's refusal. The drive, busy, answers
// nothing for five minutes: the erase may still run, and no password command goes to it. An abort
// carried in the ATA Status Return descriptor is the drive's own refusal: nothing runs, and DISABLE
// PASSWORD takes the password off although the state can't be read.
TEST_F(SecureErase, OnlyTheDrivesOwnRegistersRefuseEraseUnitThroughABridge) {
    const struct {
        const char* name;
        const char* keys;
        bool refusedByDrive;
    } cases[] = {
        {"CHECK CONDITION, ABORTED COMMAND without the descriptor",
         "fault = 0xF4 bridge-answer 0x02 0x0B 0x00 0x00 in 30\n", false},
        {"CHECK CONDITION, NOT READY", "fault = 0xF4 bridge-answer 0x02 0x02 0x04 0x00 in 30\n", false},
        {"CHECK CONDITION, HARDWARE ERROR", "fault = 0xF4 bridge-answer 0x02 0x04 0x44 0x00 in 30\n", false},
        {"BUSY", "fault = 0xF4 bridge-answer 0x08 in 30\n", false},
        {"TASK ABORTED", "fault = 0xF4 bridge-answer 0x40 in 30\n", false},
        {"the drive's abort in the ATA Status Return descriptor",
         "fault = 0xF4 abort\nfault = 0xEC ioctl-error 31 from 3\n", true},
    };
    transport = Transport::Sat;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const uint8_t result = Run(c.keys);
        EXPECT_EQ(Count(0xF2), 0);
        if (c.refusedByDrive) {
            EXPECT_EQ(result, ResultCode::ScsiPassThroughDirectScsiStatusError);
            EXPECT_EQ(Count(0xF6), 1);
            ExpectUntouched(Drive());
            continue;
        }
        EXPECT_EQ(result, ResultCode::SecureEraseMayStillBeErasing);
        EXPECT_EQ(Count(0xF6), 0) << "no password command to a drive that may be erasing";
        EXPECT_TRUE(Drive().Security.eraseEndsAt.has_value()) << "the erase runs on";
        // Kept powered, the drive ends its erase and takes the password off by itself.
        Machine().Clock().AdvanceSeconds(1500);
        EXPECT_FALSE(LockedAfterPowerCycle());
        EXPECT_TRUE(Drive().Security.mediaErased);
    }
}

// ERASE UNIT ends in an error that is no abort (ERR with IDNF, not ABRT) while the drive erases,
// and the state can't be read afterwards: the drive did not refuse the command, and may be erasing.
TEST_F(SecureErase, AnErrorWithoutAbortIsNoRefusal) {
    for (const Transport through : kTransports) {
        SCOPED_TRACE(NameOf(through));
        transport = through;
        log.clear();
        EXPECT_EQ(Run("fault = 0xF4 error 0x51 0x10\nfault = 0xEC ioctl-error 31 from 3\n"),
                  ResultCode::SecureEraseMayStillBeErasing);
        EXPECT_EQ(Count(0xF6), 0);
    }
}

// The first ERASE UNIT times out while the drive erases on (its estimate says 2 minutes, it takes
// 25), and the retry, after a PREPARE reported passed, is aborted: the abort of the retry says
// nothing of the first try, which may be erasing still.
TEST_F(SecureErase, AnEraseUnitThatTimedOutMayStillRunWhenItsRetryIsAborted) {
    for (const Transport through : kTransports) {
        SCOPED_TRACE(NameOf(through));
        transport = through;
        log.clear();
        int erases = 0, prepares = 0;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            const uint8_t command = exchange.current.command;
            if (command == 0xF3 && ++prepares == 2) {
                exchange.ioctlError = 0;
                exchange.currentOut.command = 0x50;
            }
            if (command == 0xF4 && ++erases == 2) {
                exchange.ioctlError = 0;
                exchange.currentOut.features = 0x04;
                exchange.currentOut.command = 0x51;
            }
        };
        EXPECT_EQ(Run("identify-word = 89 1\n"), ResultCode::SecureEraseMayStillBeErasing);
        alsoAnswer = nullptr;
        EXPECT_EQ(Count(0xF4), 2);
        EXPECT_EQ(Count(0xF6), 0);
        EXPECT_EQ(Count(0xF2), 0);
        EXPECT_TRUE(Drive().Security.eraseEndsAt.has_value()) << "the first erase runs on";
    }
}

// A dock or a two-bay bridge that answers IDENTIFY with another unit's page from the state read
// after ERASE UNIT on (the third IDENTIFY), or from the read after DISABLE PASSWORD on (the
// fourth): that page says nothing of the drive erased. No end is "Completed", and an end that
// names no password leaves none on the drive.
TEST_F(SecureErase, AnotherUnitsPageNeverDecidesTheEnd) {
    const struct {
        const char* name;
        const char* keys;
    } drives[] = {
        {"the drive refuses ERASE UNIT", "fault = 0xF4 abort\n"},
        {"the erase runs long past its time-out", "identify-word = 89 0\nerase-time = 3600\n"},
        {"the drive ignores ERASE UNIT and refuses DISABLE PASSWORD", "fault = 0xF4 ignore\nfault = 0xF6 abort\n"},
    };
    for (const Transport through : {Transport::AtaDirect, Transport::Sat}) {
        for (const int from : {3, 4}) {
            for (const auto& d : drives) {
                SCOPED_TRACE(std::string(NameOf(through)) + ", another unit's page from IDENTIFY " +
                             std::to_string(from) + ": " + d.name);
                transport = through;
                log.clear();
                const std::string otherPage =
                    "fault = 0xEC other-page kr256-identify.bin from " + std::to_string(from) + "\n";
                const uint8_t result = Run(d.keys + otherPage);
                EXPECT_NE(result, ResultCode::ExecutionPass);
                const bool passwordLeft = !UserPassword().empty() || Drive().Profile().security.enabled;
                if (passwordLeft) {
                    EXPECT_TRUE(NamesPassword(result)) << "result " << int(result);
                }
                EXPECT_TRUE(LogHas("Drive Changed : the page read is another unit's"));
            }
        }
    }
}

// The page after SET PASSWORD is another unit's: the erase goes no further, and no password command
// goes to that unit; the password stays named.
TEST_F(SecureErase, AnotherUnitsPageAfterSetPasswordEndsTheEraseAndTouchesThatUnitWithNothing) {
    const uint8_t result = Run("fault = 0xEC other-page kr256-identify.bin from 2\n");
    EXPECT_EQ(result, ResultCode::SecureEraseUserPasswordStillSet);
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC}));
    EXPECT_TRUE(LogHas("Drive Changed - No Password Command Sent"));
    EXPECT_EQ(UserPassword(), "mulberry");
}

// ERASE UNIT reported passed and security still shown; DISABLE PASSWORD refused. On the page as it
// was, the drive keeps the password or a bridge shows an old copy (215); on a page that changed
// since (the count has now expired) the drive answered afresh, and keeps the password (207).
TEST_F(SecureErase, OnlyAnUnchangedPageAfterARefusedDisablePasswordMayBeStale) {
    struct Case {
        const char* what;
        bool changed;
        const char* disableFault;
        uint8_t result;
    };
    const Case cases[] = {
        {"the page unchanged", false, "abort", ResultCode::SecureEraseKeptOrStateStale},
        {"the count expired after DISABLE PASSWORD", true, "abort", ResultCode::SecureEraseUserPasswordStillSet},
        // A request that failed on its way says nothing of the drive: no refusal of its own.
        {"DISABLE PASSWORD lost on its way, the page unchanged", false, "ioctl-error 1117",
         ResultCode::SecureEraseUserPasswordStillSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        bool disableSent = false;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            if (exchange.current.command == 0xF6) disableSent = true;
            if (exchange.current.command == 0xEC && disableSent && c.changed)
                ChangePageWord(exchange, 128, kCountExpired, 0);
        };
        const uint8_t result = Run(std::string("fault = 0xF4 ignore\nfault = 0xF6 ") + c.disableFault + "\n");
        alsoAnswer = nullptr;
        EXPECT_EQ(result, c.result);
        if (std::string(c.disableFault) == "abort") EXPECT_EQ(Count(0xF6), 1);
        EXPECT_TRUE(LockedAfterPowerCycle());
    }
}

// ERASE UNIT reported passed while the count expired (a drive that ignored it): no password command
// may be sent, so none is refused. The end is a password still set, and its line says none was sent.
TEST_F(SecureErase, AnExpiredCountAfterAReportedEraseIsNoRefusedDisablePassword) {
    bool erased = false;
    alsoAnswer = [&](sim::AtaExchange& exchange) {
        if (exchange.current.command == 0xF4) erased = true;
        if (exchange.current.command == 0xEC && erased) ChangePageWord(exchange, 128, kCountExpired, 0);
    };
    const uint8_t result = Run("fault = 0xF4 ignore\n");
    alsoAnswer = nullptr;
    EXPECT_EQ(result, ResultCode::SecureEraseUserPasswordStillSet);
    EXPECT_EQ(Count(0xF6), 0);
    EXPECT_EQ(Count(0xF2), 0);
    EXPECT_TRUE(Device().EraseFacts.countExpired);
    EXPECT_FALSE(Device().EraseFacts.removalSent);
    EXPECT_EQ(log.back().Text,
              "User Password Still Set : security is still enabled with the user password of the secure erase "
              "(setting SecureErasePassword); no password command was sent");
    EXPECT_FALSE(LogHas("Password Kept Or Security State Stale"));
}

}  // namespace secureerasetest
