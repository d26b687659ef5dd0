// Every failure of the secure erase from SET PASSWORD on, after which the drive must not be left
// with the password unless the result says so: stale or unreadable pages, a drive found locked,
// data moved short, the attempt count, a drive still erasing, and one verdict for each state.
#include "SecureEraseFixture.h"

namespace secureerasetest {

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

// ERASE UNIT refused by the drive (aborted, and aborted again after a new PREPARE): nothing runs.
// A page without the security feature set words after it is no state read, never "Completed":
// once, the next page shows the password and DISABLE PASSWORD takes it off; every time, the drive
// is not "still erasing" either (it answered), and DISABLE PASSWORD goes blind. A 64-bit program
// gets no sense through the LSILOGIC miniport: without the drive's registers the refusal is not
// the drive's for sure, and with no page read the erase may still run.
TEST_F(SecureErase, AnEraseUnitTheDriveRefusedIsNeverCompletedByAPageWithoutTheFeatureSet) {
    for (const Transport through : kTransports) {
        const bool registersReturned = through != Transport::Lsi || sizeof(void*) == 4;
        for (const bool everyPage : {false, true}) {
            SCOPED_TRACE(std::string(NameOf(through)) + (everyPage ? ", every page" : ", one page") +
                         " without words 82, 85 and 128");
            transport = through;
            log.clear();
            bool refused = false, patched = false;
            alsoAnswer = [&](sim::AtaExchange& exchange) {
                if (exchange.current.command == 0xF4) refused = true;
                if (exchange.current.command != 0xEC || !refused || (patched && !everyPage)) return;
                patched = true;
                for (const int word : {82, 85, 128}) ChangePageWord(exchange, word, 0, 0x0003);
            };
            const uint8_t result = Run("fault = 0xF4 abort\n");
            alsoAnswer = nullptr;
            EXPECT_NE(result, ResultCode::ExecutionPass);
            if (everyPage && !registersReturned) {
                EXPECT_EQ(result, ResultCode::SecureEraseMayStillBeErasing);
                EXPECT_EQ(Count(0xF6), 0);
                continue;
            }
            EXPECT_NE(result, ResultCode::SecureEraseMayStillBeErasing);
            EXPECT_NE(result, ResultCode::SecureEraseUserPasswordStillSet) << "DISABLE PASSWORD passed";
            EXPECT_EQ(Count(0xF4), 2);
            EXPECT_EQ(Count(0xF6), 1);
            ExpectUntouched(Drive());
            EXPECT_FALSE(LockedAfterPowerCycle());
        }
    }
}

// ERASE UNIT reported passed, security still shown, DISABLE PASSWORD refused, and the page as it
// was: the drive keeps the password (it ignored the erase), or a bridge shows the page from before
// a completed erase. The result says both, and keeps the password on the safe side.
TEST_F(SecureErase, SecurityStillShownOnAnUnchangedPageAfterACompletedEraseIsKeptOrStale) {
    const struct {
        const char* name;
        const char* keys;
        bool erased;  // what the drive did
    } cases[] = {
        {"the drive ignored ERASE UNIT", "fault = 0xF4 ignore\nfault = 0xF6 abort\n", false},
        {"the erase done, the bridge shows the page from before it", "fault = 0xF6 abort\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        bool erased = false;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            if (exchange.current.command == 0xF4) erased = true;
            if (exchange.current.command == 0xEC && erased && c.erased) {
                for (const int word : {85, 128}) ChangePageWord(exchange, word, 0x0002, 0);
            }
        };
        EXPECT_EQ(Run(c.keys), ResultCode::SecureEraseKeptOrStateStale);
        alsoAnswer = nullptr;
        EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF4, 0xEC, 0xF6, 0xEC}));
        EXPECT_TRUE(LogHas("Secure Erase Not Verified - Password Kept Or Security State Stale : "));
        EXPECT_EQ(Drive().Security.mediaErased, c.erased);
        EXPECT_EQ(LockedAfterPowerCycle(), !c.erased);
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

// The same bridge with DISABLE PASSWORD refused: the cached page shows no password before the
// removal and after it, which proves nothing. The password stays, and the result names it.
TEST_F(SecureErase, ABridgeThatCachesIdentifyAndARefusedDisablePasswordKeepThePassword) {
    enum class Refusal { Abort, IoError, FrozenMeanwhile };
    const struct {
        const char* name;
        Refusal refusal;
        const char* keys;
    } refusals[] = {
        {"DISABLE PASSWORD aborted", Refusal::Abort, "fault = 0xF6 abort\n"},
        {"DISABLE PASSWORD failed with an I/O error", Refusal::IoError, "fault = 0xF6 ioctl-error 1117\n"},
        // Another program's FREEZE LOCK after SET PASSWORD: the drive refuses DISABLE PASSWORD.
        {"the drive frozen after SET PASSWORD", Refusal::FrozenMeanwhile, ""},
    };
    for (const Transport through : kTransports) {
        for (const auto& r : refusals) {
            SCOPED_TRACE(std::string(NameOf(through)) + ", " + r.name);
            transport = through;
            log.clear();
            alsoAnswer = [&](sim::AtaExchange& exchange) {
                if (r.refusal == Refusal::FrozenMeanwhile && exchange.current.command == 0xF1)
                    Drive().Profile().security.frozen = true;
            };
            EXPECT_EQ(Run(std::string("identify-cache = yes\n") + r.keys), ResultCode::SecureEraseUserPasswordStillSet);
            alsoAnswer = nullptr;
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xF6, 0xEC}));
            EXPECT_TRUE(LogHas("User Password Still Set : the page shows no password, but it showed none before"));
            EXPECT_EQ(UserPassword(), "mulberry");
            EXPECT_EQ(AttemptsLeft(), 5);
            EXPECT_TRUE(LockedAfterPowerCycle()) << "as the row says: it locks at the next power-on";
        }
    }
}

// Every IDENTIFY after SET PASSWORD fails: nothing runs yet, so DISABLE PASSWORD goes blind, once.
// Its pass is evidence no page could give: the password is gone, and the failure is IDENTIFY's.
TEST_F(SecureErase, AStateUnreadableBeforeEraseUnitGetsDisablePasswordBlind) {
    bool passwordSent = false;
    alsoAnswer = [&](sim::AtaExchange& exchange) {
        if (exchange.current.command == 0xF1) passwordSent = true;
        if (exchange.current.command == 0xEC && passwordSent) exchange.ioctlError = ERROR_IO_DEVICE;
    };
    EXPECT_EQ(Run(), ResultCode::AtaPassThroughDirectIoctlFailed);
    alsoAnswer = nullptr;
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xEC, 0xEC, 0xEC, 0xEC, 0xEC, 0xF6, 0xEC}));
    EXPECT_FALSE(LogHas("User Password Still Set : "));
    ExpectUntouched(Drive());
    EXPECT_EQ(AttemptsLeft(), 5);

    // DISABLE PASSWORD refused as well: nothing shows the password gone.
    passwordSent = false;
    log.clear();
    alsoAnswer = [&](sim::AtaExchange& exchange) {
        if (exchange.current.command == 0xF1) passwordSent = true;
        if (exchange.current.command == 0xEC && passwordSent) exchange.ioctlError = ERROR_IO_DEVICE;
    };
    EXPECT_EQ(Run("fault = 0xF6 abort\n"), ResultCode::SecureEraseUserPasswordStillSet);
    alsoAnswer = nullptr;
    EXPECT_TRUE(LogHas("User Password Still Set : the security state cannot be read"));
    EXPECT_TRUE(LockedAfterPowerCycle());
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
        // The page shows the count expired (another program spent it): UNLOCK would be refused
        // until the next power-on, so none is sent, and the end says to power the drive first.
        {"count expired", "", ResultCode::SecureEraseDriveLocked, {0xF4, 0xF3, 0xEC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const bool expired = c.end.size() == 3;
        int prepares = 0;
        alsoAnswer = [&](sim::AtaExchange& exchange) {
            if (exchange.current.command != 0xF3 || ++prepares != 2) return;
            Drive().PowerCycle(Machine());
            if (expired) {
                Drive().Profile().security.countExpired = true;
                Drive().Security.attemptsLeft = 0;
            }
        };
        // A time-out of 240 s for an erase of 400 s.
        EXPECT_EQ(Run(std::string("identify-word = 89 1\nerase-time = 400\n") + c.keys), c.result);
        alsoAnswer = nullptr;
        const std::vector<uint8_t> commands = Commands();
        const auto eraseUnit = std::find(commands.begin(), commands.end(), 0xF4);
        EXPECT_EQ(std::vector<uint8_t>(eraseUnit, commands.end()), c.end);
        EXPECT_EQ(DataOf(0xF2), expired ? std::vector<uint8_t>() : UserBlock("mulberry"));
        EXPECT_FALSE(Drive().Security.mediaErased);
        EXPECT_EQ(AttemptsLeft(), expired ? 0 : 5);
        EXPECT_EQ(Device().EraseFacts.countExpired, expired);
        EXPECT_TRUE(Device().EraseFacts.eraseUnitSent);
        const bool locked = c.result == ResultCode::SecureEraseDriveLocked;
        EXPECT_EQ(Drive().Profile().security.locked, locked);
        EXPECT_EQ(UserPassword(), locked ? "mulberry" : "");
        EXPECT_EQ(LogHas("Drive Locked : "), locked);
    }
}

// A bridge that moves only part of SET PASSWORD's sector: the drive stores the bytes that came.
// Reported short, it is data missing on every transport. What the drive holds is not known for
// sure, so no password command is sent that could spend an attempt (the last one, on a drive with
// one left); the result keeps the password, and the end says how many bytes moved.
TEST_F(SecureErase, ASetPasswordMovedShortEndsWithWhatTheDriveHolds) {
    for (const Transport through : kTransports) {
        for (const int attempts : {5, 1}) {
            SCOPED_TRACE(std::string(NameOf(through)) + ", attempts left: " + std::to_string(attempts));
            transport = through;
            log.clear();
            alsoAnswer = [&](sim::AtaExchange& exchange) {
                if (exchange.current.command == 0xEC && sent.size() == 1) Drive().Security.attemptsLeft = attempts;
            };
            // Six bytes: the control word and "mulb".
            EXPECT_EQ(Run("fault = 0xF1 short-data 6\n"), ResultCode::SecureEraseUserPasswordStillSet);
            alsoAnswer = nullptr;
            EXPECT_EQ(Commands(), (std::vector<uint8_t>{0xEC, 0xB0, 0xF1, 0xF1, 0xEC}));
            EXPECT_TRUE(LogHas(" - Data Missing : 6 of 512 bytes"));
            EXPECT_TRUE(LogHas("Password Moved Short - No Password Command Sent"));
            EXPECT_EQ(Device().EraseFacts.passwordBytesMoved, std::optional<uint32_t>(6));
            EXPECT_EQ(PasswordPartMoved("mulberry", 6), "mulb");
            EXPECT_EQ(UserPassword(), "mulb");
            EXPECT_EQ(AttemptsLeft(), attempts);
            EXPECT_FALSE(Drive().Security.mediaErased);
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
        // The page showed the password before DISABLE PASSWORD and shows none after it: no stale
        // copy, whatever DISABLE PASSWORD reported.
        {"DISABLE PASSWORD reported failed but taken", "fault = 0xF3 abort\nfault = 0xF6 error 0x51 0x04\n", false,
         kAborted, {0xEC, 0xB0, 0xF1, 0xEC, 0xF3, 0xF3, 0xEC, 0xF6, 0xEC}, 1},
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

}  // namespace secureerasetest
