// Turning the bytes of configuration-manager registry properties and storage descriptors into
// text. Pure code over the bytes and the length actually returned: nothing past that length is
// read, whether or not the value ends in a terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Registry value types as the configuration manager reports them.
namespace regtype {
inline constexpr uint32_t String = 1;       // REG_SZ
inline constexpr uint32_t Dword = 4;        // REG_DWORD
inline constexpr uint32_t MultiString = 7;  // REG_MULTI_SZ
}  // namespace regtype

struct PropertyText {
    std::string Text;
    bool Valid = false;
};

// A property value as text: a 32-bit value as "0x%08x", a string list joined by commas, a string
// as it is, any other type up to its first zero byte. A 32-bit value shorter than 4 bytes is not
// a value ("", not valid).
PropertyText FormatRegistryProperty(uint32_t type, const uint8_t* bytes, size_t length);

// The number a property text denotes: "0x" hexadecimal (the form 32-bit values take) or decimal,
// blanks around it allowed. Nothing for an empty text, one with other characters, or one out of
// the 64-bit range.
std::optional<int64_t> ParsePropertyNumber(std::string_view text);

// The facts taken from a STORAGE_DEVICE_DESCRIPTOR.
struct StorageDescriptorFacts {
    uint32_t BusType = 0;
    uint8_t RemovableMedia = 0;
    std::string ProductRevision;  // trimmed; empty when its offset is 0 or outside the descriptor
    std::string SerialNumber;     // likewise
};

// Reads a descriptor of `length` returned bytes (the header's Size bounds it further); nothing
// when the fixed part was not returned.
std::optional<StorageDescriptorFacts> ParseStorageDescriptor(const uint8_t* bytes, size_t length);

// The bus text of a STORAGE_BUS_TYPE value; "Unknown" for a value outside the table.
const char* StorageBusText(uint32_t busType);
