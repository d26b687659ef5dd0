// Inputs known to be malformed, each given to its parser in a block of exactly its size. The
// same tests run in the Windows build and natively under AddressSanitizer (tests/fuzz), where a
// read past the block stops them.
#include "diskdevice/Identify.h"
#include "diskdevice/SenseText.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The bytes in a heap block of exactly their size.
std::unique_ptr<uint8_t[]> Exact(const Bytes& bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return exact;
}

Lines SenseLines(const Bytes& bytes) {
    Lines lines;
    sg_get_sense_lines(nullptr, Exact(bytes).get(), static_cast<int>(bytes.size()), true, lines);
    return lines;
}

// An IDENTIFY page whose words 100-103 hold `sectors` with 48-bit addressing supported.
Bytes IdentifyPageOf48BitSectors(uint64_t sectors) {
    Bytes page(kIdentifyPageSize);
    for (size_t i = 0; i < 8; ++i) page[200 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    page[2 * 83 + 1] = 0x04;  // word 83 bit 10
    return page;
}

}  // namespace

// The additional length (byte 7) claims 48 bytes where the buffer holds far fewer: only the
// bytes given are decoded and dumped; a descriptor cut short shows the bytes it has.
TEST(KnownBadInput, SenseWhoseAdditionalLengthRunsPastItsEnd) {
    struct Case {
        Bytes sense;
        Lines expected;
    };
    const Case cases[] = {
        {{0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00},
         {"Fixed format, current;    Sense key: Illegal Request",
          "Additional sense: Invalid command operation code", "Raw sense data (in hex):",
          "    70 00 05 00 00 00 00 30  00 00 00 00 20 00              "}},
        {{0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x30, 0x09, 0x0C, 0x01, 0x04},
         {"Descriptor format, current;    Sense key: Recovered Error",
          "Additional sense: ATA pass through information available", "Descriptor type: ATA Status Return",
          "    01 04 ", "Raw sense data (in hex):",
          "    72 01 00 1d 00 00 00 30  09 0c 01 04                    "}},
    };
    for (const Case& c : cases) EXPECT_EQ(SenseLines(c.sense), c.expected);
}

// A reply shorter or longer than a page is no identity, and none of it is read.
TEST(KnownBadInput, IdentifyReplyThatIsNotAWholePage) {
    for (const size_t length : {size_t{0}, size_t{100}, size_t{511}, size_t{513}})
        EXPECT_FALSE(DecodeIdentify(Exact(Bytes(length, 0x5A)).get(), length).has_value()) << length;
    EXPECT_TRUE(DecodeIdentify(Exact(Bytes(kIdentifyPageSize)).get(), kIdentifyPageSize).has_value());
}

// Found by fuzzing: a sector count of 2^55 or more overflowed on its way to gigabytes, and the
// capacity came out negative. The largest 48-bit count still gives its exact capacity.
TEST(KnownBadInput, IdentifyCapacityOfAHugeSectorCountStaysPositive) {
    const Bytes broken = IdentifyPageOf48BitSectors(0xCF32B00000000000);
    EXPECT_EQ(DecodeIdentify(Exact(broken).get(), broken.size())->CapacityGB, INT32_MAX);
    const Bytes largest = IdentifyPageOf48BitSectors(0xFFFFFFFFFFFF);
    EXPECT_EQ(DecodeIdentify(Exact(largest).get(), largest.size())->CapacityGB, 144115188);
}
