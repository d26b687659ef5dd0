// Inputs known to be malformed, each given to its parser in a block of exactly its size. The
// same tests run in the Windows build and natively under AddressSanitizer (tests/fuzz), where a
// read past the block stops them.
#include "diskdevice/SenseText.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

Lines SenseLines(const Bytes& bytes) {
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    Lines lines;
    sg_get_sense_lines(nullptr, exact.get(), static_cast<int>(bytes.size()), true, lines);
    return lines;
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
