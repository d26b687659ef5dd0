#include "sim/Drive.h"

#include <climits>

namespace sim {
namespace {

// `sat-sense = descriptor | fixed`: the sense format of the drive's SCSI/ATA translator.
SenseFormat SatSenseFrom(SectionReader& section) {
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
    if (!entry || entry->value == "any") return false;
    if (entry->value == "sat") return true;
    section.Fail(entry->line, "'pass-through' takes any or sat: " + entry->value);
}

// `miniport-data-length = moved | as-sent`: whether the two miniports write the bytes they moved
// into their block's data length, or leave the field as the request sent it.
bool MiniportReportsLengthFrom(SectionReader& section) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry("miniport-data-length");
    if (!entry || entry->value == "moved") return true;
    if (entry->value == "as-sent") return false;
    section.Fail(entry->line, "'miniport-data-length' takes moved or as-sent: " + entry->value);
}

}  // namespace

Drive::Drive() = default;
Drive::~Drive() = default;

std::unique_ptr<Drive> Drive::FromDescription(SectionReader& section) {
    auto drive = std::make_unique<Drive>();
    for (const DescriptionEntry& entry : section.TakeAllEntries("path")) {
        if (entry.value.empty()) section.Fail(entry.line, "empty path");
        drive->Paths.push_back(entry.value);
    }
    drive->OpenFailures = static_cast<int>(section.Integer("open-failures", 0));
    drive->StartsUnplugged = !section.Flag("plugged", true);
    drive->OpenError = static_cast<DWORD>(section.Integer("open-error", ERROR_ACCESS_DENIED));
    drive->profile_ = ReadDriveProfile(section);
    drive->faults_ = ReadAtaFaults(section);
    drive->maker_.profile = ReadMakerFirmware(section, drive->profile_);
    drive->SatSense = SatSenseFrom(section);
    drive->SatOnly = SatOnlyFrom(section);
    drive->MiniportReportsLength = MiniportReportsLengthFrom(section);
    drive->Identity = ReadStorageIdentity(section, drive->profile_.model, drive->profile_.firmware,
                                         drive->profile_.serial, drive->Paths);
    drive->Storage = ReadDriveStorage(section, drive->profile_);
    drive->Security = DriveSecurity::FromDescription(section, drive->profile_);
    return drive;
}

void Drive::PowerCycle(Machine& machine) {
    Security.PowerOff(machine.Clock().Ticks(), profile_.security);
    Security.PowerOn(profile_.security);
}

void Drive::Unplug(Machine& machine) {
    if (unplugged_) return;
    Security.PowerOff(machine.Clock().Ticks(), profile_.security);
    unplugged_ = true;
    openFailuresPlugged_ = OpenFailures;
    openErrorPlugged_ = OpenError;
    OpenFailures = INT_MAX;
    OpenError = ERROR_FILE_NOT_FOUND;
}

void Drive::Replug() {
    if (!unplugged_) return;
    unplugged_ = false;
    OpenFailures = openFailuresPlugged_;
    OpenError = openErrorPlugged_;
    Security.PowerOn(profile_.security);
}

}  // namespace sim
