/*
 * Turns the vendor pages into values without touching a device. It builds the 512-byte command
 * block from fourteen command bytes and reads the tagged reply page, the firmware name and the
 * EEPROM page. The drive-information page is read as fixed 16-byte text fields: the platform name
 * and version first, then six key/value pairs. TakePair checks each key and converts its value
 * with ParseDecimalText or ParseIntegerText, and the platform name then decides the model and
 * product code. TakeFirmwareName and ParseEepromPage write into the page they read.
 */
#include "diskdevice/VendorPages.h"

#include "diskdevice/Identify.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Pair k has its key at 32 + 32k and its value 16 bytes later, so the sixth value spans bytes 208
// to 223.
constexpr size_t kInfoFieldLength = 16;
constexpr size_t kInfoPlatformOffset = 0, kInfoVersionOffset = 16, kInfoFirstPairOffset = 32;
constexpr size_t kInfoPairCount = 6;

uint32_t LittleEndian32(const uint8_t* bytes) {
    // Bytes 01 02 03 04 give 0x04030201 on any host byte order.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::string AsciiUpper(std::string text) {
    // Only a to z change, whatever the locale, so keys and platform names compare the same
    // everywhere.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A 16-byte field: its bytes up to the first zero, trimmed; `fallback` when it begins with a zero
// byte or lies beyond the page.
std::string InfoField(const uint8_t* page, size_t length, size_t offset, const char* fallback) {
    if (offset + kInfoFieldLength > length || page[offset] == 0) return fallback;
    const char* field = reinterpret_cast<const char*>(page + offset);
    // strnlen stops at 16, so a field with no zero byte yields all 16 bytes.
    return TrimText(std::string(field, strnlen(field, kInfoFieldLength)));
}

// One key/value pair whose key must contain `expected`: the value converted by `convert` into
// `number`, or an empty value text when the key or the conversion fails.
template <class Number, class Convert>
void TakePair(const std::string& key, const char* expected, std::string& text, Number& number, Convert convert) {
    if (AsciiUpper(key).find(expected) == std::string::npos) {
        text.clear();
        return;
    }
    // A failed key or conversion leaves the number untouched, which is 0 in a freshly built
    // DriveInformation.
    if (const auto value = convert(text)) number = static_cast<Number>(*value);
    else text.clear();
}

// The EEPROM text field at `offset`: 0xFF and blanks become zero bytes in the page, and the text
// runs to the first of them.
std::string TakeEepromText(uint8_t* page, size_t offset) {
    uint8_t* field = page + offset;
    for (size_t i = 0; i < kEepromTextLength; ++i)
        if (field[i] == 0xFF || field[i] == 0x20) field[i] = 0;
    // The array is twice the field length and zero-filled, so the 32 copied bytes are always
    // followed by a terminator when TrimText reads it as a C string.
    char work[2 * kEepromTextLength] = {};
    std::memcpy(work, field, kEepromTextLength);
    return TrimText(work);
}

}  // namespace

VuCommandBlock MakeVuCommandBlock(const VuCommandBytes& bytes) {
    // Value-initialised, so the 498 reserved bytes go out as zero.
    VuCommandBlock block{};
    block.RequestCode = bytes[0];
    std::memcpy(block.Parameters, bytes.data() + 1, sizeof block.Parameters);
    return block;
}

std::optional<VuReply> ParseVuReplyPage(const uint8_t* page, size_t length) {
    // The value ends at byte 20, so fewer bytes give nothing; the magic is compared in
    // little-endian order whatever the host.
    if (!page || length < offsetof(VuReplyPage, Value) + 4) return std::nullopt;
    VuReply reply;
    reply.MagicValid = LittleEndian32(page + offsetof(VuReplyPage, Magic)) == kVuReplyMagic;
    reply.Value = static_cast<int32_t>(LittleEndian32(page + offsetof(VuReplyPage, Value)));
    return reply;
}

std::string SataSpeedLine(int32_t speedCode) {
    // Codes 1 to 3 name the three link speeds; 0, negative and larger codes give Unknown.
    switch (speedCode) {
        case 1: return "SATA Link Speed : 1.5G";
        case 2: return "SATA Link Speed : 3G";
        case 3: return "SATA Link Speed : 6G";
        default: return "SATA Link Speed : Unknown";
    }
}

std::string TakeFirmwareName(uint8_t* page, size_t length) {
    constexpr size_t kNameLength = 8;
    // A page shorter than the name gives an empty string and is left unchanged.
    if (!page || length < kNameLength) return {};
    for (size_t i = 0; i < kNameLength; ++i)
        if (page[i] >= 0x80) page[i] = 0;
    const char* name = reinterpret_cast<const char*>(page);
    return std::string(name, strnlen(name, kNameLength));
}

std::optional<double> ParseDecimalText(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no plus sign; a second sign after it is still refused.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Trailing text, an out-of-range value, inf and nan are all refused: 1.5x and 1e999 give
    // nothing.
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseIntegerText(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    // The sign comes before the prefix, so -$10 gives -16, while $-10 hands from_chars a sign it
    // refuses.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // A text that is only a sign or a prefix, such as - or 0x, gives nothing.
    if (at == text.size()) return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Hexadecimal spans the 32 bits (so $FFFFFFFF is -1); decimal keeps to the signed range.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (magnitude > limit) return std::nullopt;
    // Negation is done in 64 bits and cut to 32: -2147483648 becomes 0x80000000, the smallest
    // int32_t.
    const uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<int32_t>(bits);
}

DriveInformation ParseDriveInformationPage(const uint8_t* page, size_t length) {
    DriveInformation info;
    // A null page is read as an empty one, so every field takes its fallback.
    if (!page) length = 0;

    std::string* names[kInfoPairCount] = {&info.AgingName, &info.SubtrackName, &info.BlockNoName,
                                          &info.EcTableSizeName, &info.VacTableSizeName, &info.UseBlockPairNoName};
    std::string* texts[kInfoPairCount] = {&info.AgingText, &info.SubtrackText, &info.BlockNoText,
                                          &info.EcTableSizeText, &info.VacTableSizeText, &info.UseBlockPairNoText};
    for (size_t k = 0; k < kInfoPairCount; ++k) {
        const size_t keyOffset = kInfoFirstPairOffset + 2 * kInfoFieldLength * k;
        *names[k] = InfoField(page, length, keyOffset, "");
        *texts[k] = InfoField(page, length, keyOffset + kInfoFieldLength, k + 1 < kInfoPairCount ? "0" : "");
    }
    // Keys are matched as substrings after upper-casing, so lower-case keys with more text around
    // them still match.
    TakePair(info.AgingName, "AGING", info.AgingText, info.Aging, ParseDecimalText);
    TakePair(info.SubtrackName, "SUBTRACK", info.SubtrackText, info.Subtrack, ParseIntegerText);
    TakePair(info.BlockNoName, "BLOCKNO", info.BlockNoText, info.BlockNo, ParseIntegerText);
    TakePair(info.EcTableSizeName, "1ST ECTABLESIZE", info.EcTableSizeText, info.EcTableSize, ParseIntegerText);
    TakePair(info.VacTableSizeName, "1ST VACTABLESIZE", info.VacTableSizeText, info.VacTableSize, ParseIntegerText);
    info.UseBlockPairNoText.clear();  // the sixth pair is named but never converted

    info.PlatformName = InfoField(page, length, kInfoPlatformOffset, "");
    info.PlatformVersionText = InfoField(page, length, kInfoVersionOffset, "0");
    const std::string platform = AsciiUpper(info.PlatformName);
    const bool trevalo = platform.find("TREVALO") != std::string::npos;
    // A page naming neither platform keeps its pairs but loses the version text, staying at model
    // 178 and product code -1.
    if (!trevalo && platform.find("QUASK") == std::string::npos) {
        info.PlatformVersionText.clear();
        return info;
    }
    if (const std::optional<double> version = ParseDecimalText(info.PlatformVersionText)) info.PlatformVersion = *version;
    else info.PlatformVersionText.clear();
    if (trevalo) {
        // The version is compared as text: 2.0 gives 22, while 2.00 or 2 gives 23 although they
        // parse to the same number.
        info.ProductCode = info.PlatformVersionText == "2.0" ? 22 : 23;
        info.Model = kHardwareModelTrevalo;
    } else {
        info.ProductCode = 31;
        info.Model = kHardwareModelQuask;
    }
    return info;
}

void DriveInformation::ForgetValues() {
    Model = kNoHardwareModel;
    PlatformVersionText.clear();
    PlatformVersion = 0;
    ProductCode = kNoProductCode;
    for (std::string* text : {&AgingText, &SubtrackText, &BlockNoText, &EcTableSizeText, &VacTableSizeText,
                              &UseBlockPairNoText})
        text->clear();
    Aging = 0;
    Subtrack = BlockNo = EcTableSize = VacTableSize = UseBlockPairNo = 0;
}

_SSD_HARDWARE_INFO HardwareInfoRecord(const DriveInformation& info) {
    _SSD_HARDWARE_INFO record;
    record.PlatformName = info.PlatformName;
    record.PlatformVersion = info.PlatformVersion;
    record.ProductCode = info.ProductCode;
    record.AgingName = info.AgingName;
    record.Aging = info.Aging;
    record.SubtrackName = info.SubtrackName;
    record.Subtrack = info.Subtrack;
    record.BlockNoName = info.BlockNoName;
    record.BlockNo = info.BlockNo;
    record.EcTableSizeName = info.EcTableSizeName;
    record.EcTableSize = info.EcTableSize;
    record.VacTableSizeName = info.VacTableSizeName;
    record.VacTableSize = info.VacTableSize;
    record.UseBlockPairNoName = info.UseBlockPairNoName;
    // ParseDriveInformationPage never sets UseBlockPairNo, so for a parsed page the record carries
    // BlockNo here.
    record.UseBlockPairNo = info.UseBlockPairNo == 0 ? info.BlockNo : info.UseBlockPairNo;
    return record;
}

bool ParseEepromPage(int kind, uint8_t* page, size_t length, _R9L_EEPROM_TABLE& table) {
    // The PCBA field ends at 0x100, so the page needs 256 bytes; the world-wide name (0xB8 to
    // 0xBF) and the serial (0xC0 to 0xDF) lie before it.
    if (kind != kEepromTableKind || !page || length < kEepromPcbaOffset + kEepromTextLength) return false;
    table.DriveSerialNumber = TakeEepromText(page, kEepromSerialOffset);
    table.PcbaNumber = TakeEepromText(page, kEepromPcbaOffset);
    std::string name;
    char digits[3];
    for (size_t i = 0; i < kEepromWorldWideNameLength; ++i) {
        // Each byte becomes two upper-case digits in page order, so bytes 0x5A then 0x03 give
        // 5A03; digits holds two characters and the terminator.
        std::snprintf(digits, sizeof digits, "%02X", page[kEepromWorldWideNameOffset + i]);
        name += digits;
    }
    table.WorldWideName = name;
    return true;
}
