// The ATA requests: IOCTL_ATA_PASS_THROUGH_DIRECT, IOCTL_ATA_PASS_THROUGH and
// IOCTL_IDE_PASS_THROUGH, as the simulated driver decodes and answers them.
#include "PassThroughFixture.h"

#include "sim/PassThroughLayouts.h"

#include <cstddef>

namespace {

using sim::AtaRegisters;
using sim::DataPhase;

// Every request here requires the drive to be ready before the command, combined with one data
// direction.
constexpr USHORT kIn = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN;
constexpr USHORT kOut = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT;

// AtaRegisters is laid out as IDEREGS: features, sector count, LBA low, mid, high, device,
// command, reserved.
const AtaRegisters kIdentify = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
// Distinct values in the first five registers let a test see that each returned register was
// copied back.
const AtaRegisters kPassed = {0x00, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x50, 0};
const AtaRegisters kAborted = {0x04, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x51, 0};
// READ DMA EXT of LBA 0x9ABC56781234, one sector.
const AtaRegisters kReadDmaExtLow = {0, 1, 0x34, 0x12, 0x78, 0x40, 0x25, 0};
const AtaRegisters kReadDmaExtHigh = {0, 0, 0x56, 0xBC, 0x9A, 0, 0, 0};

// Both task files are eight-byte arrays, so each copy moves exactly one AtaRegisters.
template <class Request>
void SetTaskFiles(Request& request, const AtaRegisters& current, const AtaRegisters& previous = {}) {
    std::memcpy(request.CurrentTaskFile, &current, 8);
    std::memcpy(request.PreviousTaskFile, &previous, 8);
}

template <class Request>
AtaRegisters CurrentOf(const Request& request) {
    AtaRegisters r;
    std::memcpy(&r, request.CurrentTaskFile, 8);
    return r;
}

template <class Request>
AtaRegisters PreviousOf(const Request& request) {
    AtaRegisters r;
    std::memcpy(&r, request.PreviousTaskFile, 8);
    return r;
}

// Adds nothing to PassThroughTest, whose Answer, FailWith, CaptureData, Send and ExpectReceived
// script the drive and check what reached it.
class AtaPassThroughTest : public PassThroughTest {};

// A direct request with `flags` for `length` bytes at `data`.
ATA_PASS_THROUGH_DIRECT Direct(USHORT flags, const AtaRegisters& current, void* data, ULONG length) {
    ATA_PASS_THROUGH_DIRECT request{};
    request.Length = sizeof request;
    request.AtaFlags = flags;
    request.DataTransferLength = length;
    // 60 seconds lies within the accepted range of 1 to 108000 that the refusal cases probe.
    request.TimeOutValue = 60;
    request.DataBuffer = data;
    SetTaskFiles(request, current);
    return request;
}

// The buffered request as the drive layer lays it out: the structure, four spare bytes, the data.
struct AtaBuffered {
    ATA_PASS_THROUGH_EX header;
    ULONG spare;
    UCHAR data[512];
};
constexpr ULONG kBufferedDataOffset = offsetof(AtaBuffered, data);

AtaBuffered Buffered(USHORT flags, const AtaRegisters& current, ULONG length = 512) {
    AtaBuffered request{};
    request.header.Length = sizeof request.header;
    request.header.AtaFlags = flags;
    request.header.DataTransferLength = length;
    request.header.TimeOutValue = 60;
    request.header.DataBufferOffset = kBufferedDataOffset;
    SetTaskFiles(request.header, current);
    // 0xCF fills the data so a test can tell bytes the driver wrote from bytes it left alone.
    std::memset(request.data, 0xCF, sizeof request.data);
    return request;
}

TEST_F(AtaPassThroughTest, DirectIdentifyReturnsDataAndRegisters) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    std::vector<uint8_t> data(512, 0xCF);
    ATA_PASS_THROUGH_DIRECT request = Direct(kIn, kIdentify, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(kIdentify, DataPhase::In, 512);
    // A direct request returns only the structure, since the data went straight to the caller's
    // buffer.
    EXPECT_EQ(returned_, sizeof(ATA_PASS_THROUGH_DIRECT));
    EXPECT_EQ(Bytes(CurrentOf(request)), Bytes(kPassed));
    EXPECT_EQ(request.DataTransferLength, 512u);
    EXPECT_EQ(data, page);
}

TEST_F(AtaPassThroughTest, The48BitFlagCarriesThePreviousTaskFile) {
    const AtaRegisters returnedHigh = {0, 0, 0x11, 0x22, 0x33, 0, 0, 0};
    Answer(kPassed, returnedHigh, Page());
    std::vector<uint8_t> data(512);
    ATA_PASS_THROUGH_DIRECT request =
        Direct(kIn | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA, kReadDmaExtLow, data.data(), 512);
    SetTaskFiles(request, kReadDmaExtLow, kReadDmaExtHigh);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(kReadDmaExtLow, DataPhase::In, 512, true, kReadDmaExtHigh);
    // With the 48-bit flag the previous task file goes to the drive and the drive's high-order
    // registers are copied back into it.
    EXPECT_EQ(Bytes(PreviousOf(request)), Bytes(returnedHigh));
}

TEST_F(AtaPassThroughTest, WithoutThe48BitFlagThePreviousTaskFileIsIgnored) {
    Answer(kPassed, {0, 0, 0x11, 0x22, 0x33, 0, 0, 0}, Page());
    std::vector<uint8_t> data(512);
    ATA_PASS_THROUGH_DIRECT request = Direct(kIn, kReadDmaExtLow, data.data(), 512);
    SetTaskFiles(request, kReadDmaExtLow, kReadDmaExtHigh);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(kReadDmaExtLow, DataPhase::In, 512);
    // Without the flag the previous task file is neither sent nor overwritten, so it still holds
    // what the test put there.
    EXPECT_EQ(Bytes(PreviousOf(request)), Bytes(kReadDmaExtHigh));
}

TEST_F(AtaPassThroughTest, DirectDataOutReachesTheDrive) {
    std::vector<uint8_t> captured;
    CaptureData(captured);
    std::vector<uint8_t> data = Page(9);
    const AtaRegisters setPassword = {0, 0, 0, 0, 0, 0xA0, 0xF1, 0};
    ATA_PASS_THROUGH_DIRECT request = Direct(kOut, setPassword, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), 0u);
    ExpectReceived(setPassword, DataPhase::Out, 512);
    EXPECT_EQ(captured, data);
    EXPECT_EQ(request.DataTransferLength, 512u);
    EXPECT_EQ(returned_, sizeof(ATA_PASS_THROUGH_DIRECT));
}

TEST_F(AtaPassThroughTest, AShortReadWritesOnlyWhatTheDriveGave) {
    const std::vector<uint8_t> page = Page();
    // The drive answers with only 100 of the 512 bytes, and that count replaces
    // DataTransferLength.
    Answer(kAborted, {}, page, 100);
    std::vector<uint8_t> data(512, 0xCF);
    ATA_PASS_THROUGH_DIRECT request = Direct(kIn, kIdentify, data.data(), 512);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), 0u);
    EXPECT_EQ(request.DataTransferLength, 100u);
    EXPECT_EQ(Bytes(CurrentOf(request)), Bytes(kAborted));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 100), std::vector<uint8_t>(page.begin(), page.begin() + 100));
    // The 412 bytes past the short read keep their 0xCF fill.
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 100, data.end()), std::vector<uint8_t>(412, 0xCF));
}

TEST_F(AtaPassThroughTest, TheDrivesIoctlErrorFailsTheRequestAndReturnsNothing) {
    FailWith(ERROR_IO_DEVICE);
    std::vector<uint8_t> data(512, 0xCF);
    ATA_PASS_THROUGH_DIRECT request = Direct(kIn, kIdentify, data.data(), 512);

    EXPECT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, request), DWORD(ERROR_IO_DEVICE));
    EXPECT_EQ(returned_, 0u);
    // The drive did receive the request, yet the failure leaves the registers and the data exactly
    // as they were sent.
    EXPECT_EQ(AtaLog().size(), 1u);
    EXPECT_EQ(Bytes(CurrentOf(request)), Bytes(kIdentify));
    EXPECT_EQ(data, std::vector<uint8_t>(512, 0xCF));
}

TEST_F(AtaPassThroughTest, MalformedDirectRequestsAreRefused) {
    // Static so the capture-less make lambda can point every request it builds at the same buffer.
    static std::vector<uint8_t> data(512);
    const auto make = [] { return Direct(kIn, kIdentify, data.data(), 512); };
    using R = ATA_PASS_THROUGH_DIRECT;
    // Each case alters the request from make, or its input and output lengths, and names the error
    // the driver must return.
    ExpectRefusals<R>(IOCTL_ATA_PASS_THROUGH_DIRECT, make, {
        {"input shorter than the structure", [](R&, DWORD& in, DWORD&) { --in; }, ERROR_INSUFFICIENT_BUFFER},
        {"Length of another structure", [](R& r, DWORD&, DWORD&) { r.Length = 40; }, ERROR_REVISION_MISMATCH},
        {"output too small for the structure", [](R&, DWORD&, DWORD& out) { --out; }, ERROR_INSUFFICIENT_BUFFER},
        {"both directions", [](R& r, DWORD&, DWORD&) { r.AtaFlags |= ATA_FLAGS_DATA_OUT; }, ERROR_INVALID_PARAMETER},
        {"a direction without data", [](R& r, DWORD&, DWORD&) { r.DataTransferLength = 0; }, ERROR_INSUFFICIENT_BUFFER},
        {"data without a direction", [](R& r, DWORD&, DWORD&) { r.AtaFlags = 0; }, ERROR_INVALID_PARAMETER},
        {"time-out 0", [](R& r, DWORD&, DWORD&) { r.TimeOutValue = 0; }, ERROR_INVALID_PARAMETER},
        {"time-out above 30 hours", [](R& r, DWORD&, DWORD&) { r.TimeOutValue = 108001; }, ERROR_INVALID_PARAMETER},
        {"no data buffer", [](R& r, DWORD&, DWORD&) { r.DataBuffer = nullptr; }, ERROR_NOACCESS},
        {"read into read-only memory", [](R& r, DWORD&, DWORD&) { r.DataBuffer = const_cast<char*>("read-only"); }, ERROR_NOACCESS},
    });
}

TEST_F(AtaPassThroughTest, BufferedIdentifyReturnsTheDataBehindTheStructure) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    AtaBuffered request = Buffered(kIn, kIdentify);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH, request), 0u);
    ExpectReceived(kIdentify, DataPhase::In, 512);
    // A buffered read returns the structure, the spare bytes and the 512 bytes of data.
    EXPECT_EQ(returned_, kBufferedDataOffset + 512);
    EXPECT_EQ(Bytes(CurrentOf(request.header)), Bytes(kPassed));
    EXPECT_EQ(Bytes(request.data, 512), page);
}

TEST_F(AtaPassThroughTest, BufferedReadWithoutDataReturnsOnlyTheStructure) {
    Answer(kAborted);
    AtaBuffered request = Buffered(kIn, kIdentify);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH, request), 0u);
    // With no data from the drive only the structure and spare bytes come back, and the data area
    // keeps its fill.
    EXPECT_EQ(returned_, kBufferedDataOffset);
    EXPECT_EQ(request.header.DataTransferLength, 0u);
    EXPECT_EQ(Bytes(CurrentOf(request.header)), Bytes(kAborted));
    EXPECT_EQ(Bytes(request.data, 4), std::vector<uint8_t>(4, 0xCF));
}

TEST_F(AtaPassThroughTest, BufferedDataOutIsTakenFromTheRequest) {
    std::vector<uint8_t> captured;
    CaptureData(captured);
    AtaBuffered request = Buffered(kOut, {0, 0, 0, 0, 0, 0xA0, 0xF4, 0});
    const std::vector<uint8_t> page = Page(3);
    std::memcpy(request.data, page.data(), 512);

    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH, request), 0u);
    EXPECT_EQ(captured, page);
    // A data-out request returns just the structure, without the spare bytes or the data it sent.
    EXPECT_EQ(returned_, sizeof(ATA_PASS_THROUGH_EX));
}

TEST_F(AtaPassThroughTest, MalformedBufferedRequestsAreRefused) {
    const auto make = [] { return Buffered(kIn, kIdentify); };
    using R = AtaBuffered;
    ExpectRefusals<R>(IOCTL_ATA_PASS_THROUGH, make, {
        {"input shorter than the structure", [](R&, DWORD& in, DWORD&) { in = sizeof(ATA_PASS_THROUGH_EX) - 1; }, ERROR_INSUFFICIENT_BUFFER},
        {"Length of another structure", [](R& r, DWORD&, DWORD&) { r.header.Length += 4; }, ERROR_REVISION_MISMATCH},
        {"data offset inside the structure", [](R& r, DWORD&, DWORD&) { r.header.DataBufferOffset = 8; }, ERROR_INVALID_PARAMETER},
        {"read past the output buffer", [](R&, DWORD&, DWORD& out) { out = kBufferedDataOffset + 511; }, ERROR_INVALID_PARAMETER},
        {"data offset past the end", [](R& r, DWORD&, DWORD&) { r.header.DataBufferOffset = ~ULONG_PTR(0) - 8; }, ERROR_INVALID_PARAMETER},
        {"write past the input buffer", [](R& r, DWORD& in, DWORD&) { r.header.AtaFlags = kOut; in = kBufferedDataOffset + 511; }, ERROR_INVALID_PARAMETER},
    });
}

// --- IOCTL_IDE_PASS_THROUGH ----------------------------------------------------------------

struct IdeRequest {
    IDEREGS IdeReg;
    ULONG DataBufferSize;
    UCHAR DataBuffer[512];
};
// Pins this layout to the one the driver decodes, so the sizes and offsets used below mean the
// same to both.
static_assert(offsetof(IdeRequest, DataBufferSize) == offsetof(sim::IdePassThroughRequest, DataBufferSize) &&
              offsetof(IdeRequest, DataBuffer) == offsetof(sim::IdePassThroughRequest, DataBuffer));

IdeRequest Ide(const AtaRegisters& registers, ULONG length = 512) {
    IdeRequest request{};
    // Relies on AtaRegisters matching IDEREGS byte for byte.
    std::memcpy(&request.IdeReg, &registers, 8);
    request.DataBufferSize = length;
    return request;
}

TEST_F(AtaPassThroughTest, IdeIdentifyReturnsRegistersAndData) {
    const std::vector<uint8_t> page = Page();
    Answer(kPassed, {}, page);
    IdeRequest request = Ide(kIdentify);

    ASSERT_EQ(Send(IOCTL_IDE_PASS_THROUGH, request), 0u);
    ExpectReceived(kIdentify, DataPhase::In, 512);
    EXPECT_EQ(returned_, sizeof request);
    EXPECT_EQ(Bytes(&request.IdeReg, 8), Bytes(kPassed));
    EXPECT_EQ(Bytes(request.DataBuffer, 512), page);
}

TEST_F(AtaPassThroughTest, IdeCommandWithoutDataNeedsOnlyTheHeader) {
    Answer(kPassed);
    const AtaRegisters erasePrepare = {0, 0, 0, 0, 0, 0xA0, 0xF3, 0};
    IdeRequest request = Ide(erasePrepare, 0);
    // IDEREGS is eight bytes and DataBufferSize four, so the header is 12 bytes.
    constexpr DWORD kHeader = offsetof(IdeRequest, DataBuffer);

    ASSERT_EQ(Send(IOCTL_IDE_PASS_THROUGH, &request, kHeader, kHeader), 0u);
    ExpectReceived(erasePrepare, DataPhase::None, 0);
    EXPECT_EQ(returned_, kHeader);
    EXPECT_EQ(Bytes(&request.IdeReg, 8), Bytes(kPassed));
}

TEST_F(AtaPassThroughTest, MalformedIdeRequestsAreRefused) {
    const auto make = [] { return Ide(kIdentify); };
    using R = IdeRequest;
    ExpectRefusals<R>(IOCTL_IDE_PASS_THROUGH, make, {
        {"input shorter than the header", [](R&, DWORD& in, DWORD&) { in = 11; }, ERROR_INVALID_PARAMETER},
        {"more data than the input holds", [](R& r, DWORD&, DWORD&) { r.DataBufferSize = 513; }, ERROR_INVALID_PARAMETER},
        {"a length that wraps", [](R& r, DWORD&, DWORD&) { r.DataBufferSize = 0xFFFFFFFF; }, ERROR_INVALID_PARAMETER},
        {"output too small for the data", [](R&, DWORD&, DWORD& out) { --out; }, ERROR_INSUFFICIENT_BUFFER},
    });
}

TEST_F(AtaPassThroughTest, TheDrivesIoctlErrorFailsEveryAtaRequest) {
    FailWith(ERROR_SEM_TIMEOUT);
    AtaBuffered buffered = Buffered(kIn, kIdentify);
    EXPECT_EQ(Send(IOCTL_ATA_PASS_THROUGH, buffered), DWORD(ERROR_SEM_TIMEOUT));
    IdeRequest ide = Ide(kIdentify);
    EXPECT_EQ(Send(IOCTL_IDE_PASS_THROUGH, ide), DWORD(ERROR_SEM_TIMEOUT));
    EXPECT_EQ(Bytes(&ide.IdeReg, 8), Bytes(kIdentify));
    // Both requests reached the drive before failing, and the IDE registers are left as sent.
    EXPECT_EQ(AtaLog().size(), 2u);
}

// With no Answer scripted, the drive answers every IDENTIFY with its model's page and status 0x50.
TEST_F(AtaPassThroughTest, EveryAtaRequestCarriesTheModelsIdentifyPage) {
    const std::vector<uint8_t> page = ModelIdentifyPage();
    std::vector<uint8_t> data(512);
    ATA_PASS_THROUGH_DIRECT direct = Direct(kIn, kIdentify, data.data(), 512);
    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH_DIRECT, direct), 0u);
    EXPECT_EQ(CurrentOf(direct).command, 0x50);
    EXPECT_EQ(data, page);

    AtaBuffered buffered = Buffered(kIn, kIdentify);
    ASSERT_EQ(Send(IOCTL_ATA_PASS_THROUGH, buffered), 0u);
    EXPECT_EQ(CurrentOf(buffered.header).command, 0x50);
    EXPECT_EQ(Bytes(buffered.data, 512), page);

    IdeRequest ide = Ide(kIdentify);
    ASSERT_EQ(Send(IOCTL_IDE_PASS_THROUGH, ide), 0u);
    EXPECT_EQ(ide.IdeReg.bCommandReg, 0x50);
    EXPECT_EQ(Bytes(ide.DataBuffer, 512), page);
}

}  // namespace
