// The DiskDevice operations that ask Windows rather than the drive: free space of a drive's
// volumes, geometry and the nominal capacity class, whether TRIM is enabled, and the loading of
// the format libraries.
#include "diskdevice/DiskDevice.h"

#include "platform/Platform.h"
#include "system/MessageBox.h"
#include "system/PathText.h"
#include "system/SystemFolders.h"

#include <winioctl.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace {

// The nominal capacities, in decimal gigabytes, in the order they are tried. Class N holds the
// totals from N x 10^9 to (N + 1) x 10^9 bytes, both ends included.
constexpr int kCapacityClasses[] = {64, 120, 128, 250, 256, 512, 768, 1024};
constexpr uint64_t kGigabyte = 1000000000;

constexpr DWORD kTrimReplySize = 10000;

std::string FreeSpaceLine(const std::string& name, int64_t bytes) {
    char line[160];
    std::snprintf(line, sizeof line, "Disk %s free size = %" PRId64 " (Bytes) : %" PRId64 " (Mb) : %" PRId64 " (Gb)",
                  name.c_str(), bytes, bytes / 1048576, bytes / 1073741824);
    return line;
}

// "<C:>": the bracketed drive name of a root.
std::string DriveName(const std::string& root) {
    std::string name(1, '<');
    name.append(root, 0, 2).push_back('>');
    return name;
}

uint64_t GeometryTotal(const DISK_GEOMETRY& g) {
    return static_cast<uint64_t>(g.Cylinders.QuadPart) * g.TracksPerCylinder * g.SectorsPerTrack * g.BytesPerSector;
}

void ShowLibraryError(const char* step, const std::string& what) {
    msgbox::Request box;
    box.caption = L"Error FS 002";
    const std::string text = std::string(step) + "\n" + what;
    box.text.assign(text.begin(), text.end());  // the texts are ASCII
    box.icon = msgbox::Icon::Error;
    msgbox::Show(box);
}

// One function a format library must export; `box` names it in a message box when it is missing.
struct LibraryFunction {
    const char* name;
    FARPROC* address;
    bool box;
};

// Loads `library` and looks up its functions in order. At the first failure the library is
// released, its handle and the addresses found so far are cleared, and the result is false.
bool LoadFormatLibrary(const char* library, HMODULE& module, std::initializer_list<LibraryFunction> functions) {
    const platform::Ops& api = platform::Api();
    // A missing library must not bring up the system's own error box.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const std::wstring name = WidePath(library);
    module = LoadSystemLibrary(name.c_str(), api.LoadLibraryExW);
    ::SetThreadErrorMode(previousMode, nullptr);
    if (!module) {
        ShowLibraryError("LoadLibrary:", std::string(library) + " not found.");
        return false;
    }
    const auto release = [&]() {
        api.FreeLibrary(module);
        module = nullptr;
        for (const LibraryFunction& function : functions) *function.address = nullptr;
    };
    if (!api.GetModuleHandleW(name.c_str())) {
        release();
        ShowLibraryError("GetModuleHandle:", std::string("Can't get module handle of ") + library + ".");
        return false;
    }
    for (const LibraryFunction& function : functions) {
        *function.address = api.GetProcAddress(module, function.name);
        if (*function.address) continue;
        release();
        if (function.box)
            ShowLibraryError("GetFunctionHandle:", std::string("Can't get function handle of ") + function.name + ".");
        return false;
    }
    return true;
}

}  // namespace

bool DiskDevice::LoadFormatEx() {
    return LoadFormatLibrary("fmifs.dll", FmifsModule,
                             {{"FormatEx", &FormatEx, true}, {"EnableVolumeCompression", &EnableVolumeCompression, false}});
}

bool DiskDevice::LoadShFormatDrive() {
    return LoadFormatLibrary("Shell32.dll", Shell32Module, {{"SHFormatDrive", &SHFormatDrive, true}});
}

void DiskDevice::ReleaseFormatLibraries() {
    for (HMODULE* module : {&FmifsModule, &Shell32Module}) {
        if (*module) platform::Api().FreeLibrary(*module);
        *module = nullptr;
    }
    FormatEx = EnableVolumeCompression = SHFormatDrive = nullptr;
}

uint8_t DiskDevice::GetFreeSpace(MessageLog* messages, const std::vector<std::string>& roots, int64_t* freeBytes) {
    int64_t unused = 0;
    int64_t& total = freeBytes ? *freeBytes : unused;
    try {
        total = 0;
        if (roots.empty()) {
            PushMessage(messages, "No logical drives", LogColor::Error);
            return ResultCode::NoPrimaryOrLogicalDrive;
        }
        std::string letters;
        for (const std::string& root : roots) letters += DriveName(root) + " ";
        PushMessage(messages, "Hard Drive Letter : " + letters, LogColor::Info);

        bool everyRead = true;
        for (const std::string& root : roots) {
            ULARGE_INTEGER available{}, size{}, free{};
            if (!platform::Api().GetDiskFreeSpaceExA(root.c_str(), &available, &size, &free)) {
                everyRead = false;
                continue;
            }
            // The volume's free bytes, not the share of them that this user may fill.
            const int64_t bytes = static_cast<int64_t>(free.QuadPart);
            total += bytes;
            PushMessage(messages, FreeSpaceLine(DriveName(root), bytes), LogColor::Trace);
        }
        letters.pop_back();
        PushMessage(messages, FreeSpaceLine(letters, total), LogColor::Info);
        // A volume that can't tell its free space (a locked encrypted volume, a drive without a
        // medium) leaves the drive's free space unknown: the sum of the others is not the drive's.
        return everyRead ? ResultCode::ExecutionPass : ResultCode::ExecutionFail;
    } catch (...) {
        return ResultCode::ExecutionFail;
    }
}

uint8_t DiskDevice::GetDriveGeometry(const std::string& path, DISK_GEOMETRY* geometry) {
    const platform::Ops& api = platform::Api();
    HANDLE drive = INVALID_HANDLE_VALUE;
    try {
        drive = OpenDrive(path);
        if (drive == INVALID_HANDLE_VALUE) return ResultCode::OpenDeviceFailed;
        // The driver writes into a record of our own: only a whole reply reaches the caller, so
        // that nothing the caller's record held before mixes into the geometry.
        DISK_GEOMETRY reply{};
        DWORD returned = 0;
        const bool ok = api.DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &reply, sizeof reply,
                                            &returned, nullptr);
        api.CloseDevice(drive);
        drive = INVALID_HANDLE_VALUE;
        if (!ok || returned < sizeof reply) return ResultCode::ExecutionFail;
        if (geometry) *geometry = reply;
        if (GeometryTotal(reply) == 0) return ResultCode::ExecutionFail;
        return ResultCode::ExecutionPass;
    } catch (...) {
        if (drive != INVALID_HANDLE_VALUE) api.CloseDevice(drive);
        return ResultCode::ExceptionOccur;
    }
}

int NominalCapacityClass(uint64_t totalBytes) {
    for (const int gb : kCapacityClasses) {
        if (totalBytes >= gb * kGigabyte && totalBytes <= (gb + 1) * kGigabyte) return gb;
    }
    return -1;
}

uint8_t DiskDevice::GetNominalCapacity(const std::string& path, DISK_GEOMETRY* geometry, int* capacityGB) {
    int unused = 0;
    int& capacity = capacityGB ? *capacityGB : unused;
    try {
        DISK_GEOMETRY local{};
        DISK_GEOMETRY& out = geometry ? *geometry : local;
        const uint8_t result = GetDriveGeometry(path, &out);
        capacity = result == ResultCode::ExecutionPass ? NominalCapacityClass(GeometryTotal(out)) : -1;
        return result;
    } catch (...) {
        return ResultCode::ExceptionOccur;
    }
}

int DiskDevice::GetTrimEnabled(const char* path) {
    const platform::Ops& api = platform::Api();
    HANDLE drive = api.OpenDevice(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    if (drive == INVALID_HANDLE_VALUE) return -1;
    int result = -1;
    try {
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceTrimProperty;
        query.QueryType = PropertyStandardQuery;
        std::vector<uint8_t> reply(kTrimReplySize, 0);
        DWORD returned = 0;
        const bool ok = api.DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply.data(),
                                            kTrimReplySize, &returned, nullptr);
        // A reply that stops before the TrimEnabled byte reports nothing.
        constexpr size_t kTrimByte = offsetof(DEVICE_TRIM_DESCRIPTOR, TrimEnabled);
        if (ok && returned > kTrimByte) result = reply[kTrimByte] ? 1 : 0;
    } catch (...) {
        result = -1;
    }
    api.CloseDevice(drive);
    return result;
}
