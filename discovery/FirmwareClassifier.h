// Recognises the maker's firmware-revision texts and turns one into a firmware code. Pure code.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int32_t kNotMakerFirmware = 255;

struct FirmwareClass {
    int32_t Code = kNotMakerFirmware;  // 255: not one of the maker's revisions
    int32_t Layout = 0;                // 1, 2 or 3; 0 when no layout applied
};

// Classifies a revision text by its three layouts. Comparisons are exact and case-sensitive.
FirmwareClass ClassifyFirmwareText(std::string_view text);
