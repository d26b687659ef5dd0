#include "discovery/DiskEnumerator.h"
#include "discovery/FirmwareClassifier.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    int32_t code;
    int32_t layout;
};

// Each layout with the codes it gives, and texts that just miss.
const Case kCases[] = {
    // too short, empty, blank
    {"", 255, 0}, {"   ", 255, 0}, {"RD", 255, 0}, {"A1", 255, 0},
    // layout 3: "RD", "01", "C0" then A or B
    {"RDA", 241, 3}, {"RDB", 241, 3}, {"RDC", 255, 3}, {"01A", 1, 3}, {"01B", 1, 3}, {"C0B", 39, 3},
    {"C0a", 255, 3}, {"RDA12345", 241, 3},
    // the first-character gate: not I, O, X, Y, not 3 to 6, not lower case
    {"X1234", 255, 0}, {"Y1234", 255, 0}, {"I1A", 255, 0}, {"OAA", 255, 0}, {"3AB12", 255, 0},
    {"6AB12", 255, 0}, {"a1A", 255, 0},
    // layout 2: characters 4 and 5
    {"SAF35", 52, 2}, {"SAF36", 52, 2}, {"BXX09", 255, 2}, {"0AB01", 1, 2}, {"KAARD", 241, 2},
    {"2xxBG", 69, 2}, {"9xxSV", 241, 2}, {"Hxx77", 73, 2}, {"Hxx76", 255, 2}, {"Rxx47", 47, 2},
    {"Rxx4", 255, 0}, {"Axx4b", 255, 2}, {"MAT12ZZ", 4, 2},
    // a dash in the key: read by layout 1, and a first character of no family gives 255
    {"AXA-1", 1, 1}, {"MXT-1", 254, 1}, {"DXA-1", 255, 1},
    // layout 1 by the third character, family 1
    {"A1A", 1, 1}, {"0x0x", 30, 1}, {"SSQ", 38, 1}, {"Z1Z", 49, 1}, {"W1X", 50, 1}, {"WaY", 55, 1},
    {"VVI", 254, 1}, {"L1!", 255, 1}, {"BBa", 255, 1},
    // family M/P, with the second-character override of 241 to 245 and 254
    {"MKC", 3, 1}, {"P1E", 6, 1}, {"MLT", 13, 1}, {"MKT", 254, 1}, {"MJT", 8, 1}, {"PPU", 8, 1},
    {"MNX", 13, 1}, {"MWO", 8, 1}, {"M-T", 255, 1}, {"MaZ", 49, 1}, {"P5A", 1, 1}, {"M2J", 254, 1},
    // W and Z are never keyed by layout 2
    {"WAB35", 2, 1}, {"ZZZ35", 49, 1},
    // three-character texts of layout-2 letters that belong to no layout-1 family
    {"DAA", 255, 0}, {"KAA", 255, 0},
};

TEST(FirmwareClassifierTest, EveryPatternCodeAndLayout) {
    for (const Case& c : kCases) {
        const FirmwareClass result = ClassifyFirmwareText(c.text);
        EXPECT_EQ(result.Code, c.code) << '"' << c.text << '"';
        EXPECT_EQ(result.Layout, c.layout) << '"' << c.text << '"';
    }
}

TEST(FirmwareClassifierTest, TheEnumeratorKeepsTheCodeAndReportsTheLayout) {
    // The enumerator stores the code in FirmwareCode; its constructor needs no device here.
    DiskEnumerator enumerator;
    int32_t layout = -1;
    enumerator.ClassifyFirmwareRevision("C0B", layout);
    EXPECT_EQ(enumerator.FirmwareCode, 39);
    EXPECT_EQ(layout, 3);
    enumerator.ClassifyFirmwareRevision("nope", layout);
    EXPECT_EQ(enumerator.FirmwareCode, 255);
    EXPECT_EQ(layout, 0);
}

}  // namespace
