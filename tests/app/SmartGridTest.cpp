// The S.M.A.R.T. grid below the window: which models it reads and names how, the rescaled
// traffic counters, widths and colours, and the read on a simulated drive.
#include "app/smart/SmartGrid.h"

#include "diskdevice/IdentifyTestDrive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each expected value lists, in order, whether the grid is read, which name table applies and
// whether traffic is rescaled. Among these cases, only the KR-256R3T models get the detailed
// table, and only the exactly prefixed KR-256R4TB gets rescaling. The lower-case and empty models
// are not read at all.
TEST(ClassifySmartGridModel, ReadingNamingAndScalingFromTheModelText) {
    struct Case {
        const char* model;
        SmartGridModel expected;
    };
    const Case cases[] = {
        {"KORVANE KR-256R3T", {true, SmartNaming::Detailed, false}},
        {"KORVANE KR-256R3T-2280 SSD", {true, SmartNaming::Detailed, false}},
        {"KORVANE KR-999", {true, SmartNaming::Standard, false}},
        {"KORVANE KR-256R4TB", {true, SmartNaming::Standard, true}},
        {"KORVANE QD 480", {true, SmartNaming::Standard, false}},
        {"Heron 120", {true, SmartNaming::Standard, false}},
        {"OTHERCO SSD R3L 240G", {true, SmartNaming::Standard, false}},
        {"OTHERCO SSD 240G", {false, SmartNaming::Standard, false}},
        {"korvane kr-256r3t", {false, SmartNaming::Standard, false}},  // every test is case-sensitive
        {" KORVANE KR-256R4TB", {true, SmartNaming::Standard, false}},  // a code, but no prefix
        {"", {false, SmartNaming::Standard, false}},
    };
    // The model is streamed into the failure message so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(ClassifySmartGridModel(c.model), c.expected) << c.model;
}

TEST(RescaleTrafficText, ThirtyTwoTimesTheCounterInItsUnit) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.00 GB    ", "320.00 GB"}, {"40 GB", "1.25 TB"},  {"2 TB", "64.00 TB"},
        {"16 MB", "0.00 GB"},          {"64 MB", "2.00 GB"},  {"32768 GB", ""},
        {"31 GB", "992.00 GB"},        {"1234        ", ""},  {"x GB", ""},
        {" GB", ""},                   {"1e999 GB", ""},      {"0x10 GB", ""},
        {"nan GB", ""},                {"", ""},
    };
    // The raw text is quoted in the failure message so trailing spaces stay visible.
    for (const auto& [raw, shown] : cases) EXPECT_EQ(RescaleTrafficText(raw), shown) << '"' << raw << '"';
}

// Builds one record with fixed current and threshold texts, so the row tests vary only the id,
// name and raw text. Those padded texts are expected to reach the rows unchanged.
_SMART_ATTRIBUTE_DATA Attribute(const char* id, const char* name, const char* raw) {
    _SMART_ATTRIBUTE_DATA row;
    row.Id = id;
    row.Name = name;
    row.RawText = raw;
    row.CurrentText = "100       ";
    row.ThresholdText = " 0";
    return row;
}

TEST(SmartGridRows, NamesFromTheModelsTableAndRescaledTrafficOnlyWhereItApplies) {
    const std::vector<_SMART_ATTRIBUTE_DATA> attributes = {
        Attribute("05", "Reallocated Sectors", "2"),
        Attribute("F1", "Total LBA written", "10.00 GB"),
        Attribute("0C", "Power Cycle Count", "56"),
    };
    // KR-256R4TA classifies with standard names and rescaling. So 05 takes the standard table's
    // name, and F1's raw 10.00 GB becomes 320.00 GB.
    const std::vector<SmartGridRow> scaled =
        SmartGridRows(attributes, ClassifySmartGridModel("KORVANE KR-256R4TA"));
    // The size check is an ASSERT so the indexing below never runs past a shorter result.
    ASSERT_EQ(scaled.size(), 3u);
    // A row holds id, name, raw, current and threshold texts in that order.
    EXPECT_EQ(scaled[0], (SmartGridRow{"05", "Re-allocated Sector Count", "2", "100       ", " 0"}));
    EXPECT_EQ(scaled[1], (SmartGridRow{"F1", "Total LBA Written", "320.00 GB", "100       ", " 0"}));
    EXPECT_EQ(scaled[2][1], "Power Cycle Count") << "no entry: the record's name";

    // KR-999 reads with standard names but no rescaling, so the traffic text passes through as
    // recorded.
    const std::vector<SmartGridRow> plain = SmartGridRows(attributes, ClassifySmartGridModel("KORVANE KR-999"));
    EXPECT_EQ(plain[1][2], "10.00 GB");

    // The detailed table names 05 differently and has no F1 entry, so F1 keeps the record's
    // lower-case name. This model is not rescaled either.
    const std::vector<SmartGridRow> detailed =
        SmartGridRows(attributes, ClassifySmartGridModel("KORVANE KR-128R3T"));
    EXPECT_EQ(detailed[0][1], "Re-Assigned Sector Count");
    EXPECT_EQ(detailed[1][1], "Total LBA written");
    EXPECT_EQ(detailed[1][2], "10.00 GB");
}

// A lookup returns a string from the chosen table, or nullptr when that table has no entry. The
// tables overlap only in part: B2 is only in the detailed one and C4 only in the standard one. Ids
// are matched case-sensitively.
TEST(SmartGridName, TheTwoTables) {
    EXPECT_STREQ(SmartGridName(SmartNaming::Detailed, "E9"), "NAND 1GB written");
    EXPECT_STREQ(SmartGridName(SmartNaming::Standard, "E9"), "NAND Written");
    EXPECT_STREQ(SmartGridName(SmartNaming::Detailed, "B2"), "Used Reserved Block Count(Worst case component)");
    EXPECT_EQ(SmartGridName(SmartNaming::Standard, "B2"), nullptr);
    EXPECT_EQ(SmartGridName(SmartNaming::Detailed, "C4"), nullptr);
    EXPECT_STREQ(SmartGridName(SmartNaming::Standard, "C4"), "Re-allocated Event Count");
    EXPECT_EQ(SmartGridName(SmartNaming::Standard, "c4"), nullptr);
}

// With a first argument of 34000 or 44000 the result is 110 even though the width 99 would
// otherwise be kept. With 30000, the width is kept unless it is below the third argument: 39
// against 40 grows to 110, while exactly 40 stays 40.
TEST(SmartGridColumnWidth, WideHeaderLanguagesAlwaysGrow) {
    EXPECT_EQ(SmartGridColumnWidth(34000, 99, 40), 110);
    EXPECT_EQ(SmartGridColumnWidth(44000, 99, 40), 110);
    EXPECT_EQ(SmartGridColumnWidth(30000, 99, 40), 99);
    EXPECT_EQ(SmartGridColumnWidth(30000, 39, 40), 110);
    EXPECT_EQ(SmartGridColumnWidth(30000, 40, 40), 40);
}

// Row 0 has its own pair. After that, rows alternate by parity: odd rows such as 1 and 7 share one
// background, even rows from 2 up share another, and both use the same text colour.
TEST(SmartGridRowColors, HeaderOddAndEvenRows) {
    EXPECT_EQ(SmartGridRowColors(0), (SmartGridCellColors{0x111111, 0xAAAAAA}));
    EXPECT_EQ(SmartGridRowColors(1), (SmartGridCellColors{0xF1F1F1, 0x666666}));
    EXPECT_EQ(SmartGridRowColors(2), (SmartGridCellColors{0xFFFFFF, 0x666666}));
    EXPECT_EQ(SmartGridRowColors(7), (SmartGridCellColors{0xF1F1F1, 0x666666}));
}

class SmartGridRead : public SimDriveTest {};

// The rows come from what ReadSmartGrid returned for this simulated drive, so the names and
// rescaled texts check the read and the grid together.
TEST_F(SmartGridRead, ReadsTheDrivesTableAndFillsTheRows) {
    UseDrive(
        "model = KORVANE KR-256R4TB\n"
        "attribute = 0x09 current=100 raw=1234\n"
        "attribute = 0xF1 current=100 raw=320\n"
        "attribute = 0xF2 current=100 raw=2\n"
        "threshold = 0x09 0\nthreshold = 0xF1 0\nthreshold = 0xF2 0\n");
    std::vector<_SMART_ATTRIBUTE_DATA> smartData;
    ASSERT_EQ(ReadSmartGrid(Device(), kPath, &log, target, "ATA", -1, -1, smartData), ResultCode::ExecutionPass);
    const std::vector<SmartGridRow> rows = SmartGridRows(smartData, ClassifySmartGridModel("KORVANE KR-256R4TB"));
    ASSERT_EQ(rows.size(), 3u);
    // Ids come back as two hex digits without the 0x prefix, the form the name tables are keyed
    // by.
    EXPECT_EQ(rows[0][0], "09");
    EXPECT_EQ(rows[0][1], "Power-On Hours Count");
    EXPECT_EQ(rows[1][2], "320.00 GB");
    EXPECT_EQ(rows[2][2], "2.00 GB");
    EXPECT_EQ(CommandsSent(0xB0), 3) << "enable, data and thresholds";
}

}  // namespace
