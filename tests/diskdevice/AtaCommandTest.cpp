// DiskDevice::ATA: task file, classification, data checks, time-out and transport choice, seen
// from what reaches the simulated machine; and the helpers the transports share.
#include "AtaTestSupport.h"

#include <optional>

namespace {

// Each test gets, from AtaDriveTest's SetUp, a simulated machine with one drive at kDrivePath, an
// open handle to it and a fresh DiskDevice; the cases call ATA on that handle and then read back
// the requests the machine recorded.
class AtaCommand : public AtaDriveTest {};

// One row of the command table: the arguments handed to ATA, then either the single error line
// expected when the command is refused, or the fields the SCSI pass-through request must carry
// when it is sent.
struct AtaCase {
    const char* name;
    uint8_t command;
    // For a 48-bit command the three LBA words form one address, low word first: 0x1234, 0x5678,
    // 0x9ABC give the bytes 34 12 78 56 BC 9A. For a 28-bit command, lbaLow, lbaMid and lbaHigh
    // each fill their own register with their low byte.
    uint16_t features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0;
    // The device value is sent as given, except for vendor-unique command 0xFF, which gets 0x40
    // even when 0 is passed.
    uint8_t device = 0;
    int32_t in = 0, out = 0;
    int32_t timeout = 60;
    // skipCheck lifts the length and direction checks but still demands a data phase. The CDB then
    // keeps the protocol byte from the command's table entry, while the direction follows the data
    // given. force48 and force28 change only the CDB form and keep the register split of the
    // command's own class.
    int32_t skipCheck = 0, force48 = 0, force28 = 0;
    // Either the Parameter Error line (result 4, nothing sent) ...
    const char* error = nullptr;
    // ... or what the SCSI pass-through request carries.
    int dataIn = 0;
    // Expected DataTransferLength; dataIn is 1 for reads, 0 for writes and 2 when no data moves.
    uint32_t length = 0;
    // Time-out the request must carry; a target time-out of zero or below is replaced by 60.
    uint32_t timeoutSent = 60;
    // The size of this vector is the expected CdbLength: 12 for the 0xA1 form and 16 for the 0x85
    // form, which alone carries the previous-register bytes.
    std::vector<uint8_t> cdb = {};
};

// A zero sector count means 256 sectors for 28-bit and 65536 for 48-bit commands, so READ DMA
// expects 256 × 512 = 131072 and READ DMA EXT 33554432. READ SECTORS keeps only the low byte of
// 0x102, giving 2 × 512 = 1024. FPDMA commands take the count from features. DOWNLOAD MICROCODE
// expects 258 × 512 = 132096. SMART reads accept any length, and with both lengths set the read
// wins.
const AtaCase kCases[] = {
    {.name = "IDENTIFY 512 in", .command = 0xEC, .in = 512, .dataIn = 1, .length = 512,
     .cdb = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0}},
    {.name = "IDENTIFY 256 in", .command = 0xEC, .in = 256,
     .error = "Parameter Error - Data Length Error [ IN(512) ]"},
    {.name = "IDENTIFY 512 out", .command = 0xEC, .out = 512, .error = "Parameter Error : OUT() -> IN()"},
    {.name = "IDENTIFY without data", .command = 0xEC, .error = "Parameter Error : Add IN()"},
    {.name = "SMART READ DATA", .command = 0xB0, .features = 0xD0, .lbaMid = 0x4F, .lbaHigh = 0xC2,
     .in = 512, .dataIn = 1, .length = 512,
     .cdb = {0xA1, 0x08, 0x0E, 0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0}},
    {.name = "SMART any length in", .command = 0xB0, .features = 0xD0, .lbaMid = 0x4F,
     .lbaHigh = 0xC2, .in = 1000, .dataIn = 1, .length = 1000,
     .cdb = {0xA1, 0x08, 0x0E, 0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0}},
    {.name = "SMART ENABLE OPERATIONS", .command = 0xB0, .features = 0xD8, .lbaMid = 0x4F,
     .lbaHigh = 0xC2, .dataIn = 2, .length = 0,
     .cdb = {0xA1, 0x06, 0x00, 0xD8, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0}},
    {.name = "SMART out", .command = 0xB0, .features = 0xD6, .out = 600, .dataIn = 0, .length = 600,
     .cdb = {0xA1, 0x0A, 0x06, 0xD6, 0, 0, 0, 0, 0, 0xB0, 0, 0}},
    {.name = "both lengths: data in", .command = 0xB0, .features = 0xD0, .in = 512, .out = 512,
     .dataIn = 1, .length = 512, .cdb = {0xA1, 0x08, 0x0E, 0xD0, 0, 0, 0, 0, 0, 0xB0, 0, 0}},
    {.name = "SECURITY ERASE PREPARE", .command = 0xF3, .dataIn = 2,
     .cdb = {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0xF3, 0, 0}},
    {.name = "SECURITY ERASE UNIT without data", .command = 0xF4, .error = "Parameter Error : Add OUT()"},
    {.name = "skip check does not excuse missing data", .command = 0xF4, .skipCheck = 1,
     .error = "Parameter Error : Add OUT()"},
    {.name = "skip check keeps the table protocol", .command = 0xF4, .in = 512, .skipCheck = 1,
     .dataIn = 1, .length = 512, .cdb = {0xA1, 0x0A, 0x0E, 0, 0, 0, 0, 0, 0, 0xF4, 0, 0}},
    {.name = "SET PASSWORD in", .command = 0xF1, .in = 512, .error = "Parameter Error : IN() -> OUT()"},
    {.name = "SET PASSWORD 256 out", .command = 0xF1, .out = 256,
     .error = "Parameter Error - Data Length Error [ OUT(512) ]"},
    {.name = "CHECK POWER MODE in", .command = 0xE5, .in = 512, .error = "Parameter Error : Delete IN()"},
    {.name = "ERASE PREPARE out", .command = 0xF3, .out = 512, .error = "Parameter Error : Delete OUT()"},
    {.name = "READ DMA EXT count 0", .command = 0x25, .in = 512,
     .error = "Parameter Error - Data Length Error [ IN(33554432) ]"},
    {.name = "READ DMA count 0", .command = 0xC8, .in = 512,
     .error = "Parameter Error - Data Length Error [ IN(131072) ]"},
    {.name = "READ SECTORS masks the count", .command = 0x20, .count = 0x102, .in = 512,
     .error = "Parameter Error - Data Length Error [ IN(1024) ]"},
    {.name = "READ LOG EXT count 0", .command = 0x2F, .in = 512,
     .error = "Parameter Error - Data Length Error [ IN(0) ]"},
    {.name = "DOWNLOAD MICROCODE count", .command = 0x92, .count = 0x0102, .lbaLow = 0x01, .out = 512,
     .error = "Parameter Error - Data Length Error [ OUT(132096) ]"},
    {.name = "WRITE FPDMA features 0", .command = 0x61, .out = 512,
     .error = "Parameter Error - Data Length Error [ OUT(33554432) ]"},
    {.name = "48-bit split", .command = 0x25, .count = 1, .lbaLow = 0x1234, .lbaMid = 0x5678,
     .lbaHigh = 0x9ABC, .device = 0x40, .in = 512, .dataIn = 1, .length = 512,
     .cdb = {0x85, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x56, 0x34, 0xBC, 0x12, 0x9A, 0x78, 0x40, 0x25, 0x00}},
    {.name = "READ FPDMA counts in features", .command = 0x60, .features = 1, .in = 512, .dataIn = 1,
     .length = 512, .cdb = {0x85, 0x19, 0x0E, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0}},
    {.name = "vendor-unique out gets device bit 6", .command = 0xFF, .features = 0xFC, .count = 1,
     .out = 512, .dataIn = 0, .length = 512,
     .cdb = {0xA1, 0x0A, 0x06, 0xFC, 0x01, 0, 0, 0, 0x40, 0xFF, 0, 0}},
    {.name = "vendor-unique in", .command = 0xFF, .features = 0xFD, .count = 2, .in = 1024,
     .dataIn = 1, .length = 1024, .cdb = {0xA1, 0x08, 0x0E, 0xFD, 0x02, 0, 0, 0, 0x40, 0xFF, 0, 0}},
    {.name = "time-out 0", .command = 0xE5, .timeout = 0, .dataIn = 2, .timeoutSent = 60,
     .cdb = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xE5, 0, 0}},
    {.name = "negative time-out", .command = 0xE5, .timeout = -3, .dataIn = 2, .timeoutSent = 60,
     .cdb = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xE5, 0, 0}},
    {.name = "time-out 10", .command = 0xE5, .timeout = 10, .dataIn = 2, .timeoutSent = 10,
     .cdb = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xE5, 0, 0}},
    {.name = "forced 48-bit keeps the 28-bit bytes", .command = 0xEC, .in = 512, .force48 = 1,
     .dataIn = 1, .length = 512,
     .cdb = {0x85, 0x09, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}},
    {.name = "forced 28-bit keeps the 48-bit bytes", .command = 0x25, .count = 1, .lbaLow = 0x1234,
     .lbaMid = 0x5678, .device = 0x40, .in = 512, .force28 = 1, .dataIn = 1, .length = 512,
     .cdb = {0xA1, 0x0C, 0x0E, 0x00, 0x01, 0x34, 0x12, 0x78, 0x40, 0x25, 0, 0}},
};

// Every row sets SatPassThrough, so an accepted command becomes one SCSI pass-through request
// whose CDB can be compared byte for byte.
TEST_F(AtaCommand, WhatReachesTheTransport) {
    for (const AtaCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fixture is set up once for the whole loop, so each row resets the state itself;
        // filling the register outputs with 0xEE makes any write by a refused command visible.
        Machine().ClearRequests();
        log.clear();
        std::memset(previous, 0xEE, sizeof previous);
        std::memset(current, 0xEE, sizeof current);
        _ATA_TARGET target = Target();
        target.SatPassThrough = 1;
        target.TimeoutSec = c.timeout;

        const uint8_t result =
            Device().ATA(Drive(), &log, target, c.command, c.features, c.count, c.lbaLow, c.lbaMid,
                         c.lbaHigh, c.device, c.in, c.out, 0, 0, 0, 0, c.force48, c.force28, c.skipCheck);

        if (c.error) {
            EXPECT_EQ(result, ResultCode::CommandSyntaxError);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].Text, c.error);
            EXPECT_EQ(log[0].Color, LogColor::Error);
            EXPECT_TRUE(Requests().empty()) << "nothing is sent";
            EXPECT_EQ(previous[0], 0xEE) << "the register outputs stay untouched";
            EXPECT_EQ(current[6], 0xEE);
            continue;
        }
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].code, DWORD(IOCTL_SCSI_PASS_THROUGH_DIRECT));
        // RequestAs zero-fills whatever the recorded bytes do not cover, so a short request reads
        // back as zeros rather than as leftover fields.
        const auto sptd = RequestAs<SCSI_PASS_THROUGH_DIRECT>(Requests()[0].input);
        EXPECT_EQ(sptd.DataIn, c.dataIn);
        EXPECT_EQ(sptd.DataTransferLength, c.length);
        EXPECT_EQ(sptd.TimeOutValue, c.timeoutSent);
        EXPECT_EQ(sptd.CdbLength, c.cdb.size());
        // All 16 Cdb bytes are compared, so a 12-byte CDB must leave bytes 12 to 15 at zero.
        std::vector<uint8_t> cdb(sptd.Cdb, sptd.Cdb + 16);
        std::vector<uint8_t> expected = c.cdb;
        expected.resize(16);
        EXPECT_EQ(cdb, expected) << Hex(cdb);
    }
}

// Without SAT the direct ATA transport is used, and the test reads the task files DiskDevice
// keeps, indexed FR, SC, SN, CL, CH, DEV, CMD, reserved.
TEST_F(AtaCommand, TaskFilesOfA48BitCommand) {
    _ATA_TARGET target = Target();
    Device().ATA(Drive(), &log, target, 0x25, 0xA1B2, 0x0008, 0x1234, 0x5678, 0x9ABC, 0xE0, 4096, 0);
    // Features 0xA1B2 splits into FR 0xB2 now and 0xA1 before, and count 8 into 0x08 and 0x00. The
    // LBA bytes fill SN, CL, CH of the current file, then of the previous one. Device and command
    // appear only in the current file.
    const uint8_t current48[8] = {0xB2, 0x08, 0x34, 0x12, 0x78, 0xE0, 0x25, 0};
    const uint8_t previous48[8] = {0xA1, 0x00, 0x56, 0xBC, 0x9A, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(Device().CurrentTaskFile, current48, 8)) << Hex(Device().CurrentTaskFile, 8);
    EXPECT_EQ(0, std::memcmp(Device().PreviousTaskFile, previous48, 8)) << Hex(Device().PreviousTaskFile, 8);

    // The next command rebuilds both from zero.
    Device().ATA(Drive(), &log, target, 0xB0, 0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 512, 0);
    // A 28-bit command puts each LBA argument's low byte in its own register and leaves every
    // previous byte zero, even right after a 48-bit command.
    const uint8_t current28[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};
    const uint8_t zero[8] = {};
    EXPECT_EQ(0, std::memcmp(Device().CurrentTaskFile, current28, 8));
    EXPECT_EQ(0, std::memcmp(Device().PreviousTaskFile, zero, 8));
}

// One transport case: the target flags, the IOCTL code the single request must use, and the
// miniport signature when one is checked.
struct Choice {
    const char* name;
    // osCode defaults to 99, as Target() does; only the values 0 to 5 select the old-Windows IDE
    // pass-through, and -1 counts as a large unsigned value.
    int32_t sat = 0, lsi = 0, buffered = 0, cmdIde = 0, portIo = 0, osCode = 99;
    DWORD code = 0;  // 0: nothing sent, result 0
    const char* signature = nullptr;
};

TEST_F(AtaCommand, TransportChoice) {
    // The rows set this order. SAT equal to 1 wins over LSI, buffering and old Windows, and
    // buffering switches it to the buffered SCSI form. Without SAT, LSI always uses the miniport.
    // Old Windows beats port I/O and CMD_IDE. Port I/O sends nothing and beats buffering. Buffered
    // with CMD_IDE also sends nothing. Only a flag equal to 1 counts.
    const Choice choices[] = {
        {.name = "default", .code = IOCTL_ATA_PASS_THROUGH_DIRECT},
        {.name = "SAT", .sat = 1, .code = IOCTL_SCSI_PASS_THROUGH_DIRECT},
        {.name = "SAT buffered", .sat = 1, .buffered = 1, .code = IOCTL_SCSI_PASS_THROUGH},
        {.name = "SAT and LSI", .sat = 1, .lsi = 1, .code = IOCTL_SCSI_PASS_THROUGH_DIRECT},
        {.name = "SAT and LSI buffered", .sat = 1, .lsi = 1, .buffered = 1, .code = IOCTL_SCSI_PASS_THROUGH},
        {.name = "LSI", .lsi = 1, .code = IOCTL_SCSI_MINIPORT, .signature = "LSILOGIC"},
        {.name = "LSI buffered", .lsi = 1, .buffered = 1, .code = IOCTL_SCSI_MINIPORT, .signature = "LSILOGIC"},
        {.name = "bus flag before old Windows", .sat = 1, .osCode = 5, .code = IOCTL_SCSI_PASS_THROUGH_DIRECT},
        {.name = "old Windows", .osCode = 5, .code = IOCTL_IDE_PASS_THROUGH},
        {.name = "old Windows before port I/O", .portIo = 1, .osCode = 0, .code = IOCTL_IDE_PASS_THROUGH},
        {.name = "old Windows before CMD_IDE", .cmdIde = 1, .osCode = 5, .code = IOCTL_IDE_PASS_THROUGH},
        {.name = "code 6 is not old", .osCode = 6, .code = IOCTL_ATA_PASS_THROUGH_DIRECT},
        {.name = "negative code compares unsigned", .osCode = -1, .code = IOCTL_ATA_PASS_THROUGH_DIRECT},
        {.name = "port I/O", .portIo = 1},
        {.name = "port I/O before buffered", .buffered = 1, .portIo = 1},
        {.name = "buffered", .buffered = 1, .code = IOCTL_ATA_PASS_THROUGH},
        {.name = "buffered CMD_IDE", .buffered = 1, .cmdIde = 1},
        {.name = "CMD_IDE", .cmdIde = 1, .code = IOCTL_SCSI_MINIPORT, .signature = "CMD_IDE "},
        {.name = "flags other than 1 do not count", .sat = 2, .lsi = 2, .buffered = 2, .cmdIde = 2,
         .portIo = 2, .code = IOCTL_ATA_PASS_THROUGH_DIRECT},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.name);
        Machine().ClearRequests();
        log.clear();
        _ATA_TARGET target = Target();
        target.SatPassThrough = c.sat;
        target.LsiMiniport = c.lsi;
        target.Buffered = c.buffered;
        target.CmdIdeMiniport = c.cmdIde;
        target.PortIo = c.portIo;
        target.OsCode = c.osCode;
        // The same IDENTIFY read of 512 bytes in every row, so only the transport flags differ.
        const uint8_t result = Device().ATA(Drive(), &log, target, 0xEC, 0, 0, 0, 0, 0, 0, 512, 0);
        // Rows with no code expect ExecutionFail, no request and an empty log.
        if (!c.code) {
            EXPECT_EQ(result, ResultCode::ExecutionFail);
            EXPECT_TRUE(Requests().empty());
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].code, c.code);
        if (c.signature) {
            // Miniport requests begin with an SRB_IO_CONTROL whose 8-byte Signature names the
            // miniport, space-padded for CMD_IDE.
            const auto srb = RequestAs<SRB_IO_CONTROL>(Requests()[0].input);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(srb.Signature), 8), c.signature);
        }
    }
}

// OsCode 5 selects IOCTL_IDE_PASS_THROUGH, which cannot write. A data-out command is therefore
// refused before anything is sent and before the command register is filled.
TEST_F(AtaCommand, IdePassThroughRefusesDataOut) {
    _ATA_TARGET target = Target();
    target.OsCode = 5;
    std::memset(current, 0xEE, sizeof current);
    const uint8_t result = Device().ATA(Drive(), &log, target, 0xF1, 0, 0, 0, 0, 0, 0, 0, 512);
    EXPECT_EQ(result, ResultCode::IdePassThroughNoSupportDataOut);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Text, "IOCTL_IDE_PASS_THROUGH - No Support Data Out");
    EXPECT_EQ(log[0].Color, LogColor::Error);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(current[6], 0xEE);

    // A command without data still goes.
    log.clear();
    // Requests were not cleared, so a count of one also shows that the refused call sent nothing.
    Device().ATA(Drive(), &log, target, 0xF3, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].code, DWORD(IOCTL_IDE_PASS_THROUGH));
}

// --- shared helpers ---------------------------------------------------------------------------

TEST(AtaTaskFileLines, SentAndReturnedIn28And48Bit) {
    const uint8_t previous[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const uint8_t current[8] = {0xD0, 0x01, 0x02, 0x4F, 0xC2, 0xA0, 0xB0, 0x00};
    MessageLog log;
    // The third argument picks the 48-bit layout with Previous and Current lines, and the fifth
    // picks the returned labels STS and ERR in place of CMD and FR. The Previous line prints DEV
    // from the current file (0xa0), not previous[5].
    DiskDevice::LogTaskFile(previous, current, false, &log, false);
    DiskDevice::LogTaskFile(previous, current, true, &log, false);
    DiskDevice::LogTaskFile(previous, current, false, &log, true);
    DiskDevice::LogTaskFile(previous, current, true, &log, true);
    DiskDevice::LogIdeRegisters(current, true, &log);
    const std::vector<std::string> expected = {
        "Out : CMD=0xb0,  FR=0xd0, SC=0x01, SN=0x02, CL=0x4f, CH=0xc2, DEV=0xa0",
        " In : STS=0xb0, ERR=0xd0, SC=0x01, SN=0x02, CL=0x4f, CH=0xc2, DEV=0xa0",
        "Out :",
        "   Previous : CMD=0x07,  FR=0x01, SC=0x02, SN=0x03, CL=0x04, CH=0x05, DEV=0xa0",
        "    Current : CMD=0xb0,  FR=0xd0, SC=0x01, SN=0x02, CL=0x4f, CH=0xc2, DEV=0xa0",
        " In :",
        "   Previous : STS=0x07, ERR=0x01, SC=0x02, SN=0x03, CL=0x04, CH=0x05, DEV=0xa0",
        "    Current : STS=0xb0, ERR=0xd0, SC=0x01, SN=0x02, CL=0x4f, CH=0xc2, DEV=0xa0",
        " In : STS=0xb0, ERR=0xd0, SC=0x01, SN=0x02, CL=0x4f, CH=0xc2, DEV=0xa0",
    };
    EXPECT_EQ(Texts(log), expected);
    // Every task-file line is logged as a trace line.
    for (const _MESSAGE_REPLY& line : log) EXPECT_EQ(line.Color, LogColor::Trace);
}

TEST(AtaRegisters, CopiesAndMiniportMapping) {
    const uint8_t previous[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t current[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t previousOut[8] = {}, currentOut[8] = {};
    // CopyTaskFiles copies a source into its output only when both are given; a null on either
    // side leaves that pair alone.
    DiskDevice::CopyTaskFiles(previousOut, nullptr, previous, current);
    EXPECT_EQ(0, std::memcmp(previousOut, previous, 8));
    DiskDevice::CopyTaskFiles(nullptr, currentOut, previous, nullptr);
    EXPECT_EQ(currentOut[0], 0) << "a null source copies nothing";

    // A 16-byte miniport block: bytes 0 to 6 are the current FR to CMD, bytes 7 to 9 the previous
    // SN, CL, CH, bytes 10 and 11 the previous FR and SC, and bytes 12 to 15 go nowhere.
    const uint8_t block[16] = {0x04, 0x01, 0x10, 0x20, 0x30, 0xE0, 0x51, 0x71, 0x81, 0x91, 0xA1, 0xB1,
                               0xFF, 0xFF, 0xFF, 0xFF};
    std::memset(previousOut, 0xEE, 8);
    std::memset(currentOut, 0xEE, 8);
    DiskDevice::CopyMiniportRegisters(previousOut, currentOut, block);
    // Only five previous and seven current bytes are written; the rest keep 0xEE.
    const uint8_t previousExpected[8] = {0xA1, 0xB1, 0x71, 0x81, 0x91, 0xEE, 0xEE, 0xEE};
    const uint8_t currentExpected[8] = {0x04, 0x01, 0x10, 0x20, 0x30, 0xE0, 0x51, 0xEE};
    EXPECT_EQ(0, std::memcmp(previousOut, previousExpected, 8)) << Hex(previousOut, 8);
    EXPECT_EQ(0, std::memcmp(currentOut, currentExpected, 8)) << Hex(currentOut, 8);
    DiskDevice::CopyMiniportRegisters(nullptr, nullptr, block);  // no outputs: nothing happens
}

TEST(AtaIdentifyChecksum, SumAndLine) {
    uint8_t page[512] = {};
    page[510] = 0xA5;
    page[511] = 0x5B;  // 0xA5 + 0x5B = 0x100
    MessageLog log;
    // The checksum is the 8-bit sum of all 512 bytes, returned and logged in hex as a trace line;
    // a valid page sums to zero.
    EXPECT_EQ(DiskDevice::CheckIdentifyChecksum(&log, page), 0);
    page[0] = 0x5A;
    // Setting byte 0 to 0x5A makes the sum 0x100 + 0x5A, which wraps to 0x5A.
    EXPECT_EQ(DiskDevice::CheckIdentifyChecksum(&log, page), 0x5A);
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"Check Sum = 00", "Check Sum = 5A"}));
    EXPECT_EQ(log[0].Color, LogColor::Trace);
}

TEST(AtaByteHelpers, SwapWordBytesAndNonZero) {
    uint8_t text[5] = {'B', 'A', 'D', 'C', 'E'};
    // Swaps the two bytes of each full word, turning BA DC E back into AB CD E.
    SwapWordBytes(text, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 5), "ABCDE") << "an odd last byte stays";
    // Lengths below 2, zero and negative ones included, swap nothing.
    SwapWordBytes(text, 1);
    SwapWordBytes(text, 0);
    SwapWordBytes(text, -4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 5), "ABCDE");

    const uint8_t zeros[4] = {0, 0, 0, 0};
    const uint8_t one[4] = {0, 0, 0, 1};
    EXPECT_FALSE(HasNonZeroByte(zeros, 4));
    EXPECT_TRUE(HasNonZeroByte(one, 4));
    // Only the first `length` bytes are checked, so with 3 the 1 in the fourth byte is missed; a
    // zero or negative length gives false.
    EXPECT_FALSE(HasNonZeroByte(one, 3));
    EXPECT_FALSE(HasNonZeroByte(one, 0));
    EXPECT_FALSE(HasNonZeroByte(one, -1));
}

}  // namespace
