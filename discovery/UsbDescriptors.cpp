/*
 * Decodes reply bytes from USB controller and hub driver requests into names, connection facts,
 * configuration sizes and string descriptors, bounding every read by the count returned. Names and
 * configuration sets are read in two passes: NameReplyLength and ConfigTotalLength size the second
 * buffer from the first reply, and NameFromReply and ConfigSetComplete check the second reply.
 * ConfigStringIndexes and LanguageIds supply the indexes and languages a caller then uses to fetch
 * string descriptors, which StringDescriptorFromReply validates. Nothing is kept between calls.
 */
#include "discovery/UsbDescriptors.h"

#include <algorithm>

namespace usb {
namespace {

// Callers must have checked that 4 bytes are readable.
uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kInterfaceType = 4;

// Offsets in USB_NODE_CONNECTION_INFORMATION (packed): the device descriptor starts at 4.
constexpr size_t kIManufacturer = 4 + 14;
constexpr size_t kIProduct = 4 + 15;
constexpr size_t kISerialNumber = 4 + 16;
// The 18-byte device descriptor starting at 4 ends at 22, where CurrentConfigurationValue lies;
// ConnectionStatus at 31 plus its 4 bytes gives the 35-byte fixed size.
constexpr size_t kCurrentConfigurationValue = 22;
constexpr size_t kDeviceIsHub = 24;
constexpr size_t kConnectionStatus = 31;

constexpr size_t kHubPortCount = 6;  // NodeType (4), bDescriptorLength, bDescriptorType, bNumberOfPorts

}  // namespace

uint16_t ReadLe16(const uint8_t* bytes, size_t count) {
    // Null or short input yields 0, which NameFromReply takes as a terminator.
    if (!bytes || count < 2) return 0;
    return uint16_t(bytes[0] | bytes[1] << 8);
}

std::optional<uint32_t> NameReplyLength(const uint8_t* reply, size_t returned, NameLayout layout) {
    // The 4 ActualLength bytes must have come back; the connection layout therefore needs at least
    // 8 returned bytes.
    if (!reply || returned < layout.lengthOffset + 4) return std::nullopt;
    const uint32_t actual = ReadLe32(reply + layout.lengthOffset);
    // An ActualLength below nameOffset could not hold even the fixed part; one above kMaxNameReply
    // is refused before any caller sizes a buffer from it.
    if (actual < layout.nameOffset || actual > kMaxNameReply) return std::nullopt;
    return actual;
}

std::u16string NameFromReply(const uint8_t* reply, size_t returned, NameLayout layout) {
    std::u16string name;
    const std::optional<uint32_t> actual = NameReplyLength(reply, returned, layout);
    if (!actual) return name;
    // Takes the smaller of the claimed and the delivered length, so a reply that claims more than
    // it returned cannot push reads past the buffer.
    const size_t end = std::min<size_t>(*actual, returned);
    // The at + 2 <= end test drops a trailing odd byte: with end 9 and nameOffset 4, only the
    // characters at 4 and 6 are read.
    for (size_t at = layout.nameOffset; at + 2 <= end; at += 2) {
        const char16_t c = char16_t(ReadLe16(reply + at, 2));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

std::optional<ConnectionFacts> ParseConnectionInfo(const uint8_t* reply, size_t returned) {
    // Every field read below lies within the 35 fixed bytes; the last is ConnectionStatus at 31 to
    // 34.
    if (!reply || returned < kConnectionInfoFixedSize) return std::nullopt;
    ConnectionFacts facts;
    facts.connectionIndex = ReadLe32(reply);
    facts.iManufacturer = reply[kIManufacturer];
    facts.iProduct = reply[kIProduct];
    facts.iSerialNumber = reply[kISerialNumber];
    facts.currentConfigurationValue = reply[kCurrentConfigurationValue];
    facts.deviceIsHub = reply[kDeviceIsHub] != 0;
    facts.connectionStatus = ReadLe32(reply + kConnectionStatus);
    return facts;
}

std::optional<uint8_t> HubPortCount(const uint8_t* reply, size_t returned) {
    // More than 6 bytes must have returned for byte 6 to be inside the reply.
    if (!reply || returned <= kHubPortCount) return std::nullopt;
    return reply[kHubPortCount];
}

std::optional<uint16_t> ConfigTotalLength(const uint8_t* reply, size_t returned) {
    // Exactly 12 + 9 = 21 bytes: fewer means the 9-byte descriptor did not arrive whole.
    if (!reply || returned != kDescriptorRequestSize + kConfigDescriptorSize) return std::nullopt;
    // wTotalLength sits at offset 2 of the configuration descriptor.
    const uint16_t total = ReadLe16(reply + kDescriptorRequestSize + 2, 2);
    if (total < kConfigDescriptorSize) return std::nullopt;
    return total;
}

bool ConfigSetComplete(const uint8_t* reply, size_t returned, uint16_t total) {
    // Rechecking wTotalLength catches a set that claims a different size on the second read than
    // on the first.
    if (!reply || total < kConfigDescriptorSize || returned != kDescriptorRequestSize + total) return false;
    return ReadLe16(reply + kDescriptorRequestSize + 2, 2) == total;
}

std::vector<uint8_t> ConfigStringIndexes(const uint8_t* set, size_t length) {
    std::vector<uint8_t> indexes;
    if (!set) return indexes;
    size_t at = 0;
    // `at` only advances by a bLength already checked to fit, so length - at never underflows.
    while (length - at >= 3) {
        const uint8_t bLength = set[at];
        const uint8_t type = set[at + 1];
        // A zero length would never advance `at`, and one running past the set would read outside
        // it; both stop the walk.
        if (bLength == 0 || bLength > length - at) break;
        if (type == kConfigurationType) {
            // iConfiguration is byte 6 of a 9-byte descriptor; requiring exactly 9 keeps that read
            // inside bLength.
            if (bLength != 9) break;
            if (set[at + 6]) indexes.push_back(set[at + 6]);
        } else if (type == kInterfaceType) {
            // iInterface is byte 8, inside both accepted lengths.
            if (bLength != 9 && bLength != 12) break;
            if (set[at + 8]) indexes.push_back(set[at + 8]);
        }
        // Descriptors of any other type are skipped whole by their own bLength.
        at += bLength;
    }
    return indexes;
}

std::optional<std::vector<uint8_t>> StringDescriptorFromReply(const uint8_t* reply, size_t returned) {
    // At least bLength and bDescriptorType must follow the request header.
    if (!reply || returned < kDescriptorRequestSize + 2) return std::nullopt;
    const uint8_t* descriptor = reply + kDescriptorRequestSize;
    const uint8_t bLength = descriptor[0];
    // The exact-length test means bLength bytes are all present: bLength 10 requires 22 returned
    // bytes and holds a 2-byte header and four UTF-16 units.
    if (descriptor[1] != kStringType || bLength % 2 != 0 || returned != kDescriptorRequestSize + bLength)
        return std::nullopt;
    return std::vector<uint8_t>(descriptor, descriptor + bLength);
}

std::vector<uint16_t> LanguageIds(const std::vector<uint8_t>& descriptor) {
    std::vector<uint16_t> ids;
    if (descriptor.size() < 2) return ids;
    // bLength may be smaller than the vector and bounds the walk: bLength 6 gives the ids at
    // offsets 2 and 4.
    const size_t end = std::min<size_t>(descriptor[0], descriptor.size());
    for (size_t at = 2; at + 2 <= end; at += 2) ids.push_back(ReadLe16(descriptor.data() + at, 2));
    return ids;
}

}  // namespace usb
