// IOCTL_SCSI_MINIPORT with the "CMD_IDE " and "LSILOGIC" request blocks: the port driver's
// checks of SRB_IO_CONTROL, each miniport's checks of its block, and the answers written back.
#include "PassThroughFixture.h"

#include "sim/PassThroughLayouts.h"

#include <cstddef>

namespace {

using sim::AtaRegisters;
using sim::DataPhase;

// Register bytes in the order features, count, LBA low, mid, high, device, command, then a last
// byte the CMD_IDE block never receives, since only seven are copied; here IDENTIFY DEVICE (0xEC)
// with device 0xA0.
const AtaRegisters kIdentify = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
// An answer with status 0x50 in the command slot and distinct bytes 0x00 to 0x04 before it, so a
// register written back to the wrong place shows up.
const AtaRegisters kPassed = {0x00, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x50, 0};
// A failed answer: error 0x04, status 0x51 with its low error bit set, and 0x4F/0xC2 in LBA mid
// and high; the LSI sense test expects exactly these bytes inside the returned descriptor.
const AtaRegisters kAborted = {0x04, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0x51, 0};

// The whole buffer handed to IOCTL_SCSI_MINIPORT: the 28-byte SRB_IO_CONTROL, then the 44-byte
// CMD_IDE block, then one 512-byte sector.
struct CmdIdeRequest {
    SRB_IO_CONTROL header;
    sim::CmdIdeBlock block;
    UCHAR data[512];
};
// Pins the layout the miniport sees: 28 + 44 puts the data at 72, so a dataOffset of 44 counted
// from the block's start lands on it.
static_assert(offsetof(CmdIdeRequest, data) == 72);

// Header, LSI block, sense area, data; the assertion keeps the struct's offsets equal to the ones
// the simulated miniport reads sense and data from, so padding cannot shift them.
struct LsiRequest {
    SRB_IO_CONTROL header;
    sim::LsiBlock block;
    UCHAR sense[sim::kLsiSenseAreaLength];
    UCHAR data[512];
};
static_assert(offsetof(LsiRequest, sense) == sim::kLsiSenseAreaOffset && offsetof(LsiRequest, data) == sim::kLsiDataOffset);

// Fills the SRB_IO_CONTROL every miniport request starts with; ReturnCode keeps the zero of the
// value-initialised request, and tests read it back after the call.
template <class Request>
void FillHeader(Request& request, const char (&signature)[8], ULONG controlCode) {
    request.header.HeaderLength = sizeof(SRB_IO_CONTROL);
    std::memcpy(request.header.Signature, signature, 8);
    request.header.Timeout = 60;
    request.header.ControlCode = controlCode;
    // Length counts the bytes after the header: for CmdIdeRequest 44 + 512 = 556, so HeaderLength
    // + Length equals the 584 bytes Send passes as both input and output.
    request.header.Length = sizeof(Request) - sizeof(SRB_IO_CONTROL);
}

// Builds a valid CMD_IDE request for one 512-byte transfer; the refusal tests spoil single fields
// of it to reach each check.
CmdIdeRequest CmdIde(USHORT flags, const AtaRegisters& current, ULONG length = 512) {
    CmdIdeRequest request{};
    FillHeader(request, sim::kCmdIdeSignature, sim::kCmdIdeControlCode);
    request.block.length = sizeof request.block;
    request.block.flags = flags;
    request.block.dataLength = length;
    // The data starts right after the block, at offset 44 from the block's start.
    request.block.dataOffset = sizeof request.block;
    // Seven register bytes; bytes 7 to 11, which carry the 48-bit high-order registers, stay zero
    // unless a test sets them.
    std::memcpy(request.block.registers, &current, 7);
    // 0xCF marks data bytes the call did not overwrite.
    std::memset(request.data, 0xCF, sizeof request.data);
    return request;
}

// SMART READ DATA in an ATA PASS-THROUGH (12) CDB.
LsiRequest Lsi(UCHAR direction = sim::kLsiDataIn, ULONG length = 512) {
    // Builds a valid LSI request whose CDB asks for SMART READ DATA with 512 bytes coming in.
    LsiRequest request{};
    FillHeader(request, sim::kLsiSignature, sim::kLsiControlCode);
    // Both fixed bytes must equal the sim's constants; the refusal test changes each one to see
    // the block rejected.
    request.block.fixed0 = sim::kLsiFixed0;
    request.block.fixed1 = sim::kLsiFixed1;
    request.block.cdbLength = 12;
    request.block.direction = direction;
    request.block.timeout = 60;
    request.block.dataLength = length;
    // Any nonzero sense address asks the miniport to write sense into the sense area; with 0 the
    // area stays zero even when the command fails.
    request.block.senseAddress = 0x1000;
    // CDB bytes 3 to 9 become features 0xD0, count 0, LBA 0/0x4F/0xC2, device 0 and command 0xB0,
    // which is what the drive is expected to receive.
    const UCHAR cdb[12] = {0xA1, 0x08, 0x0E, 0xD0, 0x00, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
    std::memcpy(request.block.cdb, cdb, sizeof cdb);
    std::memset(request.data, 0xCF, sizeof request.data);
    return request;
}

// Gives the miniport tests their own suite name; drive, handle and scripted answers all come from
// PassThroughTest.
class MiniportTest : public PassThroughTest {};

// A passed IDENTIFY: the block's registers are overwritten in place with the answer's first seven
// bytes, the data area with the page, and the whole request size is reported back with ReturnCode
// 0.
TEST_F(MiniportTest, CmdIdeIdentifyReturnsRegistersAndData) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    CmdIdeRequest request = CmdIde(sim::kCmdIdeDataIn, kIdentify);

    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, request), 0u);
    ExpectReceived(kIdentify, DataPhase::In, 512);
    EXPECT_EQ(returned_, sizeof request);
    EXPECT_EQ(Bytes(request.block.registers, 7), Bytes(&kPassed, 7));
    EXPECT_EQ(Bytes(request.data, 512), page);
    EXPECT_EQ(request.header.ReturnCode, 0u);
}

TEST_F(MiniportTest, CmdIde48BitRegistersTravelInBytesSevenToEleven) {
    // READ DMA EXT of LBA 0x9ABC56781234, sent and answered with distinct high-order bytes.
    Answer({0, 1, 0x34, 0x12, 0x78, 0x40, 0x50, 0}, {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0, 0, 0}, Page());
    CmdIdeRequest request =
        CmdIde(sim::kCmdIdeDataIn | sim::kCmdIdeCommand48Bit, {0, 1, 0x34, 0x12, 0x78, 0x40, 0x25, 0});
    const UCHAR high[5] = {0x56, 0xBC, 0x9A, 0x0F, 0x00};  // LBA 31:24, 39:32, 47:40; features, count 15:8
    std::memcpy(request.block.registers + 7, high, sizeof high);

    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, request), 0u);
    // The drive gets the five bytes as previous registers reordered to features, count, then LBA
    // 31:24 to 47:40, giving {0x0F, 0x00, 0x56, 0xBC, 0x9A}, and the command counts as 48-bit.
    ExpectReceived({0, 1, 0x34, 0x12, 0x78, 0x40, 0x25, 0}, DataPhase::In, 512, true, {0x0F, 0x00, 0x56, 0xBC, 0x9A, 0, 0, 0});
    // Coming back the order flips again: the answered previous {F1..F5} lands as F3 F4 F5 F1 F2,
    // after the seven current bytes carrying status 0x50.
    EXPECT_EQ(Bytes(request.block.registers, 12),
              (std::vector<uint8_t>{0, 1, 0x34, 0x12, 0x78, 0x40, 0x50, 0xF3, 0xF4, 0xF5, 0xF1, 0xF2}));
}

// Data-out: the drive receives the request's own 512 bytes unchanged, as seen through CaptureData.
TEST_F(MiniportTest, CmdIdeDataOutReachesTheDrive) {
    std::vector<uint8_t> captured;
    CaptureData(captured);
    CmdIdeRequest request = CmdIde(sim::kCmdIdeDataOut, {0, 0, 0, 0, 0, 0xA0, 0xF1, 0});
    const std::vector<uint8_t> page = Page(4);
    std::memcpy(request.data, page.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, request), 0u);
    ExpectReceived({0, 0, 0, 0, 0, 0xA0, 0xF1, 0}, DataPhase::Out, 512);
    EXPECT_EQ(captured, page);
}

// The LSI block carries a SCSI CDB, so the drive gets registers decoded from it; a passed command
// gives SCSI status 0 and leaves the sense area zero.
TEST_F(MiniportTest, LsiSmartReadDataGoesThroughTheTranslator) {
    const std::vector<uint8_t> page = Page();
    Answer({0, 0, 0, 0x4F, 0xC2, 0xA0, 0x50, 0}, {}, page);
    LsiRequest request = Lsi();

    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, request), 0u);
    ExpectReceived({0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0}, DataPhase::In, 512);
    EXPECT_EQ(returned_, sizeof request);
    EXPECT_EQ(request.block.scsiStatus, 0);
    EXPECT_EQ(Bytes(request.sense, sizeof request.sense), std::vector<uint8_t>(sizeof request.sense, 0));
    EXPECT_EQ(Bytes(request.data, 512), page);
}

// A failed command gives CHECK CONDITION (0x02) either way; only a nonzero sense address brings
// descriptor sense: key 0x0B, a 0x09 descriptor of length 0x0C, then error 0x04, LBA 0x4F and 0xC2
// each after a zero high byte, device 0xA0 and status 0x51.
TEST_F(MiniportTest, LsiFailedCommandLeavesSenseOnlyWhenSenseIsAskedFor) {
    const std::vector<uint8_t> sense = {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x04, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x51};
    for (const ULONG senseAddress : {0x1000u, 0u}) {
        Answer(kAborted);
        LsiRequest request = Lsi();
        request.block.senseAddress = senseAddress;

        ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, request), 0u);
        EXPECT_EQ(request.block.scsiStatus, 0x02);
        // The sense fills only the first 22 bytes; the rest of the area is expected to stay zero.
        std::vector<uint8_t> expected(sim::kLsiSenseAreaLength, 0);
        if (senseAddress) std::copy(sense.begin(), sense.end(), expected.begin());
        EXPECT_EQ(Bytes(request.sense, sizeof request.sense), expected) << "sense address " << senseAddress;
    }
}

// Both miniports write the data bytes they moved into their block's data length; a drive
// described with `miniport-data-length = as-sent` has miniports that leave the field alone.
TEST_F(MiniportTest, TheBlocksDataLengthTellsTheBytesMoved) {
    // The answer moves only 100 of 512 bytes; with reporting on, both blocks' dataLength shrinks
    // to 100, with it off both keep the 512 they were sent.
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "moved" : "as sent");
        Drive().MiniportReportsLength = reports;
        Answer(kPassed, {}, Page(), 100);
        CmdIdeRequest cmdIde = CmdIde(sim::kCmdIdeDataIn, kIdentify);
        ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, cmdIde), 0u);
        EXPECT_EQ(cmdIde.block.dataLength, reports ? 100u : 512u);
        LsiRequest lsi = Lsi();
        ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, lsi), 0u);
        EXPECT_EQ(lsi.block.dataLength, reports ? 100u : 512u);
        // Data out moves every byte sent.
        CmdIdeRequest out = CmdIde(sim::kCmdIdeDataOut, {0, 0, 0, 0, 0, 0xA0, 0xF1, 0});
        // A data-out request reports 512 in both modes, since the drive took every byte.
        ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, out), 0u);
        EXPECT_EQ(out.block.dataLength, 512u);
    }
}

// Worked cases: 27 input bytes are one short of the 28-byte header; Length + 1 makes 28 + 557 =
// 585 exceed the 584-byte buffers; 0xFFFFFFF0 + 28 wraps to 12 in 32 bits, and is refused as a bad
// parameter instead of passing the size check; a signature no miniport claims gives
// ERROR_INVALID_FUNCTION.
TEST_F(MiniportTest, ThePortDriverChecksTheHeader) {
    using R = CmdIdeRequest;
    ExpectRefusals<R>(IOCTL_SCSI_MINIPORT, [] { return CmdIde(sim::kCmdIdeDataIn, kIdentify); }, {
        {"input shorter than SRB_IO_CONTROL", [](R&, DWORD& in, DWORD&) { in = 27; }, ERROR_INVALID_PARAMETER},
        {"HeaderLength of another header", [](R& r, DWORD&, DWORD&) { r.header.HeaderLength = 24; }, ERROR_REVISION_MISMATCH},
        {"a Length neither buffer holds", [](R& r, DWORD&, DWORD&) { r.header.Length += 1; }, ERROR_INSUFFICIENT_BUFFER},
        {"a Length that wraps", [](R& r, DWORD&, DWORD&) { r.header.Length = 0xFFFFFFF0; }, ERROR_INVALID_PARAMETER},
        {"an unknown signature", [](R& r, DWORD&, DWORD&) { std::memcpy(r.header.Signature, "SCSIDISK", 8); }, ERROR_INVALID_FUNCTION},
    });
}

// All come from the CMD_IDE miniport as ERROR_INVALID_FUNCTION: a Length or block length of 40 is
// short of the 44-byte block, offset 40 puts data inside it, and offset 48 needs 48 + 512 = 560
// bytes of a 556-byte Length.
TEST_F(MiniportTest, TheCmdIdeMiniportRefusesMalformedBlocks) {
    using R = CmdIdeRequest;
    ExpectRefusals<R>(IOCTL_SCSI_MINIPORT, [] { return CmdIde(sim::kCmdIdeDataIn, kIdentify); }, {
        {"another control code", [](R& r, DWORD&, DWORD&) { r.header.ControlCode = 0x1B0501; }, ERROR_INVALID_FUNCTION},
        {"a Length short of the block", [](R& r, DWORD&, DWORD&) { r.header.Length = 40; }, ERROR_INVALID_FUNCTION},
        {"a block length of 40", [](R& r, DWORD&, DWORD&) { r.block.length = 40; }, ERROR_INVALID_FUNCTION},
        {"both directions", [](R& r, DWORD&, DWORD&) { r.block.flags |= sim::kCmdIdeDataOut; }, ERROR_INVALID_FUNCTION},
        {"an unknown flag", [](R& r, DWORD&, DWORD&) { r.block.flags |= 0x10; }, ERROR_INVALID_FUNCTION},
        {"a direction without data", [](R& r, DWORD&, DWORD&) { r.block.dataLength = 0; }, ERROR_INVALID_FUNCTION},
        {"data without a direction", [](R& r, DWORD&, DWORD&) { r.block.flags = 0; }, ERROR_INVALID_FUNCTION},
        {"data inside the block", [](R& r, DWORD&, DWORD&) { r.block.dataOffset = 40; }, ERROR_INVALID_FUNCTION},
        {"data past Length", [](R& r, DWORD&, DWORD&) { r.block.dataOffset = 48; }, ERROR_INVALID_FUNCTION},
    });
}

// All give ERROR_INVALID_FUNCTION: a Length of just the block leaves no sense area, 513 bytes
// exceed the 512-byte data area, and a CDB length above 16 is refused.
TEST_F(MiniportTest, TheLsiMiniportRefusesMalformedBlocks) {
    using R = LsiRequest;
    ExpectRefusals<R>(IOCTL_SCSI_MINIPORT, [] { return Lsi(); }, {
        {"another control code", [](R& r, DWORD&, DWORD&) { r.header.ControlCode = 0x4202C; }, ERROR_INVALID_FUNCTION},
        {"a Length without the sense area", [](R& r, DWORD&, DWORD&) { r.header.Length = sizeof(sim::LsiBlock); }, ERROR_INVALID_FUNCTION},
        {"another first byte", [](R& r, DWORD&, DWORD&) { r.block.fixed0 = 5; }, ERROR_INVALID_FUNCTION},
        {"another second byte", [](R& r, DWORD&, DWORD&) { r.block.fixed1 = 0; }, ERROR_INVALID_FUNCTION},
        {"an unknown direction", [](R& r, DWORD&, DWORD&) { r.block.direction = 0x18; }, ERROR_INVALID_FUNCTION},
        {"a direction without data", [](R& r, DWORD&, DWORD&) { r.block.dataLength = 0; }, ERROR_INVALID_FUNCTION},
        {"data past Length", [](R& r, DWORD&, DWORD&) { r.block.dataLength = 513; }, ERROR_INVALID_FUNCTION},
        {"a CDB longer than 16 bytes", [](R& r, DWORD&, DWORD&) { r.block.cdbLength = 17; }, ERROR_INVALID_FUNCTION},
    });
}

// The drive logs both commands, yet each request fails with the driver's error and the CMD_IDE
// registers keep the values sent.
TEST_F(MiniportTest, TheDrivesIoctlErrorFailsBothMiniportRequests) {
    FailWith(ERROR_SEM_TIMEOUT);
    CmdIdeRequest cmdIde = CmdIde(sim::kCmdIdeDataIn, kIdentify);
    EXPECT_EQ(Send(IOCTL_SCSI_MINIPORT, cmdIde), DWORD(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(Bytes(cmdIde.block.registers, 7), Bytes(&kIdentify, 7));
    LsiRequest lsi = Lsi();
    EXPECT_EQ(Send(IOCTL_SCSI_MINIPORT, lsi), DWORD(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(AtaLog().size(), 2u);
}

// With no TestAnswer the drive answers from its profile; both requests must carry that page, and
// CMD_IDE also status 0x50.
TEST_F(MiniportTest, BothMiniportsCarryTheModelsIdentifyPage) {
    const std::vector<uint8_t> page = ModelIdentifyPage();
    CmdIdeRequest cmdIde = CmdIde(sim::kCmdIdeDataIn, kIdentify);
    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, cmdIde), 0u);
    EXPECT_EQ(cmdIde.block.registers[6], 0x50);
    EXPECT_EQ(Bytes(cmdIde.data, 512), page);

    LsiRequest lsi = Lsi();
    // IDENTIFY DEVICE in an ATA PASS-THROUGH (12) CDB: PIO data-in, device 0xA0, command 0xEC.
    const UCHAR identify[12] = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0};
    std::memcpy(lsi.block.cdb, identify, sizeof identify);
    ASSERT_EQ(Send(IOCTL_SCSI_MINIPORT, lsi), 0u);
    EXPECT_EQ(lsi.block.scsiStatus, 0);
    EXPECT_EQ(Bytes(lsi.data, 512), page);
}

}  // namespace
