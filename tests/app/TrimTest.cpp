// The TRIM state and switch against the stand-in fsutil (tests/tools/fsutil) and a scratch key in
// place of the system's file-system key.
#include "app/trim/Trim.h"
#include "app/testing/EndpointOverride.h"

#include "RegistryScratch.h"
#include "diskdevice/IdentifyTestDrive.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Turns the build-time path's forward slashes into backslashes, so the path given to the endpoints
// is in Windows form.
std::string StandinPath() {
    std::string path = QB_FSUTIL_STANDIN;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class TrimTest : public ::testing::Test {
protected:
    // override_ reads registry_.Path() while being built. This works only because registry_ and
    // scratch_ are declared before it.
    TrimTest() : override_(Endpoints{StandinPath(), HKEY_CURRENT_USER, registry_.Path(), ""}) {}

    void SetUp() override {
        ::SetEnvironmentVariableA("QB_FSUTIL_KEY", registry_.Path().c_str());
        ::SetEnvironmentVariableA("QB_FSUTIL_LOG", (scratch_ / "fsutil.log").c_str());
    }
    void TearDown() override {
        // Environment variables are process-wide, so every knob any test here may set is removed.
        // Passing nullptr deletes the variable rather than leaving it empty.
        for (const char* knob : {"QB_FSUTIL_KEY", "QB_FSUTIL_LOG", "QB_FSUTIL_OUTPUT", "QB_FSUTIL_PIECES",
                                 "QB_FSUTIL_DELAY_MS", "QB_FSUTIL_HANG", "QB_FSUTIL_FLOOD",
                                 "QB_FSUTIL_PID_FILE", "QB_FSUTIL_CONSOLE_FILE"})
            ::SetEnvironmentVariableA(knob, nullptr);
    }

    // The value's four bytes, as a DWORD or as another type.
    void SetRegistry(std::optional<DWORD> value, DWORD type = REG_DWORD) {
        // nullopt deletes the value, so the case reads as a missing setting rather than as zero.
        if (!value) {
            ::RegDeleteValueA(registry_.Key(), kDisableDeleteNotifyValue);
            return;
        }
        ::RegSetValueExA(registry_.Key(), kDisableDeleteNotifyValue, 0, type,
                         reinterpret_cast<const BYTE*>(&*value), sizeof *value);
    }
    std::string FsutilRuns() const {
        const std::vector<uint8_t> bytes = ScratchFolder::Read(scratch_ / "fsutil.log");
        return {bytes.begin(), bytes.end()};
    }

    // Declaration order is construction order: both scratch objects must exist before the override
    // that names them.
    RegistryScratch registry_;
    ScratchFolder scratch_;
    EndpointOverride override_;
};

TEST_F(TrimTest, StateFollowsTheSettingTheDriveAndTheSystem) {
    struct Case {
        const char* name;
        OsCode osCode;
        bool makerDrive;
        int previous;                  // what the last refresh left
        std::optional<DWORD> registry; // the scratch key's value
        const char* output;            // the stand-in's scripted query output; null: its own
        int driveTrim;
        TrimView view;
        int setting;                   // disableDeleteNotify afterwards
        DWORD registryType = REG_DWORD;
    };
    const Case cases[] = {
        {"Windows 7, value 0, ON text, drive off", 12, true, 0, 0, "NTFS DisableDeleteNotify = 0", 0, TrimView::On, 0},
        {"mixed-case ON text", 12, true, 0, 0, "ntfs disableDeleteNotify = 0\r\n", 0, TrimView::On, 0},
        {"value 0, drive on, no ON text", 12, true, 0, 0, "nothing useful", 1, TrimView::On, 0},
        {"value 0, drive off, no ON text", 12, true, 0, 0, "NTFS DisableDeleteNotify = 1", 0, TrimView::Off, 0},
        {"value 1 whatever the drive says", 12, true, 0, 1, nullptr, 1, TrimView::Off, 1},
        {"value missing", 99, true, 0, std::nullopt, nullptr, 1, TrimView::Off, -1},
        {"four zero bytes of another type", 99, true, 0, 0, nullptr, 1, TrimView::Off, -1, REG_BINARY},
        {"Windows 10 and later", 99, true, 0, 0, nullptr, 0, TrimView::On, 0},
        {"Vista: the first refresh is live", 9, true, 0, 0, nullptr, 1, TrimView::Off, -1},
        {"Vista: every later one is not", 9, true, -1, 0, nullptr, 1, TrimView::Unavailable, -1},
        {"a foreign drive", 99, false, 0, 0, nullptr, 1, TrimView::Unavailable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRegistry(c.registry, c.registryType);
        ::SetEnvironmentVariableA("QB_FSUTIL_OUTPUT", c.output);
        int setting = c.previous;
        std::string output;
        bool askedDrive = false;
        // The callback only records that it was asked and returns the scripted drive answer.
        const TrimView view = RefreshTrimState(c.makerDrive, c.osCode, setting, output, [&] {
            askedDrive = true;
            return c.driveTrim;
        });
        EXPECT_EQ(view, c.view);
        EXPECT_EQ(setting, c.setting);
        // Every On or Off result consults the drive, even the value-1 case where the drive cannot
        // change the outcome. Only an Unavailable result skips it.
        EXPECT_EQ(askedDrive, view != TrimView::Unavailable);
    }
}

TEST_F(TrimTest, QueryCollectsEveryPieceFsutilPrints) {
    ::SetEnvironmentVariableA("QB_FSUTIL_PIECES", "300,10");
    std::string output;
    ASSERT_TRUE(RunFsutilQuery(output));
    ASSERT_EQ(output.size(), 310u);
    EXPECT_EQ(output.substr(0, 12), "123456789012");
    EXPECT_EQ(output.substr(300), "1234567890");
    EXPECT_EQ(FsutilRuns(), "behavior query disabledeletenotify\n");
}

// This override names a file in the empty scratch folder and stays in force to the end of the
// test, so the refresh below also runs without the tool.
TEST_F(TrimTest, QueryWithoutTheToolSaysSoAndReadsAsUnavailable) {
    EndpointOverride missing(Endpoints{scratch_ / "fsutil.exe", HKEY_CURRENT_USER, registry_.Path(), ""});
    std::string output;
    EXPECT_FALSE(RunFsutilQuery(output));
    EXPECT_EQ(output, "Bad command or filename");

    SetRegistry(0);
    int setting = 0;
    // With value 0 and the drive off, the failed query's text does not count as ON, so the result
    // is Off.
    EXPECT_EQ(RefreshTrimState(true, 99, setting, output, [] { return 0; }), TrimView::Off);
}

TEST(TrimEndpoints, FsutilIsTheSystemFoldersOwnOrNone) {
    char folder[MAX_PATH];
    // GetSystemDirectoryA returns the length without the terminator, which is used directly to
    // build the expected path.
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(SystemEndpoints().fsutilPath, std::string(folder, length) + "\\fsutil.exe");
    EXPECT_EQ(FsutilPathIn("C:\\windows\\system32"), "C:\\windows\\system32\\fsutil.exe");
    EXPECT_EQ(FsutilPathIn(""), "") << "not the current drive's \\fsutil.exe";
}

TEST_F(TrimTest, WithoutAnFsutilPathTheQueryFailsAndTheClickRunsNothingAfterItsNotice) {
    EndpointOverride none(Endpoints{"", HKEY_CURRENT_USER, registry_.Path(), ""});
    std::string output;
    EXPECT_FALSE(RunFsutilQuery(output));
    EXPECT_EQ(output, "Bad command or filename");
    int notices = 0;
    // An empty tool path still triggers the notice once, but the click then reports that nothing
    // ran.
    EXPECT_FALSE(ClickTrimSwitch(TrimView::On, [&] { ++notices; })) << "nothing to refresh after";
    EXPECT_EQ(notices, 1);
}

TEST_F(TrimTest, AQueryThatNeverEndsOrFloodsIsEndedWithinItsBoundsAndFails) {
    const struct {
        const char* knob;
        const char* says;
    } cases[] = {{"QB_FSUTIL_HANG", "did not end"}, {"QB_FSUTIL_FLOOD", "printed more than 65536 bytes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        const std::string pids = scratch_ / (std::string(c.knob) + ".pid");
        ::SetEnvironmentVariableA("QB_FSUTIL_PID_FILE", pids.c_str());
        ::SetEnvironmentVariableA(c.knob, "1");
        const ULONGLONG start = ::GetTickCount64();
        std::string output;
        EXPECT_FALSE(RunFsutilQuery(output));
        // The query must fail within its own limit plus 2.5 s of slack, whichever knob is set.
        EXPECT_LT(::GetTickCount64() - start, kFsutilQueryMilliseconds + 2500u);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        // Only the failure reason is kept: none of the flooded text, which contains the ON
        // wording, may reach the output.
        EXPECT_EQ(output.find("DisableDeleteNotify"), std::string::npos) << "nothing of what it printed";

        const std::vector<uint8_t> pid = ScratchFolder::Read(pids);
        ASSERT_FALSE(pid.empty());
        // If OpenProcess fails, the process is usually already gone and the check is skipped. A
        // zero-timeout wait returns WAIT_OBJECT_0 only for an ended process.
        if (HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(std::string(pid.begin(), pid.end())))) {
            EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "fsutil still runs";
            ::CloseHandle(process);
        }
        ::SetEnvironmentVariableA(c.knob, nullptr);
    }
    // The flood is the ON text, over and over: a failed query doesn't count as ON.
    ::SetEnvironmentVariableA("QB_FSUTIL_FLOOD", "1");
    // Same flood, now through the refresh: value 0 and the drive off give Off.
    SetRegistry(0);
    int setting = 0;
    std::string output;
    EXPECT_EQ(RefreshTrimState(true, 99, setting, output, [] { return 0; }), TrimView::Off);
}

TEST_F(TrimTest, ClickWhileOnTurnsTrimOffAndWaitsForFsutil) {
    SetRegistry(0);
    int setting = 0;
    std::string output;
    const TrimView shown = RefreshTrimState(true, 99, setting, output, [] { return 0; });
    ASSERT_EQ(shown, TrimView::On);

    // Slower than the settling wait: the refresh must still see the new value.
    ::SetEnvironmentVariableA("QB_FSUTIL_DELAY_MS", "1000");
    int notices = 0;
    // The click runs only the set and calls its notice once. The log below shows that the
    // surrounding queries come from the refreshes.
    EXPECT_TRUE(ClickTrimSwitch(shown, [&] { ++notices; }));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(RefreshTrimState(true, 99, setting, output, [] { return 0; }), TrimView::Off);
    EXPECT_EQ(setting, 1);
    EXPECT_EQ(FsutilRuns(),
              "behavior query disabledeletenotify\n"
              "behavior set disabledeletenotify 1\n"
              "behavior query disabledeletenotify\n");

    // A null notice callback is accepted. Clicking Off writes 0 again, and the delay knob still
    // applies.
    EXPECT_TRUE(ClickTrimSwitch(TrimView::Off, nullptr));
    EXPECT_EQ(RefreshTrimState(true, 99, setting, output, [] { return 0; }), TrimView::On);
}

// fsutil is a console program that needs no console: its output comes through our pipe. Started
// with one, it would bring up a console host (under wine, at times seconds late) and, from the
// switch, a console window.
TEST_F(TrimTest, FsutilRunsWithoutAConsole) {
    const std::string consoleFile = scratch_ / "console.txt";
    ::SetEnvironmentVariableA("QB_FSUTIL_CONSOLE_FILE", consoleFile.c_str());
    SetRegistry(0);
    std::string output;
    EXPECT_TRUE(RunFsutilQuery(output)) << output;
    EXPECT_NE(output.find("NTFS DisableDeleteNotify = 0"), std::string::npos) << output;
    EXPECT_TRUE(ClickTrimSwitch(TrimView::On, nullptr));
    EXPECT_EQ(FsutilRuns(), "behavior query disabledeletenotify\nbehavior set disabledeletenotify 1\n");
    const std::vector<uint8_t> console = ScratchFolder::Read(consoleFile);
    EXPECT_EQ(std::string(console.begin(), console.end()), "no console\nno console\n");
}

TEST_F(TrimTest, ClickOnAnUnavailableSwitchRunsNothing) {
    int notices = 0;
    EXPECT_FALSE(ClickTrimSwitch(TrimView::Unavailable, [&] { ++notices; }));
    EXPECT_EQ(notices, 0);
    // Nothing ran, so the log reads as empty.
    EXPECT_EQ(FsutilRuns(), "");
}

// The drive's own TRIM property, asked through the drive layer on a simulated drive, decides when
// fsutil's output doesn't.
class TrimDriveTest : public SimDriveTest {
protected:
    // Same construction-order rule as TrimTest: registry_ is declared before override_.
    TrimDriveTest() : override_(Endpoints{StandinPath(), HKEY_CURRENT_USER, registry_.Path(), ""}) {}
    void SetUp() override {
        // Value 0 together with output lacking the ON text leaves the drive's answer as the
        // deciding input.
        const DWORD zero = 0;
        ::RegSetValueExA(registry_.Key(), kDisableDeleteNotifyValue, 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&zero), sizeof zero);
        ::SetEnvironmentVariableA("QB_FSUTIL_OUTPUT", "no such text");
    }
    void TearDown() override {
        ::SetEnvironmentVariableA("QB_FSUTIL_OUTPUT", nullptr);
        // The output knob is cleared before the base teardown.
        SimDriveTest::TearDown();
    }

    RegistryScratch registry_;
    EndpointOverride override_;
};

TEST_F(TrimDriveTest, TheDrivesTrimPropertyCounts) {
    // The simulated drive's trim key alone flips the result between On and Off.
    for (const auto& [keys, view] : {std::pair{"trim = yes\n", TrimView::On}, std::pair{"trim = no\n", TrimView::Off}}) {
        SCOPED_TRACE(keys);
        UseDrive(std::string("model = KORVANE KR256 SSD\n") + keys);
        int setting = 0;
        std::string output;
        // The drive is asked through the device layer for the same simulated path, not through a
        // scripted answer.
        EXPECT_EQ(RefreshTrimState(true, 99, setting, output, [&] { return Device().GetTrimEnabled(kPath); }), view);
    }
}

}  // namespace
