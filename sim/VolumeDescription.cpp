/*
 * Reads a [volume] section into a VolumeDescription, checking each entry and reporting bad ones
 * through section.Fail. A volume needs a drive-letter root, a kernel device name, or both. The
 * other entries are optional: drive type, byte counts, disk numbers, open and listing behaviour,
 * and a plug timeline.
 */
#include "sim/VolumeDescription.h"

#include <cctype>
#include <map>
#include <optional>

namespace sim {
namespace {

// The names 'type' accepts, each mapped to its GetDriveType value.
const std::map<std::string, uint32_t> kDriveTypes = {
    {"unknown", drivetype::Unknown}, {"removable", drivetype::Removable}, {"fixed", drivetype::Fixed},
    {"remote", drivetype::Remote},   {"cdrom", drivetype::Cdrom},         {"ramdisk", drivetype::Ramdisk},
};

// Reads a non-negative byte count, or gives the fallback when the key is absent.
uint64_t Bytes(SectionReader& section, const std::string& key, uint64_t fallback) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    if (!entry) return fallback;
    bool ok = false;
    const int64_t value = ParseInteger(entry->value, &ok);
    if (!ok || value < 0) section.Fail(entry->line, "'" + key + "' takes a number of bytes: " + entry->value);
    return static_cast<uint64_t>(value);
}

}  // namespace

VolumeDescription ReadVolumeDescription(SectionReader& section) {
    VolumeDescription volume;
    const std::optional<DescriptionEntry> root = section.TakeEntry("root");
    const std::optional<DescriptionEntry> device = section.TakeEntry("device");
    if (!root && !device) section.Fail(section.Line(), "a volume needs a 'root' or a 'device'");
    if (root) {
        const std::string& text = root->value;
        // Only the form "X:\" is taken: "c:\" becomes "C:\", while "C:" and "C:\dir" fail.
        if (text.size() != 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
            text[2] != '\\')
            section.Fail(root->line, "'root' takes a drive letter, a colon and a backslash: " + text);
        volume.root = text;
        volume.root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(volume.root[0])));
    }
    if (device) {
        // "\Device\" is 8 characters long, so the size check requires a name after it.
        if (!device->value.starts_with("\\Device\\") || device->value.size() <= 8)
            section.Fail(device->line, "'device' takes a device name such as \\Device\\HarddiskVolume1: " + device->value);
        volume.deviceName = device->value;
    }
    volume.systemPartition = section.Flag("system-partition", false);
    // A system partition is found by its device name, so a root alone is not enough.
    if (volume.systemPartition && !device) section.Fail(section.Line(), "a system partition needs a 'device'");

    if (const std::optional<DescriptionEntry> type = section.TakeEntry("type")) {
        const auto known = kDriveTypes.find(type->value);
        if (known == kDriveTypes.end()) section.Fail(type->line, "'type' has no kind '" + type->value + "'");
        volume.driveType = known->second;
    }
    volume.totalBytes = Bytes(section, "total-bytes", 0);
    volume.totalFreeBytes = Bytes(section, "free-bytes", 0);
    // Available defaults to free: total 100 and free 40 give available 40. Free 120 with total 100
    // fails the check below.
    volume.availableBytes = Bytes(section, "available-bytes", volume.totalFreeBytes);
    if (volume.totalFreeBytes > volume.totalBytes || volume.availableBytes > volume.totalFreeBytes)
        section.Fail(section.Line(), "a volume's bytes go available <= free <= total");
    volume.freeSpaceError = static_cast<uint32_t>(section.Integer("free-space-error", 0));

    if (const std::optional<DescriptionEntry> disks = section.TakeEntry("disk")) {
        // The disk numbers are separated by spaces; "0 1" describes a volume spanning disks 0 and
        // 1.
        for (const std::string& word : Words(disks->value)) {
            bool ok = false;
            const int64_t number = ParseInteger(word, &ok);
            if (!ok || number < 0 || number > 0xFFFF) section.Fail(disks->line, "'disk' takes disk numbers: " + word);
            volume.disks.push_back(static_cast<uint32_t>(number));
        }
    }
    volume.openFailures = static_cast<int>(section.Integer("open-failures", 0));
    volume.unlistedCalls = static_cast<int>(section.Integer("unlisted-calls", 0));
    volume.timeline = ReadPlugTimeline(section);
    return volume;
}

}  // namespace sim
