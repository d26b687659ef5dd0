// The exact bytes each transport hands to DeviceIoControl, for IDENTIFY DEVICE and for a 48-bit
// READ DMA EXT, and the data-length limits. Requests without pointers are given byte by byte;
// those with a pointer field are compared with the Windows structure filled field by field.
#include "AtaTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates the parts in the order given; each expected request is built from it as header,
// padding and data area laid end to end.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }
// A data-in area as sent: four 0xCF marks, then zeros.
Bytes Unfilled(size_t length) {
    Bytes data(length, 0);
    // std::min keeps short lengths in range: Unfilled(2) gives two 0xCF marks and nothing more.
    std::fill_n(data.begin(), std::min<size_t>(4, length), 0xCF);
    return data;
}
template <class T>
Bytes BytesOf(const T& value) {
    // Copies the whole object representation, padding bytes included, so any field or gap that
    // differs from the sent request fails the comparison.
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return Bytes(p, p + sizeof value);
}
template <class T>
T Cleared() {
    // memset, unlike value-initialising, also clears the padding; BytesOf compares those bytes,
    // and leftover stack contents in a gap would make the expected bytes differ from run to run.
    T value;
    std::memset(&value, 0, sizeof value);
    return value;
}

// READ DMA EXT of one sector at LBA 0x123456789ABC.
const uint8_t kReadDmaExtCurrent[8] = {0x00, 0x01, 0xBC, 0x9A, 0x78, 0x40, 0x25, 0x00};
// ReadDmaExt's three 16-bit LBA arguments 0x9ABC, 0x5678 and 0x1234 are split low byte first: BC,
// 9A and 78 fill the current LBA registers, 56, 34 and 12 the previous ones.
const uint8_t kReadDmaExtPrevious[8] = {0x00, 0x00, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00};
// 0x85 is the SAT ATA PASS-THROUGH (16) opcode; from byte 3 on each register comes as its previous
// byte then its current one, e.g. LBA low as 0x56 then 0xBC, followed by device 0x40 and command
// 0x25.
const Bytes kReadDmaExtCdb = {0x85, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x56,
                              0xBC, 0x34, 0x9A, 0x12, 0x78, 0x40, 0x25, 0x00};
const uint8_t kIdentifyCurrent[8] = {0, 0, 0, 0, 0, 0, 0xEC, 0};
// 0xA1 is ATA PASS-THROUGH (12); only its first 12 bytes count, and the four trailing zeros let
// every test copy 16 bytes into a Cdb field.
const Bytes kIdentifyCdb = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0xEC, 0, 0, 0, 0, 0, 0};

class PassThroughRequest : public AtaDriveTest {
protected:
    uint8_t Identify(const _ATA_TARGET& target) {
        return Device().ATA(Drive(), &log, target, 0xEC, 0, 0, 0, 0, 0, 0, 512, 0);
    }
    uint8_t ReadDmaExt(const _ATA_TARGET& target) {
        return Device().ATA(Drive(), &log, target, 0x25, 0, 1, 0x9ABC, 0x5678, 0x1234, 0x40, 512, 0);
    }
    // Asserts that exactly one request reached the machine, checks its control code, and compares
    // the whole input with the expected bytes, printing both as hex on a mismatch.
    void ExpectOnlyRequest(DWORD code, const Bytes& expected) {
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].code, code);
        EXPECT_EQ(Requests()[0].outLength, expected.size()) << "the request is its own output";
        EXPECT_EQ(Requests()[0].input, expected) << "sent:\n" << Hex(Requests()[0].input)
                                                 << "\nexpected:\n" << Hex(expected);
    }
};

// --- direct ATA -------------------------------------------------------------------------------

TEST_F(PassThroughRequest, AtaDirect) {
    Identify(Target());
    // Built after the call and reused for the next request, with only the flags and task files
    // changed in between.
    auto apt = Cleared<ATA_PASS_THROUGH_DIRECT>();
    apt.Length = sizeof apt;
    apt.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN;
    apt.DataTransferLength = 512;
    apt.TimeOutValue = 60;
    // A direct request carries the read buffer's address rather than the data, so the compared
    // bytes include that pointer.
    apt.DataBuffer = Device().ReadBuffer;
    std::memcpy(apt.CurrentTaskFile, kIdentifyCurrent, 8);
    ExpectOnlyRequest(IOCTL_ATA_PASS_THROUGH_DIRECT, BytesOf(apt));

    Machine().ClearRequests();
    ReadDmaExt(Target());
    // Length, TimeOutValue, DataTransferLength and DataBuffer carry over from IDENTIFY; the 48-bit
    // and DMA flags are the only additions.
    apt.AtaFlags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA;
    std::memcpy(apt.CurrentTaskFile, kReadDmaExtCurrent, 8);
    std::memcpy(apt.PreviousTaskFile, kReadDmaExtPrevious, 8);
    ExpectOnlyRequest(IOCTL_ATA_PASS_THROUGH_DIRECT, BytesOf(apt));

    // Data out hands over the write buffer.
    Machine().ClearRequests();
    // Command 0xF1 with 512 bytes out; only the flags and the buffer pointer are checked here.
    Device().ATA(Drive(), &log, Target(), 0xF1, 0, 0, 0, 0, 0, 0, 0, 512);
    const auto sent = RequestAs<ATA_PASS_THROUGH_DIRECT>(Requests().at(0).input);
    EXPECT_EQ(sent.AtaFlags, ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_OUT);
    EXPECT_EQ(sent.DataBuffer, Device().WriteBuffer);

    // No data: no flags, no buffer.
    Machine().ClearRequests();
    Device().ATA(Drive(), &log, Target(), 0xF3, 0, 0, 0, 0, 0, 0, 0, 0);
    const auto none = RequestAs<ATA_PASS_THROUGH_DIRECT>(Requests().at(0).input);
    EXPECT_EQ(none.AtaFlags, 0);
    EXPECT_EQ(none.DataBuffer, nullptr);
    EXPECT_EQ(none.DataTransferLength, 0u);
}

// --- buffered ATA -----------------------------------------------------------------------------

TEST_F(PassThroughRequest, AtaBuffered) {
    _ATA_TARGET target = Target();
    target.Buffered = 1;
    auto apt = Cleared<ATA_PASS_THROUGH_EX>();
    apt.Length = sizeof apt;
    // Unlike the direct request, the buffered one sets no ATA_FLAGS_DRDY_REQUIRED.
    apt.AtaFlags = ATA_FLAGS_DATA_IN;
    apt.DataTransferLength = 512;
    apt.TimeOutValue = 60;
    // The data area starts at the fixed header size, not right after the structure; filler covers
    // that gap and must be zeros.
    apt.DataBufferOffset = kAtaBufferedHeaderSize;
    std::memcpy(apt.CurrentTaskFile, kIdentifyCurrent, 8);
    const Bytes filler = Zeros(kAtaBufferedHeaderSize - sizeof apt);

    Identify(target);
    // The data-in area travels in full with its 0xCF marks, so its 512 bytes count in both input
    // and output length.
    ExpectOnlyRequest(IOCTL_ATA_PASS_THROUGH, Join({BytesOf(apt), filler, Unfilled(512)}));

    Machine().ClearRequests();
    ReadDmaExt(target);
    apt.AtaFlags = ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA;
    std::memcpy(apt.CurrentTaskFile, kReadDmaExtCurrent, 8);
    std::memcpy(apt.PreviousTaskFile, kReadDmaExtPrevious, 8);
    ExpectOnlyRequest(IOCTL_ATA_PASS_THROUGH, Join({BytesOf(apt), filler, Unfilled(512)}));

    // Data out travels inside the request.
    Machine().ClearRequests();
    // i * 7 wraps modulo 256 as a uint8_t, giving a pattern in which a shifted or truncated copy
    // shows up.
    for (int i = 0; i < 512; ++i) Device().WriteBuffer[i] = static_cast<uint8_t>(i * 7);
    Device().ATA(Drive(), &log, target, 0xF1, 0, 0, 0, 0, 0, 0, 0, 512);
    // Cleared again so the read's PreviousTaskFile and 48-bit flags do not carry into this 28-bit
    // request.
    apt = Cleared<ATA_PASS_THROUGH_EX>();
    apt.Length = sizeof apt;
    apt.AtaFlags = ATA_FLAGS_DATA_OUT;
    apt.DataTransferLength = 512;
    apt.TimeOutValue = 60;
    apt.DataBufferOffset = kAtaBufferedHeaderSize;
    const uint8_t setPassword[8] = {0, 0, 0, 0, 0, 0, 0xF1, 0};
    std::memcpy(apt.CurrentTaskFile, setPassword, 8);
    ExpectOnlyRequest(IOCTL_ATA_PASS_THROUGH,
                      Join({BytesOf(apt), filler, Bytes(Device().WriteBuffer, Device().WriteBuffer + 512)}));
}

// --- IDE --------------------------------------------------------------------------------------

TEST_F(PassThroughRequest, Ide) {
    _ATA_TARGET target = Target();
    // With OsCode 5 the request goes out as IOCTL_IDE_PASS_THROUGH.
    target.OsCode = 5;
    Identify(target);
    // Eight task-file bytes, then the data length as a little-endian 32-bit 512 (00 02 00 00),
    // then the data-in area.
    ExpectOnlyRequest(IOCTL_IDE_PASS_THROUGH,
                      Join({{0, 0, 0, 0, 0, 0, 0xEC, 0}, {0x00, 0x02, 0x00, 0x00}, Unfilled(512)}));
    EXPECT_EQ(Texts(log).at(0), "Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00");

    // Only the low-order registers of a 48-bit command fit IDEREGS.
    Machine().ClearRequests();
    ReadDmaExt(target);
    // The previous task file bytes 56 34 12 are dropped, so the request has the same size as
    // IDENTIFY's.
    ExpectOnlyRequest(IOCTL_IDE_PASS_THROUGH,
                      Join({Bytes(kReadDmaExtCurrent, kReadDmaExtCurrent + 8), {0x00, 0x02, 0x00, 0x00},
                            Unfilled(512)}));
}

// --- SCSI pass-through with a SAT CDB ---------------------------------------------------------

TEST_F(PassThroughRequest, ScsiDirect) {
    _ATA_TARGET target = Target();
    target.SatPassThrough = 1;
    Identify(target);
    auto block = Cleared<SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER>();
    block.Sptd.Length = sizeof block.Sptd;
    // IDENTIFY takes the 12-byte CDB; READ DMA EXT needs the 16-byte one for its extended
    // registers.
    block.Sptd.CdbLength = 12;
    block.Sptd.SenseInfoLength = 64;
    block.Sptd.DataIn = SCSI_IOCTL_DATA_IN;
    block.Sptd.DataTransferLength = 512;
    block.Sptd.TimeOutValue = 60;
    block.Sptd.DataBuffer = Device().ReadBuffer;
    // Sense data goes to the SenseBuf member after the structure; it is zero as sent and part of
    // the compared bytes.
    block.Sptd.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf);
    std::memcpy(block.Sptd.Cdb, kIdentifyCdb.data(), 16);
    ExpectOnlyRequest(IOCTL_SCSI_PASS_THROUGH_DIRECT, BytesOf(block));

    Machine().ClearRequests();
    ReadDmaExt(target);
    block.Sptd.CdbLength = 16;
    std::memcpy(block.Sptd.Cdb, kReadDmaExtCdb.data(), 16);
    ExpectOnlyRequest(IOCTL_SCSI_PASS_THROUGH_DIRECT, BytesOf(block));
}

TEST_F(PassThroughRequest, ScsiBuffered) {
    _ATA_TARGET target = Target();
    target.SatPassThrough = 1;
    target.Buffered = 1;
    Identify(target);
    // On the heap since the structure holds its data buffer inline; memset clears the padding for
    // the same reason as Cleared.
    auto block = std::make_unique<SCSI_PASS_THROUGH_WITH_BUFFERS>();
    std::memset(block.get(), 0, sizeof *block);
    SCSI_PASS_THROUGH& spt = block->Spt;
    spt.Length = sizeof spt;
    spt.CdbLength = 12;
    spt.SenseInfoLength = 64;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataTransferLength = 512;
    spt.TimeOutValue = 60;
    spt.DataBufferOffset = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
    spt.SenseInfoOffset = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf);
    std::memcpy(spt.Cdb, kIdentifyCdb.data(), 16);
    // Matches Unfilled: the first four bytes of the data-in area as sent.
    std::memset(block->DataBuf, 0xCF, 4);
    ExpectOnlyRequest(IOCTL_SCSI_PASS_THROUGH, BytesOf(*block));

    Machine().ClearRequests();
    ReadDmaExt(target);
    // spt refers into block, so only the CDB length and bytes change for the second request.
    spt.CdbLength = 16;
    std::memcpy(spt.Cdb, kReadDmaExtCdb.data(), 16);
    ExpectOnlyRequest(IOCTL_SCSI_PASS_THROUGH, BytesOf(*block));
}

// --- SCSI miniport ----------------------------------------------------------------------------

TEST_F(PassThroughRequest, MiniportCmdIde) {
    _ATA_TARGET target = Target();
    target.CmdIdeMiniport = 1;
    // Bytes 24-25 hold 0x022C = 556, which is 72 + 512 - 28: the length past this 28-byte header.
    const Bytes srb = {0x1C, 0, 0, 0, 'C', 'M', 'D', '_', 'I', 'D', 'E', ' ', 0x3C, 0, 0, 0,
                       0x2C, 0x20, 0x04, 0, 0, 0, 0, 0, 0x2C, 0x02, 0, 0};  // length 72 + 512 - 28

    Identify(target);
    ExpectOnlyRequest(IOCTL_SCSI_MINIPORT,
                      Join({srb,
                            {0x2C, 0, 0x02, 0, 0x01, 0x03, 0x00, 0, 0x00, 0x02, 0, 0, 0x2C, 0, 0, 0},
                            {0, 0, 0, 0, 0, 0, 0xEC, 0}, Zeros(8), Zeros(12), Unfilled(512)}));

    // 48-bit: the high-order LBA bytes at 7-9, features and count high at 10-11.
    Machine().ClearRequests();
    ReadDmaExt(target);
    // The registers take 16 bytes in both layouts: eight plus eight zeros for IDENTIFY, twelve
    // plus four for the 48-bit read.
    ExpectOnlyRequest(IOCTL_SCSI_MINIPORT,
                      Join({srb,
                            {0x2C, 0, 0x06, 0, 0x01, 0x03, 0x00, 0, 0x00, 0x02, 0, 0, 0x2C, 0, 0, 0},
                            {0x00, 0x01, 0xBC, 0x9A, 0x78, 0x40, 0x25, 0x56, 0x34, 0x12, 0x00, 0x00},
                            Zeros(4), Zeros(12), Unfilled(512)}));
}

TEST_F(PassThroughRequest, MiniportLsi) {
    _ATA_TARGET target = Target();
    target.LsiMiniport = 1;
    // Bytes 24-25 hold 0x02A0 = 672, which is 188 + 512 - 28.
    const Bytes srb = {0x1C, 0, 0, 0, 'L', 'S', 'I', 'L', 'O', 'G', 'I', 'C', 0x3C, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x02, 0, 0};  // length 188 + 512 - 28
    // The sense-address field (block bytes 24-27) holds a 32-bit address: 0 in this 64-bit build.
    static_assert(sizeof(void*) == 8, "the expected bytes are the 64-bit build's");
    // Only the CDB length byte and the CDB differ between the two commands; each CDB is passed as
    // its full 16 bytes.
    auto io = [](uint8_t cdbLength, const Bytes& cdb) {
        return Join({{0x04, 0x20, 0x00, 0x00, 0x02, 0x00, cdbLength}, Zeros(9),
                     {0x10, 0x00, 0x3C, 0x00, 0x00, 0x02, 0x00, 0x00}, Zeros(4), Zeros(4), cdb, Zeros(80)});
    };

    Identify(target);
    ExpectOnlyRequest(IOCTL_SCSI_MINIPORT, Join({srb, io(12, kIdentifyCdb), Zeros(32), Unfilled(512)}));

    Machine().ClearRequests();
    ReadDmaExt(target);
    ExpectOnlyRequest(IOCTL_SCSI_MINIPORT, Join({srb, io(16, kReadDmaExtCdb), Zeros(32), Unfilled(512)}));
}

// --- limits -----------------------------------------------------------------------------------

struct Limit {
    const char* name;
    // Copied into the target's SatPassThrough, Buffered and OsCode.
    int32_t sat, buffered, osCode;
    // Bytes in and out; each case uses one direction only.
    int32_t in, out;
    uint8_t result;             // 0: the request is sent
    const char* line = nullptr;  // the only line of a refusal
};

TEST_F(PassThroughRequest, DataLengthLimits) {
    // Buffered SCSI refuses past 16384 in either direction; direct SCSI refuses only data out past
    // 16K, so 20000 in is sent; IDE refuses past 512 and logs nothing.
    const Limit limits[] = {
        {"buffered SCSI 16384 in", 1, 1, 99, 16384, 0, 0},
        {"buffered SCSI 16385 in", 1, 1, 99, 16385, 0, ResultCode::ScsiPassThroughCommandFailed,
         "Data length bigger than 16K"},
        {"buffered SCSI 16385 out", 1, 1, 99, 0, 16385, ResultCode::ScsiPassThroughCommandFailed,
         "Data length bigger than 16K"},
        {"direct SCSI 16384 out", 1, 0, 99, 0, 16384, 0},
        {"direct SCSI 20000 out", 1, 0, 99, 0, 20000, ResultCode::ScsiPassThroughDirectCommandFailed,
         "Data length bigger than 16K"},
        {"direct SCSI 20000 in", 1, 0, 99, 20000, 0, 0},
        {"IDE 512 in", 0, 0, 5, 512, 0, 0},
        {"IDE 513 in", 0, 0, 5, 513, 0, ResultCode::IdePassThroughCommandFailed},
    };
    for (const Limit& c : limits) {
        SCOPED_TRACE(c.name);
        Machine().ClearRequests();
        log.clear();
        // A mark in the register copy, so a refusal can be shown to have copied no registers.
        std::memset(current, 0xEE, sizeof current);
        _ATA_TARGET target = Target();
        target.SatPassThrough = c.sat;
        target.Buffered = c.buffered;
        target.OsCode = c.osCode;
        // S.M.A.R.T. takes data of any length in either direction.
        const uint8_t result = Device().ATA(Drive(), &log, target, 0xB0, 0xD5, 0, 0, 0x4F, 0xC2, 0, c.in, c.out);
        // A sent request is checked only for being the one request; its result is not compared.
        if (!c.result) {
            ASSERT_EQ(Requests().size(), 1u);
            if (c.sat) {
                // This read also fits the direct cases, as SCSI_PASS_THROUGH and
                // SCSI_PASS_THROUGH_DIRECT place DataTransferLength at the same offset.
                EXPECT_EQ(RequestAs<SCSI_PASS_THROUGH>(Requests()[0].input).DataTransferLength,
                          uint32_t(c.in + c.out));
            }
            continue;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(current[6], 0xEE) << "refused at once: no registers copied";
        // The SCSI refusals log one error line; the IDE one logs none.
        if (c.line) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].Text, c.line);
            EXPECT_EQ(log[0].Color, LogColor::Error);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
}

}  // namespace
