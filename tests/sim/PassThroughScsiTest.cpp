// IOCTL_SCSI_PASS_THROUGH_DIRECT and IOCTL_SCSI_PASS_THROUGH carrying SAT ATA PASS-THROUGH CDBs:
// the port driver's checks, the translator's decoding and the SCSI status and sense it answers.
#include "PassThroughFixture.h"

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace {

using sim::AtaRegisters;
using sim::DataPhase;
using Cdb = std::vector<uint8_t>;

// A passed answer with 0x4F/0xC2 in LBA mid and high and status 0x50; the CK_COND test expects
// these bytes in its descriptor.
const AtaRegisters kPassed = {0x00, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0x50, 0};
// SMART READ DATA: ATA PASS-THROUGH (12), PIO data-in, 512 bytes in the count field's blocks.
const Cdb kSmartReadData = {0xA1, 0x08, 0x0E, 0xD0, 0x00, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0x00, 0x00};
// Registers decoded from kSmartReadData: CDB bytes 3 to 9 give features, count, LBA low, mid,
// high, device and command, so the device register is the CDB's 0.
const AtaRegisters kSmartReadDataRegisters = {0xD0, 0x00, 0x00, 0x4F, 0xC2, 0x00, 0xB0, 0};
// READ DMA EXT of LBA 0x9ABC56781234, one sector: ATA PASS-THROUGH (16), DMA, EXTEND.
const Cdb kReadDmaExt = {0x85, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x56, 0x34,
                         0xBC, 0x12, 0x9A, 0x78, 0x40, 0x25, 0x00};
// The 16-byte CDB pairs each register as high then low byte in bytes 3 to 12; the low halves 0x00,
// 0x01, 0x34, 0x12, 0x78 plus device 0x40 and command 0x25 from bytes 13 and 14 make these
// registers, and the high halves 0x00, 0x00, 0x56, 0xBC, 0x9A the previous ones.
const AtaRegisters kReadDmaExtLow = {0, 1, 0x34, 0x12, 0x78, 0x40, 0x25, 0};

// CdbLength follows the vector's size, so a 12-byte operation code given 16 bytes is sent as a
// 16-byte CDB.
template <class Request>
void SetCdb(Request& request, const Cdb& cdb) {
    request.CdbLength = static_cast<UCHAR>(cdb.size());
    std::memcpy(request.Cdb, cdb.data(), cdb.size());
}

// Called with the Windows structure, not the wrapping struct, so Length is sizeof
// SCSI_PASS_THROUGH or SCSI_PASS_THROUGH_DIRECT, the value the port driver compares against.
template <class Request>
void Fill(Request& request, const Cdb& cdb, UCHAR dataIn, ULONG length, ULONG senseOffset, UCHAR senseLength) {
    request.Length = sizeof request;
    request.DataIn = dataIn;
    request.DataTransferLength = length;
    request.TimeOutValue = 60;
    request.SenseInfoOffset = senseOffset;
    request.SenseInfoLength = senseLength;
    SetCdb(request, cdb);
}

// The direct request with its sense area.
struct Sptd {
    // Send passes sizeof(Sptd) for both buffers, so only the structure and the 32-byte sense area
    // travel through the ioctl; the data sits in the caller's buffer that DataBuffer points to.
    SCSI_PASS_THROUGH_DIRECT header;
    // Places the sense area after the structure at whatever offset offsetof yields;
    // kDirectSenseOffset records it.
    ULONG spare;
    UCHAR sense[32];
};
// A failed command's returned byte count is this offset plus the sense length written.
constexpr ULONG kDirectSenseOffset = offsetof(Sptd, sense);

// The caller owns the data buffer and must keep it alive across Send.
Sptd Direct(const Cdb& cdb, UCHAR dataIn, void* data, ULONG length) {
    Sptd request{};
    Fill(request.header, cdb, dataIn, length, kDirectSenseOffset, sizeof request.sense);
    request.header.DataBuffer = data;
    return request;
}

// The buffered request: structure, sense area, data.
struct Spt {
    // Structure, sense and data share one buffer; the data's place is given by DataBufferOffset
    // instead of a pointer.
    SCSI_PASS_THROUGH header;
    ULONG spare;
    UCHAR sense[32];
    UCHAR data[512];
};
constexpr ULONG kBufferedSenseOffset = offsetof(Spt, sense);
// A completed read returns bytes up to kBufferedDataOffset + 512; a write returns only the
// structure.
constexpr ULONG kBufferedDataOffset = offsetof(Spt, data);

// 0xCF marks data bytes the call left untouched.
Spt Buffered(const Cdb& cdb, UCHAR dataIn = SCSI_IOCTL_DATA_IN, ULONG length = 512) {
    Spt request{};
    Fill(request.header, cdb, dataIn, length, kBufferedSenseOffset, sizeof request.sense);
    request.header.DataBufferOffset = kBufferedDataOffset;
    std::memset(request.data, 0xCF, sizeof request.data);
    return request;
}

// Gives the SCSI tests their own suite name; drive, handle and scripted answers come from
// PassThroughTest.
class ScsiPassThroughTest : public PassThroughTest {};

// On success the request comes back with status 0, SenseInfoLength cleared to 0 and the full 512
// in DataTransferLength; returned_ covers only the structure, as the data went straight to the
// caller's buffer.
TEST_F(ScsiPassThroughTest, DirectSmartReadDataIsDecodedFromTheCdb) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    std::vector<uint8_t> data(512, 0xCF);
    Sptd request = Direct(kSmartReadData, SCSI_IOCTL_DATA_IN, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(kSmartReadDataRegisters, DataPhase::In, 512);
    EXPECT_EQ(request.header.ScsiStatus, 0);
    EXPECT_EQ(request.header.SenseInfoLength, 0);
    EXPECT_EQ(request.header.DataTransferLength, 512u);
    EXPECT_EQ(returned_, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(data, page);
}

// The drive must get bytes 4, 6, 8, 10, 12 as features, count and LBA, bytes 3, 5, 7, 9, 11 as
// their previous values, and device and command from bytes 13 and 14 unchanged.
TEST_F(ScsiPassThroughTest, SixteenByteCdbSplitsItsRegisterPairs) {
    Answer(kPassed, {}, Page());
    std::vector<uint8_t> data(512);
    // Every register byte distinct: high-order bytes 0x11..0x99, low-order ones 0x22..0xAA.
    const Cdb cdb = {0x85, 0x0D, 0x0E, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xE0, 0x25, 0x00};
    Sptd request = Direct(cdb, SCSI_IOCTL_DATA_IN, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived({0x22, 0x44, 0x66, 0x88, 0xAA, 0xE0, 0x25, 0}, DataPhase::In, 512, true,
                   {0x11, 0x33, 0x55, 0x77, 0x99, 0, 0, 0});
}

// Clearing EXTEND, bit 0 of byte 1, makes the command 28-bit: only the low halves reach the drive,
// previous stays zero and is48Bit is false.
TEST_F(ScsiPassThroughTest, WithoutExtendTheHighOrderBytesAreIgnored) {
    Answer(kPassed, {}, Page());
    std::vector<uint8_t> data(512);
    Cdb cdb = kReadDmaExt;
    cdb[1] &= ~1;
    Sptd request = Direct(cdb, SCSI_IOCTL_DATA_IN, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(kReadDmaExtLow, DataPhase::In, 512);
}

// The ATA registers a failed command returns, and its sense in each format.
TEST_F(ScsiPassThroughTest, AnAtaErrorGivesCheckConditionWithTheReturnedRegisters) {
    // A failed answer (status 0x51, error 0x04) with nonzero high-order bytes, so the 28-bit cases
    // show they are dropped and the 48-bit ones show where they go.
    const AtaRegisters low = {0x04, 0x01, 0x34, 0x12, 0x78, 0x40, 0x51, 0};
    const AtaRegisters high = {0, 0x02, 0x56, 0xBC, 0x9A, 0, 0, 0};
    struct Case {
        const char* what;
        sim::SenseFormat format;
        const Cdb& cdb;
        std::vector<uint8_t> sense;
    };
    // Descriptor sense: 0x72, key 0x0B, ASC/ASCQ 0, additional length 14, then a 0x09 descriptor
    // of 12 bytes with extend, error, each register as high and low byte, device and status; the
    // 28-bit case zeroes extend and every high byte. Fixed sense: 0xF0, key 0x0B, information
    // bytes error, status, device, count, additional length 10, then byte 8 and the three low LBA
    // bytes; byte 8 is 0xE0 for the 48-bit command and the high bytes appear nowhere.
    const Case cases[] = {
        {"descriptor, 28-bit", sim::SenseFormat::Descriptor, kSmartReadData,
         {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14,
          0x09, 0x0C, 0x00, 0x04, 0x00, 0x01, 0x00, 0x34, 0x00, 0x12, 0x00, 0x78, 0x40, 0x51}},
        {"descriptor, 48-bit", sim::SenseFormat::Descriptor, kReadDmaExt,
         {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 14,
          0x09, 0x0C, 0x01, 0x04, 0x02, 0x01, 0x56, 0x34, 0xBC, 0x12, 0x9A, 0x78, 0x40, 0x51}},
        {"fixed, 28-bit", sim::SenseFormat::Fixed, kSmartReadData,
         {0xF0, 0, 0x0B, 0x04, 0x51, 0x40, 0x01, 10, 0x00, 0x34, 0x12, 0x78, 0x00, 0x00, 0, 0, 0, 0}},
        {"fixed, 48-bit", sim::SenseFormat::Fixed, kReadDmaExt,
         {0xF0, 0, 0x0B, 0x04, 0x51, 0x40, 0x01, 10, 0xE0, 0x34, 0x12, 0x78, 0x00, 0x00, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Drive().SatSense = c.format;
        Answer(low, high);
        std::vector<uint8_t> data(512);
        Sptd request = Direct(c.cdb, SCSI_IOCTL_DATA_IN, data.data(), 512);

        ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u) << c.what;
        EXPECT_EQ(request.header.ScsiStatus, 0x02) << c.what;
        EXPECT_EQ(Bytes(request.sense, request.header.SenseInfoLength), c.sense) << c.what;
        // A failed command moves no data, and returned_ stops at the end of the sense written: 22
        // bytes descriptor or 18 fixed after kDirectSenseOffset.
        EXPECT_EQ(request.header.DataTransferLength, 0u) << c.what;
        EXPECT_EQ(returned_, kDirectSenseOffset + c.sense.size()) << c.what;
    }
}

// CK_COND, bit 5 of byte 2, makes a passed command return CHECK CONDITION too: key 0x01, ASC/ASCQ
// 0x00/0x1D and a descriptor with kPassed's registers, while the 512 data bytes still arrive.
TEST_F(ScsiPassThroughTest, CheckConditionBitReturnsTheRegistersOfAPassedCommand) {
    Answer(kPassed, {}, Page());
    std::vector<uint8_t> data(512);
    Cdb cdb = kSmartReadData;
    cdb[2] |= 0x20;  // CK_COND
    Sptd request = Direct(cdb, SCSI_IOCTL_DATA_IN, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
    EXPECT_EQ(request.header.ScsiStatus, 0x02);
    EXPECT_EQ(Bytes(request.sense, request.header.SenseInfoLength),
              (std::vector<uint8_t>{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0xA0, 0x50}));
    EXPECT_EQ(request.header.DataTransferLength, 512u);
}

// With 12 bytes of room the 22-byte descriptor sense is cut to its first 12, SenseInfoLength stays
// 12, the other 20 bytes of the area stay zero and returned_ ends at the cut.
TEST_F(ScsiPassThroughTest, SenseIsCutToTheRoomTheRequestGives) {
    Answer({0x04, 0, 0, 0, 0, 0, 0x51, 0});
    std::vector<uint8_t> data(512);
    Sptd request = Direct(kSmartReadData, SCSI_IOCTL_DATA_IN, data.data(), 512);
    request.header.SenseInfoLength = 12;

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
    EXPECT_EQ(request.header.SenseInfoLength, 12);
    EXPECT_EQ(Bytes(request.sense, 12), (std::vector<uint8_t>{0x72, 0x0B, 0, 0, 0, 0, 0, 14, 0x09, 0x0C, 0x00, 0x04}));
    EXPECT_EQ(Bytes(request.sense + 12, 20), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(returned_, kDirectSenseOffset + 12);
}

// A failed command whose request leaves no room for sense fails the whole request with
// ERROR_IO_DEVICE and no bytes returned.
TEST_F(ScsiPassThroughTest, AFailedCommandWithoutRoomForSenseFailsTheRequest) {
    Answer({0x04, 0, 0, 0, 0, 0, 0x51, 0});
    std::vector<uint8_t> data(512);
    Sptd request = Direct(kSmartReadData, SCSI_IOCTL_DATA_IN, data.data(), 512);
    request.header.SenseInfoLength = 0;

    EXPECT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), DWORD(ERROR_IO_DEVICE));
    EXPECT_EQ(returned_, 0u);
}

// returned_ runs through the data area, which begins after the sense area.
TEST_F(ScsiPassThroughTest, BufferedReadReturnsTheDataBehindTheSenseArea) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    Spt request = Buffered(kSmartReadData);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, request), 0u);
    ExpectReceived(kSmartReadDataRegisters, DataPhase::In, 512);
    EXPECT_EQ(returned_, kBufferedDataOffset + 512);
    EXPECT_EQ(request.header.ScsiStatus, 0);
    EXPECT_EQ(Bytes(request.data, 512), page);
}

// CDB byte 1 0x0A is PIO data-out and byte 2 0x06 sends the count field's one block towards the
// drive; the output ends at the structure since no data comes back.
TEST_F(ScsiPassThroughTest, BufferedWriteSendsTheDataOfTheRequest) {
    std::vector<uint8_t> captured;
    CaptureData(captured);
    // SECURITY SET PASSWORD: PIO data-out, one block.
    Spt request = Buffered({0xA1, 0x0A, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xF1, 0x00, 0x00},
                           SCSI_IOCTL_DATA_OUT);
    const std::vector<uint8_t> page = Page(5);
    std::memcpy(request.data, page.data(), 512);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, request), 0u);
    ExpectReceived({0, 1, 0, 0, 0, 0xA0, 0xF1, 0}, DataPhase::Out, 512);
    EXPECT_EQ(captured, page);
    EXPECT_EQ(request.header.DataTransferLength, 512u);
    EXPECT_EQ(returned_, sizeof(SCSI_PASS_THROUGH));
}

// Non-data protocol with no transfer length in byte 2 and DataIn unspecified with length 0: the
// drive sees DataPhase::None and 0 bytes.
TEST_F(ScsiPassThroughTest, NonDataCommandMovesNothing) {
    Answer(kPassed);
    // SECURITY ERASE PREPARE: non-data.
    Spt request = Buffered({0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0xA0, 0xF3, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0);

    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, request), 0u);
    ExpectReceived({0, 0, 0, 0, 0, 0xA0, 0xF3, 0}, DataPhase::None, 0);
    EXPECT_EQ(request.header.ScsiStatus, 0);
    EXPECT_EQ(returned_, sizeof(SCSI_PASS_THROUGH));
}

// CDBs the translator refuses: CHECK CONDITION, ILLEGAL REQUEST, and nothing reaches the drive.
TEST_F(ScsiPassThroughTest, TheTranslatorRefusesCdbsItCannotCarry) {
    // Each case breaks one rule; all answer CHECK CONDITION with 8 bytes of descriptor sense, key
    // 0x05 and ASC 0x20 for the foreign operation code or 0x24 for the rest, while the request
    // itself succeeds.
    struct Case {
        const char* what;
        Cdb cdb;
        UCHAR dataIn;
        ULONG length;
        uint8_t asc;
    };
    // Byte 2 0x06 points the transfer towards the drive though protocol 0x08 reads; 0x0E keeps a
    // length field for a non-data protocol; 0x00 drops the length of a data-in; the last two
    // disagree with the request's direction or have zero length.
    const Case cases[] = {
        {"another operation code", {0x12, 0, 0, 0, 0x24, 0}, SCSI_IOCTL_DATA_IN, 512, 0x20},
        {"a (12) CDB sent as 16 bytes", {0xA1, 0x08, 0x0E, 0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_IN, 512, 0x24},
        {"hard reset protocol", {0xA1, 0x00, 0x00, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN, 512, 0x24},
        {"PIO data-in towards the drive", {0xA1, 0x08, 0x06, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN, 512, 0x24},
        {"non-data with a transfer length", {0xA1, 0x06, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xF3, 0, 0}, SCSI_IOCTL_DATA_IN, 512, 0x24},
        {"data-in without a transfer length", {0xA1, 0x08, 0x00, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN, 512, 0x24},
        {"a read the request sends out", kSmartReadData, SCSI_IOCTL_DATA_OUT, 512, 0x24},
        {"a read without a data buffer", kSmartReadData, SCSI_IOCTL_DATA_IN, 0, 0x24},
    };
    for (const Case& c : cases) {
        Spt request = Buffered(c.cdb, c.dataIn, c.length);

        ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, request), 0u) << c.what;
        EXPECT_EQ(request.header.ScsiStatus, 0x02) << c.what;
        EXPECT_EQ(Bytes(request.sense, request.header.SenseInfoLength),
                  (std::vector<uint8_t>{0x72, 0x05, c.asc, 0x00, 0, 0, 0, 0})) << c.what;
        EXPECT_EQ(request.header.DataTransferLength, 0u) << c.what;
    }
    // None of the eight cases reached the drive.
    EXPECT_TRUE(AtaLog().empty());
}

TEST_F(ScsiPassThroughTest, MalformedDirectRequestsAreRefused) {
    // Static so the capture-less make lambda can name it; the buffer outlives every Send.
    static std::vector<uint8_t> data(512);
    const auto make = [] { return Direct(kSmartReadData, SCSI_IOCTL_DATA_IN, data.data(), 512); };
    using R = Sptd;
    // SenseInfoLength 0 in the output case keeps the sense check out of the way so only the short
    // output fails; kDirectSenseOffset + 31 leaves the 32-byte sense area one byte short; a null
    // DataBuffer gives ERROR_NOACCESS instead of a parameter error.
    ExpectRefusals<R>(IOCTL_SCSI_PASS_THROUGH_DIRECT, make, {
        {"input shorter than the structure", [](R&, DWORD& in, DWORD&) { in = sizeof(SCSI_PASS_THROUGH_DIRECT) - 1; }, ERROR_INVALID_PARAMETER},
        {"Length of another structure", [](R& r, DWORD&, DWORD&) { r.header.Length = 44; }, ERROR_REVISION_MISMATCH},
        {"output too small for the structure", [](R& r, DWORD&, DWORD& out) { r.header.SenseInfoLength = 0; out = sizeof(SCSI_PASS_THROUGH_DIRECT) - 1; }, ERROR_INSUFFICIENT_BUFFER},
        {"a CDB longer than 16 bytes", [](R& r, DWORD&, DWORD&) { r.header.CdbLength = 17; }, ERROR_INVALID_PARAMETER},
        {"an unknown direction", [](R& r, DWORD&, DWORD&) { r.header.DataIn = 3; }, ERROR_INVALID_PARAMETER},
        {"time-out 0", [](R& r, DWORD&, DWORD&) { r.header.TimeOutValue = 0; }, ERROR_INVALID_PARAMETER},
        {"sense inside the structure", [](R& r, DWORD&, DWORD&) { r.header.SenseInfoOffset = 8; }, ERROR_INVALID_PARAMETER},
        {"sense past the output buffer", [](R&, DWORD&, DWORD& out) { out = kDirectSenseOffset + 31; }, ERROR_INVALID_PARAMETER},
        {"no data buffer", [](R& r, DWORD&, DWORD&) { r.header.DataBuffer = nullptr; }, ERROR_NOACCESS},
    });
}

TEST_F(ScsiPassThroughTest, MalformedBufferedRequestsAreRefused) {
    const auto make = [] { return Buffered(kSmartReadData); };
    using R = Spt;
    // Offset 16 lies inside the structure; kBufferedDataOffset + 511 is one byte short of a
    // 512-byte read or write; sense at kBufferedSenseOffset runs 32 bytes, so data at +16 overlaps
    // its last 16 even though 256 bytes still fit the buffer.
    ExpectRefusals<R>(IOCTL_SCSI_PASS_THROUGH, make, {
        {"input shorter than the structure", [](R&, DWORD& in, DWORD&) { in = sizeof(SCSI_PASS_THROUGH) - 1; }, ERROR_INVALID_PARAMETER},
        {"Length of another structure", [](R& r, DWORD&, DWORD&) { r.header.Length = 44; }, ERROR_REVISION_MISMATCH},
        {"data inside the structure", [](R& r, DWORD&, DWORD&) { r.header.DataBufferOffset = 16; }, ERROR_INVALID_PARAMETER},
        {"read past the output buffer", [](R&, DWORD&, DWORD& out) { out = kBufferedDataOffset + 511; }, ERROR_INVALID_PARAMETER},
        {"write past the input buffer", [](R& r, DWORD& in, DWORD&) { r.header.DataIn = SCSI_IOCTL_DATA_OUT; in = kBufferedDataOffset + 511; }, ERROR_INVALID_PARAMETER},
        {"sense overlapping the data", [](R& r, DWORD&, DWORD&) { r.header.DataBufferOffset = kBufferedSenseOffset + 16; r.header.DataTransferLength = 256; }, ERROR_INVALID_PARAMETER},
    });
}

// Unlike a refusal the command reaches the drive, then the driver's error fails the request with
// nothing returned.
TEST_F(ScsiPassThroughTest, TheDrivesIoctlErrorFailsTheRequest) {
    FailWith(ERROR_SEM_TIMEOUT);
    Spt request = Buffered(kSmartReadData);

    EXPECT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, request), DWORD(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(returned_, 0u);
    EXPECT_EQ(AtaLog().size(), 1u);
}

// No TestAnswer: both request kinds must carry the page built from the drive's profile.
TEST_F(ScsiPassThroughTest, BothScsiRequestsCarryTheModelsIdentifyPage) {
    const std::vector<uint8_t> page = ModelIdentifyPage();
    const Cdb identify = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0};
    std::vector<uint8_t> data(512);
    Sptd direct = Direct(identify, SCSI_IOCTL_DATA_IN, data.data(), 512);
    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, direct), 0u);
    EXPECT_EQ(direct.header.ScsiStatus, 0);
    EXPECT_EQ(data, page);

    Spt buffered = Buffered(identify);
    ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH, buffered), 0u);
    EXPECT_EQ(buffered.header.ScsiStatus, 0);
    EXPECT_EQ(Bytes(buffered.data, 512), page);
}

// A bridge with a time-out of its own answers the request itself, after its own time: its status,
// and its sense in the drive's format without the drive's registers (no ATA Status Return
// descriptor, fixed format without VALID). Nothing moves; the drive has the command all the same.
TEST_F(ScsiPassThroughTest, ABridgeAnswersByItselfWithoutTheDrivesRegisters) {
    // A fault on command 0xEC of kind BridgeAnswer taking 30 seconds; each case sets its status
    // and sense.
    sim::AtaFault bridge;
    bridge.command = 0xEC;
    bridge.kind = sim::FaultKind::BridgeAnswer;
    bridge.seconds = 30;
    const struct {
        const char* what;
        uint8_t status;
        std::optional<sim::SenseCode> sense;
        sim::SenseFormat format;
        std::vector<uint8_t> senseBytes;
    } cases[] = {
        {"CHECK CONDITION, descriptor format", 0x02, sim::SenseCode{0x0B, 0x00, 0x00}, sim::SenseFormat::Descriptor,
         {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0}},
        {"CHECK CONDITION, fixed format", 0x02, sim::SenseCode{0x04, 0x44, 0x00}, sim::SenseFormat::Fixed,
         {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0x00, 0, 0, 0, 0}},
        {"BUSY", 0x08, std::nullopt, sim::SenseFormat::Descriptor, {}},
    };
    const Cdb identify = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.scsiStatus = c.status;
        bridge.sense = c.sense;
        // Replaces the fault list so only this case's bridge answer applies.
        Drive().Faults() = {bridge};
        Drive().SatSense = c.format;
        // The log and clock carry over between cases, so each case measures from its own start.
        const size_t commands = AtaLog().size();
        const double before = Machine().Clock().Seconds();
        std::vector<uint8_t> data(512, 0xCF);
        Sptd request = Direct(identify, SCSI_IOCTL_DATA_IN, data.data(), 512);
        ASSERT_EQ(Send(IOCTL_SCSI_PASS_THROUGH_DIRECT, request), 0u);
        EXPECT_EQ(request.header.ScsiStatus, c.status);
        EXPECT_EQ(Bytes(request.sense, request.header.SenseInfoLength), c.senseBytes);
        EXPECT_EQ(request.header.DataTransferLength, 0u);
        // Nothing is copied to the caller's buffer, so the 0xCF fill survives.
        EXPECT_EQ(data, std::vector<uint8_t>(512, 0xCF));
        // The simulated clock advances by exactly the bridge's 30 seconds.
        EXPECT_DOUBLE_EQ(Machine().Clock().Seconds() - before, 30);
        EXPECT_EQ(AtaLog().size(), commands + 1);
    }
}

// Parses a machine description for each setting; no sat-sense line gives Descriptor.
TEST(SatSenseDescription, ChoosesTheTranslatorsSenseFormat) {
    const auto formatOf = [](const char* text) {
        auto machine = sim::Machine::FromText(text);
        return machine->FindAs<sim::Drive>("A")->SatSense;
    };
    EXPECT_EQ(formatOf("[drive]\npath = A\n"), sim::SenseFormat::Descriptor);
    EXPECT_EQ(formatOf("[drive]\npath = A\nsat-sense = fixed\n"), sim::SenseFormat::Fixed);
    EXPECT_EQ(formatOf("[drive]\npath = A\nsat-sense = descriptor\n"), sim::SenseFormat::Descriptor);
    try {
        sim::Machine::FromText("[drive]\npath = A\nsat-sense = short\n");
        ADD_FAILURE() << "accepted an unknown sense format";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "description:3: [drive] 'sat-sense' takes descriptor or fixed: short");
    }
}

}  // namespace
