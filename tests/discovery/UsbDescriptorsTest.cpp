// The checks on what USB drivers and devices return: every length is held against the bytes
// that came back.
#include "discovery/UsbDescriptors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A descriptor reply: the 12-byte request header, then `descriptor`.
Bytes Reply(const Bytes& descriptor) {
    // The 12 header bytes are zero and the descriptor follows them, so its bLength lands at offset
    // 12 of the reply.
    Bytes reply(usb::kDescriptorRequestSize, 0);
    for (uint8_t byte : descriptor) reply.push_back(byte);
    return reply;
}

TEST(UsbDescriptors, ReadLe16TakesAtMostTheBytesGiven) {
    // Little-endian order: {0x34, 0x12} reads as 0x1234, while fewer than two bytes or a null
    // pointer give 0.
    const uint8_t bytes[] = {0x34, 0x12};
    EXPECT_EQ(usb::ReadLe16(bytes, 2), 0x1234);
    EXPECT_EQ(usb::ReadLe16(bytes, 1), 0);
    EXPECT_EQ(usb::ReadLe16(nullptr, 2), 0);
}

TEST(UsbDescriptors, StringDescriptorRepliesAreTakenOnlyWhenWhole) {
    struct Case {
        const char* what;
        Bytes reply;
        size_t returned;  // bytes the driver reported
        bool taken;
    };
    // bLength 6, type 3 and "AB" in UTF-16LE, returned as 12 + 6 = 18 bytes.
    const Bytes good = Reply({6, 3, 'A', 0, 'B', 0});
    // A reply is taken only when its bLength is even and at least 2, it equals the returned count
    // less the 12-byte header, and the type is 3. A count of 11 does not even cover the header.
    const Case cases[] = {
        {"whole", good, good.size(), true},
        {"empty text", Reply({2, 3}), 14, true},
        {"header only", Reply({}), 12, false},
        {"one byte", Reply({2}), 13, false},
        {"zero length", Reply({0, 3, 0, 0}), 16, false},
        {"odd length", Reply({5, 3, 'A', 0, 'B'}), 17, false},
        {"longer than returned", Reply({8, 3, 'A', 0, 'B', 0}), 18, false},
        {"shorter than returned", Reply({4, 3, 'A', 0, 'B', 0}), 18, false},
        {"not a string", Reply({6, 2, 'A', 0, 'B', 0}), 18, false},
        {"count beyond the buffer's header", good, 11, false},
    };
    for (const Case& c : cases) {
        const auto descriptor = usb::StringDescriptorFromReply(c.reply.data(), c.returned);
        EXPECT_EQ(descriptor.has_value(), c.taken) << c.what;
        if (descriptor) {
            EXPECT_EQ(descriptor->size(), c.reply[usb::kDescriptorRequestSize]) << c.what;
        }
    }
}

TEST(UsbDescriptors, LanguageIdsStayInsideTheDescriptor) {
    EXPECT_EQ(usb::LanguageIds({6, 3, 0x09, 0x04, 0x07, 0x04}), (std::vector<uint16_t>{0x0409, 0x0407}));
    EXPECT_TRUE(usb::LanguageIds({2, 3}).empty());
    EXPECT_TRUE(usb::LanguageIds({}).empty());
    // A bLength beyond the bytes held counts only the whole ids there.
    EXPECT_EQ(usb::LanguageIds({200, 3, 0x09, 0x04, 0x07}), (std::vector<uint16_t>{0x0409}));
}

TEST(UsbDescriptors, ConfigurationReadsCheckTheTotalLengthBothTimes) {
    const Bytes header = Reply({9, 2, 32, 0, 1, 1, 0, 0x80, 50});
    // wTotalLength is bytes 2 and 3 of the descriptor, offset 14 of the reply. 21 bytes are the
    // header plus a whole 9-byte configuration descriptor, and 20 fall one short.
    EXPECT_EQ(usb::ConfigTotalLength(header.data(), 21), 32);
    EXPECT_FALSE(usb::ConfigTotalLength(header.data(), 20));  // short reply
    const Bytes tiny = Reply({9, 2, 8, 0, 1, 1, 0, 0x80, 50});
    EXPECT_FALSE(usb::ConfigTotalLength(tiny.data(), 21));  // claims less than itself
    const Bytes zero = Reply({9, 2, 0, 0, 1, 1, 0, 0x80, 50});
    EXPECT_FALSE(usb::ConfigTotalLength(zero.data(), 21));

    // The full set is the 9-byte configuration and one 9-byte interface, with wTotalLength 18,
    // returned with its header as 30 bytes.
    Bytes set = Reply({9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 0});
    // The second read counts only when exactly 12 plus the first total came back and wTotalLength
    // still equals that total.
    EXPECT_TRUE(usb::ConfigSetComplete(set.data(), set.size(), 18));
    EXPECT_FALSE(usb::ConfigSetComplete(set.data(), set.size() - 1, 18));  // fewer bytes came
    set[usb::kDescriptorRequestSize + 2] = 19;                            // the set changed its mind
    EXPECT_FALSE(usb::ConfigSetComplete(set.data(), set.size(), 18));
}

TEST(UsbDescriptors, StringIndexWalkEndsAtTheFirstMalformedDescriptor) {
    struct Case {
        const char* what;
        Bytes set;
        std::vector<uint8_t> indexes;
    };
    // These sets have no request header. The walk steps by each bLength and takes iConfiguration
    // at offset 6 and iInterface at offset 8 of each interface, leaving out zero indexes. In the
    // first case the endpoint of length 7 is passed over, giving 4, 5 and 6. The walk stops on a
    // configuration of length 8, a zero length, a descriptor running past the set, or an interface
    // of length 10, and keeps the indexes already read.
    const Case cases[] = {
        {"configuration and two interfaces",
         {9, 2, 34, 0, 2, 1, 4, 0x80, 50, 9, 4, 0, 0, 2, 8, 6, 0x50, 5, 7, 5, 0x81, 2, 0, 2, 0,
          9, 4, 1, 0, 0, 8, 6, 0x50, 6},
         {4, 5, 6}},
        {"zero length ends the walk", {9, 2, 27, 0, 1, 1, 0, 0x80, 50, 0, 5, 0, 0, 0, 0, 0, 0, 0, 9, 4, 0, 0, 2, 8, 6, 0x50, 5}, {}},
        {"interface of length 10 ends the walk", {9, 2, 19, 0, 1, 1, 3, 0x80, 50, 10, 4, 0, 0, 2, 8, 6, 0x50, 5, 0}, {3}},
        {"interface of length 12 is read", {9, 2, 21, 0, 1, 1, 0, 0x80, 50, 12, 4, 0, 0, 2, 8, 6, 0x50, 7, 0, 0, 0}, {7}},
        {"configuration of length 8 ends the walk", {8, 2, 17, 0, 1, 1, 3, 0x80, 9, 4, 0, 0, 2, 8, 6, 0x50, 5}, {}},
        {"a descriptor running past the set", {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 200, 4, 0, 0, 2, 8, 6, 0x50, 5}, {}},
        {"fewer than 3 bytes left", {9, 2, 11, 0, 1, 1, 2, 0x80, 50, 9, 4}, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usb::ConfigStringIndexes(c.set.data(), c.set.size()), c.indexes) << c.what;
}

TEST(UsbDescriptors, NameRepliesEndAtTheTerminatorActualLengthOrTheBytesReturned) {
    // USB_NODE_CONNECTION_NAME: ConnectionIndex, ActualLength 16, "AB" and its terminator.
    const Bytes reply = {3, 0, 0, 0, 14, 0, 0, 0, 'A', 0, 'B', 0, 0, 0, 'X', 0};
    // ConnectionIndex is bytes 0 to 3, ActualLength bytes 4 to 7, and the name starts at 8. Eight
    // bytes are enough to learn the length, here 14, which is 8 plus "AB" and its terminator.
    EXPECT_EQ(usb::NameReplyLength(reply.data(), 8, usb::kConnectionNameLayout), 14u);
    EXPECT_EQ(usb::NameFromReply(reply.data(), reply.size(), usb::kConnectionNameLayout), u"AB");
    // 11 bytes hold 'A' and the first half of 'B', so only "A" is kept.
    EXPECT_EQ(usb::NameFromReply(reply.data(), 11, usb::kConnectionNameLayout), u"A");  // half a character cut

    Bytes unterminated = {3, 0, 0, 0, 12, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0};
    // ActualLength 12 ends the name after "AB", so the 'C' behind it is not read.
    EXPECT_EQ(usb::NameFromReply(unterminated.data(), unterminated.size(), usb::kConnectionNameLayout), u"AB");

    struct Case {
        const char* what;
        Bytes reply;
    };
    const Case refused[] = {
        {"too short to hold ActualLength", {3, 0, 0, 0, 14, 0}},
        {"ActualLength inside the fixed part", {3, 0, 0, 0, 4, 0, 0, 0}},
        {"ActualLength beyond any real name", {3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // Each refused reply gives no length and an empty name rather than a partial one.
    for (const Case& c : refused) {
        EXPECT_FALSE(usb::NameReplyLength(c.reply.data(), c.reply.size(), usb::kConnectionNameLayout)) << c.what;
        EXPECT_EQ(usb::NameFromReply(c.reply.data(), c.reply.size(), usb::kConnectionNameLayout), u"") << c.what;
    }
}

TEST(UsbDescriptors, ConnectionInformationNeedsItsFixedPart) {
    // 35 bytes make the fixed part. ConnectionIndex is at 0 and the 18-byte device descriptor
    // starts at 4, with iManufacturer at 4 + 14, iProduct at 4 + 15 and iSerialNumber at 4 + 16.
    // CurrentConfigurationValue is at 22, DeviceIsHub at 24 and ConnectionStatus starts at 31.
    Bytes info(35, 0);
    info[0] = 4;
    info[4 + 14] = 1;
    info[4 + 16] = 3;
    info[22] = 1;
    info[24] = 1;
    info[31] = 1;
    const auto facts = usb::ParseConnectionInfo(info.data(), info.size());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->connectionIndex, 4u);
    EXPECT_EQ(facts->iManufacturer, 1);
    EXPECT_EQ(facts->iProduct, 0);
    EXPECT_EQ(facts->iSerialNumber, 3);
    EXPECT_EQ(facts->currentConfigurationValue, 1);
    EXPECT_TRUE(facts->deviceIsHub);
    EXPECT_EQ(facts->connectionStatus, 1u);
    // One byte short of the fixed part gives no facts at all.
    EXPECT_FALSE(usb::ParseConnectionInfo(info.data(), 34));
    // The port count is the byte at offset 6, so 6 bytes give no count and 7 give its value, here
    // 0.
    EXPECT_FALSE(usb::HubPortCount(info.data(), 6));
    EXPECT_EQ(usb::HubPortCount(info.data(), 7), 0);
}

}  // namespace
