// Decoding S.M.A.R.T. attribute and threshold pages built byte by byte.
#include "diskdevice/Smart.h"
#include "IdentifyTestPages.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds a zeroed 512-byte page in which entry n is the 12 bytes starting at offset 2 + 12n, so
// entry 29, the last one the decoder reads, spans bytes 350 to 361. Each setter returns *this so
// that calls chain.
struct SmartPageBuilder {
    // Lays out one attribute entry: id in byte 0, flags little-endian in bytes 1-2, current and
    // worst in bytes 3 and 4, the low six bytes of raw little-endian in bytes 5-10, and reserved
    // in byte 11. For raw 1234 (0x04D2), bytes 5-10 are D2 04 00 00 00 00.
    SmartPageBuilder& Attribute(size_t index, uint8_t id, uint64_t raw, uint8_t current = 100,
                                uint8_t worst = 100, uint16_t flags = 0, uint8_t reserved = 0) {
        uint8_t* e = Entry(index);
        e[0] = id;
        e[1] = static_cast<uint8_t>(flags);
        e[2] = static_cast<uint8_t>(flags >> 8);
        e[3] = current;
        e[4] = worst;
        // Bits of raw above 48 are dropped, so 0xFFFFFFFFFFFF is the largest raw value a test can
        // place.
        for (int i = 0; i < 6; ++i) e[5 + i] = static_cast<uint8_t>(raw >> (8 * i));
        e[11] = reserved;
        return *this;
    }
    // Only bytes 0 and 1 of the slot are written; the rest keep their old contents, which are zero
    // on a fresh builder.
    SmartPageBuilder& Threshold(size_t index, uint8_t id, uint8_t threshold) {
        Entry(index)[0] = id;
        Entry(index)[1] = threshold;
        return *this;
    }
    // Precondition: the slot must end inside the array, 2 + 12 * index + 12 <= 512, so index is at
    // most 41.
    uint8_t* Entry(size_t index) { return bytes + 2 + 12 * index; }
    SmartPage Page() const { return SmartPage(bytes, 512); }

    uint8_t bytes[512] = {};
};

// Callers pass text no longer than width, because width - text.size() is computed as size_t.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

TEST(SmartDecode, WalkStopsAtTheFirstEmptyEntry) {
    SmartPageBuilder page;
    // Entry 3 is left all zero, so the walk ends there and entry 4 (id 0xC2) is never reached. Id
    // comes out as two uppercase hex digits.
    page.Attribute(0, 0x09, 1).Attribute(1, 0x0C, 2).Attribute(2, 0xAD, 3).Attribute(4, 0xC2, 4);
    const auto rows = DecodeSmartAttributes(page.Page(), {});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Id, "AD");

    SmartPageBuilder full;
    // Every slot gets a non-zero id from 0x10 to 0x2D, so only the entry count can end this walk,
    // not an empty entry.
    for (size_t i = 0; i < kSmartEntryCount; ++i) full.Attribute(i, static_cast<uint8_t>(0x10 + i), i);
    EXPECT_EQ(DecodeSmartAttributes(full.Page(), {}).size(), 30u) << "thirty entries and no more";
}

TEST(SmartDecode, EntryFieldsAndTexts) {
    SmartPageBuilder page;
    // Flags 0x0132 come out in decimal as "306". CurrentText is padded to 10 and RawText to 12,
    // WorstText is not padded, and Name is padded to 63.
    page.Attribute(0, 0xAD, 1234, 97, 95, 0x0132, 7);
    const _SMART_ATTRIBUTE_DATA row = DecodeSmartAttributes(page.Page(), {}).at(0);
    EXPECT_EQ(row.State, 1);
    EXPECT_EQ(row.Id, "AD");
    EXPECT_EQ(row.Name, Padded("Average Program/Erase Count", 63));
    EXPECT_EQ(row.Flags, "306");
    EXPECT_EQ(row.Current, 0) << "the threshold pass sets it";
    EXPECT_EQ(row.CurrentText, "97        ");
    EXPECT_EQ(row.Worst, 95);
    EXPECT_EQ(row.WorstText, "95");
    EXPECT_EQ(row.Raw, 1234);
    EXPECT_EQ(row.RawText, "1234        ");
    EXPECT_EQ(row.Threshold, 0);
    EXPECT_EQ(row.ThresholdText, "");
    EXPECT_EQ(row.Reserved, "7");
    EXPECT_EQ(row.Status, "");
}

// Traced expectations: id E1 counts 32 MB units, so 16 gives 512 MB, 31 gives 992 MB and 33 gives
// 1056 MB = 1.03 GB. Likewise 32768 gives 1048576 MB = 1.00 TB. F2, and F1 without product 22, use
// the same unit. For product 22 the F1 value follows the capacity fact as listed, and with first
// fact 8 it is 4096 * 32 = 131072 MB = 128.00 GB.
TEST(SmartDecode, RawValueRules) {
    const struct {
        uint8_t id;
        uint64_t raw;
        SmartDriveFacts drive;
        int64_t value;
        std::string text, status;
    } cases[] = {
        {0xE1, 16, {}, 512, "512 MB", ""},
        {0xE1, 64, {}, 2048, "2.00 GB", ""},
        {0xE1, 32768, {}, 1048576, "1.00 TB", ""},
        {0xE1, 31, {}, 992, "992 MB", ""},
        {0xE1, 33, {}, 1056, "1.03 GB", ""},
        {0xF2, 48, {}, 1536, "1.50 GB", ""},
        {0xF1, 64, {13, 256, -1}, 2048, "2.00 GB", ""},
        // Product 22 counts 0xF1 in units that follow its capacity class.
        {0xF1, 4096, {13, 256, 22}, 1024, "1.00 GB", ""},
        {0xF1, 4096, {13, 128, 22}, 256, "256 MB", ""},
        {0xF1, 4096, {13, 512, 22}, 128, "128 MB", ""},
        {0xF1, 4096, {8, 256, 22}, 131072, "128.00 GB", ""},
        {0xE9, 0xFD, {}, 0xFD, "253", "Background GC/WL is in progress"},
        {0xE9, 0xFE, {}, 0xFE, "254", "Forced GC/WL is in progess"},
        {0xE9, 0xFF, {}, 0xFF, "255", "No GC/WL is in progess"},
        {0xE9, 5, {}, 5, "5", ""},
        {0x09, 0xFFFFFFFFFFFF, {}, 0xFFFFFFFFFFFF, "281474976710655", ""},
        {0xE1, 0xFFFFFFFFFFFF, {}, 0x1FFFFFFFFFFFE0, "8589934592.00 TB", ""},
    };
    // E9 raws 0xFD to 0xFF set a Status text, while raw 5 sets none. The E1 maximum,
    // 0xFFFFFFFFFFFF * 32 = 0x1FFFFFFFFFFFE0, shows the unit multiply is done beyond the 48-bit
    // raw.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id 0x" << std::hex << int(c.id) << " raw " << c.raw);
        SmartPageBuilder page;
        page.Attribute(0, c.id, c.raw);
        const _SMART_ATTRIBUTE_DATA row = DecodeSmartAttributes(page.Page(), c.drive).at(0);
        EXPECT_EQ(row.Raw, c.value);
        // Short texts are padded to 12, while a longer one such as "8589934592.00 TB" stays whole;
        // this check also keeps Padded's precondition.
        EXPECT_EQ(row.RawText, c.text.size() < 12 ? Padded(c.text, 12) : c.text) << "padded, never cut";
        EXPECT_EQ(row.Status, c.status);
    }
}

TEST(SmartDecode, ThresholdsSetStateAndText) {
    SmartPageBuilder data;
    data.Attribute(0, 0x05, 0, 5).Attribute(1, 0xB1, 0, 10).Attribute(2, 0xE8, 0, 99).Attribute(3, 0xC7, 0, 100);
    SmartPageBuilder thresholds;
    // Thresholds are matched by id, not by slot: slot 2 of this page holds 0xC7 while slot 2 of
    // the data page holds 0xE8, and 0xC7 appears twice.
    thresholds.Threshold(0, 0x05, 10).Threshold(1, 0xB1, 10).Threshold(2, 0xC7, 1).Threshold(3, 0xC7, 200);
    auto rows = DecodeSmartAttributes(data.Page(), {});
    // Current, Threshold, ThresholdText and State are filled in place, and a threshold prints with
    // a leading space, as in " 10".
    ApplySmartThresholds(rows, thresholds.Page());

    EXPECT_EQ(rows[0].State, 2) << "below its threshold";
    EXPECT_EQ(rows[0].Current, 5);
    EXPECT_EQ(rows[0].Threshold, 10);
    EXPECT_EQ(rows[0].ThresholdText, " 10");
    EXPECT_EQ(rows[1].State, 1) << "equal to its threshold";
    EXPECT_EQ(rows[1].ThresholdText, " 10");
    EXPECT_EQ(rows[2].State, 1) << "no threshold entry";
    EXPECT_EQ(rows[2].ThresholdText, "");
    EXPECT_EQ(rows[2].Current, 0);
    EXPECT_EQ(rows[3].Threshold, 1) << "the first entry with the id wins";
    EXPECT_EQ(rows[3].State, 1);
}

TEST(SmartDecode, RowLines) {
    SmartPageBuilder data;
    data.Attribute(0, 0x09, 1200, 100).Attribute(1, 0x42, 7, 5).Attribute(2, 0xB2, 3, 99);
    SmartPageBuilder thresholds;
    thresholds.Threshold(0, 0x09, 0).Threshold(1, 0x42, 10);
    auto rows = DecodeSmartAttributes(data.Page(), {});
    ApplySmartThresholds(rows, thresholds.Page());

    // The layout is id, two spaces, name cut or padded to 40, two spaces, raw padded to 12, two
    // spaces, current padded to 10, two spaces, then the threshold text. For 0xB2, which has no
    // threshold entry, the line ends in ten spaces.
    EXPECT_EQ(SmartRowLine(rows[0]),
              "09  Power On Hours Count                      1200          100          0");
    EXPECT_EQ(rows[1].Name, "") << "an id outside the name table";
    EXPECT_EQ(SmartRowLine(rows[1]), "42  " + std::string(40, ' ') + "  7             5            10");
    EXPECT_EQ(SmartRowLine(rows[2]),
              "B2  Used Reserved Block Count (Worst Case)    3             99          ") << "name cut to 40";
    EXPECT_EQ(std::string(kSmartTableRule), std::string(77, '='));
}

TEST(SmartDecode, AnyPageDecodesWithoutReadingOutsideIt) {
    GuardedPage guarded;
    std::mt19937 random(7);
    uint8_t data[512], thresholds[512];
    for (int round = 0; round < 200; ++round) {
        // Data bytes are 0xFF in round 0 and odd afterwards, so no id is ever zero and each round
        // decodes all 30 entries. Threshold bytes are fully random, zero ids included, and the
        // fixed seed 7 repeats the same pages on every run.
        for (uint8_t& b : data) b = static_cast<uint8_t>(round == 0 ? 0xFF : random() | 1);
        for (uint8_t& b : thresholds) b = static_cast<uint8_t>(random());
        for (bool atEnd : {false, true}) {
            // Each page is handed over twice, once through guarded.AtStart and once through
            // guarded.AtEnd.
            auto rows = DecodeSmartAttributes(atEnd ? guarded.AtEnd(data) : guarded.AtStart(data), {13, 256, 22});
            EXPECT_EQ(rows.size(), 30u);
            ApplySmartThresholds(rows, atEnd ? guarded.AtEnd(thresholds) : guarded.AtStart(thresholds));
            // The widest layout is 2 + 2 + 40 + 2 + 12 + 2 + 10 + 2 + 10 = 82 characters.
            for (const auto& row : rows) EXPECT_LE(SmartRowLine(row).size(), 2u + 2 + 40 + 2 + 12 + 2 + 10 + 2 + 10);
        }
    }
}

}  // namespace
