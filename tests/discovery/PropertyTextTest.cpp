/*
 * Covers the text helpers applied to device properties. FormatRegistryProperty turns a registry
 * value's bytes into text with a validity flag, and ParsePropertyNumber reads such text as a
 * number. ParseStorageDescriptor takes the bus, removability and two strings from a storage
 * descriptor without reading past the returned length. StorageBusText names a bus number.
 */
#include "discovery/PropertyText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Copies the characters without adding a terminator; callers build their strings with explicit
// lengths so embedded NULs survive.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

struct PropertyCase {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> bytes;
    const char* text;
    bool valid;
};

TEST(PropertyTextTest, EachRegistryType) {
    // A dword prints as 0x plus eight lowercase hex digits, and a short one is invalid with empty
    // text. A multi-string joins its parts with commas and also ends at the buffer's end. Type 3
    // reads as text up to its first zero.
    const PropertyCase cases[] = {
        {"dword 1", regtype::Dword, {1, 0, 0, 0}, "0x00000001", true},
        {"dword high", regtype::Dword, {0xEF, 0xBE, 0xAD, 0xDE}, "0xdeadbeef", true},
        {"dword cut short", regtype::Dword, {1, 0}, "", false},
        {"two strings", regtype::MultiString, Bytes(std::string("IDE\\A\0GenDisk\0\0", 15)), "IDE\\A,GenDisk", true},
        {"empty list", regtype::MultiString, Bytes(std::string("\0", 1)), "", true},
        {"list without its end", regtype::MultiString, Bytes(std::string("A\0BC", 4)), "A,BC", true},
        {"string", regtype::String, Bytes(std::string("DiskDrive\0", 10)), "DiskDrive", true},
        {"string without terminator", regtype::String, Bytes("disk"), "disk", true},
        {"binary up to its first zero", 3, {'a', 'b', 0, 'c'}, "ab", true},
        {"nothing returned", regtype::String, {}, "", true},
    };
    for (const PropertyCase& c : cases) {
        // In the empty case data() may be null; with length 0 the result must still be valid and
        // empty.
        const PropertyText result = FormatRegistryProperty(c.type, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(result.Text, c.text) << c.what;
        EXPECT_EQ(result.Valid, c.valid) << c.what;
    }
}

TEST(PropertyTextTest, NothingPastTheReturnedLengthIsRead) {
    // A value that fills its buffer to the last byte; the bytes behind it are not part of it.
    std::vector<uint8_t> buffer(1024 + 16, 'X');
    // The first 1024 bytes are 'A' with no terminator and the 16 after them are 'X', so any read
    // past the given length would show in the text.
    std::memset(buffer.data(), 'A', 1024);
    EXPECT_EQ(FormatRegistryProperty(regtype::String, buffer.data(), 1024).Text, std::string(1024, 'A'));
    EXPECT_EQ(FormatRegistryProperty(regtype::MultiString, buffer.data(), 1024).Text, std::string(1024, 'A'));
}

TEST(PropertyTextTest, NumbersInTheFormsPropertiesTake) {
    // Hex accepts either case of prefix, spaces around the number are dropped and a sign is
    // allowed. A bare prefix, trailing letters, nothing at all or a value past the int64 range
    // give no number.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"0x00000001", 1}, {"0x0000001f", 31}, {"0X1F", 31}, {"12", 12}, {" 7 ", 7}, {"-1", -1},
        {"", std::nullopt}, {" ", std::nullopt}, {"0x", std::nullopt}, {"12a", std::nullopt},
        {"0xg1", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ParsePropertyNumber(text), number) << '"' << text << '"';
}

// A descriptor of the given length: the fixed part, then texts at the offsets the caller sets.
std::vector<uint8_t> Descriptor(size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    bytes[4] = static_cast<uint8_t>(length);  // Size
    return bytes;
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(PropertyTextTest, StorageDescriptorTextsStayInsideWhatWasReturned) {
    std::vector<uint8_t> bytes = Descriptor(64);
    bytes[10] = 1;                 // RemovableMedia
    Put32(bytes, 28, 7);           // BusType USB
    Put32(bytes, 20, 40);          // ProductRevision
    std::memcpy(&bytes[40], " 1.0 \0", 6);
    Put32(bytes, 24, 56);          // SerialNumber, running to the end without a terminator
    std::memcpy(&bytes[56], "SN123456", 8);
    std::optional<StorageDescriptorFacts> facts = ParseStorageDescriptor(bytes.data(), bytes.size());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->BusType, 7u);
    EXPECT_EQ(facts->RemovableMedia, 1);
    // The revision " 1.0 " comes back trimmed to "1.0". The serial runs to byte 63, the last one
    // returned, with no terminator.
    EXPECT_EQ(facts->ProductRevision, "1.0");
    EXPECT_EQ(facts->SerialNumber, "SN123456");

    // Offsets outside the returned bytes, or 0, give no text.
    Put32(bytes, 20, 0);
    Put32(bytes, 24, 5000);
    // Only 48 bytes count as returned. Offset 0 means no revision and 5000 lies outside, so both
    // texts are empty while the fixed fields still parse.
    facts = ParseStorageDescriptor(bytes.data(), 48);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->ProductRevision, "");
    EXPECT_EQ(facts->SerialNumber, "");

    // BusType fills bytes 28 to 31, so 31 bytes cannot hold the fixed part and no facts come back.
    EXPECT_FALSE(ParseStorageDescriptor(bytes.data(), 31));
}

TEST(PropertyTextTest, BusTexts) {
    EXPECT_STREQ(StorageBusText(0), "Unknown");
    EXPECT_STREQ(StorageBusText(7), "USB");
    EXPECT_STREQ(StorageBusText(11), "SATA");
    EXPECT_STREQ(StorageBusText(14), "MAX");
    EXPECT_STREQ(StorageBusText(17), "Unknown");  // NVMe is not in the table
    EXPECT_STREQ(StorageBusText(127), "MAX_RESERVED");
}

}  // namespace
