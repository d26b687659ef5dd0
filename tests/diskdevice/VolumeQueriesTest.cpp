// The queries that ask Windows instead of the drive: free space of a drive's volumes, geometry
// and capacity class, TRIM, and the format libraries with their message boxes, each on a
// simulated machine.
#include "diskdevice/DiskDevice.h"
#include "sim/Machine.h"
#include "support/MessageBoxRecorder.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::MessageBoxRecorder;

constexpr const char* kDrive = "\\\\.\\PhysicalDrive0";

class VolumeQueries : public SimMachineTest {
protected:
    // The machine first, so that the object's libraries come from it.
    void Use(const std::string& description) {
        device_.reset();
        MessageBoxRecorder::Instance().Reset();
        UseMachine(description);
        device_ = std::make_unique<DiskDevice>("");
    }
    void TearDown() override {
        device_.reset();
        SimMachineTest::TearDown();
    }
    DiskDevice& Device() { return *device_; }
    void DropDevice() { device_.reset(); }

    MessageLog log;

private:
    std::unique_ptr<DiskDevice> device_;
};

std::vector<std::pair<uint32_t, std::string>> Lines(const MessageLog& log) {
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const _MESSAGE_REPLY& line : log) lines.emplace_back(line.Color, line.Text);
    return lines;
}

// --- free space ---------------------------------------------------------------------------

// C: has 1.5 x 2^30 bytes free of which a quota leaves less to the user; E: cannot tell its free
// space (a locked encrypted volume answers so); G: is no volume of the machine.
constexpr const char* kThreeVolumes = R"([volume]
root = C:\
total-bytes = 100000000000
free-bytes = 1610612736
available-bytes = 1000
[volume]
root = E:\
total-bytes = 1000
free-space-error = 21
[volume]
root = D:\
total-bytes = 500000000000
free-bytes = 250000000000
)";

TEST_F(VolumeQueries, FreeSpaceSumsTheTotalFreeBytesOfEveryRoot) {
    Use(kThreeVolumes);
    log.push_back({"kept", LogColor::Trace});
    int64_t free = -1;
    ASSERT_EQ(Device().GetFreeSpace(&log, {"C:\\", "D:\\"}, &free), ResultCode::ExecutionPass);

    EXPECT_EQ(free, 1610612736 + 250000000000);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {LogColor::Trace, "kept"},
        {LogColor::Info, "Hard Drive Letter : <C:> <D:> "},
        {LogColor::Trace, "Disk <C:> free size = 1610612736 (Bytes) : 1536 (Mb) : 1 (Gb)"},
        {LogColor::Trace, "Disk <D:> free size = 250000000000 (Bytes) : 238418 (Mb) : 232 (Gb)"},
        {LogColor::Info, "Disk <C:> <D:> free size = 251610612736 (Bytes) : 239954 (Mb) : 234 (Gb)"},
    };
    EXPECT_EQ(Lines(log), expected);
}

// A root that can't be read adds nothing and logs nothing; with it the drive's free space is
// unknown, however many others answer.
TEST_F(VolumeQueries, FreeSpaceOfRootsAnyOfWhichCannotBeReadIsAFailure) {
    struct Case {
        std::vector<std::string> roots;
        int64_t free;  // the sum of the roots that answered, as logged
        std::vector<std::pair<uint32_t, std::string>> lines;
    };
    const Case cases[] = {
        {{"E:\\"},
         0,
         {{LogColor::Info, "Hard Drive Letter : <E:> "},
          {LogColor::Info, "Disk <E:> free size = 0 (Bytes) : 0 (Mb) : 0 (Gb)"}}},
        {{"E:\\", "G:\\"},
         0,
         {{LogColor::Info, "Hard Drive Letter : <E:> <G:> "},
          {LogColor::Info, "Disk <E:> <G:> free size = 0 (Bytes) : 0 (Mb) : 0 (Gb)"}}},
        {{"C:\\", "E:\\", "D:\\"},
         251610612736,
         {{LogColor::Info, "Hard Drive Letter : <C:> <E:> <D:> "},
          {LogColor::Trace, "Disk <C:> free size = 1610612736 (Bytes) : 1536 (Mb) : 1 (Gb)"},
          {LogColor::Trace, "Disk <D:> free size = 250000000000 (Bytes) : 238418 (Mb) : 232 (Gb)"},
          {LogColor::Info, "Disk <C:> <E:> <D:> free size = 251610612736 (Bytes) : 239954 (Mb) : 234 (Gb)"}}},
        {{"C:\\", "G:\\"},
         1610612736,
         {{LogColor::Info, "Hard Drive Letter : <C:> <G:> "},
          {LogColor::Trace, "Disk <C:> free size = 1610612736 (Bytes) : 1536 (Mb) : 1 (Gb)"},
          {LogColor::Info, "Disk <C:> <G:> free size = 1610612736 (Bytes) : 1536 (Mb) : 1 (Gb)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front().second);
        Use(kThreeVolumes);
        log.clear();
        int64_t free = -1;
        EXPECT_EQ(Device().GetFreeSpace(&log, c.roots, &free), ResultCode::ExecutionFail);
        EXPECT_EQ(free, c.free);
        EXPECT_EQ(Lines(log), c.lines);
    }
}

TEST_F(VolumeQueries, FreeSpaceWithoutRootsIsNoLogicalDrive) {
    Use("");
    int64_t free = 77;
    EXPECT_EQ(Device().GetFreeSpace(&log, {}, &free), ResultCode::NoPrimaryOrLogicalDrive);
    EXPECT_EQ(free, 0);
    const std::vector<std::pair<uint32_t, std::string>> expected = {{LogColor::Error, "No logical drives"}};
    EXPECT_EQ(Lines(log), expected);
}

// --- geometry and capacity class ------------------------------------------------------------

std::string DriveWithGeometry(const std::string& geometry) {
    return std::string("[drive]\npath = \\\\.\\PhysicalDrive0\n") + geometry + "\n";
}

TEST_F(VolumeQueries, CapacityClassesAtTheirBounds) {
    struct Case {
        uint64_t total;
        int capacity;
    };
    const Case cases[] = {
        {63999999999, -1},  {64000000000, 64},   {65000000000, 64},    {65000000001, -1},
        {120000000000, 120}, {240000000000, -1}, {256000000000, 256},  {257000000000, 256},
        {257000000001, -1},  {1024000000000, 1024}, {1025000000001, -1},
    };
    for (const Case& c : cases) {
        // One byte a sector, so that any total can be described.
        Use(DriveWithGeometry("geometry = " + std::to_string(c.total) + " 1 1 1"));
        DISK_GEOMETRY geometry{};
        int capacity = 0;
        EXPECT_EQ(Device().GetNominalCapacity(kDrive, &geometry, &capacity), ResultCode::ExecutionPass) << c.total;
        EXPECT_EQ(capacity, c.capacity) << c.total;
        EXPECT_EQ(static_cast<uint64_t>(geometry.Cylinders.QuadPart), c.total);
    }
}

TEST_F(VolumeQueries, GeometryOfADescribedDrive) {
    // 500118192 sectors: 31130 cylinders of 255 x 63 sectors, as Windows reports them.
    Use(DriveWithGeometry("sectors = 500118192"));
    DISK_GEOMETRY geometry{};
    int capacity = 0;
    ASSERT_EQ(Device().GetNominalCapacity(kDrive, &geometry, &capacity), ResultCode::ExecutionPass);
    EXPECT_EQ(geometry.Cylinders.QuadPart, 31130);
    EXPECT_EQ(geometry.TracksPerCylinder, 255u);
    EXPECT_EQ(geometry.SectorsPerTrack, 63u);
    EXPECT_EQ(geometry.BytesPerSector, 512u);
    EXPECT_EQ(capacity, 256);  // 256.05 x 10^9 bytes
    ASSERT_EQ(Machine().Requests().size(), 1u);
    EXPECT_EQ(Machine().Requests()[0].code, static_cast<DWORD>(IOCTL_DISK_GET_DRIVE_GEOMETRY));
    EXPECT_EQ(Machine().Requests()[0].outLength, sizeof(DISK_GEOMETRY));
}

TEST_F(VolumeQueries, GeometryFailuresGiveNoClass) {
    struct Case {
        const char* keys;
        uint8_t result;
    };
    const Case cases[] = {
        {"geometry = 0 255 63 512", ResultCode::ExecutionFail},  // answered, but all zero
        {"geometry-error = 21", ResultCode::ExecutionFail},      // refused
        {"open-failures = 1", ResultCode::OpenDeviceFailed},     // one attempt only
        {"geometry-bytes = 8", ResultCode::ExecutionFail},       // the cylinders alone
        {"geometry-bytes = 23", ResultCode::ExecutionFail},
    };
    for (const Case& c : cases) {
        Use(DriveWithGeometry(c.keys));
        int capacity = 0;
        // The caller's record still holds an earlier disk's geometry (256 GB), which no short
        // reply may complete.
        DISK_GEOMETRY geometry{};
        geometry.Cylinders.QuadPart = 31130;
        geometry.TracksPerCylinder = 255;
        geometry.SectorsPerTrack = 63;
        geometry.BytesPerSector = 512;
        EXPECT_EQ(Device().GetNominalCapacity(kDrive, &geometry, &capacity), c.result) << c.keys;
        EXPECT_EQ(capacity, -1) << c.keys;
        EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    }
}

// --- TRIM -----------------------------------------------------------------------------------

TEST_F(VolumeQueries, TrimStateAsWindowsReportsIt) {
    struct Case {
        const char* keys;
        const char* path;
        int result;
    };
    const Case cases[] = {
        {"trim = yes", kDrive, 1},
        {"trim = no", kDrive, 0},
        {"trim = yes", "\\\\.\\PhysicalDrive7", -1},  // cannot be opened
        {"trim-error = 50", kDrive, -1},              // query refused
    };
    for (const Case& c : cases) {
        Use(DriveWithGeometry(c.keys));
        EXPECT_EQ(Device().GetTrimEnabled(c.path), c.result) << c.keys << " " << c.path;
        EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    }
    // The query sent: StorageDeviceTrimProperty, a standard query, into 10000 bytes.
    ASSERT_EQ(Machine().Requests().size(), 1u);
    const sim::RequestRecord& query = Machine().Requests()[0];
    EXPECT_EQ(query.code, static_cast<DWORD>(IOCTL_STORAGE_QUERY_PROPERTY));
    EXPECT_EQ(query.input, (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(query.outLength, 10000u);
}

// --- format libraries -----------------------------------------------------------------------

std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const msgbox::Request& box : MessageBoxRecorder::Instance().Boxes()) {
        // Every box: no owner, the caption, the stop icon and the one OK button.
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.caption, L"Error FS 002");
        EXPECT_EQ(box.icon, msgbox::Icon::Error);
        EXPECT_TRUE(box.buttons.empty());
        texts.push_back(box.text);
    }
    return texts;
}

TEST_F(VolumeQueries, FormatLibrariesOfAWindowsMachineLoadWithoutABox) {
    Use("");
    EXPECT_NE(Device().FmifsModule, nullptr);
    EXPECT_NE(Device().FormatEx, nullptr);
    EXPECT_NE(Device().EnableVolumeCompression, nullptr);
    EXPECT_NE(Device().Shell32Module, nullptr);
    EXPECT_NE(Device().SHFormatDrive, nullptr);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Machine().Libraries().Loads("fmifs.dll"), 1);

    EXPECT_EQ(Machine().Libraries().Loads("Shell32.dll"), 1);

    // The object releases what it loaded.
    DropDevice();
    EXPECT_EQ(Machine().Libraries().Loads("fmifs.dll"), 0);
    EXPECT_EQ(Machine().Libraries().Loads("Shell32.dll"), 0);
}

TEST_F(VolumeQueries, EachMissingPieceOfAFormatLibraryHasItsBox) {
    struct Case {
        const char* library;
        std::vector<std::wstring> boxes;
    };
    const Case cases[] = {
        {"name = fmifs.dll\npresent = no", {L"LoadLibrary:\nfmifs.dll not found."}},
        {"name = fmifs.dll\nmodule-handle = no", {L"GetModuleHandle:\nCan't get module handle of fmifs.dll."}},
        {"name = fmifs.dll\nexports = EnableVolumeCompression", {L"GetFunctionHandle:\nCan't get function handle of FormatEx."}},
        {"name = fmifs.dll\nexports = FormatEx", {}},  // released without a box
        {"name = Shell32.dll\npresent = no", {L"LoadLibrary:\nShell32.dll not found."}},
        {"name = Shell32.dll\nmodule-handle = no", {L"GetModuleHandle:\nCan't get module handle of Shell32.dll."}},
        {"name = shell32.dll\nexports = ShellExecuteA", {L"GetFunctionHandle:\nCan't get function handle of SHFormatDrive."}},
    };
    for (const Case& c : cases) {
        Use(std::string("[library]\n") + c.library + "\n");
        EXPECT_EQ(BoxTexts(), c.boxes) << c.library;
        // A library that failed is released and forgotten with the addresses found in it; the
        // other one loads all the same.
        const bool fmifs = std::string(c.library).find("fmifs") != std::string::npos;
        HMODULE failed = fmifs ? Device().FmifsModule : Device().Shell32Module;
        HMODULE other = fmifs ? Device().Shell32Module : Device().FmifsModule;
        EXPECT_EQ(failed, nullptr) << c.library;
        EXPECT_NE(other, nullptr) << c.library;
        EXPECT_EQ(Machine().Libraries().Loads(fmifs ? "fmifs.dll" : "Shell32.dll"), 0) << c.library;
        if (fmifs) {
            EXPECT_EQ(Device().FormatEx, nullptr);
            EXPECT_EQ(Device().EnableVolumeCompression, nullptr);
        } else {
            EXPECT_EQ(Device().SHFormatDrive, nullptr);
        }
    }
}

}  // namespace
