// The secure format below the window: the Windows disk refused, the question naming the drive,
// the outcome messages, the re-identify on a simulated drive, and the worker thread's hand-over.
#include "app/Language.h"
#include "app/format/SecureEraseThread.h"
#include "app/format/SecureFormat.h"
#include "app/Thread.h"

#include "app/SystemPartitionScratch.h"
#include "diskdevice/IdentifyTestDrive.h"
#include "support/ScopedUserHive.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Disks 0 to 5, and the volumes of one case. Under wine as on Windows, the Windows folder lies
// on C:.
class WindowsDiskTest : public SimMachineTest {
protected:
    // Builds a machine with drives \\.\PhysicalDrive0 to 5 and adds driveKeys only to the tested
    // disk, then appends the case's volumes. The system partition setting holds systemPartition
    // until the answer has been computed, and the result is WindowsDiskOf for the tested disk.
    WindowsDisk Check(const std::string& volumes, const std::string& systemPartition, int disk,
                      const std::string& driveKeys = "") {
        std::string machine;
        for (int n = 0; n < 6; ++n)
            machine += "[drive]\npath = \\\\.\\PhysicalDrive" + std::to_string(n) + "\n" + (n == disk ? driveKeys : "");
        UseMachine(machine + volumes);
        SystemPartitionScratch partition(systemPartition);
        return WindowsDiskOf("\\\\.\\PhysicalDrive" + std::to_string(disk));
    }
};

// An empty disk list leaves out the "disk =" line, which is how a volume whose extents cannot be
// read is described. The keys extend the same volume section.
std::string WindowsOn(const std::string& disks, const std::string& keys = "") {
    return "[volume]\nroot = C:\\\n" + (disks.empty() ? "" : "disk = " + disks + "\n") + keys;
}
// This volume's device is the same string as kSystemPartition, so passing that constant as the
// setting names this volume.
std::string SystemPartitionOn(const std::string& disks) {
    return "[volume]\ndevice = \\Device\\HarddiskVolume1\nsystem-partition = yes\ndisk = " + disks + "\n";
}
constexpr char kSystemPartition[] = "\\Device\\HarddiskVolume1";

TEST_F(WindowsDiskTest, EveryDiskOfTheWindowsVolumeAndTheSystemPartitionHoldsWindows) {
    struct Case {
        const char* name;
        std::string volumes;
        int disk;
        WindowsDisk expected;
    };
    const Case cases[] = {
        {"the Windows disk", WindowsOn("0") + SystemPartitionOn("0"), 0, WindowsDisk::Holds},
        {"another disk", WindowsOn("0") + SystemPartitionOn("0"), 1, WindowsDisk::No},
        {"Windows spans disks 0 and 1: the first", WindowsOn("0 1") + SystemPartitionOn("0"), 0, WindowsDisk::Holds},
        {"Windows spans disks 0 and 1: the second", WindowsOn("0 1") + SystemPartitionOn("0"), 1, WindowsDisk::Holds},
        {"Windows spans disks 0 and 1: a third", WindowsOn("0 1") + SystemPartitionOn("0"), 2, WindowsDisk::No},
        {"Windows on more disks than the first answer holds", WindowsOn("0 1 2 3 4 5") + SystemPartitionOn("0"), 5,
         WindowsDisk::Holds},
        {"the system partition on another disk", WindowsOn("0") + SystemPartitionOn("2"), 2, WindowsDisk::Holds},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.volumes, kSystemPartition, c.disk), c.expected) << c.name;
}

// Every case asks about disk 3, which holds neither volume. An answer of No would therefore be
// plausible, and only Unknown shows that the failure was noticed.
TEST_F(WindowsDiskTest, AnyQueryThatFailsLeavesItUnknown) {
    struct Case {
        const char* name;
        std::string volumes;
        std::string systemPartition;
        std::string driveKeys;
    };
    const Case cases[] = {
        {"no Windows volume", SystemPartitionOn("0"), kSystemPartition, ""},
        {"its extents unreadable", WindowsOn("") + SystemPartitionOn("0"), kSystemPartition, ""},
        {"its volume does not open", WindowsOn("0", "open-failures = 100\n") + SystemPartitionOn("0"),
         kSystemPartition, ""},
        {"no system partition value", WindowsOn("0") + SystemPartitionOn("0"), "", ""},
        {"a system partition the machine lacks", WindowsOn("0") + SystemPartitionOn("0"), "\\Device\\HarddiskVolume7",
         ""},
        {"the drive without a device number", WindowsOn("0") + SystemPartitionOn("0"), kSystemPartition,
         "open-failures = 100\n"},
    };
    // The same disk 3 is asked in each case; only the volumes, the setting or the keys of disk 3
    // itself differ.
    for (const Case& c : cases) EXPECT_EQ(Check(c.volumes, c.systemPartition, 3, c.driveKeys), WindowsDisk::Unknown) << c.name;
}

TEST(SecureFormatQuestion, NamesTheDriveOnALineOfItsOwn) {
    const std::wstring row = LoadTextRow(kEnglishLangBase, kConfirmFormatRow);
    ASSERT_EQ(row, L"Are you sure you want to do this? Formatting will delete all data on the selected drive. ");
    // The question row keeps its trailing blank, and the drive's name follows it after a line
    // feed.
    EXPECT_EQ(SecureFormatQuestion(row, "KORVANE KR-256 [E:]"), row + L"\nKORVANE KR-256 [E:]");
}

// Worked values from the cases: 13 gives 26 minutes and 254 gives 508, so the word counts units of
// two minutes. A value of 255 or 0 is shown as more than 8 hours. With 0x8000 set, the low bits
// still count, so 0x8000 | 300 gives 600 minutes, while 0x8000 alone is more than 8 hours.
TEST(SecureFormatOutcome, TheDrivesEstimateInMinutesOrMoreThanEightHours) {
    struct Case {
        uint16_t word;
        const wchar_t* text;
    };
    for (const Case c : {Case{1, L"2 minutes"}, Case{13, L"26 minutes"}, Case{254, L"508 minutes"},
                         Case{255, L"more than 8 hours"}, Case{0, L"more than 8 hours"}, Case{0x8000, L"more than 8 hours"},
                         Case{0x8000 | 300, L"600 minutes"}}) {
        EXPECT_EQ(EraseEstimateText(c.word, kEnglishLangBase), c.text) << std::hex << c.word;
    }
    // Elapsed seconds are cut down to whole minutes: 59.9 seconds shows 0, and 3665 seconds shows
    // 61.
    EXPECT_EQ(EraseElapsedText(59.9, 13, kEnglishLangBase), L"0 min elapsed, the drive\u2019s estimate: 26 minutes");
    EXPECT_EQ(EraseElapsedText(60 * 61 + 5, 255, kEnglishLangBase),
              L"61 min elapsed, the drive\u2019s estimate: more than 8 hours");
}

TEST(SecureFormatOutcome, APasswordSettingThatCannotBeSentSaysWhy) {
    // The message names the setting by its full path under HKEY_CURRENT_USER in place of
    // {setting}.
    EXPECT_EQ(SecureFormatOutcomeText(214, kEnglishLangBase),
              L"The secure format\u2019s password setting HKEY_CURRENT_USER\\Software\\Quillbox\\SecureErasePassword "
              L"can\u2019t be sent as it is: it must have 1 to 32 characters, each of one byte (code 255 or less), and "
              L"not only blanks. Nothing was sent to the drive.");
}

// Each result maps to a row, a message kind and a flag. Results 0, 10 and 119 all fall to the
// generic failure row 17; only 1 gives the success row 16.
TEST(SecureFormatOutcome, EachResultsMessage) {
    EXPECT_EQ(SecureFormatOutcomeOf(1), (SecureFormatOutcome{16, msgkind::Information, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(0), (SecureFormatOutcome{17, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(10), (SecureFormatOutcome{17, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(119), (SecureFormatOutcome{17, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(207), (SecureFormatOutcome{77, msgkind::Error, true}));
    EXPECT_EQ(SecureFormatOutcomeOf(208), (SecureFormatOutcome{78, msgkind::Error, true}));
    EXPECT_EQ(SecureFormatOutcomeOf(209), (SecureFormatOutcome{79, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(210), (SecureFormatOutcome{81, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(211), (SecureFormatOutcome{82, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(212), (SecureFormatOutcome{84, msgkind::Error, true}));
    EXPECT_EQ(SecureFormatOutcomeOf(213), (SecureFormatOutcome{85, msgkind::Error, true}));
    EXPECT_EQ(SecureFormatOutcomeOf(214), (SecureFormatOutcome{89, msgkind::Error, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(215), (SecureFormatOutcome{97, msgkind::Error, true}));

    EXPECT_EQ(SecureFormatOutcomeText(1, kEnglishLangBase), L"Secure Format Completed !");
    EXPECT_EQ(SecureFormatOutcomeText(0, kEnglishLangBase), L"Secure Format Failed !");
}

// Each end that says a password stays or the drive is locked names the drive as the list showed
// it, says what became of the data, and names the password as it was sent (not as the setting
// holds it now) or as the part a short move gave the drive.
TEST(SecureFormatOutcome, EachEndNamesTheDriveWhatWasErasedAndThePasswordItMayHold) {
    // The setting holds "hollyhock" while the report carries the password that was sent. Expected
    // texts that show the sent password therefore prove that it is not read back from the setting,
    // except in case 208, which shows the setting's value.
    testsupport::ScopedUserHive hive;
    testsupport::ScopedUserHive::SetString(kSecureEraseSettingKey, kSecureErasePasswordValue, "hollyhock");
    const std::wstring drive = L"Drive: KORVANE KR256 SSD [E:]\nSerial number: KV2561234567890";
    const std::wstring sent =
        L"The password, exactly as sent: \u201Cp\u00E4ss word\u201D. The setting "
        L"HKEY_CURRENT_USER\\Software\\Quillbox\\SecureErasePassword holds it.";
    const std::wstring row77 = LoadTextRow(kEnglishLangBase, kPasswordLeftRow);
    const std::wstring row84 = LoadTextRow(kEnglishLangBase, kDriveLockedRow);
    const std::wstring interrupted = L"The erase was interrupted: part of the drive may be erased.";
    const std::wstring nothing = L"Nothing was erased.";
    const std::wstring powerFirst = LoadTextRow(kEnglishLangBase, kPowerCycleFirstRow);
    const std::wstring noneSent = L"Quillbox sent the drive no command that removes the password.";
    // removed: the command that takes the password off was sent, and ERASE UNIT was not.
    const EraseEndFacts removed{.removalSent = true};
    const EraseEndFacts erasedAndRemoved{.eraseUnitSent = true, .removalSent = true};
    const struct {
        const char* name;
        uint8_t result;
        EraseEndFacts facts;
        std::wstring text;
    } cases[] = {
        {"password kept, ERASE UNIT never sent", 207, removed,
         drive + L"\n\n" + row77 + L"\n\n" + nothing + L"\n\n" + sent},
        {"password kept, ERASE UNIT sent", 207, erasedAndRemoved,
         drive + L"\n\n" + row77 + L"\n\n" + interrupted + L"\n\n" + sent},
        {"locked, ERASE UNIT never sent", 212, removed, drive + L"\n\n" + row84 + L"\n\n" + nothing + L"\n\n" + sent},
        {"locked after an interrupted erase, count expired", 212,
         {.eraseUnitSent = true, .countExpired = true, .removalSent = true},
         drive + L"\n\n" + row84 + L"\n\n" + interrupted + L"\n\n" + powerFirst + L"\n\n" + sent},
        // Where every password command was withheld, the box says none was sent: nothing was refused.
        {"password kept, the count expired after ERASE UNIT, nothing sent", 207,
         {.eraseUnitSent = true, .countExpired = true},
         drive + L"\n\n" + row77 + L"\n\n" + interrupted + L"\n\n" + noneSent + L"\n\n" + powerFirst + L"\n\n" + sent},
        {"SET PASSWORD moved 6 bytes", 207, {.passwordBytesMoved = 6},
         drive + L"\n\n" + row77 + L"\n\n" + nothing + L"\n\n" + noneSent + L"\n\n" +
             L"The password\u2019s transfer was reported short: only 6 of its 512 bytes reached the drive, which may "
             L"hold only the first part of the password, \u201Cp\u00E4ss\u201D, instead of the whole password sent, "
             L"\u201Cp\u00E4ss word\u201D. The setting HKEY_CURRENT_USER\\Software\\Quillbox\\SecureErasePassword "
             L"holds the whole password."},
        {"may still be erasing", 213, {true},
         drive + L"\n\nThe drive may still be erasing: it stopped answering during the secure format. Keep it powered "
                 L"on and connected for at least 60 minutes. A completed erase removes the password by itself; if the "
                 L"drive is locked after that, unlock it with the password below.\n\n" + sent},
        {"kept or a stale page", 215, {true},
         drive + L"\n\n" + LoadTextRow(kEnglishLangBase, kKeptOrStaleRow) + L"\n\n" + sent},
        // A drive with a password of its own: ours is given in case an earlier format left it.
        {"the owner's password", 208, {}, drive + L"\n\n" + LoadTextRow(kEnglishLangBase, kPasswordAlreadySetRow) + L"hollyhock"},
        // A failure after ERASE UNIT that took the password off says what the data went through.
        {"failed after ERASE UNIT", 40, {true}, L"Secure Format Failed !\n\n" + interrupted},
        {"failed before ERASE UNIT", 40, {}, L"Secure Format Failed !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The single byte 0xE4 of the sent password appears in the texts as U+00E4, so each byte
        // is shown as the character with the same code.
        EraseReport report{"KORVANE KR256 SSD [E:]", "KV2561234567890", 30, "p\xE4ss word", c.facts};  // 60 minutes
        EXPECT_EQ(SecureFormatOutcomeText(c.result, kEnglishLangBase, report), c.text);
    }
    // A drive without a serial number is named by its item alone.
    const EraseReport unnumbered{"KORVANE KR256 SSD", "", 0, "mulberry", {}};
    // With an empty serial number, the serial line is left out and the name line is followed
    // directly by the blank line.
    EXPECT_TRUE(SecureFormatOutcomeText(207, kEnglishLangBase, unnumbered).starts_with(L"Drive: KORVANE KR256 SSD\n\n"));
}

// The worker on a simulated drive: its result stored before it announces its end, the drive
// left without a password.
constexpr UINT kDoneMessage = WM_APP + 16;

// Pumps this thread's messages until the done message arrives; its WPARAM.
WPARAM WaitForDone(HWND window) {
    // Waits for at most 500 rounds of 10 ms, about five seconds. It returns 0 on timeout, which no
    // thread's address equals, so a lost message fails the test instead of hanging it. Messages
    // other than the done message are removed and dropped.
    MSG message;
    for (int i = 0; i < 500; ++i) {
        while (::PeekMessageA(&message, window, 0, 0, PM_REMOVE))
            if (message.message == kDoneMessage) return message.wParam;
        ::Sleep(10);
    }
    return 0;
}

HWND MessageWindow() {
    // A message-only STATIC window: nothing is shown, and messages posted to it are queued for
    // this thread, where WaitForDone pumps them.
    return ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

class SecureEraseThreadTest : public SimDriveTest {
protected:
    void SetUp() override { hive_ = std::make_unique<testsupport::ScopedUserHive>(); }
    // The simulated drive's teardown runs first, and the user hive is dropped only after it.
    void TearDown() override {
        SimDriveTest::TearDown();
        hive_.reset();
    }

    // One erase through the worker, as the form runs it: the result it left.
    uint8_t Erase(const std::optional<DriveIdentity>& identity = std::nullopt) {
        _HARD_DRIVE drive;
        drive.Device_Path = kPath;
        drive.OsCode = 99;
        drive.BusType = "ATA";
        uint8_t eraseResult = 0;
        // eraseResult lives on this stack frame and the block points at it, so the thread must be
        // joined before Erase returns.
        _SECURE_ERASE_PARAM param = SecureEraseParamFor(&Device(), &drive, &eraseResult);
        param.Identity = identity;
        HWND window = MessageWindow();
        auto thread = std::make_unique<SecureEraseThread>(&param);
        thread->SetTerminateNotification(window, kDoneMessage);
        EXPECT_TRUE(thread->Start());
        // The worker posts its own address as the WPARAM. WaitFor then joins it, so eraseResult is
        // read only after the thread has ended.
        EXPECT_EQ(WaitForDone(window), reinterpret_cast<WPARAM>(thread.get()));
        thread->WaitFor();
        thread.reset();
        ::DestroyWindow(window);
        return eraseResult;
    }

    std::unique_ptr<testsupport::ScopedUserHive> hive_;
};

// A result of 0 in a case stands for any failure except the two named results. After each erase,
// the drive still has security enabled only in the password-left case, and CommandsSent(0xF4) is
// nonzero in every case except that one.
TEST_F(SecureEraseThreadTest, StoresTheErasesResult) {
    struct Case {
        const char* name;
        const char* keys;
        uint8_t result;
    };
    const Case cases[] = {
        {"erased", "", ResultCode::ExecutionPass},
        {"ERASE UNIT refused", "fault = 0xF4 abort\n", 0},
        {"password left", "fault = 0xF3 abort\nfault = 0xF6 abort\n", ResultCode::SecureEraseUserPasswordStillSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseDrive(std::string("model = KORVANE KR256 SSD\nsecurity = supported\n") + c.keys);
        const uint8_t result = Erase();
        if (c.result == 0) {
            EXPECT_NE(result, ResultCode::ExecutionPass);
            EXPECT_NE(result, ResultCode::SecureEraseUserPasswordStillSet);
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(Drive().Profile().security.enabled, c.result == ResultCode::SecureEraseUserPasswordStillSet);
        EXPECT_EQ(CommandsSent(0xF4) > 0, c.result != ResultCode::SecureEraseUserPasswordStillSet);
    }
}

// The identity confirmed by the precheck is given to the erase. With another serial number the
// erase is refused as a changed drive and command 0xF1 is never sent. With the serial restored,
// the same identity passes.
TEST_F(SecureEraseThreadTest, GivesTheEraseTheConfirmedIdentity) {
    UseDrive("model = KORVANE KR256 SSD\nserial = KV0001\nsecurity = supported\n");
    _IDENTIFY identify;
    DriveIdentity confirmed;
    ASSERT_TRUE(PrecheckSecureFormat(Device(), kPath, &log, target, "ATA", &identify, &confirmed));
    Drive().Profile().serial = "KV0002";  // another unit in its place
    EXPECT_EQ(Erase(confirmed), ResultCode::SecureEraseRefusedDriveChanged);
    EXPECT_EQ(CommandsSent(0xF1), 0);

    Drive().Profile().serial = "KV0001";
    EXPECT_EQ(Erase(confirmed), ResultCode::ExecutionPass);
}

TEST_F(SecureEraseThreadTest, TheBlockCarriesTheDrivesBusFlags) {
    _HARD_DRIVE drive;
    drive.BusType = "USB";
    uint8_t result = 0;
    // A USB bus type sets only SatPassThrough; the other three flags add up to 0. The drive and
    // result pointers are carried as given.
    const _SECURE_ERASE_PARAM param = SecureEraseParamFor(nullptr, &drive, &result);
    EXPECT_EQ(param.SatPassThrough, 1);
    EXPECT_EQ(param.CmdIdeMiniport + param.LsiMiniport + param.PortIo, 0);
    EXPECT_EQ(param.Drive, &drive);
    EXPECT_EQ(param.Result, &result);
    // Without a drive object the worker sends nothing and leaves the result alone.
    result = 0x5A;
    SecureEraseThread thread(&param);
    ASSERT_TRUE(thread.Start());
    thread.WaitFor();
    EXPECT_EQ(result, 0x5A);
}

class PrecheckSecureFormatTest : public SimDriveTest {};

// One precheck sends command 0xEC exactly once. It fills the identify record, including the frozen
// flag, and derives the identity from the same page the device read.
TEST_F(PrecheckSecureFormatTest, ReidentifiesTheDriveRecordInPlace) {
    UseDrive("model = KORVANE KR-256R3T\nsecurity = supported frozen\n");
    _IDENTIFY identify;
    DriveIdentity identity;
    ASSERT_TRUE(PrecheckSecureFormat(Device(), kPath, &log, target, "ATA", &identify, &identity));
    EXPECT_TRUE(identify.Valid);
    EXPECT_TRUE(identify.SecurityFrozen);
    EXPECT_EQ(CommandsSent(0xEC), 1);
    EXPECT_EQ(identity, IdentityOfPage(Device().ReadBufferPage()));
    EXPECT_NE(identity, DriveIdentity{});
}

TEST_F(PrecheckSecureFormatTest, ADriveThatDoesNotOpenFails) {
    UseDrive("open-failures = 10\n");
    _IDENTIFY identify;
    DriveIdentity identity;
    // On failure the identify record is left not valid, so callers cannot mistake it for a read
    // page.
    EXPECT_FALSE(PrecheckSecureFormat(Device(), kPath, &log, target, "ATA", &identify, &identity));
    EXPECT_FALSE(identify.Valid);
}

// --- the worker thread ------------------------------------------------------------------------

class RecordingThread : public Thread {
public:
    // The destructor joins the thread, so the object can never go away while Execute is still
    // writing result.
    explicit RecordingThread(bool fail) : fail_(fail) {}
    ~RecordingThread() override { WaitFor(); }
    uint8_t result = 0;

protected:
    // The 20 ms sleep makes it likely that the test is already waiting when the work ends. result
    // is set before the throw, so a failing run still shows that its work ran.
    void Execute() override {
        ::Sleep(20);
        result = 1;
        if (fail_) throw std::runtime_error("erase failed");
    }

private:
    bool fail_;
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = MessageWindow();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { ::DestroyWindow(window_); }
    HWND window_ = nullptr;
};

// For both a normal end and an exception, the done message carries the thread's address. The
// thread is joined before result is read, and a second Start on the same object returns false.
TEST_F(ThreadTest, PostsItsEndToTheWindowAndIsJoinedBeforeItsResultIsRead) {
    for (bool fail : {false, true}) {
        RecordingThread thread(fail);
        thread.SetTerminateNotification(window_, kDoneMessage);
        ASSERT_TRUE(thread.Start());
        EXPECT_EQ(WaitForDone(window_), reinterpret_cast<WPARAM>(&thread)) << "an exception ends the work too";
        thread.WaitFor();
        EXPECT_EQ(thread.result, 1);
        EXPECT_FALSE(thread.Start()) << "one run per object";
    }
}

// Without Start, Execute never runs: result stays 0 after 50 ms, and WaitFor on the unstarted
// thread returns without blocking the test.
TEST_F(ThreadTest, NothingRunsBeforeStart) {
    RecordingThread thread(false);
    thread.SetTerminateNotification(window_, kDoneMessage);
    ::Sleep(50);
    EXPECT_EQ(thread.result, 0);
    EXPECT_FALSE(thread.Started());
    thread.WaitFor();
}

}  // namespace
