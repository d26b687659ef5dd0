// The diagnostic scan below the window: the polls' effect on the tab, and the scan library
// beside this program driven through the tab's three calls.
#include "app/scan/DiagnosticScan.h"
#include "speedtest/testing/ScanFileSize.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One row per poll: the status and record given to ScanPollLook, then every field of the look the
// tab should get back. An empty word means the tab leaves that word as it is. The loop below
// treats a non-null readSpeed as the one row where speeds are shown and the library is released.
struct PollCase {
    const char* name;
    int status;
    SpeedTestStatusRecord record;
    RingChange read, write;
    const wchar_t* readWord;   // empty: unchanged
    const wchar_t* writeWord;
    int busyKind;
    int timer;
    const wchar_t* readSpeed;  // null: speeds not shown
    const wchar_t* writeSpeed;
    bool idle;
};

// A NaN progress compares false against any bound, so the "progress not a number" row pins the
// ring value such a poll still gets (0 on the write ring).
constexpr double kNaN = NAN;

// With status 1, the rows show progress up to 50 as the read phase: the read ring shows twice the
// progress (25 gives 50, 50 gives 100). Above 50 the read ring is full and green and the write
// ring gets (progress − 50) × 2, so 75 gives 50 and 250 is held at 100. With status 0, only the
// row with progress 100 and a nonzero third field (the read speed) passes. Statuses −1 and 7
// change nothing.
const PollCase kPolls[] = {
    {"read phase", 1, {25, 0, 0}, {50, -1, RingPaint::Unchanged}, {}, L"", L"WAITING", -1, 1, nullptr, nullptr, false},
    {"read phase end", 1, {50.0, 0, 0}, {100, -1, RingPaint::Unchanged}, {}, L"", L"WAITING", -1, 1, nullptr, nullptr, false},
    {"write phase", 1, {75, 0, 310}, {100, -1, RingPaint::Green}, {50, 1, RingPaint::Unchanged}, L"PASS", L"SCANNING", 2, 1,
     nullptr, nullptr, false},
    {"write phase, progress out of range", 1, {250, 0, 0}, {100, -1, RingPaint::Green}, {100, 1, RingPaint::Unchanged},
     L"PASS", L"SCANNING", 2, 1, nullptr, nullptr, false},
    {"progress not a number", 1, {kNaN, 0, 0}, {100, -1, RingPaint::Green}, {0, 1, RingPaint::Unchanged}, L"PASS",
     L"SCANNING", 2, 1, nullptr, nullptr, false},
    {"ended without read speed", 0, {100, 80, 0}, {0, 0, RingPaint::Grey}, {0, 0, RingPaint::Grey}, L"STOP", L"STOP", 0, 0,
     nullptr, nullptr, true},
    {"ended early", 0, {62.5, 0, 300}, {0, 0, RingPaint::Grey}, {0, 0, RingPaint::Grey}, L"STOP", L"STOP", 0, 0, nullptr,
     nullptr, true},
    {"passed", 0, {100, 45, 291.24}, {100, 0, RingPaint::Green}, {100, 0, RingPaint::Green}, L"PASS", L"PASS", 0, 0,
     L"291.2 MB/s", L" 45.0 MB/s", true},
    {"no answer", -1, {100, 45, 291.24}, {}, {}, L"", L"", -1, 0, nullptr, nullptr, false},
    {"unexpected status", 7, {100, 45, 291.24}, {}, {}, L"", L"", -1, 0, nullptr, nullptr, false},
};

// SCOPED_TRACE puts the row's name on every failed check, so one loop can cover the whole table.
TEST(ScanPollLook, TurnsEachPollIntoTheTabsChanges) {
    for (const PollCase& poll : kPolls) {
        SCOPED_TRACE(poll.name);
        const ScanLook look = ScanPollLook(poll.status, poll.record);
        EXPECT_EQ(look.read, poll.read);
        EXPECT_EQ(look.write, poll.write);
        EXPECT_EQ(look.readWord.text, poll.readWord);
        EXPECT_EQ(look.writeWord.text, poll.writeWord);
        // Colours are checked only for a PASS read word and a STOP write word; the other rows
        // check the text alone.
        if (std::wstring(poll.readWord) == L"PASS") {
            EXPECT_EQ(look.readWord.color, kScanPassColor);
        }
        if (std::wstring(poll.writeWord) == L"STOP") {
            EXPECT_EQ(look.writeWord.color, kScanWordColor);
        }
        EXPECT_EQ(look.busyKind, poll.busyKind);
        EXPECT_EQ(look.timer, poll.timer);
        // speedsShown is 1 only in the passing row and −1 in every other row, including the ones
        // that change nothing.
        EXPECT_EQ(look.speedsShown, poll.readSpeed ? 1 : -1);
        EXPECT_EQ(look.readSpeedText, poll.readSpeed ? poll.readSpeed : L"");
        EXPECT_EQ(look.writeSpeedText, poll.writeSpeed ? poll.writeSpeed : L"");
        EXPECT_EQ(look.releaseLibrary, poll.readSpeed != nullptr) << "only a pass releases the library";
        EXPECT_EQ(look.idle, poll.idle);
    }
}

// A status-0 poll at 99% must equal ScanStoppedLook field for field, so any end short of 100 takes
// the stop path.
TEST(ScanPollLook, AnIncompleteEndIsTheStopPath) {
    EXPECT_EQ(ScanPollLook(0, {99, 10, 10}), ScanStoppedLook());
}

// Repaint takes a paint and the previous four colours. Green sets all four, Grey replaces only the
// second, Fresh replaces the first three and keeps the fourth, and Unchanged returns the previous
// set as it is.
TEST(ScanLook, RingColoursOfEachPaint) {
    const RingColors green = Repaint(RingPaint::Green, {});
    EXPECT_EQ(green, (RingColors{0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}));
    EXPECT_EQ(Repaint(RingPaint::Grey, green), (RingColors{0x00FF00, 0x363636, 0x00FF00, 0x00FF00}));
    EXPECT_EQ(Repaint(RingPaint::Fresh, green), (RingColors{0xFFFF00, 0x363636, 0x800000, 0x00FF00}));
    EXPECT_EQ(Repaint(RingPaint::Unchanged, green), green);
}

// The width is a minimum: wider values are never cut, so 1e300 prints every digit. NaN is written
// as 0.0.
TEST(FormatScanSpeed, PadsToFiveCharactersWithOneDecimal) {
    EXPECT_EQ(FormatScanSpeed(45), L" 45.0 MB/s");
    EXPECT_EQ(FormatScanSpeed(291.24), L"291.2 MB/s");
    EXPECT_EQ(FormatScanSpeed(1234.56), L"1234.6 MB/s");
    EXPECT_EQ(FormatScanSpeed(NAN), L"  0.0 MB/s");
    EXPECT_EQ(FormatScanSpeed(1e300), L"1000000000.0 MB/s");
}

// Each of the first four chars is widened as a signed char, so 0xC4 becomes 0xFFC4. A shorter root
// is zero-filled, so "C:\\" ends in 0 and "" gives four zeros.
TEST(ScanRootArgument, TakesTheRootsFirstFourBytesWithSignExtension) {
    EXPECT_EQ(ScanRootArgument("C:\\"), (std::array<wchar_t, 4>{L'C', L':', L'\\', 0}));
    EXPECT_EQ(ScanRootArgument("D:\\x"), (std::array<wchar_t, 4>{L'D', L':', L'\\', L'x'}));
    EXPECT_EQ(ScanRootArgument(""), (std::array<wchar_t, 4>{}));
    EXPECT_EQ(ScanRootArgument("\xC4:\\"), (std::array<wchar_t, 4>{wchar_t(0xFFC4), L':', L'\\', 0}));
}

// 40000 lies between two accepted bases and is still refused, so this is a list of values and not
// a range.
TEST(IsScanLabelLanguage, TheFiveWrappedCaptions) {
    for (uint16_t base : {39000, 41000, 42000, 43000, 44000}) EXPECT_TRUE(IsScanLabelLanguage(base)) << base;
    for (uint16_t base : {30000, 34000, 40000, 45000}) EXPECT_FALSE(IsScanLabelLanguage(base)) << base;
}

// --- the library beside this program ----------------------------------------------------------

using testsupport::ProgramFolder;

class ScanLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "4194304"); }
    // The stop runs first so a library still held in dll_ is unloaded. Then the module must be
    // gone from the process: a test that loads it twice, or releases it twice, fails here.
    void TearDown() override {
        StopSpeedTest(dll_);
        EXPECT_EQ(::GetModuleHandleA(kSpeedTestLibraryName), nullptr) << "every load released once";
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, nullptr);
    }
    // Polls the running scan as the tab's timer does, until its end (or a minute has passed).
    ScanLook PollToTheEnd() {
        // 6000 polls 10 ms apart make the minute. If no poll turns idle, the last look is returned
        // and the caller's assertions report it.
        ScanLook look;
        for (int i = 0; i < 6000 && !look.idle; ++i) {
            ::Sleep(10);
            // The record is zeroed before each poll, so a status call that fills nothing is read
            // as all zeros.
            SpeedTestStatusRecord record = {};
            look = ScanPollLook(GetSpeedTestStatus(dll_, &record), record);
        }
        return look;
    }

    const std::string library_ = SpeedTestLibraryPath(ProgramFolder());
    const std::array<wchar_t, 4> root_ = ScanRootArgument("C:\\");
    // Passed by reference to Start, Release and Stop, which set the module handle and clear it.
    HMODULE dll_ = nullptr;
};

TEST_F(ScanLibraryTest, PollsARunToItsPassAndReleasesTheLibrary) {
    // A start that returns 1 keeps the loaded module in dll_. After the pass, ReleaseSpeedTest
    // must unload it and null dll_, leaving the tear-down's stop nothing to do.
    ASSERT_EQ(StartSpeedTest(dll_, library_, root_.data()), 1);
    ASSERT_NE(dll_, nullptr);
    const ScanLook look = PollToTheEnd();
    ASSERT_TRUE(look.releaseLibrary) << "the run passed";
    EXPECT_NE(look.readSpeedText, L"");
    ReleaseSpeedTest(dll_);
    EXPECT_EQ(dll_, nullptr);
}

// The handles this process has open. Wine's GetProcessHandleCount answers 0: the handle values
// are tried one by one instead (a test process has far fewer than these).
size_t OpenHandles() {
    // Probes every multiple of 4 from 4 to 0xFFFC (16383 values) and counts those
    // GetHandleInformation accepts as open.
    size_t open = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    }
    return open;
}

TEST_F(ScanLibraryTest, ScansThatEndOnTheirOwnLeaveNoHandleBehind) {
    // As the tab runs them: polled to the pass, then released without a stop. The counting starts
    // after the first one: under ctest the process opens one handle of its own once, on the first
    // run, which it keeps (a library's leak is one handle a scan).
    size_t before = 0;
    // Six runs with the baseline taken before run 1. A one-handle leak per scan would then show as
    // 5 extra handles at the end.
    for (int run = 0; run < 6; ++run) {
        if (run == 1) before = OpenHandles();
        SCOPED_TRACE(run);
        ASSERT_EQ(StartSpeedTest(dll_, library_, root_.data()), 1);
        ASSERT_TRUE(PollToTheEnd().releaseLibrary);
        ReleaseSpeedTest(dll_);
    }
    EXPECT_EQ(OpenHandles(), before);
}

TEST_F(ScanLibraryTest, ARefusedStartKeepsTheLibraryUntilTheNextStartReleasesIt) {
    // "C:" lacks the backslash, so the library refuses it (0), but the module stays loaded in
    // dll_.
    const std::array<wchar_t, 4> notARoot = ScanRootArgument("C:");
    EXPECT_EQ(StartSpeedTest(dll_, library_, notARoot.data()), 0);
    EXPECT_NE(dll_, nullptr);
    // The tear-down's stop finds the library unloaded only when this start released that load.
    EXPECT_EQ(StartSpeedTest(dll_, library_, root_.data()), 1);
}

TEST_F(ScanLibraryTest, AMissingLibraryOrExportIsNotAScan) {
    // A missing file gives −1 and leaves dll_ null, the same answer as a library that lacks an
    // export.
    EXPECT_EQ(StartSpeedTest(dll_, ProgramFolder() + "\\NoSuchScan.dll", root_.data()), -1);
    EXPECT_EQ(dll_, nullptr);

    // Libraries beside this program that each lack one export (tests/tools/speedtest).
    for (const char* name : {"ScanWithoutStart.dll", "ScanWithoutStatus.dll", "ScanWithoutStop.dll"}) {
        SCOPED_TRACE(name);
        ::SetEnvironmentVariableA("QB_PARTIAL_SCAN_STARTED", nullptr);
        EXPECT_EQ(StartSpeedTest(dll_, ProgramFolder() + "\\" + name, root_.data()), -1);
        EXPECT_EQ(dll_, nullptr) << "not kept";
        EXPECT_EQ(::GetModuleHandleA(name), nullptr) << "released";
        EXPECT_EQ(::GetEnvironmentVariableA("QB_PARTIAL_SCAN_STARTED", nullptr, 0), 0u) << "nothing started";
    }

    // With dll_ null, both the status call and the stop call answer −1.
    SpeedTestStatusRecord record = {};
    EXPECT_EQ(GetSpeedTestStatus(dll_, &record), -1);
    EXPECT_EQ(StopSpeedTest(dll_), -1);
}

}  // namespace
