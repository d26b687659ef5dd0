// A `[library]` section of a machine description (docs/simulated-machine.md) as plain values.
// Pure code, so that the reader is also built natively for fuzzing.
#pragma once

#include "sim/Description.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct LibraryDescription {
    std::string name;  // not empty
    bool present = true;
    bool moduleHandle = true;
    std::optional<std::vector<std::string>> exports;  // none: those of the library it replaces
};

LibraryDescription ReadLibraryDescription(SectionReader& section);

}  // namespace sim
