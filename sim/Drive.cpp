/*
 * Builds a drive from a [drive] section's description and moves it between power and plug states.
 * Unplug saves the open-failure count and open error, then makes opens fail with
 * ERROR_FILE_NOT_FOUND. Replug restores the saved pair and powers security back on. Each returns
 * at once when already in that state, so the saved values are taken only once.
 */
#include "sim/Drive.h"

#include <climits>
#include <utility>

namespace sim {

Drive::Drive() = default;
Drive::~Drive() = default;

std::unique_ptr<Drive> Drive::FromDescription(SectionReader& section) {
    DriveDescription description = ReadDriveDescription(section);
    auto drive = std::make_unique<Drive>();
    drive->Paths = std::move(description.paths);
    drive->OpenFailures = description.openFailures;
    drive->StartsUnplugged = !description.plugged;
    drive->Timeline = description.timeline;
    drive->OpenError = description.openError;
    drive->profile_ = std::move(description.profile);
    drive->faults_ = std::move(description.faults);
    drive->maker_.profile = std::move(description.maker);
    drive->SatSense = description.satSense;
    drive->SatOnly = description.satOnly;
    drive->MiniportReportsLength = description.miniportReportsLength;
    drive->SatReportsLength = description.satReportsLength;
    drive->Identity = StorageIdentityOf(description.identity);
    // Reads profile_, so it must come after profile_ is moved in above.
    drive->Storage = DriveStorageOf(description.storage, drive->profile_);
    drive->Security = description.security;
    return drive;
}

void Drive::PowerCycle(Machine& machine) {
    // Off at the current tick, then straight back on.
    Security.PowerOff(machine.Clock().Ticks(), profile_.security);
    Security.PowerOn(profile_.security);
}

void Drive::Unplug(Machine& machine) {
    if (unplugged_) return;
    Security.PowerOff(machine.Clock().Ticks(), profile_.security);
    unplugged_ = true;
    openFailuresPlugged_ = OpenFailures;
    openErrorPlugged_ = OpenError;
    // Opens keep failing until Replug puts back the saved count.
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
