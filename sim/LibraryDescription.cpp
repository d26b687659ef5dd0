/*
 * Turns one [library] section into a LibraryDescription: a required non-empty name, the present
 * and module-handle flags defaulting to true, and exports split into words only when that key is
 * given.
 */
#include "sim/LibraryDescription.h"

namespace sim {

LibraryDescription ReadLibraryDescription(SectionReader& section) {
    LibraryDescription library;
    const std::optional<DescriptionEntry> name = section.TakeEntry("name");
    if (!name || name->value.empty()) section.Fail(section.Line(), "a library needs a 'name'");
    library.name = name->value;
    library.present = section.Flag("present", true);
    library.moduleHandle = section.Flag("module-handle", true);
    if (const std::optional<std::string> exports = section.Take("exports")) library.exports = Words(*exports);
    return library;
}

}  // namespace sim
