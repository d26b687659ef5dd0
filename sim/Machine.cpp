/*
 * Serves the platform seam from one installed machine: each Sim function forwards its file, ioctl,
 * clock, port, library or device-tree call to the machine in g_machine, and kSimOps bundles them
 * for platform::Install. Installed sets g_machine before installing the table; Installed's
 * destructor and a dying Machine restore the seam and clear it. A Machine keeps its devices by
 * upper-case path, hands out handles, routes each DeviceIoControl to the device behind its handle
 * and logs it. FromText builds a machine from description sections, then links the tree, applies
 * starting unplugs and builds the timeline.
 */
#include "sim/Machine.h"

#include "sim/Description.h"
#include "sim/Drive.h"
#include "sim/Pci.h"
#include "sim/Usb.h"
#include "sim/Volumes.h"

#include <fstream>
#include <functional>
#include <iterator>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace sim {
namespace {

// Set by Installed, cleared by Installed's destructor or by the installed machine's own
// destructor.
Machine* g_machine = nullptr;

// Throwing std::logic_error stops a seam call made with no machine installed instead of letting it
// dereference null.
Machine& Must() {
    if (!g_machine) throw std::logic_error("no simulated machine is installed");
    return *g_machine;
}

HANDLE WINAPI SimOpen(LPCSTR path, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return Must().Open(path);
}
BOOL WINAPI SimClose(HANDLE handle) { return Must().Close(handle); }
BOOL WINAPI SimControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out,
                       DWORD outLength, LPDWORD returned, LPOVERLAPPED) {
    return Must().Control(handle, code, in, inLength, out, outLength, returned);
}
// Counter and frequency describe the virtual clock, so elapsed seconds are ticks divided by
// 10,000,000 and waits taken through SimIdle count in full without real time passing.
BOOL WINAPI SimCounter(LARGE_INTEGER* value) {
    value->QuadPart = Must().Clock().Ticks();
    return TRUE;
}
BOOL WINAPI SimFrequency(LARGE_INTEGER* value) {
    value->QuadPart = VirtualClock::kFrequency;
    return TRUE;
}
// kFrequency / 1000 = 10,000 ticks per millisecond, so 25,000,000 ticks read as 2500 ms; a fresh
// machine not following real time starts at kFrequency and reports 1000.
ULONGLONG WINAPI SimTickCount() {
    return static_cast<ULONGLONG>(Must().Clock().Ticks() / (VirtualClock::kFrequency / 1000));
}
void SimIdle(DWORD milliseconds, bool) { Must().Clock().AdvanceMilliseconds(milliseconds); }
BYTE SimPortReadByte(WORD port) { return static_cast<BYTE>(Must().Pci().ReadPort(port, 1)); }
WORD SimPortReadWord(WORD port) { return static_cast<WORD>(Must().Pci().ReadPort(port, 2)); }
DWORD SimPortReadDword(WORD port) { return Must().Pci().ReadPort(port, 4); }
void SimPortWriteByte(WORD port, BYTE value) { Must().Pci().WritePort(port, 1, value); }
void SimPortWriteWord(WORD port, WORD value) { Must().Pci().WritePort(port, 2, value); }
void SimPortWriteDword(WORD port, DWORD value) { Must().Pci().WritePort(port, 4, value); }

// The configuration manager and SetupAPI, served by the machine's device tree.
DeviceTree& Tree() { return Must().Tree(); }
CONFIGRET WINAPI SimConnect(PCSTR name, PHMACHINE machine) { return Tree().Connect(name, machine); }
CONFIGRET WINAPI SimDisconnect(HMACHINE machine) { return Tree().Disconnect(machine); }
CONFIGRET WINAPI SimLocate(PDEVINST devInst, DEVINSTID_A id, ULONG flags, HMACHINE machine) {
    return Tree().Locate(devInst, id, flags, machine);
}
CONFIGRET WINAPI SimReenumerate(DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().Reenumerate(devInst, flags, machine);
}
CONFIGRET WINAPI SimChild(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().Child(out, devInst, flags, machine);
}
CONFIGRET WINAPI SimSibling(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().Sibling(out, devInst, flags, machine);
}
CONFIGRET WINAPI SimParent(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().Parent(out, devInst, flags, machine);
}
CONFIGRET WINAPI SimDeviceId(DEVINST devInst, PCHAR buffer, ULONG length, ULONG flags, HMACHINE machine) {
    return Tree().DeviceId(devInst, buffer, length, flags, machine);
}
CONFIGRET WINAPI SimStatus(PULONG status, PULONG problem, DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().Status(status, problem, devInst, flags, machine);
}
CONFIGRET WINAPI SimProperty(DEVINST devInst, ULONG property, PULONG type, PVOID buffer, PULONG length,
                             ULONG flags, HMACHINE machine) {
    return Tree().RegistryProperty(devInst, property, type, buffer, length, flags, machine);
}
CONFIGRET WINAPI SimFirstLogConf(PLOG_CONF logConf, DEVINST devInst, ULONG flags, HMACHINE machine) {
    return Tree().FirstLogConf(logConf, devInst, flags, machine);
}
CONFIGRET WINAPI SimNextResDes(PRES_DES next, RES_DES current, RESOURCEID forResource, PRESOURCEID resourceId,
                               ULONG flags, HMACHINE machine) {
    return Tree().NextResDes(next, current, forResource, resourceId, flags, machine);
}
CONFIGRET WINAPI SimResDesData(RES_DES resDes, PVOID buffer, ULONG length, ULONG flags, HMACHINE machine) {
    return Tree().ResDesData(resDes, buffer, length, flags, machine);
}
CONFIGRET WINAPI SimFreeResDes(RES_DES resDes) { return Tree().FreeResDes(resDes); }
CONFIGRET WINAPI SimFreeLogConf(LOG_CONF logConf) { return Tree().FreeLogConf(logConf); }
HDEVINFO WINAPI SimClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    return Tree().ClassDevs(classGuid, enumerator, parent, flags);
}
BOOL WINAPI SimEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    return Tree().EnumDeviceInfo(set, index, data);
}
BOOL WINAPI SimDestroyDeviceInfoList(HDEVINFO set) { return Tree().DestroyDeviceInfoList(set); }
BOOL WINAPI SimGetClassImageList(PSP_CLASSIMAGELIST_DATA data) { return Tree().GetClassImageList(data); }
BOOL WINAPI SimGetClassImageIndex(PSP_CLASSIMAGELIST_DATA data, const GUID* classGuid, PINT index) {
    return Tree().GetClassImageIndex(data, classGuid, index);
}
BOOL WINAPI SimDestroyClassImageList(PSP_CLASSIMAGELIST_DATA data) { return Tree().DestroyClassImageList(data); }

// Positional initialisation: the order must match platform::Ops field for field. The last-error
// pair is Windows' own because the Sim functions and the machine set the real thread's last error.
const platform::Ops kSimOps = {
    &SimOpen,    &SimClose,     &SimControl,   &::GetLastError, &::SetLastError,
    &SimCounter, &SimFrequency, &SimTickCount, &SimIdle,
    &SimGetLogicalDriveStrings, &SimGetDriveType, &SimGetDiskFreeSpaceEx,
    &SimLoadLibraryEx, &SimGetModuleHandle, &SimGetProcAddress, &SimFreeLibrary,
    &SimConnect, &SimDisconnect, &SimLocate, &SimReenumerate, &SimChild, &SimSibling, &SimParent,
    &SimDeviceId, &SimStatus, &SimProperty, &SimFirstLogConf, &SimNextResDes, &SimResDesData,
    &SimFreeResDes, &SimFreeLogConf,
    &SimClassDevs, &SimEnumDeviceInfo, &SimDestroyDeviceInfoList, &SimGetClassImageList,
    &SimGetClassImageIndex, &SimDestroyClassImageList,
    &SimPortReadByte, &SimPortReadWord, &SimPortReadDword,
    &SimPortWriteByte, &SimPortWriteWord, &SimPortWriteDword,
};

}  // namespace

static_assert(kAccessDeniedError == ERROR_ACCESS_DENIED);

// Each byte passes through unsigned char so bytes above 0x7F never reach toupper as negative
// values; \\.\PhysicalDrive0 and \\.\PHYSICALDRIVE0 share one key, and library names use the same
// key.
std::string PathKey(const std::string& path) {
    std::string key = path;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

void VirtualClock::FollowRealTime() {
    if (FollowsRealTime()) return;
    LARGE_INTEGER frequency{}, now{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    realFrequency_ = frequency.QuadPart;
    // A realStart_ of 0 means the clock does not follow real time, so a counter that read 0 is
    // stored as 1.
    realStart_ = now.QuadPart != 0 ? now.QuadPart : 1;
}

int64_t VirtualClock::RealTicks() const {
    if (!FollowsRealTime()) return 0;
    // Windows' own counter, never the seam's (which reads this clock).
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const int64_t elapsed = now.QuadPart - realStart_;
    // Whole seconds and the remainder are scaled apart so elapsed * kFrequency cannot overflow on
    // a long run: at 3,000,000 Hz, 4,500,000 counts give 1 * 10,000,000 + 1,500,000 * 10,000,000 /
    // 3,000,000 = 15,000,000 ticks.
    return elapsed / realFrequency_ * kFrequency + elapsed % realFrequency_ * kFrequency / realFrequency_;
}

Machine::Machine() : startTicks_(clock_.Ticks()), pci_(std::make_unique<PciSpace>()) {}
Machine::~Machine() {
    // Only when this machine is still the installed one does the seam go back to Windows, so no
    // Sim function reaches a destroyed machine.
    if (g_machine == this) {
        platform::Restore();
        g_machine = nullptr;
    }
}

// A path already taken, compared without regard to case, throws std::runtime_error. The returned
// reference stays valid as devices_ grows, since it points at the owned object, not into the
// vector.
Device& Machine::Add(std::unique_ptr<Device> device) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const std::string& path : device->Paths) {
        if (byPath_.count(PathKey(path)))
            throw std::runtime_error("two devices share the path " + path);
        byPath_[PathKey(path)] = device.get();
    }
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void Machine::AddPath(Device& device, const std::string& path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = byPath_.find(PathKey(path));
    if (it != byPath_.end() && it->second != &device) throw std::runtime_error("two devices share the path " + path);
    byPath_[PathKey(path)] = &device;
}

// The mutex is recursive because Open holds it while calling Find.
Device* Machine::Find(const std::string& path) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = byPath_.find(PathKey(path));
    return it == byPath_.end() ? nullptr : it->second;
}

std::vector<std::string> Machine::OpenHandles() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<std::string> paths;
    // handles_ is ordered by handle value and handles only grow, so paths come back in the order
    // they were opened.
    for (const auto& [handle, entry] : handles_) paths.push_back(entry.second);
    return paths;
}

HANDLE Machine::Open(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++openAttempts_;
    Device* device = path ? Find(path) : nullptr;
    if (!device) {
        ::SetLastError(path ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // OpenFailures counts down: with 2, the first two opens fail with OpenError and the third
    // succeeds.
    if (device->OpenFailures > 0) {
        --device->OpenFailures;
        ::SetLastError(device->OpenError);
        return INVALID_HANDLE_VALUE;
    }
    // Handles run 0x5100, 0x5104, 0x5108 and are never reused, so a closed handle never reaches a
    // later device; the path is kept as the caller spelled it.
    const uintptr_t handle = nextHandle_;
    nextHandle_ += 4;
    handles_[handle] = {device, path};
    ::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(handle);
}

BOOL Machine::Close(HANDLE handle) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // erase returns 0 for an unknown or already closed handle; a successful Close leaves the last
    // error untouched.
    if (!handles_.erase(reinterpret_cast<uintptr_t>(handle))) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

Device* Machine::DeviceOf(HANDLE handle) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    return it == handles_.end() ? nullptr : it->second.first;
}

BOOL Machine::Control(HANDLE handle, DWORD code, void* in, DWORD inLength, void* out,
                      DWORD outLength, DWORD* returned) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    // Every call is recorded, failed ones too; the record keeps the caller's output length and a
    // copy of the input made before the device runs.
    RequestRecord record;
    record.code = code;
    record.outLength = outLength;
    if (in && inLength) record.input.assign(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + inLength);

    IoctlCall call;
    bool ok = false;
    if (it == handles_.end()) {
        call.Fail(ERROR_INVALID_HANDLE);
    } else if (!returned) {
        // Without overlapped I/O Windows needs somewhere to put the byte count.
        record.path = it->second.second;
        call.Fail(ERROR_INVALID_PARAMETER);
    } else {
        record.path = it->second.second;
        call.code = code;
        call.in = static_cast<const uint8_t*>(in);
        // A null buffer reaches the device with length 0, so a device never sees a length without
        // a buffer.
        call.inLength = in ? inLength : 0;
        call.out = static_cast<uint8_t*>(out);
        call.outLength = out ? outLength : 0;
        ok = it->second.first->Ioctl(*this, call);
    }
    // On failure the byte count is 0 whatever the device left in call.returned.
    if (returned) *returned = ok ? call.returned : 0;
    record.succeeded = ok;
    record.error = ok ? ERROR_SUCCESS : call.error;
    requests_.push_back(std::move(record));
    KeepTail(requests_, logTail_);
    ::SetLastError(ok ? ERROR_SUCCESS : call.error);
    return ok ? TRUE : FALSE;
}

// Sets the tail for the request log and the device tree, and trims the request log now rather than
// at its next request.
void Machine::KeepLogTail(size_t records) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    logTail_ = records;
    tree_.KeepLogTail(records);
    KeepTail(requests_, logTail_);
}

Installed::Installed(Machine& machine) {
    // The machine is in place before the table is installed, so the first seam call already finds
    // it; a second Installed replaces the machine in force.
    g_machine = &machine;
    platform::Install(kSimOps);
}

Installed::~Installed() {
    platform::Restore();
    g_machine = nullptr;
}

Machine* Current() { return g_machine; }

std::unique_ptr<Machine> Machine::FromText(const std::string& text, const std::string& baseDir,
                                           const std::string& source) {
    using Builder = std::function<std::unique_ptr<Device>(SectionReader&)>;
    // Every kind of section that a description may hold.
    const std::map<std::string, Builder> builders = {
        {"drive", [](SectionReader& s) -> std::unique_ptr<Device> { return Drive::FromDescription(s); }},
        {"usb-controller", [](SectionReader& s) { return UsbHostController::FromDescription(s); }},
        {"usb-hub", [](SectionReader& s) { return UsbHub::FromDescription(s); }},
        {"volume", [](SectionReader& s) -> std::unique_ptr<Device> { return Volume::FromDescription(s); }},
    };
    // Sections that describe the machine itself rather than a device.
    using Setting = std::function<void(Machine&, SectionReader&)>;
    // A section type found here never reaches the builders; these sections change the machine
    // itself and add no device.
    const std::map<std::string, Setting> settings = {
        {"library", [](Machine& m, SectionReader& s) { m.Libraries().Describe(s); }},
        {"node", [](Machine& m, SectionReader& s) { m.Tree().ReadNode(s); }},
        {"pci", [](Machine& m, SectionReader& s) { DescribePciFunction(m, s); }},
        {"usb-port", [](Machine& m, SectionReader& s) { UsbHub::ReadPort(m, s); }},
    };

    auto machine = std::make_unique<Machine>();
    std::vector<DescriptionSection> sections = ParseDescription(text, source);
    for (DescriptionSection& section : sections) {
        SectionReader reader(section, source, baseDir);
        if (auto setting = settings.find(section.type); setting != settings.end()) {
            setting->second(*machine, reader);
            reader.Finish();
            continue;
        }
        auto builder = builders.find(section.type);
        if (builder == builders.end()) reader.Fail(section.line, "unknown section");
        std::unique_ptr<Device> device = builder->second(reader);
        reader.Finish();
        // A builder may return no device; a device with no path could never be opened and is
        // refused, and a path clash thrown by Add becomes an error at the section's line.
        if (device) {
            if (device->Paths.empty()) reader.Fail(section.line, "a device needs at least one path");
            try {
                machine->Add(std::move(device));
            } catch (const std::runtime_error& e) {
                reader.Fail(section.line, e.what());
            }
        }
    }
    // Linking waits until every section is read; its errors gain the source name as a prefix.
    try {
        machine->Tree().Link(*machine);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(source + ":" + e.what());
    }
    // Starting unplugs come after Link so the drive's nodes are in the tree to leave; each drive
    // is unplugged by its first path.
    for (const std::unique_ptr<Device>& device : machine->devices_) {
        auto* drive = dynamic_cast<Drive*>(device.get());
        if (drive != nullptr && drive->StartsUnplugged) machine->UnplugDisk(drive->Paths.front());
    }
    machine->BuildTimeline();
    return machine;
}

std::unique_ptr<Machine> Machine::Load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the machine description " + path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The description's directory becomes the readers' baseDir: tests\m.txt gives tests, a bare
    // m.txt gives ".", and the full path names the source in errors.
    const size_t slash = path.find_last_of("/\\");
    return FromText(text, slash == std::string::npos ? "." : path.substr(0, slash), path);
}

}  // namespace sim
