/*
 * Reads one drive section into a DriveDescription, with one helper per group of keys; each helper
 * takes its keys from the SectionReader and reports a bad value through section.Fail with the
 * entry's line. ReadDriveDescription calls the helpers in a fixed order. The paths come first
 * because the device number defaults from them. The profile is read before the maker firmware,
 * storage identity, storage and security readers, since they take defaults from it: model,
 * firmware, serial, world wide name, rotation and frozen state. The security reader also writes
 * the erase times back into the profile.
 */
#include "sim/DriveDescription.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// An absent key gives the fallback. Otherwise the value must parse and fit in 32 signed bits, so
// "-5" gives -5 and "3000000000" fails.
int32_t SignedKey(SectionReader& section, const std::string& key, int32_t fallback) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    if (!entry) return fallback;
    bool ok = false;
    const int64_t value = ParseInteger(entry->value, &ok);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        section.Fail(entry->line, "'" + key + "' takes a signed 32-bit number: " + entry->value);
    return static_cast<int32_t>(value);
}

SecurityPassword PasswordText(SectionReader& section, const std::string& key) {
    // The array starts zeroed and the text is copied from its start, so "abc" leaves every byte
    // after the third at zero.
    SecurityPassword password{};
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry(key)) {
        if (entry->value.size() > password.size()) section.Fail(entry->line, "'" + key + "' is longer than 32 bytes");
        std::copy(entry->value.begin(), entry->value.end(), password.begin());
    }
    return password;
}

// `sat-sense = descriptor | fixed`: the sense format of the drive's SCSI/ATA translator.
SenseFormat SatSenseFrom(SectionReader& section) {
    // All entries are taken so that a repeated key can be refused; with none, the translator uses
    // descriptor sense.
    const std::vector<DescriptionEntry> entries = section.TakeAllEntries("sat-sense");
    if (entries.empty()) return SenseFormat::Descriptor;
    if (entries.size() > 1) section.Fail(entries[1].line, "'sat-sense' given twice");
    if (entries[0].value == "descriptor") return SenseFormat::Descriptor;
    if (entries[0].value == "fixed") return SenseFormat::Fixed;
    section.Fail(entries[0].line, "'sat-sense' takes descriptor or fixed: " + entries[0].value);
}

// `pass-through = any | sat`: whether the drive answers every pass-through request or SAT only.
bool SatOnlyFrom(SectionReader& section) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry("pass-through");
    // An absent key counts as "any", matching the struct's default of false.
    if (!entry || entry->value == "any") return false;
    if (entry->value == "sat") return true;
    section.Fail(entry->line, "'pass-through' takes any or sat: " + entry->value);
}

// `miniport-data-length` and `sat-data-length` = moved | as-sent: whether the miniports (or the
// SCSI pass-through requests) write the bytes they moved into the request's data length, or leave
// the field as the request sent it.
bool ReportsLengthFrom(SectionReader& section, const std::string& key) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    // An absent key counts as "moved", matching the struct's default of true.
    if (!entry || entry->value == "moved") return true;
    if (entry->value == "as-sent") return false;
    section.Fail(entry->line, "'" + key + "' takes moved or as-sent: " + entry->value);
}

// The storage keys; the descriptor texts default to the drive's identity.
StorageIdentityDescription ReadStorageIdentity(SectionReader& section, const DriveProfile& profile,
                                               const std::vector<std::string>& paths) {
    // Bus names map to their STORAGE_BUS_TYPE numbers. A value missing from the map is parsed as a
    // plain number instead, so "sata" and "11" both give 11.
    static const std::map<std::string, uint32_t> kBusNames = {
        {"unknown", 0}, {"scsi", 1}, {"atapi", 2}, {"ata", 3},  {"1394", 4}, {"ssa", 5},
        {"fibre", 6},   {"usb", 7},  {"raid", 8},  {"iscsi", 9}, {"sas", 10}, {"sata", 11},
        {"sd", 12},     {"mmc", 13}, {"nvme", 17},
    };
    StorageIdentityDescription identity;
    identity.hasDescriptor = section.Flag("storage-descriptor", true);
    identity.removableMedia = section.Flag("removable-media", false);
    identity.vendorId = section.Text("vendor-id", "");
    identity.productId = section.Text("product-id", profile.model);
    identity.productRevision = section.Text("product-revision", profile.firmware);
    identity.serialNumber = section.Text("serial-number", profile.serial);
    if (const std::optional<DescriptionEntry> bus = section.TakeEntry("bus-type")) {
        auto named = kBusNames.find(bus->value);
        bool ok = named != kBusNames.end();
        // ok first records whether the name was found; when it wasn't, ParseInteger overwrites it
        // with whether the text was a number.
        identity.busType = ok ? named->second : static_cast<uint32_t>(ParseInteger(bus->value, &ok));
        if (!ok) section.Fail(bus->line, "'bus-type' takes a bus name or number: " + bus->value);
    }
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("scsi-address")) {
        identity.address = ParseScsiAddressWords(entry->value);
        if (!identity.address) section.Fail(entry->line, "'scsi-address' takes <port> <path> <target> <lun>: " + entry->value);
    }
    // The device number defaults to the N of a "\\.\PhysicalDriveN" path.
    for (const std::string& path : paths) {
        // The prefix is matched against an upper-cased copy, so "\\.\physicaldrive3" also matches.
        // The number is parsed from the original path after the prefix, and a later matching path
        // overrides an earlier one.
        const std::string prefix = "\\\\.\\PHYSICALDRIVE";
        std::string key = path;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (key.rfind(prefix, 0) == 0) {
            bool ok = false;
            const int64_t n = ParseInteger(path.substr(prefix.size()), &ok);
            if (ok) identity.deviceNumber = static_cast<uint32_t>(n);
        }
    }
    // This is read after the path loop, so an explicit device number wins over one taken from a
    // path.
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("device-number")) {
        bool ok = false;
        identity.deviceNumber = static_cast<uint32_t>(ParseInteger(entry->value, &ok));
        if (!ok) section.Fail(entry->line, "'device-number' is not a number: " + entry->value);
    }
    // Each entry is a request name and an error code, for example "device-number 21" sets
    // failures["device-number"] to 21. A second entry for the same request replaces the first.
    for (const DescriptionEntry& entry : section.TakeAllEntries("storage-fault")) {
        std::istringstream in(entry.value);
        std::string request, code;
        bool ok = static_cast<bool>(in >> request >> code) &&
                  (request == storagerequest::ScsiAddress || request == storagerequest::StorageDescriptor ||
                   request == storagerequest::DeviceNumber);
        // The code is parsed only once the request name is known; a bad name leaves ok false.
        const uint32_t error = ok ? static_cast<uint32_t>(ParseInteger(code, &ok)) : 0;
        if (!ok) section.Fail(entry.line, "'storage-fault' takes scsi-address|storage-descriptor|device-number <error>: " + entry.value);
        identity.failures[request] = error;
    }
    return identity;
}

// Read after the profile, whose sectors give the default geometry and whose rotation the TRIM
// default.
DriveStorageDescription ReadDriveStorage(SectionReader& section, const DriveProfile& profile) {
    DriveStorageDescription storage;
    // Four numbers, for example "1000 255 63 512". None may be negative, and all but the first
    // (the cylinders) must fit in 32 bits.
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("geometry")) {
        std::vector<int64_t> numbers;
        for (const std::string& word : Words(entry->value)) {
            bool ok = false;
            numbers.push_back(ParseInteger(word, &ok));
            if (!ok || numbers.back() < 0 || (numbers.size() > 1 && numbers.back() > 0xFFFFFFFF))
                section.Fail(entry->line, "'geometry' has a bad number: " + word);
        }
        // The count is checked after every word has been checked, so a bad word is reported before
        // a wrong count.
        if (numbers.size() != 4)
            section.Fail(entry->line, "'geometry' takes cylinders, tracks per cylinder, sectors per track and bytes per sector");
        storage.geometry = std::array<int64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    storage.geometryError = static_cast<uint32_t>(section.Integer("geometry-error", 0));
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("geometry-bytes")) {
        bool ok = false;
        const int64_t bytes = ParseInteger(entry->value, &ok);
        // The byte count is limited to 0 through kDiskGeometryBytes, the full size of the
        // geometry.
        if (!ok || bytes < 0 || bytes > int64_t(kDiskGeometryBytes))
            section.Fail(entry->line, "'geometry-bytes' takes 0 to 24: " + entry->value);
        storage.geometryBytes = static_cast<uint32_t>(bytes);
    }
    // With no "trim" key, TRIM is on exactly when the profile is non-rotating.
    storage.trimEnabled = section.Flag("trim", profile.nonRotating);
    storage.trimError = static_cast<uint32_t>(section.Integer("trim-error", 0));
    return storage;
}

}  // namespace

MakerFirmwareProfile ReadMakerFirmware(SectionReader& section, const DriveProfile& drive) {
    // Each key overrides the MakerFirmwareProfile default. The serial and the world wide name have
    // no keys and are copied from the drive profile.
    MakerFirmwareProfile p;
    p.present = section.Flag("maker-firmware", p.present);
    p.infoFields[0] = ReadTextKey(section, "platform", kInfoFieldLength, p.infoFields[0]);
    p.infoFields[1] = ReadTextKey(section, "platform-version", kInfoFieldLength, p.infoFields[1]);
    p.sataSpeed = SignedKey(section, "sata-speed", p.sataSpeed);
    p.reservedSpace = SignedKey(section, "reserved-space", p.reservedSpace);
    // The firmware name defaults to the first 8 characters of the profile's firmware.
    p.firmwareName = ReadTextKey(section, "firmware-name", 8, drive.firmware.substr(0, 8));
    p.serial = drive.serial;
    p.pcba = ReadTextKey(section, "pcba", kEepromTextLength, p.pcba);
    p.worldWideName = drive.worldWideName;
    p.infoPage = ReadPageFileKey(section, "info-page");
    p.eepromPage = ReadPageFileKey(section, "eeprom-page");
    return p;
}

DriveSecurity DriveSecurity::FromDescription(SectionReader& section, DriveProfile& profile) {
    DriveSecurity security;
    // This copies the profile's frozen flag, so the profile must already be read.
    security.frozenAtPowerOn = profile.security.frozen;
    security.userPassword = PasswordText(section, "user-password");
    security.masterPassword = PasswordText(section, "master-password");
    // An absent erase-time keeps the profile's value, while enhanced-erase-time is replaced by
    // whatever Seconds returns, empty when absent.
    profile.eraseSeconds = section.Seconds("erase-time").value_or(profile.eraseSeconds);
    profile.enhancedEraseSeconds = section.Seconds("enhanced-erase-time");
    return security;
}

DriveDescription ReadDriveDescription(SectionReader& section) {
    DriveDescription drive;
    for (const DescriptionEntry& entry : section.TakeAllEntries("path")) {
        // An empty path is refused, which keeps the "none empty" rule on paths.
        if (entry.value.empty()) section.Fail(entry.line, "empty path");
        drive.paths.push_back(entry.value);
    }
    drive.openFailures = static_cast<int>(section.Integer("open-failures", 0));
    drive.timeline = ReadPlugTimeline(section);
    // The plugged state is read after the timeline because it is derived from it.
    drive.plugged = ReadPluggedAtStart(section, drive.timeline);
    drive.openError = static_cast<uint32_t>(section.Integer("open-error", kAccessDeniedError));
    // The profile is read here, before every reader below that takes defaults from it.
    drive.profile = ReadDriveProfile(section);
    drive.faults = ReadAtaFaults(section);
    drive.maker = ReadMakerFirmware(section, drive.profile);
    drive.satSense = SatSenseFrom(section);
    drive.satOnly = SatOnlyFrom(section);
    drive.miniportReportsLength = ReportsLengthFrom(section, "miniport-data-length");
    drive.satReportsLength = ReportsLengthFrom(section, "sat-data-length");
    // This runs after the paths and the profile are read, since it takes the device number from
    // the paths and its texts from the profile.
    drive.identity = ReadStorageIdentity(section, drive.profile, drive.paths);
    drive.storage = ReadDriveStorage(section, drive.profile);
    drive.security = DriveSecurity::FromDescription(section, drive.profile);
    return drive;
}

}  // namespace sim
