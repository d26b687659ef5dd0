#include "sim/Drive.h"

namespace sim {

Drive::Drive() = default;
Drive::~Drive() = default;

bool Drive::Ioctl(Machine&, IoctlCall& call) {
    // A control code this drive's driver does not know.
    return call.Fail(ERROR_INVALID_FUNCTION);
}

void Drive::ExecuteAta(Machine&, AtaExchange& exchange) {
    ataLog_.push_back({exchange.current, exchange.previous, exchange.is48Bit, exchange.phase,
                       static_cast<uint32_t>(exchange.data.size())});
    // Until the drive has a model: abort every command (status ERR|DRDY, error ABRT).
    exchange.currentOut = exchange.current;
    exchange.currentOut.features = 0x04;
    exchange.currentOut.command = 0x51;
    exchange.bytesReturned = 0;
}

std::unique_ptr<Drive> Drive::FromDescription(SectionReader& section) {
    auto drive = std::make_unique<Drive>();
    for (const DescriptionEntry& entry : section.TakeAllEntries("path")) {
        if (entry.value.empty()) section.Fail(entry.line, "empty path");
        drive->Paths.push_back(entry.value);
    }
    drive->OpenFailures = static_cast<int>(section.Integer("open-failures", 0));
    drive->OpenError = static_cast<DWORD>(section.Integer("open-error", ERROR_ACCESS_DENIED));
    return drive;
}

}  // namespace sim
