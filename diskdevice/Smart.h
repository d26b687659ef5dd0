// S.M.A.R.T. attributes: the attribute and threshold pages decoded into display rows, and the
// text table that the message log shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr size_t kSmartPageSize = 512;
using SmartPage = std::span<const uint8_t, kSmartPageSize>;

// Both pages hold 30 entries of 12 bytes from offset 2.
constexpr size_t kSmartEntryOffset = 2;
constexpr size_t kSmartEntrySize = 12;
constexpr size_t kSmartEntryCount = 30;

struct _SMART_ATTRIBUTE_DATA {
    int State = 1;              // 1 normal; 2 when the current value is below the threshold
    std::string Id;             // two upper-case hexadecimal digits
    std::string Name;           // padded with blanks to 63 characters; empty for an unknown id
    std::string Flags;          // the flags word in decimal
    int64_t Current = 0;        // set by the threshold pass
    std::string CurrentText;    // padded with blanks to 10 characters
    int64_t Worst = 0;
    std::string WorstText;
    int64_t Raw = 0;            // the raw value, scaled to megabytes for the attributes counting data
    std::string RawText;        // padded with blanks to at least 12 characters
    int64_t Threshold = 0;      // set by the threshold pass
    std::string ThresholdText;  // " " and the threshold; empty when no threshold entry has the id
    std::string Reserved;       // byte 11 of the entry in decimal
    std::string Status;         // attribute 0xE9: the garbage-collection state

    friend bool operator==(const _SMART_ATTRIBUTE_DATA&, const _SMART_ATTRIBUTE_DATA&) = default;
};

struct SmartAttributeNameRow {
    uint32_t Id;
    char Name[64];
};
constexpr size_t kSmartAttributeNameCount = 49;
extern const SmartAttributeNameRow SmartAttributeNames[kSmartAttributeNameCount];

// The name of attribute `id`, or null. Every model type reads the generic table.
const char* FindSmartAttributeName(int modelType, uint32_t id);

// What the raw values of the data-counting attributes are scaled by.
struct SmartDriveFacts {
    int ModelType = 13;
    int CapacityClass = 0;  // nominal capacity in GB
    int ProductCode = -1;
};

// "512 MB", "2.00 GB", "1.00 TB" for a count of megabytes.
std::string SmartUnitText(uint64_t megabytes);

// The rows of an attribute page: one per entry, up to the first entry with id 0.
std::vector<_SMART_ATTRIBUTE_DATA> DecodeSmartAttributes(SmartPage page, const SmartDriveFacts& drive);

// Gives each row the threshold of the first threshold entry with its id, and state 2 when its
// current value is below it. Rows without an entry keep no threshold.
void ApplySmartThresholds(std::vector<_SMART_ATTRIBUTE_DATA>& rows, SmartPage thresholds);

// The table's heading and closing lines, and one row's line.
extern const char* const kSmartTableRule;
extern const char* const kSmartTableHeading;
std::string SmartRowLine(const _SMART_ATTRIBUTE_DATA& row);
