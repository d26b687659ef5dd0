// Identify end to end: the command through the transports to a simulated drive, the retries, the
// open frame and the decode of what came back.
#include "IdentifyTestDrive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The simulated drive's keys; 500118192 sectors make 256 GB, and each Run can append more keys,
// such as faults.
const std::string kDrive = R"(model = KORVANE KR256 SSD
serial = KV2561234567890
firmware = KRA10A01
additional-product-id = QTR05A01
sectors = 500118192
wwn = 5001B44A7C3D2E1F
security = supported frozen
)";

class IdentifyOperation : public SimDriveTest {
protected:
    // UseDrive rebuilds the machine and the device on each call, so command counts, the clock and
    // the device strings start fresh, while the log and id are kept.
    uint8_t Run(const std::string& keys = "") {
        UseDrive(kDrive + keys);
        return Device().Identify(std::string(kPath), &log, target, 0, 0, 0, &id);
    }

    // 0xEC is the ATA IDENTIFY DEVICE command code.
    int IdentifyCommandsSent() { return CommandsSent(0xEC); }

    // The retry report: the Highlight lines, and the Error lines that name a result's row.
    std::vector<std::string> RetryLines() const {
        std::vector<std::string> lines;
        for (const _MESSAGE_REPLY& line : log) {
            // Retry lines are the Highlight ones plus Error lines containing ' - Error Code = ',
            // which keeps other Error lines out.
            const bool resultLine = line.Color == LogColor::Error && line.Text.find(" - Error Code = ") != std::string::npos;
            if (line.Color == LogColor::Highlight || resultLine) lines.push_back(line.Text);
        }
        return lines;
    }

    std::vector<std::string> InfoLines() const { return LinesOf(LogColor::Info); }

    _IDENTIFY id;
};

TEST_F(IdentifyOperation, DecodesTheDrivesPage) {
    ASSERT_EQ(Run(), ResultCode::ExecutionPass);
    EXPECT_EQ(IdentifyCommandsSent(), 1);
    EXPECT_TRUE(id.Valid);
    EXPECT_EQ(id.ModelName, "KORVANE KR256 SSD" + std::string(23, ' '));
    EXPECT_EQ(id.VID, "KORVANE");
    EXPECT_EQ(id.PID, "KR256 SSD");
    EXPECT_EQ(id.SerialNumber, "KV2561234567890     ");
    EXPECT_EQ(id.FirmwareRevision, "KRA10A01");
    EXPECT_EQ(id.FirmwareVersion, "QTR05A01");
    EXPECT_EQ(id.MaxLba48, 500118192u);
    EXPECT_EQ(id.CapacityGB, 256);
    EXPECT_TRUE(id.SecuritySupported);
    EXPECT_TRUE(id.SecurityFrozen);
    EXPECT_FALSE(id.SecurityEnabled);
    EXPECT_TRUE(id.IsSolidState);
    // Words 108-111 hold the name most significant word first; the record shows the bytes as
    // they are stored.
    EXPECT_EQ(id.WorldWideName, "01504AB43D7C1F2E");
    EXPECT_EQ(Device().GetVendorId(), "KORVANE");
    EXPECT_EQ(Device().GetProductId(), "KR256 SSD");

    const std::vector<std::string> info = InfoLines();
    ASSERT_EQ(info.size(), 8u);
    EXPECT_EQ(info[0], "Serial Number     : KV2561234567890     ");
    EXPECT_EQ(info[6], "  48-bit Command Max Lba : 0x000000001DCF32B0");
    EXPECT_EQ(info[7], "                Disk Qty : 256 GB");
    // A pass on the first try writes no retry lines.
    EXPECT_TRUE(RetryLines().empty());
}

TEST_F(IdentifyOperation, EveryTransportReachesTheSameIdentity) {
    const struct {
        const char* name;
        int32_t _ATA_TARGET::*flag;
        int32_t _ATA_TARGET::*second;
        int32_t osCode;
    } transports[] = {
        {"direct ATA", nullptr, nullptr, 99},
        {"buffered ATA", &_ATA_TARGET::Buffered, nullptr, 99},
        {"IDE", nullptr, nullptr, 5},
        {"direct SCSI", &_ATA_TARGET::SatPassThrough, nullptr, 99},
        {"buffered SCSI", &_ATA_TARGET::SatPassThrough, &_ATA_TARGET::Buffered, 99},
        {"CMD_IDE miniport", &_ATA_TARGET::CmdIdeMiniport, nullptr, 99},
        {"LSILOGIC miniport", &_ATA_TARGET::LsiMiniport, nullptr, 99},
    };
    for (const auto& t : transports) {
        SCOPED_TRACE(t.name);
        // Resetting before each case keeps flags set for an earlier transport from carrying over;
        // id and log are cleared for the same reason.
        ResetTarget();
        // OsCode 5 selects the IDE row; the other rows keep the default 99.
        target.OsCode = t.osCode;
        if (t.flag) target.*t.flag = 1;
        if (t.second) target.*t.second = 1;
        id = {};
        log.clear();
        ASSERT_EQ(Run(), ResultCode::ExecutionPass);
        EXPECT_EQ(id.PID, "KR256 SSD");
        EXPECT_EQ(id.CapacityGB, 256);
    }
}

TEST_F(IdentifyOperation, PassesOnTheSecondTry) {
    // One failed try gives one retry block, a count line and a blank line, and the second try
    // still yields all 8 info lines.
    ASSERT_EQ(Run("fault = 0xEC no-data times 1\n"), ResultCode::ExecutionPass);
    EXPECT_EQ(IdentifyCommandsSent(), 2);
    EXPECT_EQ(RetryLines(), (std::vector<std::string>{"Identify Retry Count : 1", ""}));
    EXPECT_EQ(InfoLines().size(), 8u);
    EXPECT_TRUE(id.Valid);
}

// Four tries give three retry blocks of count, error and blank. The fourth failure ends the run
// and its result is returned. Nothing is decoded, so the record and the device strings stay
// untouched.
TEST_F(IdentifyOperation, FourFailuresGiveTheLastResultAndTheLadder) {
    UseDrive(kDrive + "fault = 0xEC ioctl-error 1117\n");
    Device().ModelName = "kept";
    id.ModelName = "caller's";
    const uint8_t result = Device().Identify(std::string(kPath), &log, target, 0, 0, 0, &id);
    EXPECT_EQ(result, ResultCode::AtaPassThroughDirectIoctlFailed);
    EXPECT_EQ(IdentifyCommandsSent(), 4);
    const std::string error = "IOCTL_ATA_PASS_THROUGH_DIRECT - DeviceIoControl Failed - Error Code = F502";
    EXPECT_EQ(RetryLines(), (std::vector<std::string>{
                                "Identify Retry Count : 1", error, "", "Identify Retry Count : 2", error, "",
                                "Identify Retry Count : 3", error, ""}));
    EXPECT_TRUE(InfoLines().empty());
    EXPECT_EQ(id.ModelName, "caller's") << "a failed Identify leaves the record";
    EXPECT_FALSE(id.Valid);
    EXPECT_EQ(Device().ModelName, "kept");
}

TEST_F(IdentifyOperation, ChecksumErrorIsRetried) {
    EXPECT_EQ(Run("fault = 0xEC bad-checksum times 1\n"), ResultCode::ExecutionPass);
    EXPECT_EQ(IdentifyCommandsSent(), 2);
    EXPECT_EQ(RetryLines(), (std::vector<std::string>{"Identify Retry Count : 1", ""}));

    log.clear();
    // A checksum that never passes ends, after four tries, with the Data Missing result rather
    // than an ioctl failure.
    EXPECT_EQ(Run("fault = 0xEC bad-checksum\n"), ResultCode::AtaPassThroughDirectDataMissing);
    EXPECT_EQ(IdentifyCommandsSent(), 4);
    EXPECT_EQ(RetryLines().back(), "");
    EXPECT_EQ(RetryLines().at(1), "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing - Error Code = F504");
}

TEST_F(IdentifyOperation, OpenRetriesThreeSecondsApart) {
    // Three failed opens, each followed by a 3-second wait on the virtual clock, add up to about 9
    // seconds before the fourth open works.
    EXPECT_EQ(Run("open-failures = 3\n"), ResultCode::ExecutionPass);
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 9.0, 0.5);
    for (const _MESSAGE_REPLY& line : log)
        EXPECT_EQ(line.Text.find("CreateFile"), std::string::npos) << "the failed opens' lines are cleared";

    log.clear();
    // With four failures the fourth open is the last try, with no wait after it, so the time is
    // still about 9 seconds. No command is sent, and the log ends with the last count and the
    // device path.
    EXPECT_EQ(Run("open-failures = 4\n"), ResultCode::OpenDeviceFailed);
    EXPECT_EQ(IdentifyCommandsSent(), 0);
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 9.0, 0.5);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].Text, "CreateFile Retry Count : 3");
    EXPECT_EQ(log.back().Text, std::string("Device Path : ") + kPath);
}

}  // namespace
