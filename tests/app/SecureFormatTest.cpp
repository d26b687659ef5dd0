// The secure format below the window: the Windows disk refused, the question naming the drive,
// the outcome messages, the re-identify on a simulated drive, and the worker thread's hand-over.
#include "app/Language.h"
#include "app/SecureEraseThread.h"
#include "app/SecureFormat.h"
#include "app/Thread.h"

#include "diskdevice/IdentifyTestDrive.h"
#include "support/ScopedUserHive.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(RootsHoldWindows, TheDriveWhoseRootsHoldTheWindowsFolderRootWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> roots;
        const char* windows;
        bool holds;
    };
    const Case cases[] = {
        {{"C:\\"}, "C:\\Windows", true},
        {{"c:\\"}, "C:\\WINDOWS", true},
        {{"D:\\", "C:\\"}, "c:\\windows", true},
        {{"D:\\"}, "C:\\Windows", false},
        {{"CD:\\"}, "C:\\Windows", false},
        {{}, "C:\\Windows", false},
        {{"C:\\"}, "", false},
        {{"C:\\"}, "\\\\?\\C:\\Windows", false},
    };
    for (const Case& c : cases) EXPECT_EQ(RootsHoldWindows(c.roots, c.windows), c.holds) << c.windows;
}

TEST(HoldsWindows, ThisSystemsWindowsFolder) {
    char folder[MAX_PATH];
    ASSERT_GT(::GetSystemWindowsDirectoryA(folder, MAX_PATH), 2u);
    const std::string own = std::string(1, folder[0]) + ":\\";
    const std::string other = std::string(1, folder[0] == 'Q' ? 'R' : 'Q') + ":\\";
    EXPECT_TRUE(HoldsWindows({other, own}));
    EXPECT_FALSE(HoldsWindows({other}));
    EXPECT_FALSE(HoldsWindows({}));
}

TEST(DriveComboText, TitleAndTheLettersOfItsVolumes) {
    EXPECT_EQ(DriveComboText("KORVANE KR-256 (SATA)", {}), "KORVANE KR-256 (SATA)");
    EXPECT_EQ(DriveComboText("KORVANE KR-256 (SATA)", {"C:\\", "D:\\"}), "KORVANE KR-256 (SATA) [C:D:]");
}

TEST(SecureFormatQuestion, NamesTheDriveOnALineOfItsOwn) {
    const std::wstring row = LoadTextRow(kEnglishLangBase, kConfirmFormatRow);
    ASSERT_EQ(row, L"Are you sure you want to do this? Formatting will delete all data on the selected drive. ");
    EXPECT_EQ(SecureFormatQuestion(row, "KORVANE KR-256 [E:]"), row + L"\nKORVANE KR-256 [E:]");
}

TEST(SecureFormatOutcome, EachResultsMessage) {
    EXPECT_EQ(SecureFormatOutcomeOf(1), (SecureFormatOutcome{16, kInformationKind, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(0), (SecureFormatOutcome{17, kErrorKind, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(10), (SecureFormatOutcome{17, kErrorKind, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(119), (SecureFormatOutcome{17, kErrorKind, false}));
    EXPECT_EQ(SecureFormatOutcomeOf(207), (SecureFormatOutcome{77, kErrorKind, true}));

    EXPECT_EQ(SecureFormatOutcomeText(1, kEnglishLangBase), L"Secure Format Completed !");
    EXPECT_EQ(SecureFormatOutcomeText(0, kEnglishLangBase), L"Secure Format Failed !");
}

TEST(SecureFormatOutcome, APasswordLeftOnTheDriveIsGivenAsTheSettingHoldsIt) {
    testsupport::ScopedUserHive hive;
    testsupport::ScopedUserHive::SetString(kSecureEraseSettingKey, kSecureErasePasswordValue, "hollyhock");
    const std::wstring left = SecureFormatOutcomeText(207, kEnglishLangBase);
    EXPECT_EQ(left, LoadTextRow(kEnglishLangBase, kPasswordLeftRow) + L"hollyhock");
    EXPECT_NE(left.find(L"user password"), std::wstring::npos);
}

// The worker's erase on a simulated drive: its result stored, the drive left without a password.
class RunSecureEraseTest : public SimDriveTest {
protected:
    void SetUp() override { hive_ = std::make_unique<testsupport::ScopedUserHive>(); }
    void TearDown() override {
        SimDriveTest::TearDown();
        hive_.reset();
    }
    std::unique_ptr<testsupport::ScopedUserHive> hive_;
};

TEST_F(RunSecureEraseTest, StoresTheErasesResult) {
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
        uint8_t result = 0xEE;
        RunSecureErase(Device(), kPath, target, &result);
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

class PrecheckSecureFormatTest : public SimDriveTest {};

TEST_F(PrecheckSecureFormatTest, ReidentifiesTheDriveRecordInPlace) {
    UseDrive("model = KORVANE KR-256R3T\nsecurity = supported frozen\n");
    _IDENTIFY identify;
    ASSERT_TRUE(PrecheckSecureFormat(Device(), kPath, &log, target, "ATA", &identify));
    EXPECT_TRUE(identify.Valid);
    EXPECT_TRUE(identify.SecurityFrozen);
    EXPECT_EQ(CommandsSent(0xEC), 1);
}

TEST_F(PrecheckSecureFormatTest, ADriveThatDoesNotOpenFails) {
    UseDrive("open-failures = 10\n");
    _IDENTIFY identify;
    EXPECT_FALSE(PrecheckSecureFormat(Device(), kPath, &log, target, "ATA", &identify));
    EXPECT_FALSE(identify.Valid);
}

// --- the worker thread ------------------------------------------------------------------------

constexpr UINT kDoneMessage = WM_APP + 16;

class RecordingThread : public Thread {
public:
    explicit RecordingThread(bool fail) : fail_(fail) {}
    ~RecordingThread() override { WaitFor(); }
    uint8_t result = 0;

protected:
    void Execute() override {
        ::Sleep(20);
        result = 1;
        if (fail_) throw std::runtime_error("erase failed");
    }

private:
    bool fail_;
};

// Pumps this thread's messages until the done message arrives; its WPARAM.
WPARAM WaitForDone(HWND window) {
    MSG message;
    for (int i = 0; i < 500; ++i) {
        while (::PeekMessageA(&message, window, 0, 0, PM_REMOVE))
            if (message.message == kDoneMessage) return message.wParam;
        ::Sleep(10);
    }
    return 0;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override { ::DestroyWindow(window_); }
    HWND window_ = nullptr;
};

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

TEST_F(ThreadTest, NothingRunsBeforeStart) {
    RecordingThread thread(false);
    thread.SetTerminateNotification(window_, kDoneMessage);
    ::Sleep(50);
    EXPECT_EQ(thread.result, 0);
    EXPECT_FALSE(thread.Started());
    thread.WaitFor();
}

}  // namespace
