// The IDENTIFY DEVICE page decoded: pure code, no windows.h (it is fuzzed natively, tests/fuzz).
#include "diskdevice/Identify.h"

#include "diskdevice/AtaBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Byte offsets of the fields (word number x 2).
constexpr size_t kSerialOffset = 20, kSerialLength = 20;
// Byte offset = word number x 2: word 23 is byte 46, and its 4 words are 8 bytes; word 27 is byte
// 54, and its 20 words are 40 bytes.
constexpr size_t kFirmwareRevisionOffset = 46, kFirmwareRevisionLength = 8;
constexpr size_t kModelOffset = 54, kModelLength = 40;
// 120 is word 60, 200 is word 100, 216 is word 108, 340 is word 170.
constexpr size_t kMaxLba28Offset = 120;
// These are word numbers, not byte offsets: they go to Word and Bit, which double them.
constexpr size_t kSecurityFeatureSupportWord = 82, kCommandSetSupportWord = 83;
constexpr size_t kSecurityFeatureEnableWord = 85;
constexpr size_t kMaxLba48Offset = 200;
constexpr size_t kWorldWideNameOffset = 216, kWorldWideNameLength = 8;
constexpr size_t kSecurityStatusWord = 128;
constexpr size_t kNormalEraseTimeWord = 89, kEnhancedEraseTimeWord = 90;
constexpr size_t kFirmwareVersionOffset = 340, kFirmwareVersionLength = 8;
constexpr size_t kRotationRateWord = 217;

// The low byte comes first: bytes 0x34, 0x12 at 2 x word give 0x1234. Every word used here is at
// most 217, so the index stays under 512.
uint16_t Word(IdentifyPage page, size_t word) {
    return static_cast<uint16_t>(page[2 * word] | page[2 * word + 1] << 8);
}

bool Bit(IdentifyPage page, size_t word, unsigned bit) { return (Word(page, word) >> bit) & 1; }

// Reads from the last byte down, shifting each earlier byte in below it: bytes 01 02 00 00 give
// 0x0201. Up to 8 bytes fit in the result.
uint64_t LittleEndian(IdentifyPage page, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | page[offset + i];
    return value;
}

std::string AtaText(IdentifyPage page, size_t offset, size_t length, bool replace) {
    return AtaFieldText(page.subspan(offset, length), replace);
}

bool IsAsciiAlphanumeric(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Uppercase and zero-padded to at least minimumDigits; a wider value is not cut: Hex(0x1234, 2)
// gives "1234".
std::string Hex(uint64_t value, int minimumDigits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", minimumDigits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The field is copied into a 40-byte buffer, so bytes past 40 are ignored. The bytes of each word
// are swapped, and all zero and character tests run on the swapped bytes.
std::string AtaFieldText(std::span<const uint8_t> bytes, bool replace) {
    uint8_t field[kModelLength];  // the longest string field
    size_t length = std::min(bytes.size(), sizeof field);
    std::memcpy(field, bytes.data(), length);
    SwapWordBytes(field, static_cast<int>(length));
    size_t padding = length;  // where the trailing zero bytes begin
    while (padding > 0 && field[padding - 1] == 0) --padding;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = field[i];
        if (replace) {
            text += i >= padding ? ' ' : (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c);
        } else {
            // Without `replace`, bytes outside 0x20-0x7E before the first zero are kept unchanged.
            if (c == 0) break;
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Strips every byte up to 0x20 from both ends. Bytes from 0x80 up count as text because of the
// unsigned cast. An all-blank text gives "".
std::string TrimText(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

// "ABC X100" followed by blank padding splits at index 3 into "ABC" and "X100" once trimmed. An
// empty or all-blank model leaves both parts empty.
void SplitModelName(const std::string& model, std::string& vendor, std::string& product) {
    vendor.clear();
    product.clear();
    if (TrimText(model).empty()) return;
    const size_t blank = model.find(' ');
    if (blank == std::string::npos) {
        product = TrimText(model);
        return;
    }
    vendor = TrimText(model.substr(0, blank + 1));
    product = TrimText(model.substr(blank + 1));
}

_IDENTIFY DecodeIdentifyPage(IdentifyPage page) {
    _IDENTIFY id;
    id.IsSolidState = Word(page, kRotationRateWord) == 1;

    // Bytes 20 and 22 are tested before the swap. They are the low bytes of words 10 and 11, so
    // they hold characters 2 and 4.
    if (IsAsciiAlphanumeric(page[kSerialOffset]) && IsAsciiAlphanumeric(page[kSerialOffset + 2]))
        id.SerialNumber = AtaText(page, kSerialOffset, kSerialLength, true);
    // The firmware strings end at their first zero byte; the serial and model keep their full
    // length with blanks and '?'.
    id.FirmwareRevision = AtaText(page, kFirmwareRevisionOffset, kFirmwareRevisionLength, false);
    id.FirmwareVersion = AtaText(page, kFirmwareVersionOffset, kFirmwareVersionLength, false);
    id.ModelName = AtaText(page, kModelOffset, kModelLength, true);
    SplitModelName(id.ModelName, id.VID, id.PID);
    // The 8 bytes are taken in page order with no word swap, two digits each, which gives 16
    // characters.
    for (size_t i = 0; i < kWorldWideNameLength; ++i)
        id.WorldWideName += Hex(page[kWorldWideNameOffset + i], 2);

    id.SecurityFeatureSupported = Bit(page, kSecurityFeatureSupportWord, 1);
    id.SecuritySupported = Bit(page, kSecurityStatusWord, 0);
    id.SecurityFeatureEnabled = Bit(page, kSecurityFeatureEnableWord, 1);
    id.SecurityEnabled = Bit(page, kSecurityStatusWord, 1);
    id.SecurityLocked = Bit(page, kSecurityStatusWord, 2);
    id.SecurityFrozen = Bit(page, kSecurityStatusWord, 3);
    id.SecurityCountExpired = Bit(page, kSecurityStatusWord, 4);
    id.SecurityLevelMaximum = Bit(page, kSecurityStatusWord, 8);
    id.NormalEraseTime = Word(page, kNormalEraseTimeWord);
    id.EnhancedEraseTime = Word(page, kEnhancedEraseTimeWord);
    id.Valid = true;

    id.MaxLba28 = LittleEndian(page, kMaxLba28Offset, 4);
    id.MaxLba48 = LittleEndian(page, kMaxLba48Offset, 8);
    id.Lba48Supported = Bit(page, kCommandSetSupportWord, 10);
    // Bit 10 of word 83 chooses the 48-bit count; without it the 28-bit count from words 60-61 is
    // used.
    const uint64_t sectors = id.Lba48Supported ? id.MaxLba48 : id.MaxLba28;
    // sectors * 512 / 10^9, which can't overflow: a count past what the field holds (words
    // 100-103 of a broken page) gives its largest value, never a negative one.
    constexpr uint64_t kSectorsPerGB = 1000000000 / 512;  // exactly
    // 10^9 / 512 = 1953125 exactly. For example, 1953525168 sectors / 1953125 gives 1000. The
    // largest 64-bit count gives more than INT32_MAX and is clamped to 2147483647.
    id.CapacityGB = static_cast<int32_t>(std::min<uint64_t>(sectors / kSectorsPerGB, INT32_MAX));
    return id;
}

std::optional<_IDENTIFY> DecodeIdentify(const uint8_t* bytes, size_t length) {
    // A null pointer is refused the same way as a wrong length.
    if (!bytes || length != kIdentifyPageSize) return std::nullopt;
    return DecodeIdentifyPage(IdentifyPage(bytes, kIdentifyPageSize));
}

// Eight lines in a fixed order. The 28-bit maximum shows as at least 8 hex digits and the 48-bit
// one as at least 16, so 0x0FFFFFFF prints as "0x0FFFFFFF".
std::vector<std::string> IdentifyReportLines(const _IDENTIFY& id) {
    return {
        "Serial Number     : " + id.SerialNumber,
        "Firmware Revision : " + id.FirmwareRevision,
        "Model Number      : " + id.ModelName,
        "  World Wide Name : " + id.WorldWideName,
        "  28-bit Command Max Lba : 0x" + Hex(id.MaxLba28, 8),
        std::string("48-bit Command Supported : ") + (id.Lba48Supported ? "Yes" : "No"),
        "  48-bit Command Max Lba : 0x" + Hex(id.MaxLba48, 16),
        "                Disk Qty : " + std::to_string(id.CapacityGB) + " GB",
    };
}
