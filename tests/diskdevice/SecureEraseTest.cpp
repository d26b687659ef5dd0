// The ATA security erase end to end on a simulated drive: the command sequence and its data, the
// refusals before any password, the identity, the time-outs and the password setting. Every end
// after a failure from SET PASSWORD on is in SecureEraseRecoveryTest.cpp.
#include "SecureEraseFixture.h"

namespace secureerasetest {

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

    // Its DISABLE PASSWORD refused as well, the page unchanged: the password stays, or the page is
    // an old copy; the result says both.
    log.clear();
    ASSERT_EQ(Run("fault = 0xF4 ignore\nfault = 0xF6 abort\n"), ResultCode::SecureEraseKeptOrStateStale);
    EXPECT_TRUE(LogHas("Secure Erase Not Verified - Security Still Enabled"));
    EXPECT_TRUE(LogHas("Secure Erase Not Verified - Password Kept Or Security State Stale : "));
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

}  // namespace secureerasetest
