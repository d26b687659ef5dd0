// probe: runs one drive operation on a described machine and prints what it returned as
// `name: value` lines, then the message log (docs/probe.md).
//
//   probe <machine-description> <operation> <drive path> [options]
//   probe <machine-description> free-space <volume root>...
//   probe <machine-description> scan
//   probe <machine-description> pci
#include "app/pci/PciList.h"
#include "discovery/DiskEnumerator.h"
#include "diskdevice/DiskDevice.h"
#include "kits/standins/StandInKits.h"
#include "sim/Drive.h"
#include "sim/Machine.h"
#include "system/MessageBox.h"
#include "tools/ToolMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Printed to stderr with exit code 2 when the arguments name no known operation or are too few.
const char kUsage[] =
    "usage: probe <machine-description> <operation> <drive path> [options]\n"
    "operations: identify smart vu-info sata-speed reserved fw-name eeprom erase geometry trim free-space\n"
    "  (free-space takes one or more volume roots, such as C:\\, in place of the drive path)\n"
    "  probe <machine-description> scan: a whole scan of the machine's disks\n"
    "  probe <machine-description> pci: the PCI storage controllers and their links\n"
    "options (the drive's transport facts and, for smart and eeprom, the operation's arguments):\n"
    "  --buffered --cmd-ide --sat --lsi --os-code=N\n"
    "  --model-type=N (13) --capacity-class=N (0) --product-code=N (-1)\n"
    "  --features=N (1) --sector-count=N (0)\n"
    "  --identity-of=<drive path>: erase only; the identity the erase expects, read from that drive\n";

// Run checks the operation name against this list before any option is parsed. The final else
// branch in Run relies on "free-space" being the only name that no earlier branch takes.
const char* const kOperations[] = {"identify", "smart", "vu-info",  "sata-speed", "reserved",  "fw-name",
                                   "eeprom",   "erase", "geometry", "trim",       "free-space"};

// The drive's transport facts plus the arguments that smart, eeprom and erase pass on. Defaults
// match those listed in kUsage.
struct Options {
    _ATA_TARGET target;
    // Only the length field is set; port, path, target and unit start at zero.
    SCSI_ADDRESS scsiAddress{sizeof(SCSI_ADDRESS), 0, 0, 0, 0};
    int modelType = 13;
    int capacityClass = 0;
    int productCode = -1;
    int features = 1;
    int sectorCount = 0;
    std::string identityOf;  // erase: the drive whose identity the erase expects
};

// Matches only "name=value". A bare "--features" returns false and then falls through to "unknown
// option". Base 0 accepts hexadecimal and octal, so "--features=0x10" gives 16. An empty value or
// trailing text throws.
bool IntegerOption(const char* arg, const char* name, int& value) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
    char* end = nullptr;
    value = static_cast<int>(std::strtol(arg + length + 1, &end, 0));
    if (end == arg + length + 1 || *end) throw std::runtime_error(std::string("not a number: ") + arg);
    return true;
}

// Expects argv[2] to be the operation, since Run calls this only after checking argc and the
// operation name. The time-out is set to 60 and the OS code to 99 unless --os-code is given. The
// target's SCSI address points into the returned options.
Options ParseOptions(int argc, char** argv) {
    Options options;
    _ATA_TARGET& t = options.target;
    t.TimeoutSec = 60;
    t.OsCode = 99;
    t.ScsiAddress = &options.scsiAddress;
    const bool freeSpace = !std::strcmp(argv[2], "free-space");
    // Options start at argv[4], after the machine, the operation and the drive path.
    for (int i = 4; i < argc; ++i) {
        const char* arg = argv[i];
        // For free-space, arguments without "--" are the further volume roots that Run gathers, so
        // they are skipped here rather than rejected.
        if (freeSpace && std::strncmp(arg, "--", 2) != 0) continue;  // a further volume root
        // The OS code is parsed into a local first, because IntegerOption writes an int while the
        // target field is set separately.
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
        else if (!std::strncmp(arg, "--identity-of=", 14)) options.identityOf = arg + 14;
        else throw std::runtime_error(std::string("unknown option: ") + arg);
    }
    return options;
}

// Every Print writes one "name: value" line. Ints and bools go through long long, so bools print
// as 0 or 1. Doubles use %g.
void Print(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }
void Print(const char* name, long long value) { std::printf("%s: %lld\n", name, value); }
void Print(const char* name, double value) { std::printf("%s: %g\n", name, value); }
void Print(const char* name, int value) { Print(name, static_cast<long long>(value)); }
void Print(const char* name, bool value) { Print(name, static_cast<long long>(value)); }

// Prints every field of the identify result, security flags included, in a fixed order, as
// unprefixed lines.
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

// Prints the row count, then each row's fields as "row[i].Name". For example, the third row's Id
// prints as "row[2].Id".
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

// The drive's security state, and the commands it received from its `first` on.
void PrintSecurity(sim::Drive& drive, size_t first) {
    // The security flags come from the drive's profile; the attempt count, erase state, erasure
    // and password come from its live security state.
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
    const auto& password = security.userPassword;
    // The stored password prints up to its first zero byte, or whole if it has none.
    Print("security.UserPassword",
          std::string(password.begin(), std::find(password.begin(), password.end(), uint8_t(0))));
    std::string commands;
    // Each logged ATA command from `first` on prints as a two-digit hexadecimal byte,
    // space-separated, so only commands sent after `first` appear.
    for (size_t i = first; i < drive.AtaLog().size(); ++i) {
        char name[4];
        std::snprintf(name, sizeof name, "%02X", drive.AtaLog()[i].current.command);
        commands += (commands.empty() ? "" : " ") + std::string(name);
    }
    Print("commands", commands);
}

// Every geometry field is widened to long long before printing.
void PrintGeometry(const DISK_GEOMETRY& geometry) {
    Print("Cylinders", static_cast<long long>(geometry.Cylinders.QuadPart));
    Print("MediaType", static_cast<long long>(geometry.MediaType));
    Print("TracksPerCylinder", static_cast<long long>(geometry.TracksPerCylinder));
    Print("SectorsPerTrack", static_cast<long long>(geometry.SectorsPerTrack));
    Print("BytesPerSector", static_cast<long long>(geometry.BytesPerSector));
}

// A message box is printed, not shown: the probe never waits on one.
int PrintBox(const msgbox::Request& request) {
    // Caption and text are copied element by element into narrow strings.
    std::string caption(request.caption.begin(), request.caption.end());
    std::string text(request.text.begin(), request.text.end());
    // Newlines become '|' so each box stays on one output line.
    for (char& c : text) if (c == '\n') c = '|';
    std::printf("box: %s: %s\n", caption.c_str(), text.c_str());
    // With no buttons, IDOK is returned; otherwise msgbox::kFirstButton, so the caller continues
    // without any input.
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
    // Nothing prints unless the read passed, because otherwise the read buffer holds no page to
    // parse.
    if (result != ResultCode::ExecutionPass) return;
    _R9L_EEPROM_TABLE table;
    // The parse's result prints first; the three fields after it are printed whatever that result
    // was.
    Print("Parsed", device.ParseEEPROM(kEepromTableKind, device.GetReadBuffer(), &table));
    Print("WorldWideName", table.WorldWideName);
    Print("DriveSerialNumber", table.DriveSerialNumber);
    Print("PcbaNumber", table.PcbaNumber);
}

// Any color outside the four named ones prints as "Other".
const char* ColorName(uint32_t color) {
    switch (color) {
        case LogColor::Error: return "Error";
        case LogColor::Trace: return "Trace";
        case LogColor::Info: return "Info";
        case LogColor::Highlight: return "Highlight";
        default: return "Other";
    }
}

// Every field of one record of a scan, as `drive[i].<Field>: value` lines: numbers in decimal,
// lists one entry a line with its index, byte arrays in hexadecimal.
class RecordPrinter {
public:
    // Every line this object prints starts with "drive[index].".
    explicit RecordPrinter(size_t index) : prefix_("drive[" + std::to_string(index) + "].") {}

    void operator()(const std::string& name, const std::string& value) const {
        std::printf("%s%s: %s\n", prefix_.c_str(), name.c_str(), value.c_str());
    }
    // Any arithmetic value, bool and size_t included, prints as a long long in decimal.
    template <class Number>
        requires std::is_arithmetic_v<Number>
    void operator()(const std::string& name, Number value) const {
        (*this)(name, std::to_string(static_cast<long long>(value)));
    }
    // The five address fields print space-separated, in the order length, port, path, target, lun.
    void operator()(const std::string& name, const SCSI_ADDRESS& a) const {
        (*this)(name, std::to_string(a.Length) + " " + std::to_string(a.PortNumber) + " " + std::to_string(a.PathId) +
                          " " + std::to_string(a.TargetId) + " " + std::to_string(a.Lun));
    }
    // Fixed eight-byte arrays print as hexadecimal.
    void operator()(const std::string& name, const uint8_t (&bytes)[8]) const { (*this)(name, Hex(bytes, 8)); }
    // Prints the entry count under the name itself, then one line per entry as "name[n]". A line
    // holds the entry's name, then "(invalid) " when the entry isn't valid, then its value.
    void operator()(const std::string& name, const std::vector<_DEVICE_PROPERTIES>& list) const {
        (*this)(name, list.size());
        for (size_t n = 0; n < list.size(); ++n)
            (*this)(name + "[" + std::to_string(n) + "]", list[n].Name + (list[n].Valid ? "" : "(invalid) ") + list[n].Value);
    }
    // Entries are joined by single spaces; an empty list prints an empty value.
    void operator()(const std::string& name, const std::vector<std::string>& list) const {
        std::string joined;
        for (const std::string& item : list) joined += (joined.empty() ? "" : " ") + item;
        (*this)(name, joined);
    }

    // Bytes are separated by single spaces with none leading: {0x01, 0xAB} gives "01 AB".
    static std::string Hex(const uint8_t* bytes, size_t length) {
        std::string text;
        char byte[4];
        for (size_t k = 0; k < length; ++k) {
            std::snprintf(byte, sizeof byte, k ? " %02X" : "%02X", bytes[k]);
            text += byte;
        }
        return text;
    }

private:
    std::string prefix_;
};

// Prints the USB record under the "UsbPortDevice." prefix.
void PrintUsbDevice(const RecordPrinter& field, const _USBDEVICE& u) {
    field("UsbPortDevice.Connected", u.Connected);
    field("UsbPortDevice.IsRootHub", u.IsRootHub);
    field("UsbPortDevice.IsHub", u.IsHub);
    field("UsbPortDevice.Unconfigured", u.Unconfigured);
    field("UsbPortDevice.HubName", u.HubName);
    field("UsbPortDevice.HubPath", u.HubPath);
    // Only whether the hub handle is open is printed, so the output does not depend on handle
    // values.
    field("UsbPortDevice.HubHandleOpen", u.HubHandle != INVALID_HANDLE_VALUE && u.HubHandle != nullptr);
    field("UsbPortDevice.DriverKeyName", u.DriverKeyName);
    field("UsbPortDevice.DeviceDescription", u.DeviceDescription);
    field("UsbPortDevice.DisplayText", u.DisplayText);
    field("UsbPortDevice.ConnectionInfo", RecordPrinter::Hex(u.ConnectionInfo.data(), u.ConnectionInfo.size()));
    field("UsbPortDevice.ConfigDescriptor", RecordPrinter::Hex(u.ConfigDescriptor.data(), u.ConfigDescriptor.size()));
    // Only the number of string descriptors prints, not their contents.
    field("UsbPortDevice.StringDescriptors", u.StringDescriptors.size());
    field("UsbPortDevice.ImageIndex", u.ImageIndex);
}

// Prints a subset of what PrintIdentify shows: the security feature, count-expired and level
// fields are left out.
void PrintIdentifyFields(const RecordPrinter& field, const _IDENTIFY& id) {
    field("Identify.Valid", id.Valid);
    field("Identify.SerialNumber", id.SerialNumber);
    field("Identify.FirmwareRevision", id.FirmwareRevision);
    field("Identify.ModelName", id.ModelName);
    field("Identify.VID", id.VID);
    field("Identify.PID", id.PID);
    field("Identify.WorldWideName", id.WorldWideName);
    field("Identify.FirmwareVersion", id.FirmwareVersion);
    field("Identify.MaxLba28", id.MaxLba28);
    field("Identify.MaxLba48", id.MaxLba48);
    field("Identify.SecuritySupported", id.SecuritySupported);
    field("Identify.SecurityEnabled", id.SecurityEnabled);
    field("Identify.SecurityLocked", id.SecurityLocked);
    field("Identify.SecurityFrozen", id.SecurityFrozen);
    field("Identify.Lba48Supported", id.Lba48Supported);
    field("Identify.CapacityGB", id.CapacityGB);
    field("Identify.IsSolidState", id.IsSolidState);
}

// Each field goes through the RecordPrinter overload chosen by its type, so lists, addresses and
// byte arrays get their own formats.
void PrintHardDrive(size_t index, const _HARD_DRIVE& d) {
    const RecordPrinter field(index);
    field("PortPath", d.PortPath);
    field("PortPathCopy", d.PortPathCopy);
    field("BusType", d.BusType);
    field("BusTypeShort", d.BusTypeShort);
    field("DisplayTitle", d.DisplayTitle);
    field("Monitor_Title", d.Monitor_Title);
    field("PortText", d.PortText);
    field("ChannelText", d.ChannelText);
    field("IsAtaPort", d.IsAtaPort);
    field("Device_Path", d.Device_Path);
    field("PhysicalDrivePath", d.PhysicalDrivePath);
    field("DriveRoots", d.DriveRoots);
    field("IsSystemDisk", d.IsSystemDisk);
    field("DiskNumber", d.DiskNumber);
    field("Present", d.Present);
    field("FriendlyName", d.FriendlyName);
    field("ProductRevision", d.ProductRevision);
    field("SerialNumber", d.SerialNumber);
    field("RemovableMedia", d.RemovableMedia);
    field("IDF_ModelName", d.IDF_ModelName);
    field("IDF_SerialNumber", d.IDF_SerialNumber);
    field("IDF_VID", d.IDF_VID);
    field("IDF_PID", d.IDF_PID);
    field("IDF_FW", d.IDF_FW);
    field("IDF_FWV", d.IDF_FWV);
    field("VU_FW", d.VU_FW);
    field("FirmwareCode", d.FirmwareCode);
    field("VendorMatch", d.VendorMatch);
    field("IsSolidState", d.IsSolidState);
    field("Capacity", d.Capacity);
    field("CapacityClass", d.CapacityClass);
    field("EEPROM_WorldWideNamer", d.EEPROM_WorldWideNamer);
    field("EEPROM_DriveSerialNumber", d.EEPROM_DriveSerialNumber);
    field("EEPROM_PcbaNumber", d.EEPROM_PcbaNumber);
    field("ScsiAddress", d.ScsiAddress);
    field("ScsiAddressCopy", d.ScsiAddressCopy);
    field("PortNumber", d.PortNumber);
    field("PathId", d.PathId);
    field("TargetId", d.TargetId);
    field("Lun", d.Lun);
    field("OsCode", d.OsCode);
    field("OsName", d.OsName);
    field("OsNameShort", d.OsNameShort);
    field("OsArchitecture", d.OsArchitecture);
    field("ControllerDevInst", d.ControllerDevInst);
    field("ControllerName", d.ControllerName);
    field("ControllerInstanceId", d.ControllerInstanceId);
    field("ControllerPath", d.ControllerPath);
    field("ControllerService", d.ControllerService);
    field("ControllerClass", d.ControllerClass);
    field("ControllerEnumerator", d.ControllerEnumerator);
    field("ControllerLocation", d.ControllerLocation);
    field("ControllerDescription", d.ControllerDescription);
    field("ControllerScsiAddress", d.ControllerScsiAddress);
    field("ControllerPortNumber", d.ControllerPortNumber);
    field("ControllerPathId", d.ControllerPathId);
    field("ControllerTargetId", d.ControllerTargetId);
    field("ControllerLun", d.ControllerLun);
    field("ControllerBusNumber", d.ControllerBusNumber);
    field("ControllerUINumberValid", d.ControllerUINumberValid);
    field("ControllerUINumber", d.ControllerUINumber);
    field("ControllerAddressValid", d.ControllerAddressValid);
    field("ControllerAddress", d.ControllerAddress);
    field("ControllerProperties", d.ControllerProperties);
    field("DiskDevInst", d.DiskDevInst);
    field("DiskName", d.DiskName);
    field("DiskInstanceId", d.DiskInstanceId);
    field("DiskEnumeratorName", d.DiskEnumeratorName);
    field("DiskLocation", d.DiskLocation);
    field("DiskDescription", d.DiskDescription);
    field("AddressValid", d.AddressValid);
    field("Address", d.Address);
    field("UINumberValid", d.UINumberValid);
    field("UINumber", d.UINumber);
    field("DiskProperties", d.DiskProperties);
    field("ChannelIndex", d.ChannelIndex);
    field("ChannelService", d.ChannelService);
    field("ChannelDescription", d.ChannelDescription);
    field("ChannelUINumberValid", d.ChannelUINumberValid);
    field("ChannelUINumber", d.ChannelUINumber);
    field("HasIoPorts", d.HasIoPorts);
    field("CommandPort", d.CommandPort);
    field("ControlPort", d.ControlPort);
    field("ControlBlockLength", d.ControlBlockLength);
    field("HasExtraRange", d.HasExtraRange);
    field("ExtraRangeBase", d.ExtraRangeBase);
    field("ExtraRangeLength", d.ExtraRangeLength);
    field("DeviceSelect", d.DeviceSelect);
    field("CurrentRegs", d.CurrentRegs);
    field("PreviousRegs", d.PreviousRegs);
    PrintUsbDevice(field, d.UsbPortDevice);
    PrintIdentifyFields(field, d.Identify);
}

// A whole scan of the machine's disks, as the program's drive list gets it.
int RunScan(const char* description) {
    // The Installed object is held until the function returns, so it spans the whole enumeration
    // and the handle count.
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(description);
    sim::Installed installed(*machine);
    // Message boxes are replaced before enumeration, so any box raised during the scan prints as a
    // "box:" line.
    msgbox::Replace(&PrintBox);
    std::vector<_HARD_DRIVE> drives;
    MessageLog log;
    {
        DiskEnumerator enumerator;
        enumerator.IncludeAllDrives();
        Print("result", enumerator.EnumerateDrives(drives));
        log = enumerator.Messages;
    }
    Print("drives", static_cast<int>(drives.size()));
    for (size_t i = 0; i < drives.size(); ++i) PrintHardDrive(i, drives[i]);
    for (const _MESSAGE_REPLY& line : log) std::printf("log: %s: %s\n", ColorName(line.Color), line.Text.c_str());
    // Counts the machine's open handles together with those still open in its tree.
    Print("open-handles", static_cast<long long>(machine->OpenHandleCount() + machine->Tree().OpenHandles().size()));
    return 0;
}

// The storage controllers of the machine's PCI buses as the program lists them, through the
// stand-in port-I/O kit, then the link text of each bus that holds one.
int RunPci(const char* description) {
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(description);
    sim::Installed installed(*machine);
    if (!UseStandInKits()) throw std::runtime_error("the stand-in kit files are not beside the probe");
    TMyIo io;
    if (io.PortMethod == 0) throw std::runtime_error("the port-I/O kit did not become ready");
    const PciControllerList list = ScanPciControllers(io);
    Print("controllers", static_cast<long long>(list.texts.size()));
    for (size_t i = 0; i < list.texts.size(); ++i)
        Print(("controller[" + std::to_string(i) + "]").c_str(), list.texts[i]);
    // Each bus prints its link once, in order of first appearance. Controllers on buses 0, 3 and 0
    // print bus[0] then bus[3].
    std::vector<int> buses;
    for (const pci_cfg& cfg : list.pciList) {
        if (std::find(buses.begin(), buses.end(), cfg.bus) != buses.end()) continue;
        buses.push_back(cfg.bus);
        Print(("bus[" + std::to_string(cfg.bus) + "].Link").c_str(), GetPcieLinkText(io, list.pciList, cfg.bus));
    }
    return 0;
}

// Returns 2 with the usage text for bad arguments and 0 once an operation has run; a failing
// operation shows only in the printed result.
int Run(int argc, char** argv) {
    // scan and pci are accepted only with exactly three arguments. "probe m scan extra" reaches
    // the operation check, which rejects "scan" and prints the usage.
    if (argc == 3 && !std::strcmp(argv[2], "scan")) return RunScan(argv[1]);
    if (argc == 3 && std::strcmp(argv[2], "pci") == 0) return RunPci(argv[1]);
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
    // Options are parsed before the machine loads, so a bad option throws before anything is
    // loaded.
    const Options options = ParseOptions(argc, argv);
    std::unique_ptr<sim::Machine> machine = sim::Machine::Load(argv[1]);
    sim::Installed installed(*machine);
    // Message boxes raised by any operation print instead of waiting.
    msgbox::Replace(&PrintBox);

    // One device and one log serve whichever operation runs; the log prints after the result.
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
        // Without --identity-of, SecureErase receives a null expected identity.
        std::unique_ptr<DriveIdentity> expected;
        if (!options.identityOf.empty()) {
            // Read before the erase, as the window reads it when the user confirms.
            DiskDevice reader("");
            MessageLog readerLog;
            _IDENTIFY identify;
            if (reader.Identify(options.identityOf, &readerLog, options.target, 0, 0, 0, &identify) !=
                ResultCode::ExecutionPass)
                throw std::runtime_error("no identity from " + options.identityOf);
            // The expected identity is taken from the read buffer page left by that identify.
            expected = std::make_unique<DriveIdentity>(IdentityOfPage(reader.ReadBufferPage()));
        }
        // The path may name no simulated drive. In that case no command count is taken and no
        // security state prints.
        sim::Drive* drive = machine->FindAs<sim::Drive>(path);
        // Counted before the erase, so PrintSecurity lists only the commands the erase sent.
        const size_t before = drive ? drive->AtaLog().size() : 0;
        Print("result", device.SecureErase(path, &log, options.target, expected.get()));
        if (drive) PrintSecurity(*drive, before);
    } else if (operation == "geometry") {
        // Zero-initialized, so fields the call leaves unset print as 0.
        DISK_GEOMETRY geometry{};
        int capacity = 0;
        Print("result", device.GetNominalCapacity(path, &geometry, &capacity));
        PrintGeometry(geometry);
        Print("CapacityGB", capacity);
    } else if (operation == "trim") {
        Print("result", device.GetTrimEnabled(path.c_str()));
    } else {
        std::vector<std::string> roots;
        // The roots are every argument from argv[3] on without a leading "--", the same ones
        // ParseOptions skipped.
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--", 2) != 0) roots.push_back(argv[i]);
        int64_t freeBytes = 0;
        Print("result", device.GetFreeSpace(&log, roots, &freeBytes));
        Print("freeBytes", static_cast<long long>(freeBytes));
    }
    for (const _MESSAGE_REPLY& line : log) std::printf("log: %s: %s\n", ColorName(line.Color), line.Text.c_str());
    // Only the machine's own handle count is printed here, unlike a scan, which adds the tree's
    // open handles.
    Print("open-handles", static_cast<long long>(machine->OpenHandleCount()));
    return 0;
}

}  // namespace

// ToolMain receives the tool's name along with Run and the arguments.
int main(int argc, char** argv) { return ToolMain("probe", Run, argc, argv); }
