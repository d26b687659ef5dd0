/*
 * Builds resource descriptors byte by byte and feeds them through AddResourceDescriptor to see how
 * an _IO_RESOURCE_TABLE sorts them. An 8-port range becomes a command range, and the table holds
 * up to eight. A 1- or 4-port range after one becomes its control range. A 32-bit memory range of
 * 1024 or 2048 bytes fills the single extra range. Order matters, because a control range pairs
 * only with a command range added before it.
 */
#include "discovery/IoResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Base and end are inclusive, so 0x1F0 to 0x1F7 is 8 ports; memory32 sets kMemory32BitFlag in the
// header.
struct Range {
    uint64_t base, end;
    bool memory32;
};

// The 28-byte descriptor header as the configuration manager packs it.
std::vector<uint8_t> Header(const Range& range) {
    // Base goes at byte 8, end at 16 and the flags at 24, so the header ends at 28; the bytes past
    // it stay zero.
    std::vector<uint8_t> bytes(68, 0);
    std::memcpy(&bytes[8], &range.base, 8);
    std::memcpy(&bytes[16], &range.end, 8);
    const uint32_t flags = range.memory32 ? kMemory32BitFlag : 0;
    std::memcpy(&bytes[24], &flags, 4);
    return bytes;
}

// Adds the ranges to one table in the order given, so the pairing depends on that order.
_IO_RESOURCE_TABLE Collect(const std::vector<Range>& ranges) {
    _IO_RESOURCE_TABLE table;
    for (const Range& range : ranges) {
        const std::vector<uint8_t> bytes = Header(range);
        AddResourceDescriptor(table, bytes.data(), bytes.size());
    }
    return table;
}

TEST(IoResourcesTest, CommandControlAndMemoryRanges) {
    const _IO_RESOURCE_TABLE table =
        Collect({{0x1F0, 0x1F7, false}, {0x3F6, 0x3F6, false}, {0xFEB00000, 0xFEB003FF, true},
                 {0x170, 0x177, false}, {0x374, 0x377, false}});
    ASSERT_EQ(table.CommandCount, 2u);
    EXPECT_EQ(table.CommandRanges[0].Base, 0x1F0u);
    EXPECT_EQ(table.ControlRanges[0].Base, 0x3F6u);
    EXPECT_EQ(table.ControlRanges[0].End, 0x3F6u);
    EXPECT_EQ(table.CommandRanges[1].Base, 0x170u);
    EXPECT_EQ(table.ControlRanges[1].Base, 0x374u);
    EXPECT_EQ(table.ExtraRange.Base, 0xFEB00000u);
    EXPECT_EQ(table.ExtraRange.End, 0xFEB003FFu);
}

TEST(IoResourcesTest, RangesOfOtherSizesAreIgnored) {
    const _IO_RESOURCE_TABLE table = Collect({{0x1000, 0x100F, false},             // 16 ports
                                              {0x2000, 0x2004, false},             // 5 ports
                                              {0xF0000000, 0xF00003E7, true},      // 1000 bytes
                                              {0xF1000000, 0xF10003FF, false},     // 24-bit memory
                                              {0, 0x7, false}, {0x10, 0, false}}); // base or end unset
    // A range with base 0 or end 0 counts as unset and is skipped like the wrong sizes, which
    // leaves the table all zero.
    EXPECT_EQ(table.CommandCount, 0u);
    EXPECT_EQ(table.ExtraRange.Base, 0u);
    EXPECT_EQ(table.ControlRanges[0].Base, 0u);
}

TEST(IoResourcesTest, TheLaterMemoryRangeWins) {
    const _IO_RESOURCE_TABLE table = Collect({{0xA0000000, 0xA0000FFF, true}, {0xB0000000, 0xB00007FF, true}});
    EXPECT_EQ(table.ExtraRange.Base, 0xB0000000u);
}

// The control range has no command range before it to pair with, and the command range that
// follows does not pick it up.
TEST(IoResourcesTest, AControlRangeBeforeAnyCommandRangeIsNotKept) {
    const _IO_RESOURCE_TABLE table = Collect({{0x3F6, 0x3F6, false}, {0x1F0, 0x1F7, false}});
    ASSERT_EQ(table.CommandCount, 1u);
    EXPECT_EQ(table.ControlRanges[0].Base, 0u);
}

TEST(IoResourcesTest, ANinthCommandRangeAndItsControlRangeAreNotStored) {
    std::vector<Range> ranges;
    for (uint64_t i = 0; i < 9; ++i) {
        ranges.push_back({0x1000 + 0x10 * i, 0x1007 + 0x10 * i, false});
        ranges.push_back({0x2000 + 0x10 * i, 0x2000 + 0x10 * i, false});
    }
    const _IO_RESOURCE_TABLE table = Collect(ranges);
    // Nine pairs are added at steps of 0x10, and the table stops at eight. Slot 7 therefore holds
    // the eighth pair, 0x1070 and 0x2070.
    EXPECT_EQ(table.CommandCount, 8u);
    EXPECT_EQ(table.CommandRanges[7].Base, 0x1070u);
    EXPECT_EQ(table.ControlRanges[7].Base, 0x2070u);  // not overwritten by the ninth pair's
}

TEST(IoResourcesTest, ShortDataAddsNothing) {
    const std::vector<uint8_t> bytes = Header({0x1F0, 0x1F7, false});
    _IO_RESOURCE_TABLE table;
    // 27 bytes is one short of the 28-byte header, so the call returns false and leaves the table
    // untouched.
    EXPECT_FALSE(AddResourceDescriptor(table, bytes.data(), 27));
    EXPECT_EQ(table.CommandCount, 0u);
    EXPECT_TRUE(AddResourceDescriptor(table, bytes.data(), 28));
}

}  // namespace
