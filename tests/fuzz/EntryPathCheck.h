// What an archive entry's name may become (SafeEntryPath), held against any name: the update
// target feeds it text, the ZIP target the names an archive's directory gives.
#pragma once

#include "FuzzCheck.h"

#include "app/update/UpdateReply.h"

#include <string>
#include <string_view>

namespace fuzz {

// A name taken stays relative to the folder and walks no part out of it, in every reading of it
// Windows could make: no NUL (which ends the name there), no drive or stream, no leading "\", no
// part of only dots and blanks but "."; and taking it again changes nothing.
inline void CheckEntryPath(std::string_view name, const std::string& path) {
    if (path.empty()) return;
    FUZZ_CHECK(path.size() == name.size());
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    FUZZ_CHECK(path.find('/') == std::string::npos && path.find(':') == std::string::npos);
    FUZZ_CHECK(path.front() != '\\');
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        FUZZ_CHECK(part.empty() || part == "." || part.find_first_not_of(". ") != std::string_view::npos);
        start = end + 1;
    }
    FUZZ_CHECK(SafeEntryPath(path) == path);
}

}  // namespace fuzz
