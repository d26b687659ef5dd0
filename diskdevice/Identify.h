// The drive's ATA identity: the IDENTIFY DEVICE page decoded into a record and report lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

constexpr uint8_t kIdentifyDevice = 0xEC;  // IDENTIFY DEVICE
constexpr size_t kIdentifyPageSize = 512;
using IdentifyPage = std::span<const uint8_t, kIdentifyPageSize>;

struct _IDENTIFY {
    bool Valid = false;             // set once the strings and security flags are filled
    std::string SerialNumber;       // words 10-19; empty unless characters 2 and 4 are alphanumeric
    std::string FirmwareRevision;   // words 23-26
    std::string ModelName;          // words 27-46, 40 characters, not trimmed
    std::string VID;                // vendor part of the model
    std::string PID;                // product part of the model
    std::string WorldWideName;      // words 108-111, 16 hexadecimal digits in stored byte order
    std::string FirmwareVersion;    // words 170-173, the additional product identifier
    uint64_t MaxLba28 = 0;          // words 60-61
    uint64_t MaxLba48 = 0;          // words 100-103
    bool SecurityFeatureSupported = false;  // word 82 bit 1
    bool SecuritySupported = false;         // word 128 bit 0
    bool SecurityFeatureEnabled = false;    // word 85 bit 1
    bool SecurityEnabled = false;           // word 128 bit 1
    bool SecurityLocked = false;            // word 128 bit 2
    bool SecurityFrozen = false;            // word 128 bit 3
    bool SecurityCountExpired = false;      // word 128 bit 4
    bool SecurityLevelMaximum = false;      // word 128 bit 8
    bool Lba48Supported = false;            // word 83 bit 10
    int32_t CapacityGB = 0;                 // decimal gigabytes of the addressable sectors
    bool IsSolidState = false;              // word 217 == 1: non-rotating medium
    uint16_t NormalEraseTime = 0;           // word 89: SECURITY ERASE UNIT estimate, normal erase
    uint16_t EnhancedEraseTime = 0;         // word 90: the same for the enhanced erase

    friend bool operator==(const _IDENTIFY&, const _IDENTIFY&) = default;
};

// Decodes every field of a page. Only fixed offsets inside the page are read, whatever it holds.
_IDENTIFY DecodeIdentifyPage(IdentifyPage page);

// Decodes a reply of `length` bytes: only a whole page is an identity. Any other length is
// refused (no value) and none of its bytes are read.
std::optional<_IDENTIFY> DecodeIdentify(const uint8_t* bytes, size_t length);

// The text without the blanks and control characters at either end.
std::string TrimText(const std::string& text);

// An ATA string field (at most 40 bytes): the first character of each word sits in its high byte.
// With `replace`, the text keeps the field's full length: the zero bytes that end it are padding
// (some drives pad with zeros instead of blanks) and show as blanks, every other byte outside
// 0x20-0x7E shows as '?'. Without `replace` the text ends at the first zero byte.
std::string AtaFieldText(std::span<const uint8_t> field, bool replace);

// The vendor and product parts of a model text: split at its first blank and trimmed; a model
// without a blank is all product.
void SplitModelName(const std::string& model, std::string& vendor, std::string& product);

// The report lines of a decoded page, in the order the log shows them.
std::vector<std::string> IdentifyReportLines(const _IDENTIFY& identify);
