// A simulated disk drive: the device behind a drive's paths.
#pragma once

#include "sim/Description.h"
#include "sim/Machine.h"

#include <memory>

namespace sim {

class Drive : public Device {
public:
    bool Ioctl(Machine& machine, IoctlCall& call) override;

    // Builds a drive from a [drive] section.
    static std::unique_ptr<Drive> FromDescription(SectionReader& section);
};

}  // namespace sim
