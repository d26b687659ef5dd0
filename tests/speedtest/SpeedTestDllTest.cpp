// The scan library beside this program (the tests' copy), loaded as the application loads it,
// scanning the root of the wine prefix's own C: drive (a folder inside the build tree) with a
// small file; and the size of the library as it ships.
#include "speedtest/SpeedTestDll.h"
#include "speedtest/testing/ScanFileSize.h"
#include "support/ProgramFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::ProgramFolder;

template <class Function>
Function Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// The scan files of this process in C:\ (other test processes may scan at the same time).
std::vector<std::string> OwnScanFiles() {
    std::vector<std::string> names;
    const std::string pattern = "C:\\QuillboxScan-" + std::to_string(::GetCurrentProcessId()) + "-*";
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(entry.cFileName);
    while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return names;
}

// The size of a file in C:\ (0 when it can't be read).
uint64_t FileBytes(const std::string& name) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExA(("C:\\" + name).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

class SpeedTestDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "4194304");
        library_ = ::LoadLibraryA((ProgramFolder() + "\\" + kSpeedTestLibraryName).c_str());
        ASSERT_NE(library_, nullptr);
        start_ = Export<SpeedTestStartFunction>(library_, kSpeedTestStartExport);
        status_ = Export<SpeedTestStatusFunction>(library_, kSpeedTestStatusExport);
        stop_ = Export<SpeedTestStopFunction>(library_, kSpeedTestStopExport);
        ASSERT_TRUE(start_ && status_ && stop_);
    }
    void TearDown() override {
        if (library_) {
            stop_();
            ::FreeLibrary(library_);
        }
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, nullptr);
        EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});
    }

    // Polls until the scan ends (or a minute has passed); the last record.
    SpeedTestStatusRecord WaitForEnd() {
        SpeedTestStatusRecord record = {};
        for (int i = 0; i < 6000 && status_(&record) == 1; ++i) ::Sleep(10);
        return record;
    }

    HMODULE library_ = nullptr;
    SpeedTestStartFunction start_ = nullptr;
    SpeedTestStatusFunction status_ = nullptr;
    SpeedTestStopFunction stop_ = nullptr;
};

TEST_F(SpeedTestDllTest, ARunReadsAndWritesItsOwnFileToTheEndAndLeavesNothing) {
    ASSERT_NE(start_(L"C:\\"), 0);
    EXPECT_EQ(OwnScanFiles().size(), 1u) << "the scan works on one new file of its own";

    SpeedTestStatusRecord record = WaitForEnd();
    EXPECT_EQ(status_(&record), 0);
    EXPECT_EQ(record.Progress, 100.0);
    EXPECT_GT(record.ReadSpeed, 0.0);
    EXPECT_GT(record.WriteSpeed, 0.0);
    EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});

    // The next run starts afresh.
    ASSERT_NE(start_(L"c:\\"), 0);
    EXPECT_EQ(WaitForEnd().Progress, 100.0);
}

TEST_F(SpeedTestDllTest, StopEndsTheWorkerAndRemovesTheFileBeforeItReturns) {
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "268435456");
    ASSERT_NE(start_(L"C:\\"), 0);
    EXPECT_EQ(start_(L"C:\\"), 0) << "one scan at a time";
    SpeedTestStatusRecord record = {};
    while (status_(&record) == 1 && record.Progress == 0) ::Sleep(1);

    stop_();
    EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});
    EXPECT_EQ(status_(&record), 0);
    EXPECT_LT(record.Progress, 100.0);
    // Released at once: nothing of the library may still run.
    ASSERT_TRUE(::FreeLibrary(library_));
    library_ = nullptr;
    EXPECT_EQ(::GetModuleHandleA(kSpeedTestLibraryName), nullptr);
    ::Sleep(200);
}

TEST_F(SpeedTestDllTest, ReleasingTheLibraryWhileTheWorkerEndsIsSafe) {
    ASSERT_NE(start_(L"C:\\"), 0);
    SpeedTestStatusRecord record = {};
    while (status_(&record) == 1) {
    }
    // As the program does after a pass: no stop, the library released at once.
    ASSERT_TRUE(::FreeLibrary(library_));
    library_ = nullptr;
    for (int i = 0; i < 500 && ::GetModuleHandleA(kSpeedTestLibraryName); ++i) ::Sleep(10);
    EXPECT_EQ(::GetModuleHandleA(kSpeedTestLibraryName), nullptr);
}

TEST_F(SpeedTestDllTest, RefusesAnythingButAPlainRootAndCreatesNothing) {
    const wchar_t* roots[] = {nullptr, L"", L"C:", L"C:\\\\", L"C:\\x", L"C:/", L"1:\\",
                              L"\\\\.\\C:", L"\\\\?\\C:\\", L"\\\\.\\PhysicalDrive0"};
    for (const wchar_t* root : roots) {
        EXPECT_EQ(start_(root), 0) << (root ? root : L"(null)");
        EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});
    }
    SpeedTestStatusRecord record = {1, 2, 3};
    EXPECT_EQ(status_(&record), 0);
    EXPECT_EQ(record.Progress, 0.0);
}

TEST_F(SpeedTestDllTest, RefusesASizeAboveTheFreeSpaceOrOneNobodyMeant) {
    ULARGE_INTEGER available = {};
    ASSERT_TRUE(::GetDiskFreeSpaceExA("C:\\", &available, nullptr, nullptr));
    // Well above the free space: the host's folders change size while other programs build.
    const uint64_t tooLarge = available.QuadPart + (1ull << 40);
    const std::string sizes[] = {std::to_string(tooLarge), "0", "4M", "-1", "1125899906842625"};
    for (const std::string& size : sizes) {
        ::SetEnvironmentVariableA(kSpeedTestSizeVariable, size.c_str());
        EXPECT_EQ(start_(L"C:\\"), 0) << size;
        EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});
    }
}

}  // namespace

// The library as it ships reads no size from the environment: with the tests' variable set, its
// file grows past the variable's size as the scan fills it (or, on a volume without room for the
// real scan's file, it starts nothing). The tests' copy, read the same way, ends at that size.
TEST(ScanFileSizeTest, OnlyTheTestsCopyOfTheLibraryTakesTheSizeFromTheEnvironment) {
    constexpr uint64_t kVariableBytes = 4u << 20;
    struct Case {
        const char* what;
        std::string path;
        bool takesVariable;
    };
    const Case cases[] = {
        {"the library as it ships", QB_SHIPPED_SCAN_LIBRARY, false},
        {"the tests' copy", ProgramFolder() + "\\" + kSpeedTestLibraryName, true},
    };
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, "4194304");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HMODULE library = ::LoadLibraryA(c.path.c_str());
        ASSERT_NE(library, nullptr) << c.path;
        const auto start = Export<SpeedTestStartFunction>(library, kSpeedTestStartExport);
        const auto status = Export<SpeedTestStatusFunction>(library, kSpeedTestStatusExport);
        const auto stop = Export<SpeedTestStopFunction>(library, kSpeedTestStopExport);
        ASSERT_TRUE(start && status && stop);

        ULARGE_INTEGER available = {};
        ASSERT_TRUE(::GetDiskFreeSpaceExA("C:\\", &available, nullptr, nullptr));
        const uint64_t expected = c.takesVariable ? kVariableBytes : kSpeedTestFileBytes;
        const uint8_t started = start(L"C:\\");
        if (available.QuadPart < expected + kSpeedTestSpareBytes) {
            EXPECT_EQ(started, 0) << "no room for the file";
        } else {
            EXPECT_NE(started, 0);
            // Until the file has grown past the variable's size, or the scan has ended (a minute
            // at most).
            uint64_t largest = 0;
            SpeedTestStatusRecord record = {};
            for (int i = 0; i < 6000 && largest <= kVariableBytes && status(&record) == 1; ++i) {
                for (const std::string& file : OwnScanFiles()) largest = std::max(largest, FileBytes(file));
                ::Sleep(10);
            }
            if (c.takesVariable) {
                EXPECT_LE(largest, kVariableBytes);
                EXPECT_EQ(record.Progress, 100.0) << "the 4 MiB scan has ended";
            } else {
                EXPECT_GT(largest, kVariableBytes) << "the variable set the size";
            }
        }
        stop();
        ::FreeLibrary(library);
        EXPECT_EQ(OwnScanFiles(), std::vector<std::string>{});
    }
    ::SetEnvironmentVariableA(kSpeedTestSizeVariable, nullptr);
}
