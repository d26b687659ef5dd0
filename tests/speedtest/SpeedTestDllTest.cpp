// The scan library beside this program, loaded as the application loads it, scanning the root of
// the wine prefix's own C: drive (a folder inside the build tree) with a small file.
#include "speedtest/SpeedTestDll.h"
#include "support/ProgramFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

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
