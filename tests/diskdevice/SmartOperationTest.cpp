// The S.M.A.R.T. table end to end: the three commands to a simulated drive, the rows and the
// text table in the log, and every way the commands can fail.
#include "IdentifyTestDrive.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Seven attributes come first, then "attribute = 0", an empty entry that ends the decoder's walk,
// so 0x0C after it never becomes a row. Every attribute except 0xE8 has a threshold line, and
// tests append their extra keys after this text.
const std::string kAttributes = R"(attribute = 0x09 flags=0x0032 current=100 raw=1234
attribute = 0x05 flags=0x0033 current=5 raw=2
attribute = 0xB1 current=10
attribute = 0xE8 current=99
attribute = 0x42 current=100 raw=7
attribute = 0xE1 current=100 raw=64
attribute = 0xF1 current=100 raw=4096
attribute = 0
attribute = 0x0C raw=56
threshold = 0x09 0
threshold = 0x05 10
threshold = 0xB1 10
threshold = 0x42 0
threshold = 0xE1 0
threshold = 0xF1 0
)";

// This 77-character rule opens the logged table and closes it on a full pass.
const std::string kRule(77, '=');
const std::string kHeading = "ID  Description                               Raw       Normalized  Threshold";

// Same precondition as in the decoding tests: text must not be longer than width.
std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

class SmartOperation : public SimDriveTest {
protected:
    // Loads a fresh simulated drive from kAttributes plus any extra keys, then reads. rows and log
    // stay in the fixture between calls.
    uint8_t Run(const std::string& keys = "") {
        UseDrive(kAttributes + keys);
        return Read();
    }
    // A 256 GB drive of product 22, as the dashboard asks.
    uint8_t Read() { return Device().GetSmartAttributeData(std::string(kPath), &log, target, &rows, 13, 256, 22); }

    // The log from the table's first heading line on.
    std::vector<_MESSAGE_REPLY> Table() const {
        // Lines before the first rule come from failed commands. With no rule the result is empty,
        // which the tests read as "no table was written".
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].Text == kRule) return {log.begin() + static_cast<ptrdiff_t>(i), log.end()};
        return {};
    }

    // Each Read fills this. Tests pre-fill it to check that failures empty it and that an early
    // open failure leaves it alone.
    std::vector<_SMART_ATTRIBUTE_DATA> rows;
};

TEST_F(SmartOperation, ReadsTheTableWithThresholds) {
    ASSERT_EQ(Run(), ResultCode::ExecutionPass);

    // Enable, read data, read thresholds: each once, each with the S.M.A.R.T. signature.
    const std::vector<sim::AtaRecord>& commands = Drive().AtaLog();
    // A passing drive gets exactly three pass-through commands, with no repeats.
    ASSERT_EQ(commands.size(), 3u);
    const uint8_t features[] = {0xD8, 0xD0, 0xD1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(commands[i].current.command, 0xB0);
        EXPECT_EQ(commands[i].current.features, features[i]);
        EXPECT_EQ(commands[i].current.lbaMid, 0x4F);
        EXPECT_EQ(commands[i].current.lbaHigh, 0xC2);
    }

    ASSERT_EQ(rows.size(), 7u) << "the walk stops at the first empty entry";
    const struct {
        const char* id;
        int state;
        const char* thresholdText;
        int64_t current;
        const char* rawText;
    } expected[] = {
        {"09", 1, " 0", 100, "1234"},
        {"05", 2, " 10", 5, "2"},         // below its threshold
        {"B1", 1, " 10", 10, "0"},        // equal to it
        {"E8", 1, "", 0, "0"},            // no threshold entry
        {"42", 1, " 0", 100, "7"},        // not in the name table
        {"E1", 1, " 0", 100, "2.00 GB"},  // 64 units of 32 MB
        {"F1", 1, " 0", 100, "1.00 GB"},  // product 22, 256 GB: 4096 units of 256 MB / 1024
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i].Id, expected[i].id);
        EXPECT_EQ(rows[i].State, expected[i].state);
        EXPECT_EQ(rows[i].ThresholdText, expected[i].thresholdText);
        EXPECT_EQ(rows[i].Current, expected[i].current);
        EXPECT_EQ(rows[i].RawText, Padded(expected[i].rawText, 12));
    }
    // Flags 0x0033 print in decimal as "51", and row 5's 64 units of 32 MB give Raw 2048.
    EXPECT_EQ(rows[1].Flags, "51");
    EXPECT_EQ(rows[4].Name, "");
    EXPECT_EQ(rows[5].Raw, 2048);

    // A passing read leaves only the table.
    ASSERT_EQ(log.size(), 3u + 7 + 1);
    // The log holds 3 heading lines, 7 rows at indices 3 to 9 and the closing rule at index 10, so
    // log[4] is 0x05 and log[7] is 0x42.
    EXPECT_EQ(log[0].Text, kRule);
    EXPECT_EQ(log[1].Text, kHeading);
    EXPECT_EQ(log[2].Text, kRule);
    EXPECT_EQ(log[4].Text, Padded("05  Reallocated Sector Count", 44) + "  2             5            10");
    // 0x42 has no name, so 40 spaces fill the name column, and its threshold 0 prints as " 0".
    EXPECT_EQ(log[7].Text, "42  " + std::string(40, ' ') + "  7             100          0");
    EXPECT_EQ(log[10].Text, kRule);
    // The heading lines and the closing rule are Highlight, and every row is Trace.
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].Color, i < 3 || i == 10 ? LogColor::Highlight : LogColor::Trace) << i;
}

TEST_F(SmartOperation, RefusedThresholdsKeepTheRowsWithoutAClosingLine) {
    // Only the threshold read (features 0xD1) fails. The rows from the data read are kept at State
    // 1 with empty threshold texts, so only the threshold pass changes State.
    EXPECT_EQ(Run("fault = 0xB0/0xD1 error 0x51 0x04\n"), ResultCode::AtaPassThroughDirectAtaCommandFailed);
    ASSERT_EQ(rows.size(), 7u);
    for (const _SMART_ATTRIBUTE_DATA& row : rows) {
        EXPECT_EQ(row.ThresholdText, "");
        EXPECT_EQ(row.State, 1) << row.Id;
    }
    const std::vector<_MESSAGE_REPLY> table = Table();
    // The table is written after the failed threshold command, so that command's register lines
    // come first and no closing rule follows the rows.
    ASSERT_EQ(table.size(), 3u + 7) << "heading and rows, no closing line";
    EXPECT_EQ(table.back().Color, LogColor::Trace);
    EXPECT_LT(table.size(), log.size()) << "the threshold command's own lines come first";
}

TEST_F(SmartOperation, FailingEnableOrReadLeavesNoRows) {
    const struct {
        const char* fault;
        int readsSent, thresholdReadsSent;
    } cases[] = {
        {"fault = 0xB0/0xD8 error 0x51 0x04\n", 0, 0},
        {"fault = 0xB0/0xD0 error 0x51 0x04\n", 1, 0},
        {"smart = no\n", 0, 0},
    };
    // A failing enable sends no data read, a failing data read sends no threshold read, and a
    // drive without S.M.A.R.T. gets neither. Each case must empty the two pre-filled rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Table() searches the whole log, so lines from the previous case are dropped first.
        log.clear();
        rows.assign(2, {});
        EXPECT_EQ(Run(c.fault), ResultCode::AtaPassThroughDirectAtaCommandFailed);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(CommandsSent(0xB0, 0xD0), c.readsSent);
        EXPECT_EQ(CommandsSent(0xB0, 0xD1), c.thresholdReadsSent);
        EXPECT_TRUE(Table().empty());
    }
}

TEST_F(SmartOperation, ASecondCallKeepsNothingOfTheFirst) {
    ASSERT_EQ(Run(), ResultCode::ExecutionPass);
    ASSERT_EQ(rows.size(), 7u);

    // The new description replaces kAttributes entirely, leaving the single 0xAD entry.
    UseDrive("attribute = 0xAD current=97 raw=42\nthreshold = 0xAD 10\n");
    ASSERT_EQ(Read(), ResultCode::ExecutionPass);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Id, "AD");
    // The test does not clear log, so five lines (3 heading, 1 row, 1 rule) show that each call
    // replaces the log rather than appending to it.
    EXPECT_EQ(log.size(), 3u + 1 + 1);

    // A failing third read must leave neither the second read's row nor its table.
    UseDrive("fault = 0xB0/0xD0 error 0x51 0x04\n");
    EXPECT_NE(Read(), ResultCode::ExecutionPass);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(Table().empty());
}

// A drive with S.M.A.R.T. supported but disabled refuses the pages until it is enabled; the table
// read enables it first.
TEST_F(SmartOperation, DisabledSmartIsEnabledBeforeTheReads) {
    UseDrive(kAttributes + "smart = disabled\n");
    HANDLE drive = platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    // The disabled drive refuses a direct data read, and the handle is closed before Read opens
    // its own.
    EXPECT_EQ(Device().SmartReadData(drive, &log, target), ResultCode::AtaPassThroughDirectAtaCommandFailed);
    platform::Api().CloseDevice(drive);

    EXPECT_EQ(Read(), ResultCode::ExecutionPass);
    EXPECT_EQ(rows.size(), 7u);
    // One 0xD0 comes from the direct call and one from Read, which succeeded after its enable.
    EXPECT_EQ(CommandsSent(0xB0, 0xD0), 2);
}

TEST_F(SmartOperation, OpenRetriesTenSecondsApart) {
    // Three failed opens, each followed by a 10 s wait, make 30 s, and the fourth open succeeds.
    EXPECT_EQ(Run("open-failures = 3\n"), ResultCode::ExecutionPass);
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 30.0, 0.5);
    EXPECT_EQ(rows.size(), 7u);

    rows.assign(1, {});
    // Four failures use up the attempts, so no command reaches the drive.
    EXPECT_EQ(Run("open-failures = 4\n"), ResultCode::OpenDeviceFailed);
    EXPECT_TRUE(Drive().AtaLog().empty());
    EXPECT_EQ(rows.size(), 1u) << "nothing ran that could empty the list";
}

// --- pages given as files ---------------------------------------------------------------------

std::string FixtureText(const std::string& name) {
    // QB_SOURCE_DIR is joined to the literal at compile time. A missing file yields an empty
    // string, which the check in run reports.
    std::ifstream file(QB_SOURCE_DIR "/tests/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(SmartOperation, PagesFromFilesDecodeLikeTheProfilesPages) {
    struct Outcome {
        uint8_t identifyResult = 0, smartResult = 0;
        _IDENTIFY identify;
        std::vector<_SMART_ATTRIBUTE_DATA> rows;
        MessageLog identifyLog, smartLog;
    };
    // Each fixture gets a new machine and a new DiskDevice, so no product code or buffer carries
    // over. Identify then runs before the S.M.A.R.T. read, with the same drive facts as Read().
    auto run = [&](const std::string& fixture) {
        Outcome outcome;
        const std::string text = FixtureText(fixture);
        EXPECT_FALSE(text.empty()) << fixture;
        UseMachine(text);
        DiskDevice drive("");
        outcome.identifyResult = drive.Identify(std::string(kPath), &outcome.identifyLog, target, 0, 0, 0, &outcome.identify);
        outcome.smartResult =
            drive.GetSmartAttributeData(std::string(kPath), &outcome.smartLog, target, &outcome.rows, 13, 256, 22);
        return outcome;
    };
    // Both fixtures must give equal results, identify records, rows and log lines.
    const Outcome fields = run("kr256-fields.machine");
    const Outcome pages = run("kr256-pages.machine");

    EXPECT_EQ(fields.identifyResult, ResultCode::ExecutionPass);
    EXPECT_EQ(fields.smartResult, ResultCode::ExecutionPass);
    EXPECT_EQ(fields.identify.PID, "KR256 SSD");
    EXPECT_EQ(fields.rows.size(), 4u);
    EXPECT_EQ(pages.identifyResult, fields.identifyResult);
    EXPECT_EQ(pages.smartResult, fields.smartResult);
    EXPECT_TRUE(pages.identify == fields.identify);
    EXPECT_TRUE(pages.rows == fields.rows);
    auto texts = [](const MessageLog& log) {
        std::vector<std::string> lines;
        // The color is prefixed as a number, so a change in color, text or line order shows in the
        // vector comparison.
        for (const _MESSAGE_REPLY& line : log) lines.push_back(std::to_string(line.Color) + " " + line.Text);
        return lines;
    };
    EXPECT_EQ(texts(pages.identifyLog), texts(fields.identifyLog));
    EXPECT_EQ(texts(pages.smartLog), texts(fields.smartLog));
}

}  // namespace
