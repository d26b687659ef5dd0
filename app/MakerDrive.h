// Which drives are the maker's own: those get the live TRIM switch and the firmware-tool check.
#pragma once

#include <string_view>

// True when the IDENTIFY model text begins (case counts) with "KORVANE KR", "KORVANE QD" or
// "Heron"; a model that only contains one of them later on is not the maker's.
inline bool IsMakerModel(std::string_view model) {
    for (std::string_view prefix : {"KORVANE KR", "KORVANE QD", "Heron"})
        if (model.starts_with(prefix)) return true;
    return false;
}
