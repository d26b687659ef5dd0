// The certificate table of a signed program: one entry whose length covers its PKCS#7 signature
// and no more than its rounding to 8 bytes.
#include "app/PeImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An entry (dwLength, revision 0x200, type 2) holding a DER SEQUENCE of `content` bytes whose
// length is written in `lengthBytes` bytes (0: the short form), the table `extra` bytes longer
// than the entry rounded up to 8, the entry's own length `entryExtra` bytes longer than its data.
std::vector<uint8_t> Table(size_t content, size_t lengthBytes, size_t extra = 0, uint32_t entryExtra = 0) {
    std::vector<uint8_t> der = {0x30};
    if (lengthBytes == 0) {
        der.push_back(uint8_t(content));
    } else {
        der.push_back(uint8_t(0x80 | lengthBytes));
        for (size_t i = lengthBytes; i-- > 0;) der.push_back(uint8_t(content >> (8 * i)));
    }
    der.resize(der.size() + content, 0x5A);
    const uint32_t entry = uint32_t(8 + der.size()) + entryExtra;
    std::vector<uint8_t> table = {uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16), uint8_t(entry >> 24),
                                  0x00, 0x02, 0x02, 0x00};
    table.insert(table.end(), der.begin(), der.end());
    table.resize(((8 + der.size() + 7) & ~size_t{7}) + extra, 0);
    return table;
}

TEST(CertificateTable, OnlyTheSignatureAndItsRoundingAreTight) {
    std::vector<uint8_t> cut = Table(1000, 2);
    cut.resize(cut.size() - 8);
    const struct {
        const char* name;
        std::vector<uint8_t> table;
        bool tight;
    } cases[] = {
        {"short length, rounded to 8", Table(20, 0), true},
        {"long length, a whole number of 8 bytes", Table(1004, 2), true},
        {"long length, rounded, the entry counting the rounding", Table(1000, 2, 0, 4), true},
        {"the table 4 KiB past the entry", Table(1000, 2, 4096), false},
        {"the table 8 bytes past the entry", Table(1000, 2, 8), false},
        {"the entry 4 KiB past the signature", Table(1000, 2, 4096, 4096), false},
        {"the entry shorter than the signature", Table(1000, 2, 0, uint32_t(-4)), false},
        {"the signature past the table", cut, false},
        {"no SEQUENCE", std::vector<uint8_t>{16, 0, 0, 2, 2, 0, 0x31, 6, 1, 2, 3, 4, 5, 6, 0, 0}, false},
        {"a length of five bytes", Table(20, 5), false},
        {"shorter than an entry", std::vector<uint8_t>{8, 0, 0, 0, 0, 2}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCertificateTableTight(c.table.data(), c.table.size()), c.tight) << c.name;
}

}  // namespace
