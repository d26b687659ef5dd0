/*
 * Converts raw configuration-manager property bytes and storage-descriptor bytes into text and
 * numbers, reading only within the byte count that came back. FormatRegistryProperty chooses a
 * rendering by value type. ParsePropertyNumber reads back the hexadecimal or decimal texts such
 * renderings produce. ParseStorageDescriptor takes fixed fields and offset-addressed strings, and
 * TextAt stops each string at a terminator or at the bound. No state is kept between calls.
 */
#include "discovery/PropertyText.h"

#include "diskdevice/Identify.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Assembles the value little-endian whatever the host order; callers must have checked that 4
// bytes are readable.
uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The text at `offset` up to its terminator or `limit`, whichever comes first.
std::string TextAt(const uint8_t* bytes, size_t limit, size_t offset) {
    // Offset 0 means the descriptor names no string, so empty text is returned rather than reading
    // the header as text; an offset at or past `limit` lies outside the returned bytes.
    if (offset == 0 || offset >= limit) return {};
    const uint8_t* start = bytes + offset;
    // memchr scans only limit - offset bytes, so an unterminated string is cut at the bound: limit
    // 40, offset 36 and no zero give 4 characters.
    const void* zero = std::memchr(start, 0, limit - offset);
    const size_t count = zero ? static_cast<const uint8_t*>(zero) - start : limit - offset;
    return std::string(reinterpret_cast<const char*>(start), count);
}

}  // namespace

PropertyText FormatRegistryProperty(uint32_t type, const uint8_t* bytes, size_t length) {
    // A null pointer is treated as an empty value whatever `length` claims, so no branch below
    // dereferences it.
    if (!bytes) length = 0;
    const char* chars = reinterpret_cast<const char*>(bytes);
    PropertyText result;
    switch (type) {
    case regtype::Dword: {
        // Too short returns the default PropertyText: empty text, Valid false.
        if (length < 4) return result;
        char text[16];
        // The 16-byte buffer fits "0x", 8 hex digits and the terminator; bytes 78 56 34 12 give
        // "0x12345678".
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(ReadLe32(bytes)));
        return {text, true};
    }
    case regtype::MultiString: {
        // Strings, each ended by a zero, the list ended by an empty one (or by the length).
        size_t pos = 0;
        // Ends at an empty string (a zero at `pos`) or at `length`; bytes "a\0bc\0\0" give "a,bc".
        // A last string without a terminator is still taken, and `pos` then passes `length`,
        // ending the loop.
        while (pos < length && chars[pos] != '\0') {
            size_t end = pos;
            while (end < length && chars[end] != '\0') ++end;
            if (!result.Text.empty()) result.Text += ',';
            result.Text.append(chars + pos, end - pos);
            pos = end + 1;
        }
        // An empty list is still a valid value with empty text.
        result.Valid = true;
        return result;
    }
    default:
        // A string, and any other type read as one: up to the first zero byte.
        if (length) {
            // Without a zero byte, the whole `length` is taken as text.
            const void* zero = std::memchr(chars, 0, length);
            result.Text.assign(chars, zero ? static_cast<const char*>(zero) - chars : length);
        }
        result.Valid = true;
        return result;
    }
}

// Blanks are trimmed from both ends first, so " 0x1A " gives 26.
std::optional<int64_t> ParsePropertyNumber(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    text = text.substr(begin, end - begin);
    bool negative = false;
    // A sign may only precede the prefix: "-0x10" gives -16, while "0x-10" fails at the '-'.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Size above 2 requires a digit after "0x"; "0x" alone stays decimal and fails at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Checked before multiplying, so value * base + digit never wraps past UINT64_MAX.
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    // Only magnitudes up to INT64_MAX pass, so "-9223372036854775808" is rejected as well.
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::optional<StorageDescriptorFacts> ParseStorageDescriptor(const uint8_t* bytes, size_t length) {
    // Version, Size, DeviceType, DeviceTypeModifier, RemovableMedia, CommandQueueing, then the
    // four text offsets and BusType, each 32-bit.
    constexpr size_t kFixedPart = 32;
    if (!bytes || length < kFixedPart) return std::nullopt;
    // The header's Size (offset 4) narrows the text bound, but never below the 32-byte fixed part:
    // length 100 with Size 60 gives limit 60, while Size 10 gives limit 32.
    const size_t limit = std::min<size_t>(length, std::max<uint32_t>(ReadLe32(bytes + 4), kFixedPart));
    StorageDescriptorFacts facts;
    // Byte 10 follows Version (0), Size (4), DeviceType (8) and DeviceTypeModifier (9).
    facts.RemovableMedia = bytes[10];
    // Offsets 20 and 24 come after the vendor and product text offsets at 12 and 16.
    facts.ProductRevision = TrimText(TextAt(bytes, limit, ReadLe32(bytes + 20)));
    facts.SerialNumber = TrimText(TextAt(bytes, limit, ReadLe32(bytes + 24)));
    facts.BusType = ReadLe32(bytes + 28);
    return facts;
}

const char* StorageBusText(uint32_t busType) {
    static const char* const kTexts[] = {"Unknown", "SCSI", "ATAPI", "ATA", "1394", "SSA", "FIBRE", "USB",
                                         "RAID",    "iSCSI", "SAS",  "SATA", "SD",  "MMC", "MAX"};
    // The table index is the enum value, so its order must follow STORAGE_BUS_TYPE; any other
    // value except 127 falls through to "Unknown".
    if (busType < sizeof kTexts / sizeof kTexts[0]) return kTexts[busType];
    if (busType == 127) return "MAX_RESERVED";
    return "Unknown";
}
