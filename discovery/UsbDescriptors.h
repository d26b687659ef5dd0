// Reads the replies of the USB host-controller and hub drivers: names, connection information,
// configuration descriptor sets and string descriptors. Any plugged-in device supplies these
// bytes, so every length inside them is checked against the number of bytes that came back
// before it is used. Pure code: bytes and their count in, a value or nothing out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usb {

inline constexpr size_t kDescriptorRequestSize = 12;    // USB_DESCRIPTOR_REQUEST before the descriptor
inline constexpr size_t kConfigDescriptorSize = 9;
inline constexpr size_t kNodeInformationSize = 76;      // USB_NODE_INFORMATION
inline constexpr size_t kConnectionInfoFixedSize = 35;  // USB_NODE_CONNECTION_INFORMATION without pipes
inline constexpr size_t kConnectionInfoSize = 366;      // room for the fixed part and 30 pipes
// The longest name reply taken: real names are a few hundred bytes; a larger ActualLength is a
// broken driver reply, not a buffer to allocate.
inline constexpr uint32_t kMaxNameReply = 8192;

// A little-endian 16-bit value from at most `count` bytes; 0 when fewer than 2 are there.
uint16_t ReadLe16(const uint8_t* bytes, size_t count);

// Where a name reply keeps ActualLength and where its UTF-16 name starts.
struct NameLayout {
    size_t lengthOffset;
    size_t nameOffset;
};
inline constexpr NameLayout kControllerNameLayout = {0, 4};  // USB_HCD_DRIVERKEY_NAME, USB_ROOT_HUB_NAME
inline constexpr NameLayout kConnectionNameLayout = {4, 8};  // USB_NODE_CONNECTION_(DRIVERKEY_)NAME

// ActualLength of a first-pass reply: the size of the buffer the second pass needs. Nothing when
// the reply does not hold it, or when it could not hold even the fixed part or is implausibly large.
std::optional<uint32_t> NameReplyLength(const uint8_t* reply, size_t returned, NameLayout layout);

// The UTF-16 name of a second-pass reply: it ends at its terminator, at ActualLength or at the
// last whole character returned, whichever comes first.
std::u16string NameFromReply(const uint8_t* reply, size_t returned, NameLayout layout);

// What a port's connection information says.
struct ConnectionFacts {
    uint32_t connectionIndex = 0;
    uint8_t iManufacturer = 0;
    uint8_t iProduct = 0;
    uint8_t iSerialNumber = 0;
    uint8_t currentConfigurationValue = 0;
    bool deviceIsHub = false;
    uint32_t connectionStatus = 0;
};
// Nothing unless the fixed part of USB_NODE_CONNECTION_INFORMATION came back whole.
std::optional<ConnectionFacts> ParseConnectionInfo(const uint8_t* reply, size_t returned);

// bNumberOfPorts of a hub's node information; nothing unless the reply reaches it.
std::optional<uint8_t> HubPortCount(const uint8_t* reply, size_t returned);

// First pass of a configuration read (request header and a 9-byte descriptor): wTotalLength,
// when exactly those 21 bytes came back and the set claims at least its own 9 bytes.
std::optional<uint16_t> ConfigTotalLength(const uint8_t* reply, size_t returned);

// Second pass: true when exactly the header and `total` bytes came back and the set still
// claims `total` bytes.
bool ConfigSetComplete(const uint8_t* reply, size_t returned, uint16_t total);

// The string indexes a configuration set names, in order: every non-zero iConfiguration and
// iInterface. The walk goes on while 3 bytes remain and ends at the first malformed descriptor:
// a zero length, one running past the set, or a configuration (interface) descriptor of a length
// other than 9 (9 or 12). `set` starts at the configuration descriptor; `length` is its bytes.
std::vector<uint8_t> ConfigStringIndexes(const uint8_t* set, size_t length);

// The string descriptor of a reply (request header, then the descriptor): its bLength bytes,
// when at least 2 came back, bDescriptorType is 3, bLength is even and exactly bLength bytes
// follow the header.
std::optional<std::vector<uint8_t>> StringDescriptorFromReply(const uint8_t* reply, size_t returned);

// The language ids of a language-list descriptor (string descriptor 0): the whole 16-bit values
// inside its bLength bytes.
std::vector<uint16_t> LanguageIds(const std::vector<uint8_t>& descriptor);

}  // namespace usb
