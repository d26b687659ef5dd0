#include "sim/Drive.h"

namespace sim {

Drive::Drive() = default;
Drive::~Drive() = default;

bool Drive::Ioctl(Machine&, IoctlCall& call) {
    // A control code this drive's driver does not know.
    return call.Fail(ERROR_INVALID_FUNCTION);
}

std::unique_ptr<Drive> Drive::FromDescription(SectionReader& section) {
    auto drive = std::make_unique<Drive>();
    for (const DescriptionEntry& entry : section.TakeAllEntries("path")) {
        if (entry.value.empty()) section.Fail(entry.line, "empty path");
        drive->Paths.push_back(entry.value);
    }
    drive->OpenFailures = static_cast<int>(section.Integer("open-failures", 0));
    drive->OpenError = static_cast<DWORD>(section.Integer("open-error", ERROR_ACCESS_DENIED));
    drive->profile_ = ReadDriveProfile(section);
    drive->faults_ = ReadAtaFaults(section);
    return drive;
}

}  // namespace sim
