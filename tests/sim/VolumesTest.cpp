// The simulated machine's volumes and libraries as the seam's calls see them, and the volume
// device that maps a drive letter to its disks.
#include "platform/Platform.h"
#include "sim/Volumes.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kTwoVolumes[] = R"([volume]
root = d:\
type = removable
total-bytes = 8000000000
free-bytes = 6000000000
disk = 2
[volume]
root = C:\
total-bytes = 256000000000
free-bytes = 100000000000
available-bytes = 90000000000
disk = 0 1
)";

class SimVolumes : public SimMachineTest {
protected:
    void SetUp() override { UseMachine(kTwoVolumes); }

    // One request to the volume device of `path`.
    BOOL Ask(const char* path, DWORD code, void* out, DWORD outLength, DWORD& returned) {
        const platform::Ops& api = platform::Api();
        HANDLE volume = api.OpenDevice(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(volume, INVALID_HANDLE_VALUE) << path;
        const BOOL ok = api.DeviceIoControl(volume, code, nullptr, 0, out, outLength, &returned, nullptr);
        const DWORD error = api.GetLastError();
        api.CloseDevice(volume);
        api.SetLastError(error);
        return ok;
    }
};

TEST_F(SimVolumes, DriveStringsListTheRootsInOrder) {
    const platform::Ops& api = platform::Api();
    const std::string expected("C:\\\0D:\\\0\0", 9);
    char buffer[16];
    EXPECT_EQ(api.GetLogicalDriveStringsA(sizeof buffer, buffer), 8u);
    EXPECT_EQ(std::string(buffer, 9), expected);
    // Too small: the size needed, the terminating empty string included; nothing written.
    buffer[0] = 'x';
    EXPECT_EQ(api.GetLogicalDriveStringsA(8, buffer), 9u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST_F(SimVolumes, DriveTypeAndSpaceOfEachRoot) {
    const platform::Ops& api = platform::Api();
    EXPECT_EQ(api.GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(api.GetDriveTypeA("d:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(api.GetDriveTypeA("C:"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));  // not a root
    EXPECT_EQ(api.GetDriveTypeA("Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));

    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(api.GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    EXPECT_EQ(available.QuadPart, 90000000000u);
    EXPECT_EQ(total.QuadPart, 256000000000u);
    EXPECT_EQ(free.QuadPart, 100000000000u);
    EXPECT_FALSE(api.GetDiskFreeSpaceExA("Q:\\", &available, &total, &free));
    EXPECT_EQ(api.GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(SimVolumes, AVolumeNamesTheDisksItLiesOn) {
    DWORD returned = 0;
    STORAGE_DEVICE_NUMBER number{};
    ASSERT_TRUE(Ask("\\\\.\\D:", IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, sizeof number, returned));
    EXPECT_EQ(number.DeviceNumber, 2u);
    EXPECT_EQ(number.DeviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_DISK));

    // C: spans disks 0 and 1: no single number, two extents.
    EXPECT_FALSE(Ask("\\\\.\\C:", IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, sizeof number, returned));
    EXPECT_EQ(platform::Api().GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

    VOLUME_DISK_EXTENTS one{};
    EXPECT_FALSE(Ask("\\\\.\\C:", IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &one, sizeof one, returned));
    EXPECT_EQ(platform::Api().GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(one.NumberOfDiskExtents, 2u);

    struct {
        VOLUME_DISK_EXTENTS extents;
        DISK_EXTENT second;
    } two{};
    ASSERT_TRUE(Ask("\\\\.\\C:", IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &two, sizeof two, returned));
    EXPECT_EQ(returned, offsetof(VOLUME_DISK_EXTENTS, Extents) + 2 * sizeof(DISK_EXTENT));
    const DISK_EXTENT* extents = two.extents.Extents;
    EXPECT_EQ(extents[0].DiskNumber, 0u);
    EXPECT_EQ(extents[1].DiskNumber, 1u);
    EXPECT_EQ(extents[0].ExtentLength.QuadPart + extents[1].ExtentLength.QuadPart, 256000000000);
}

class SimDefaultMachine : public SimMachineTest {};

// The machine the simulated build runs on: each lettered volume is no larger than the disk it lies
// on, as the disk's geometry gives it, and has free space below its size.
TEST_F(SimDefaultMachine, ItsVolumesLieWithinTheirDisksWithSpaceFree) {
    std::ifstream file(QB_SOURCE_DIR "/sim/machines/default.machine", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty());
    UseMachine(text.str());
    const platform::Ops& api = platform::Api();

    for (const char letter : {'C', 'D', 'E', 'F'}) {
        SCOPED_TRACE(letter);
        const std::string root = std::string(1, letter) + ":\\";
        ULARGE_INTEGER available{}, total{}, free{};
        ASSERT_TRUE(api.GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free));
        EXPECT_GT(free.QuadPart, 0u);
        EXPECT_LT(free.QuadPart, total.QuadPart);

        const std::string volumePath = "\\\\.\\" + root.substr(0, 2);
        HANDLE volume = api.OpenDevice(volumePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(volume, INVALID_HANDLE_VALUE);
        VOLUME_DISK_EXTENTS extents{};
        DWORD returned = 0;
        const BOOL ok = api.DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                            sizeof extents, &returned, nullptr);
        api.CloseDevice(volume);
        ASSERT_TRUE(ok);
        const DISK_EXTENT& extent = extents.Extents[0];

        const std::string diskPath = "\\\\.\\PhysicalDrive" + std::to_string(extent.DiskNumber);
        HANDLE disk = api.OpenDevice(diskPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(disk, INVALID_HANDLE_VALUE);
        DISK_GEOMETRY geometry{};
        const BOOL read = api.DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                                              sizeof geometry, &returned, nullptr);
        api.CloseDevice(disk);
        ASSERT_TRUE(read);
        const int64_t diskBytes = geometry.Cylinders.QuadPart * geometry.TracksPerCylinder *
                                  geometry.SectorsPerTrack * geometry.BytesPerSector;
        EXPECT_EQ(int64_t(total.QuadPart), extent.ExtentLength.QuadPart);
        EXPECT_LE(extent.StartingOffset.QuadPart + extent.ExtentLength.QuadPart, diskBytes);
    }
}

TEST_F(SimVolumes, LibrariesLoadAsTheMachineSays) {
    UseMachine("[library]\nname = fmifs.dll\nexports = FormatEx\n");
    const platform::Ops& api = platform::Api();
    EXPECT_EQ(api.GetModuleHandleW(L"fmifs.dll"), nullptr);  // not loaded yet
    // Only from the system folder: a search that could reach another folder finds nothing.
    EXPECT_EQ(api.LoadLibraryExW(L"fmifs.dll", nullptr, 0), nullptr);
    EXPECT_EQ(api.GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE fmifs = api.LoadLibraryExW(L"FMIFS.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(fmifs, nullptr);
    EXPECT_EQ(api.GetModuleHandleW(L"fmifs.dll"), fmifs);
    EXPECT_NE(api.GetProcAddress(fmifs, "FormatEx"), nullptr);
    EXPECT_EQ(api.GetProcAddress(fmifs, "EnableVolumeCompression"), nullptr);
    EXPECT_EQ(api.GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(api.LoadLibraryExW(L"nosuch.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(api.GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_TRUE(api.FreeLibrary(fmifs));
    EXPECT_FALSE(api.FreeLibrary(fmifs));  // released already
    EXPECT_EQ(api.GetModuleHandleW(L"fmifs.dll"), nullptr);
}

TEST(SimVolumeDevice, OpensByItsDeviceNameThroughTheGlobalRootAndHasNoLetter) {
    auto machine = sim::Machine::FromText(std::string(kTwoVolumes) +
                                          "[volume]\ndevice = \\Device\\HarddiskVolume1\nsystem-partition = yes\n"
                                          "disk = 3\n");
    sim::Installed installed(*machine);
    const platform::Ops& api = platform::Api();
    char buffer[16];
    EXPECT_EQ(api.GetLogicalDriveStringsA(sizeof buffer, buffer), 8u) << "C:\\ and D:\\ alone";
    EXPECT_EQ(sim::SystemPartitionDevice(*machine), "\\Device\\HarddiskVolume1");

    HANDLE volume = api.OpenDevice("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    EXPECT_TRUE(api.DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                    sizeof extents, &returned, nullptr));
    EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
    EXPECT_EQ(extents.Extents[0].DiskNumber, 3u);
    api.CloseDevice(volume);

    // A machine that names no system partition.
    EXPECT_EQ(sim::SystemPartitionDevice(*sim::Machine::FromText(kTwoVolumes)), "");
}

TEST(SimVolumeDescription, FaultsNameTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[volume]\nroot = C:\n", "description:2: [volume] 'root' takes a drive letter, a colon and a backslash: C:"},
        {"[volume]\nroot = C:\\\nfree-bytes = 5\n", "description:1: [volume] a volume's bytes go available <= free <= total"},
        {"[volume]\nroot = C:\\\ndisk = 0 x\n", "description:3: [volume] 'disk' takes disk numbers: x"},
        {"[volume]\ndisk = 0\n", "description:1: [volume] a volume needs a 'root' or a 'device'"},
        {"[volume]\ndevice = HarddiskVolume1\n",
         "description:2: [volume] 'device' takes a device name such as \\Device\\HarddiskVolume1: HarddiskVolume1"},
        {"[volume]\nroot = C:\\\nsystem-partition = yes\n", "description:1: [volume] a system partition needs a 'device'"},
        {"[library]\npresent = no\n", "description:1: [library] a library needs a 'name'"},
    };
    for (const Case& c : cases) {
        try {
            sim::Machine::FromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
