// S.M.A.R.T. pages decoded into rows and table lines: pure code, no windows.h (it is fuzzed
// natively, tests/fuzz).
#include "diskdevice/Smart.h"

#include "diskdevice/Identify.h"

#include <cstdio>
#include <cstdlib>

const SmartAttributeNameRow SmartAttributeNames[kSmartAttributeNameCount] = {
    {0x01, "Raw Read Error Rate"},
    {0x03, "Spin Up Time"},
    {0x04, "Start/Stop Count"},
    {0x05, "Reallocated Sector Count"},
    {0x09, "Power On Hours Count"},
    {0x0A, "Spin Retry Count"},
    {0x0C, "Power Cycle Count"},
    {0xAA, "Grown Bad Blocks"},
    {0xAB, "Program Fail Count (Total)"},
    {0xAC, "Erase Fail Count (Total)"},
    {0xAD, "Average Program/Erase Count"},
    {0xAE, "Unexpected Power Loss Count"},
    {0xAF, "Program Fail Count (Worst Case)"},
    {0xB0, "Erase Fail Count (Worst Case)"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xB7, "SATA Interface Down Shift"},
    {0xB8, "End-to-End Data Errors Corrected"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Command Time out"},
    {0xBD, "Maximum Erase Count"},
    {0xBE, "Airflow Temperature"},
    {0xC0, "Power Off Retract Count"},
    {0xC1, "Load/Unload Cycle"},
    {0xC2, "HDA Temperature"},
    {0xC3, "ECC rate"},
    {0xC4, "Reallocated Event Count"},
    {0xC5, "Current Pending Sector Count"},
    {0xC6, "OffLine Uncorrect Error Count"},
    {0xC7, "CRC Error Count"},
    {0xE1, "Host Writes"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "NAND GB written"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
    {0xF1, "Total LBA written"},
    {0xF2, "Total LBA read"},
    {0xF3, "Average Wear Leveling Count"},
    {0xF4, "Max Erase Count"},
    {0xF5, "Min Erase Count"},
    {0xF6, "Average Erase Count"},
};

const char* const kSmartTableRule =
    "=============================================================================";
const char* const kSmartTableHeading =
    "ID  Description                               Raw       Normalized  Threshold";

namespace {

// Attributes whose raw values count data, and the one that reports garbage collection.
constexpr uint8_t kHostWrites = 0xE1;
constexpr uint8_t kGarbageCollectionState = 0xE9;
constexpr uint8_t kTotalLbaWritten = 0xF1;
constexpr uint8_t kTotalLbaRead = 0xF2;

// The product whose 0xF1 counter runs in units that depend on its capacity class.
constexpr int kCapacityScaledProduct = 22;
constexpr int kUnscaledModelType = 8;

using Entry = std::span<const uint8_t, kSmartEntrySize>;

// Entry `index` starts at 2 + 12·index; for the last index, 29, that is bytes 350 to 361, well
// inside the 512-byte page.
Entry EntryAt(SmartPage page, size_t index) {
    return page.subspan(kSmartEntryOffset + index * kSmartEntrySize).first<kSmartEntrySize>();
}

// Only pads: text already `width` long or longer comes back whole.
std::string PadRight(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// At least two upper-case digits, so 0x0A gives "0A"; ApplySmartThresholds parses this text back
// as hexadecimal.
std::string HexByte(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2X", value);
    return text;
}

// Any raw value other than these three leaves Status empty.
const char* GarbageCollectionStatus(uint64_t raw) {
    switch (raw) {
        case 0xFE: return "Forced GC/WL is in progess";
        case 0xFD: return "Background GC/WL is in progress";
        case 0xFF: return "No GC/WL is in progess";
        default: return "";
    }
}

// Total LBA written counts 32 MB units, except on the product whose unit follows its capacity.
uint64_t LbaWrittenMegabytes(uint64_t raw, const SmartDriveFacts& drive) {
    // Every other drive counts 32 MB units: raw 100 gives 3200 MB.
    if (drive.ProductCode != kCapacityScaledProduct || drive.ModelType == kUnscaledModelType)
        return raw * 32;
    // On the capacity-scaled product the unit is 64 for class 128, 256 for class 256 and 32
    // otherwise, divided by 1024: raw 2048 at class 128 gives 2048·64/1024 = 128 MB.
    const uint64_t unit = drive.CapacityClass == 128 ? 64 : drive.CapacityClass == 256 ? 256 : 32;
    return raw * unit / 1024;
}

_SMART_ATTRIBUTE_DATA DecodeEntry(Entry entry, const SmartDriveFacts& drive) {
    _SMART_ATTRIBUTE_DATA row;
    const uint8_t id = entry[0];
    row.Id = HexByte(id);
    if (const char* name = FindSmartAttributeName(drive.ModelType, id)) row.Name = PadRight(name, 63);

    // Byte 3 is the current normalized value; the threshold pass reads it back from this text.
    row.CurrentText = PadRight(std::to_string(entry[3]), 10);
    uint64_t raw = 0;
    // The raw value is the six bytes 5 to 10, least significant first: byte 5 = 0x10 and byte 6 =
    // 0x01, the rest 0, give 0x0110 = 272.
    for (size_t i = 10; i >= 5; --i) raw = raw << 8 | entry[i];

    std::string rawText;
    switch (id) {
        case kHostWrites:
        case kTotalLbaRead:
            // These two count 32 MB units: raw 64 gives 2048 MB, shown as "2.00 GB".
            row.Raw = static_cast<int64_t>(raw * 32);
            rawText = SmartUnitText(raw * 32);
            break;
        case kTotalLbaWritten: {
            const uint64_t megabytes = LbaWrittenMegabytes(raw, drive);
            row.Raw = static_cast<int64_t>(megabytes);
            rawText = SmartUnitText(megabytes);
            break;
        }
        case kGarbageCollectionState:
            row.Status = GarbageCollectionStatus(raw);
            // The garbage-collection attribute also shows its raw value as a plain number.
            [[fallthrough]];
        default:
            row.Raw = static_cast<int64_t>(raw);
            rawText = std::to_string(raw);
    }
    // A long raw value keeps all its digits; the log line shows the first 12.
    row.RawText = PadRight(rawText, 12);

    // The flags word is bytes 1 and 2, low byte first.
    row.Flags = std::to_string(entry[1] | entry[2] << 8);
    row.Reserved = std::to_string(entry[11]);
    row.Worst = entry[4];
    row.WorstText = std::to_string(entry[4]);
    return row;
}

}  // namespace

// `modelType` is ignored; the scan returns the first row with the id, and ids absent from the
// table give null.
const char* FindSmartAttributeName(int /*modelType*/, uint32_t id) {
    for (const SmartAttributeNameRow& row : SmartAttributeNames)
        if (row.Id == id) return row.Name;
    return nullptr;
}

std::string SmartUnitText(uint64_t megabytes) {
    char text[64];
    // Under 1024 MB the count is whole megabytes, under 1048576 it is gigabytes, above that
    // terabytes, each to two decimals: 1536 gives "1.50 GB".
    if (megabytes < 1024)
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(megabytes));
    else if (megabytes < 1048576)
        std::snprintf(text, sizeof text, "%.2f GB", megabytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f TB", megabytes / 1048576.0);
    return text;
}

std::vector<_SMART_ATTRIBUTE_DATA> DecodeSmartAttributes(SmartPage page, const SmartDriveFacts& drive) {
    std::vector<_SMART_ATTRIBUTE_DATA> rows;
    for (size_t i = 0; i < kSmartEntryCount; ++i) {
        const Entry entry = EntryAt(page, i);
        // An id of 0 ends the list, so no row ever has id 0 and a page whose first entry is 0
        // yields no rows.
        if (entry[0] == 0) break;
        rows.push_back(DecodeEntry(entry, drive));
    }
    return rows;
}

void ApplySmartThresholds(std::vector<_SMART_ATTRIBUTE_DATA>& rows, SmartPage thresholds) {
    for (_SMART_ATTRIBUTE_DATA& row : rows) {
        // The id comes back from the hexadecimal text, "C2" giving 194.
        const unsigned long id = std::strtoul(row.Id.c_str(), nullptr, 16);
        for (size_t i = 0; i < kSmartEntryCount; ++i) {
            const Entry entry = EntryAt(thresholds, i);
            // Zero-id threshold entries never match, because every row's id is nonzero.
            if (entry[0] != id) continue;
            // Byte 1 of a threshold entry is the threshold; rows with no matching entry keep
            // Threshold 0, Current 0, State 1 and empty ThresholdText.
            row.Threshold = entry[1];
            row.ThresholdText = std::string(" ").append(std::to_string(entry[1]));
            row.Current = std::strtoll(TrimText(row.CurrentText).c_str(), nullptr, 10);
            // Current 90 against threshold 97 sets State 2; equal values stay 1.
            if (row.Current < row.Threshold) row.State = 2;
            break;
        }
    }
}

std::string SmartRowLine(const _SMART_ATTRIBUTE_DATA& row) {
    // A row with an unknown id gets 40 blanks so its later columns stay aligned.
    const std::string name = TrimText(row.Name).empty() ? std::string(40, ' ') : row.Name;
    char line[128];
    // Each precision cuts its field: 2 id characters, the first 40 of the 63-wide name, 12 of the
    // raw text and 10 each of current and threshold, at most 82 characters in all.
    std::snprintf(line, sizeof line, "%.2s  %.40s  %.12s  %.10s  %.10s", row.Id.c_str(), name.c_str(),
                  row.RawText.c_str(), row.CurrentText.c_str(), row.ThresholdText.c_str());
    return line;
}
