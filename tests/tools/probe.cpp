// probe: runs one drive operation on a described machine and prints what it returned as
// `name: value` lines, then the message log (docs/probe.md).
//
//   probe <machine-description> <operation> <drive path> [options]
//   probe <machine-description> free-space <volume root>...
#include "discovery/DiskEnumerator.h"
#include "diskdevice/DiskDevice.h"
#include "sim/Drive.h"
#include "sim/Machine.h"
#include "system/MessageBox.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: probe <machine-description> <operation> <drive path> [options]\n"
    "operations: identify smart vu-info sata-speed reserved fw-name eeprom erase geometry trim free-space\n"
    "  (free-space takes one or more volume roots, such as C:\\, in place of the drive path)\n"
    "  probe <machine-description> scan: a whole scan of the machine's disks\n"
    "options (the drive's transport facts and, for smart and eeprom, the operation's arguments):\n"
    "  --buffered --cmd-ide --sat --lsi --os-code=N\n"
    "  --model-type=N (13) --capacity-class=N (0) --product-code=N (-1)\n"
    "  --features=N (1) --sector-count=N (0)\n";

const char* const kOperations[] = {"identify", "smart", "vu-info",  "sata-speed", "reserved",  "fw-name",
                                   "eeprom",   "erase", "geometry", "trim",       "free-space"};

struct Options {
    _ATA_TARGET target;
    SCSI_ADDRESS scsiAddress{sizeof(SCSI_ADDRESS), 0, 0, 0, 0};
    int modelType = 13;
    int capacityClass = 0;
    int productCode = -1;
    int features = 1;
    int sectorCount = 0;
};

bool IntegerOption(const char* arg, const char* name, int& value) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
    char* end = nullptr;
    value = static_cast<int>(std::strtol(arg + length + 1, &end, 0));
    if (end == arg + length + 1 || *end) throw std::runtime_error(std::string("not a number: ") + arg);
    return true;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    _ATA_TARGET& t = options.target;
    t.TimeoutSec = 60;
    t.OsCode = 99;
    t.ScsiAddress = &options.scsiAddress;
    const bool freeSpace = !std::strcmp(argv[2], "free-space");
    for (int i = 4; i < argc; ++i) {
        const char* arg = argv[i];
        if (freeSpace && std::strncmp(arg, "--", 2) != 0) continue;  // a further volume root
        int osCode = 0;
        if (!std::strcmp(arg, "--buffered")) t.Buffered = 1;
        else if (!std::strcmp(arg, "--cmd-ide")) t.CmdIdeMiniport = 1;
        else if (!std::strcmp(arg, "--sat")) t.SatPassThrough = 1;
        else if (!std::strcmp(arg, "--lsi")) t.LsiMiniport = 1;
        else if (IntegerOption(arg, "--os-code", osCode)) t.OsCode = osCode;
        else if (IntegerOption(arg, "--model-type", options.modelType)) {}
        else if (IntegerOption(arg, "--capacity-class", options.capacityClass)) {}
        else if (IntegerOption(arg, "--product-code", options.productCode)) {}
        else if (IntegerOption(arg, "--features", options.features)) {}
        else if (IntegerOption(arg, "--sector-count", options.sectorCount)) {}
        else throw std::runtime_error(std::string("unknown option: ") + arg);
    }
    return options;
}

void Print(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }
void Print(const char* name, long long value) { std::printf("%s: %lld\n", name, value); }
void Print(const char* name, double value) { std::printf("%s: %g\n", name, value); }
void Print(const char* name, int value) { Print(name, static_cast<long long>(value)); }
void Print(const char* name, bool value) { Print(name, static_cast<long long>(value)); }

void PrintIdentify(const _IDENTIFY& id) {
    Print("Valid", id.Valid);
    Print("SerialNumber", id.SerialNumber);
    Print("FirmwareRevision", id.FirmwareRevision);
    Print("ModelName", id.ModelName);
    Print("VID", id.VID);
    Print("PID", id.PID);
    Print("WorldWideName", id.WorldWideName);
    Print("FirmwareVersion", id.FirmwareVersion);
    Print("MaxLba28", static_cast<long long>(id.MaxLba28));
    Print("MaxLba48", static_cast<long long>(id.MaxLba48));
    Print("SecurityFeatureSupported", id.SecurityFeatureSupported);
    Print("SecuritySupported", id.SecuritySupported);
    Print("SecurityFeatureEnabled", id.SecurityFeatureEnabled);
    Print("SecurityEnabled", id.SecurityEnabled);
    Print("SecurityLocked", id.SecurityLocked);
    Print("SecurityFrozen", id.SecurityFrozen);
    Print("SecurityCountExpired", id.SecurityCountExpired);
    Print("SecurityLevelMaximum", id.SecurityLevelMaximum);
    Print("Lba48Supported", id.Lba48Supported);
    Print("CapacityGB", id.CapacityGB);
    Print("IsSolidState", id.IsSolidState);
}

void PrintRows(const std::vector<_SMART_ATTRIBUTE_DATA>& rows) {
    Print("rows", static_cast<long long>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const _SMART_ATTRIBUTE_DATA& row = rows[i];
        auto field = [i](const char* name) { return "row[" + std::to_string(i) + "]." + name; };
        Print(field("State").c_str(), row.State);
        Print(field("Id").c_str(), row.Id);
        Print(field("Name").c_str(), row.Name);
        Print(field("Flags").c_str(), row.Flags);
        Print(field("Current").c_str(), row.Current);
        Print(field("CurrentText").c_str(), row.CurrentText);
        Print(field("Worst").c_str(), row.Worst);
        Print(field("WorstText").c_str(), row.WorstText);
        Print(field("Raw").c_str(), row.Raw);
        Print(field("RawText").c_str(), row.RawText);
        Print(field("Threshold").c_str(), row.Threshold);
        Print(field("ThresholdText").c_str(), row.ThresholdText);
        Print(field("Reserved").c_str(), row.Reserved);
        Print(field("Status").c_str(), row.Status);
    }
}

void PrintSecurity(sim::Drive& drive) {
    const sim::SecurityFlags& flags = drive.Profile().security;
    const sim::DriveSecurity& security = drive.Security;
    Print("security.Supported", flags.supported);
    Print("security.Enabled", flags.enabled);
    Print("security.Locked", flags.locked);
    Print("security.Frozen", flags.frozen);
    Print("security.CountExpired", flags.countExpired);
    Print("security.LevelMaximum", flags.levelMaximum);
    Print("security.AttemptsLeft", security.attemptsLeft);
    Print("security.Erasing", security.eraseEndsAt.has_value());
    Print("security.MediaErased", security.mediaErased);
    Print("security.Unplugged", drive.Unplugged());
}

void PrintGeometry(const DISK_GEOMETRY& geometry) {
    Print("Cylinders", static_cast<long long>(geometry.Cylinders.QuadPart));
    Print("MediaType", static_cast<long long>(geometry.MediaType));
    Print("TracksPerCylinder", static_cast<long long>(geometry.TracksPerCylinder));
    Print("SectorsPerTrack", static_cast<long long>(geometry.SectorsPerTrack));
    Print("BytesPerSector", static_cast<long long>(geometry.BytesPerSector));
}

// A message box is printed, not shown: the probe never waits on one.
int PrintBox(const msgbox::Request& request) {
    std::string caption(request.caption.begin(), request.caption.end());
    std::string text(request.text.begin(), request.text.end());
    for (char& c : text) if (c == '\n') c = '|';
    std::printf("box: %s: %s\n", caption.c_str(), text.c_str());
    return request.buttons.empty() ? IDOK : msgbox::kFirstButton;
}

void PrintHardwareInfo(const _SSD_HARDWARE_INFO& info) {
    Print("PlatformName", info.PlatformName);
    Print("PlatformVersion", info.PlatformVersion);
    Print("ProductCode", info.ProductCode);
    Print("AgingName", info.AgingName);
    Print("Aging", info.Aging);
    Print("SubtrackName", info.SubtrackName);
    Print("Subtrack", info.Subtrack);
    Print("BlockNoName", info.BlockNoName);
    Print("BlockNo", info.BlockNo);
    Print("EcTableSizeName", info.EcTableSizeName);
    Print("EcTableSize", info.EcTableSize);
    Print("VacTableSizeName", info.VacTableSizeName);
    Print("VacTableSize", info.VacTableSize);
    Print("UseBlockPairNoName", info.UseBlockPairNoName);
    Print("UseBlockPairNo", info.UseBlockPairNo);
}

// The EEPROM page's identity fields, once the page was read.
void PrintEeprom(DiskDevice& device, uint8_t result) {
    if (result != ResultCode::ExecutionPass) return;
    _R9L_EEPROM_TABLE table;
    Print("Parsed", device.ParseEEPROM(kEepromTableKind, device.GetReadBuffer(), &table));
    Print("WorldWideName", table.WorldWideName);
    Print("DriveSerialNumber", table.DriveSerialNumber);
    Print("PcbaNumber", table.PcbaNumber);
}

const char* ColorName(uint32_t color) {
    switch (color) {
        case LogColor::Error: return "Error";
        case LogColor::Trace: return "Trace";
        case LogColor::Info: return "Info";
        case LogColor::Highlight: return "Highlight";
        default: return "Other";
    }
}

// A whole scan of the machine's disks, as the program's drive list gets it.
int RunScan(const char* description) {
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(description);
    sim::Installed installed(*machine);
    std::vector<_HARD_DRIVE> drives;
    {
        DiskEnumerator enumerator;
        enumerator.IncludeAllDrives();
        Print("result", enumerator.EnumerateDrives(drives));
    }
    Print("drives", static_cast<int>(drives.size()));
    for (size_t i = 0; i < drives.size(); ++i) {
        const _HARD_DRIVE& d = drives[i];
        auto field = [&](const char* name, const std::string& value) {
            std::printf("drive[%zu].%s: %s\n", i, name, value.c_str());
        };
        std::string roots;
        for (const std::string& root : d.DriveRoots) roots += (roots.empty() ? "" : " ") + root;
        field("PortPath", d.PortPath);
        field("BusType", d.BusType);
        field("Device_Path", d.Device_Path);
        field("PhysicalDrivePath", d.PhysicalDrivePath);
        field("DriveRoots", roots);
        field("DiskNumber", std::to_string(d.DiskNumber));
        field("ControllerBusNumber", std::to_string(d.ControllerBusNumber));
        field("PortText", d.PortText);
        field("ChannelText", d.ChannelText);
        field("Monitor_Title", d.Monitor_Title);
    }
    Print("open-handles", static_cast<long long>(machine->OpenHandleCount() + machine->Tree().OpenHandles().size()));
    return 0;
}

int Run(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[2], "scan")) return RunScan(argv[1]);
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string operation = argv[2];
    const std::string path = argv[3];
    if (std::find(std::begin(kOperations), std::end(kOperations), operation) == std::end(kOperations)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Options options = ParseOptions(argc, argv);
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(argv[1]);
    sim::Installed installed(*machine);
    msgbox::Replace(&PrintBox);

    DiskDevice device("");
    MessageLog log;
    if (operation == "identify") {
        _IDENTIFY id;
        Print("result", device.Identify(path, &log, options.target, 0, 0, 0, &id));
        PrintIdentify(id);
    } else if (operation == "smart") {
        std::vector<_SMART_ATTRIBUTE_DATA> rows;
        Print("result", device.GetSmartAttributeData(path, &log, options.target, &rows, options.modelType,
                                                     options.capacityClass, options.productCode));
        PrintRows(rows);
    } else if (operation == "vu-info") {
        _SSD_HARDWARE_INFO info;
        Print("result", device.GetHardwareInfo(path, &log, options.target, &info));
        PrintHardwareInfo(info);
    } else if (operation == "sata-speed") {
        int speedCode = 0;
        Print("result", device.ReadSataSpeed(path, &log, options.target, &speedCode));
        Print("SpeedCode", speedCode);
    } else if (operation == "reserved") {
        int percent = 0;
        Print("result", device.GetAvailableReservedSpace(path, &log, options.target, &percent));
        Print("Percent", percent);
    } else if (operation == "fw-name") {
        std::string name;
        Print("result", device.GetFirmwareName(path, &log, options.target, &name));
        Print("FirmwareName", name);
    } else if (operation == "eeprom") {
        const uint8_t result = device.ReadEEPROM(path, &log, options.target, static_cast<uint16_t>(options.features),
                                                 static_cast<uint16_t>(options.sectorCount));
        Print("result", result);
        PrintEeprom(device, result);
    } else if (operation == "erase") {
        Print("result", device.SecureErase(path, &log, options.target));
        if (sim::Drive* drive = machine->FindAs<sim::Drive>(path)) PrintSecurity(*drive);
    } else if (operation == "geometry") {
        DISK_GEOMETRY geometry{};
        int capacity = 0;
        Print("result", device.GetNominalCapacity(path, &geometry, &capacity));
        PrintGeometry(geometry);
        Print("CapacityGB", capacity);
    } else if (operation == "trim") {
        Print("result", device.GetTrimEnabled(path.c_str()));
    } else {
        std::vector<std::string> roots;
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--", 2) != 0) roots.push_back(argv[i]);
        int64_t freeBytes = 0;
        Print("result", device.GetFreeSpace(&log, roots, &freeBytes));
        Print("freeBytes", static_cast<long long>(freeBytes));
    }
    for (const _MESSAGE_REPLY& line : log) std::printf("log: %s: %s\n", ColorName(line.Color), line.Text.c_str());
    Print("open-handles", static_cast<long long>(machine->OpenHandleCount()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    _setmode(_fileno(stdout), _O_BINARY);  // lines end in "\n" alone
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "probe: %s\n", e.what());
        return 2;
    }
}
