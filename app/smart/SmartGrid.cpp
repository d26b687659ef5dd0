/*
 * Turns a drive's S.M.A.R.T. attribute records into the five text cells of each grid row.
 * ClassifySmartGridModel reads the model text once to decide three things: whether the grid is
 * filled at all, which of two name tables replaces the records' own names, and whether F1 and F2
 * raw texts are rescaled. SmartGridRows then applies that decision to each record through
 * SmartGridName and RescaleTrafficText. ReadSmartGrid fills the record vector from the device
 * beforehand, and the width and colour helpers serve the page and its painter without touching the
 * window.
 */
#include "app/smart/SmartGrid.h"

#include "discovery/DriveRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Ids are compared exactly with the record's Id, so a lower-case "ab" would not match the row
// "AB".
struct NameRow {
    const char* id;
    const char* name;
};
// Used only for models that IsDetailedNameModel picks; an id absent here keeps the record's own
// name.
constexpr NameRow kDetailedSmartNames[] = {
    {"05", "Re-Assigned Sector Count"},
    {"09", "Power On Hours"},
    {"AB", "Program Erase Count"},
    {"AC", "Erase Fail Count"},
    {"AD", "Wear Leveling Count"},
    {"AF", "Program Fail count(Worst case component)"},
    {"B0", "Erase Fail Count(Worst case component)"},
    {"B2", "Used Reserved Block Count(Worst case component)"},
    {"B3", "Used Reserved Block Count(SSD total)"},
    {"B4", "Unused Reserved Block Count(SSD total)"},
    {"B5", "Program Fail Count(SSD total)"},
    {"B6", "Erase Fail Count(SSD total)"},
    {"C7", "Ultra CRC Error Count"},
    {"E9", "NAND 1GB written"},
};
// The same id can carry another name than in the detailed table, as "AB" does.
constexpr NameRow kStandardSmartNames[] = {
    {"05", "Re-allocated Sector Count"},
    {"09", "Power-On Hours Count"},
    {"AB", "Program Fail Count"},
    {"AC", "Erase Fail Count"},
    {"B3", "Used Reserved Block Count"},
    {"B5", "Program Fail Count"},
    {"B6", "Erase Fail Count"},
    {"B8", "End-to-End Data Errors corrected"},
    {"C4", "Re-allocated Event Count"},
    {"E9", "NAND Written"},
    {"F1", "Total LBA Written"},
    {"F2", "Total LBA Read"},
};

// Languages whose column headers always get their room (Danish, Portuguese, Spanish).
constexpr uint16_t kWideHeaderLanguages[] = {34000, 42000, 44000};

// The number before the first `unit`, blanks and control characters around it dropped; false
// when it is not a plain decimal number.
bool NumberBefore(const std::string& text, size_t unit, float& value) {
    // Only the text before `unit` is read, with bytes at or below a space trimmed from both ends:
    // " 12.5 GB" with unit 6 keeps "12.5".
    size_t begin = 0, end = unit;
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    const std::string number = text.substr(begin, end - begin);
    // The character filter rejects commas and letters first, so "1,024" fails instead of strtod
    // stopping at "1".
    if (number.empty() || number.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
    char* stop = nullptr;
    const double parsed = std::strtod(number.c_str(), &stop);
    // strtod must consume the whole text, so "1.2.3" fails; the later check catches a finite
    // double that overflows when narrowed to float.
    if (stop != number.c_str() + number.size() || !std::isfinite(parsed)) return false;
    value = float(parsed);
    return std::isfinite(value);
}

// Always two decimals and a space before the unit: 3.5 with "TB" gives "3.50 TB".
std::string Fixed2(float value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", double(value), unit);
    return text;
}

}  // namespace

// The naming and readable results are set independently; scaledTraffic is only looked at when
// naming stays Standard, so a detailed-name model always leaves it false.
SmartGridModel ClassifySmartGridModel(const std::string& model) {
    SmartGridModel result;
    result.readable = IsMakerModel(model) || IsGridModel(model);
    if (IsDetailedNameModel(model))
        result.naming = SmartNaming::Detailed;
    else
        result.scaledTraffic = IsScaledTrafficModel(model);
    return result;
}

const char* SmartGridName(SmartNaming naming, const std::string& id) {
    if (naming == SmartNaming::Detailed) {
        for (const NameRow& row : kDetailedSmartNames)
            if (id == row.id) return row.name;
    } else {
        for (const NameRow& row : kStandardSmartNames)
            if (id == row.id) return row.name;
    }
    return nullptr;
}

// Units are tried in the order GB, TB, MB. "10 GB" gives 320, under 1024, so "320.00 GB"; "40 GB"
// gives 1280, shown as 1280/1024 = "1.25 TB". "64 MB" gives 2048, shown as "2.00 GB", while
// anything under 1024 after scaling shows "0.00 GB". TB has no upper bound.
std::string RescaleTrafficText(const std::string& rawText) {
    float number = 0;
    if (const size_t gb = rawText.find("GB"); gb != std::string::npos) {
        if (!NumberBefore(rawText, gb, number)) return "";
        const float v = number * 32;
        if (v < 1024) return Fixed2(v, "GB");
        if (v < 1048576) return Fixed2(v / 1024, "TB");
        return "";
    }
    if (const size_t tb = rawText.find("TB"); tb != std::string::npos) {
        if (!NumberBefore(rawText, tb, number)) return "";
        return Fixed2(number * 32, "TB");
    }
    if (const size_t mb = rawText.find("MB"); mb != std::string::npos) {
        if (!NumberBefore(rawText, mb, number)) return "";
        const float v = number * 32;
        if (v < 1024) return Fixed2(0, "GB");
        if (v < 1048576) return Fixed2(v / 1024, "GB");
        return "";
    }
    return "";
}

// Cells run id, name, raw, current, threshold. A rescale that fails leaves the raw cell empty; it
// does not fall back to the record's text.
std::vector<SmartGridRow> SmartGridRows(const std::vector<_SMART_ATTRIBUTE_DATA>& attributes,
                                        const SmartGridModel& model) {
    std::vector<SmartGridRow> rows;
    rows.reserve(attributes.size());
    for (const _SMART_ATTRIBUTE_DATA& attribute : attributes) {
        const char* name = SmartGridName(model.naming, attribute.Id);
        const bool rescaled = model.naming == SmartNaming::Standard && model.scaledTraffic &&
                              (attribute.Id == "F1" || attribute.Id == "F2");
        rows.push_back({attribute.Id, name ? name : attribute.Name,
                        rescaled ? RescaleTrafficText(attribute.RawText) : attribute.RawText,
                        attribute.CurrentText, attribute.ThresholdText});
    }
    return rows;
}

// Width 60 with text 80 becomes 150; width 200 with text 80 stays 200, except in a wide-header
// language, where it shrinks to 150.
int SmartGridColumnWidth(uint16_t langBase, int currentWidth, int textWidth) {
    for (uint16_t wide : kWideHeaderLanguages)
        if (langBase == wide) return textWidth + 70;
    return currentWidth < textWidth ? textWidth + 70 : currentWidth;
}

// Row 0 is the header, grey text on a near-black ground; after it, odd rows get 0xF1F1F1 and even
// rows white.
SmartGridCellColors SmartGridRowColors(int row) {
    if (row == 0) return {0x111111, 0xAAAAAA};
    return {row % 2 ? COLORREF(0xF1F1F1) : COLORREF(0xFFFFFF), 0x666666};
}

// The bus type is folded into `target` by WithBusFlags; every other argument is passed through
// unchanged.
uint8_t ReadSmartGrid(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                      const std::string& busType, int capacityClass, int productCode,
                      std::vector<_SMART_ATTRIBUTE_DATA>& smartData) {
    return device.GetSmartAttributeData(path, messages, WithBusFlags(target, busType), &smartData,
                                        kSmartGridModelType, capacityClass, productCode);
}
