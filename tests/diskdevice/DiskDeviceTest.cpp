/*
 * Tests DiskDevice's buffers, its random and pattern fills, and its error text. The
 * FailingAllocation fixture swaps DiskDevice::Allocate for a counting allocator that returns
 * nullptr from a chosen call on. This lets construction and growth be checked to leave null
 * pointers and zero sizes rather than dangling ones. Reserve calls set a buffer's size, reuse the
 * buffer when it is big enough and replace it otherwise; a write reserve also grows the save
 * buffer. The error tests check the 'Error Code : <n> -- text' line and how Guarded turns a thrown
 * exception into result 119 with log lines.
 */
#include "diskdevice/DiskDevice.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// An allocator that fails from its n-th call on (counting from 1), for construction and growth.
int g_allocations = 0;
// Zero means no call fails; any other value fails that call and every later one, since
// FlakyAllocate compares with >=.
int g_failFrom = 0;
// Counts successful calls too, so Fail(7) lets six allocations through and returns nullptr from
// the seventh on.
uint8_t* FlakyAllocate(uint32_t size) {
    ++g_allocations;
    if (g_failFrom && g_allocations >= g_failFrom) return nullptr;
    return new uint8_t[size];
}

class FailingAllocation : public ::testing::Test {
protected:
    // Resets the count, so 'from' counts only calls made after this point;
    // FailedGrowthLeavesNoDanglingPointer builds its device first so that only growth fails.
    void Fail(int from) {
        g_allocations = 0;
        g_failFrom = from;
        DiskDevice::Allocate = &FlakyAllocate;
    }
    // Puts back the hook captured in saved_ and clears g_failFrom, so later tests allocate
    // normally even when this one fails.
    void TearDown() override {
        DiskDevice::Allocate = saved_;
        g_failFrom = 0;
    }
    // Initialized when the fixture is built, before any Fail call swaps the hook, so it holds the
    // allocator that was in use before the test.
    uint8_t* (*saved_)(uint32_t) = DiskDevice::Allocate;
};

// A new device starts with 262144-byte read, write, save and request buffers, and its write buffer
// is transfer entry 0.
TEST(DiskDeviceObject, FreshInstance) {
    DiskDevice device("");
    ASSERT_NE(device.GetReadBuffer(), nullptr);
    EXPECT_EQ(device.ReadCapacity, 262144u);
    EXPECT_EQ(device.ReadSize, 262144u);
    EXPECT_EQ(device.WriteBuffer, device.TransferBuffers[0].Data);
    EXPECT_EQ(device.WriteCapacity, 262144u);
    EXPECT_EQ(device.SaveCapacity, 262144u);
    EXPECT_EQ(device.RequestCapacity, 262144u);
    EXPECT_EQ(device.ProductCode, -1);
    EXPECT_EQ(device.VuScheme, 1);
    EXPECT_EQ(device.TransferIndex, 0);
}

TEST(DiskDeviceObject, ReadAndRequestReservesClearOnlyWhatIsAskedFor) {
    DiskDevice device("");
    // Loops over two member-function pointers; buffer and size are references to the matching
    // members, so they follow the member when a reserve replaces the buffer.
    for (auto reserve : {&DiskDevice::ReserveReadBuffer, &DiskDevice::ReserveRequestBuffer}) {
        uint8_t*& buffer = reserve == &DiskDevice::ReserveReadBuffer ? device.ReadBuffer : device.RequestBuffer;
        uint32_t& size = reserve == &DiskDevice::ReserveReadBuffer ? device.ReadSize : device.RequestSize;
        std::memset(buffer, 0xAB, 1024);
        uint8_t* before = buffer;
        // Reserving 512 of 262144 bytes fits, so the buffer is reused and only its first 512 bytes
        // are zeroed.
        ASSERT_TRUE((device.*reserve)(512));
        EXPECT_EQ(buffer, before) << "a smaller reserve reuses the buffer";
        EXPECT_EQ(size, 512u);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[511], 0);
        EXPECT_EQ(buffer[512], 0xAB) << "bytes past the reserve are kept";

        // 300000 exceeds the 262144-byte capacity, so a fresh buffer is allocated and cleared in
        // full.
        ASSERT_TRUE((device.*reserve)(300000));
        EXPECT_EQ(size, 300000u);
        EXPECT_EQ(buffer[299999], 0) << "a new buffer is cleared";
    }
}

TEST(DiskDeviceObject, WriteReserveKeepsContentAndGrowsSaveBuffer) {
    DiskDevice device("");
    std::memset(device.WriteBuffer, 0x5A, device.WriteCapacity);
    std::memset(device.SaveBuffer, 0x77, device.SaveCapacity);

    // Unlike the read and request reserves, a write reserve within capacity clears nothing, and it
    // copies the size into transfer entry 0.
    ASSERT_TRUE(device.ReserveWriteBuffer(4096));
    EXPECT_EQ(device.WriteSize, 4096u);
    EXPECT_EQ(device.TransferBuffers[0].Size, 4096u);
    EXPECT_EQ(device.WriteBuffer[0], 0x5A) << "a smaller write reserve keeps the content";

    // Growing to 300000 copies all 262144 old bytes into the new buffer and repoints transfer
    // entry 0 at it. It also grows the save buffer to the same size, cleared and with SaveSize
    // set.
    ASSERT_TRUE(device.ReserveWriteBuffer(300000));
    EXPECT_EQ(device.WriteSize, 300000u);
    EXPECT_EQ(device.WriteCapacity, 300000u);
    EXPECT_EQ(device.TransferBuffers[0].Data, device.WriteBuffer);
    EXPECT_EQ(device.TransferBuffers[0].Capacity, 300000u);
    EXPECT_EQ(device.WriteBuffer[0], 0x5A);
    EXPECT_EQ(device.WriteBuffer[262143], 0x5A) << "the old capacity is copied";
    EXPECT_EQ(device.SaveCapacity, 300000u);
    EXPECT_EQ(device.SaveSize, 300000u);
    EXPECT_EQ(device.SaveBuffer[0], 0);
    EXPECT_EQ(device.SaveBuffer[299999], 0);
}

// With every allocation failing, all buffers stay null with zero sizes, and a fill of the missing
// write buffer returns false.
TEST_F(FailingAllocation, ConstructionWithoutMemoryLeavesNullBuffers) {
    Fail(1);
    DiskDevice device("");
    EXPECT_EQ(device.GetReadBuffer(), nullptr);
    EXPECT_EQ(device.ReadCapacity, 0u);
    EXPECT_EQ(device.WriteBuffer, nullptr);
    EXPECT_EQ(device.WriteSize, 0u);
    EXPECT_EQ(device.SaveBuffer, nullptr);
    EXPECT_EQ(device.RequestBuffer, nullptr);
    EXPECT_FALSE(device.FillWriteBufferRandom());
}

// Construction stops at the failing save allocation and also releases the write buffer already
// made, nulling transfer entry 0 and zeroing its capacity; the read buffer is kept.
TEST_F(FailingAllocation, SaveBufferFailureReleasesTheWriteBuffer) {
    Fail(7);  // read, five transfer entries, then the save buffer
    DiskDevice device("");
    EXPECT_NE(device.GetReadBuffer(), nullptr);
    EXPECT_EQ(device.SaveBuffer, nullptr);
    EXPECT_EQ(device.SaveCapacity, 0u);
    EXPECT_EQ(device.WriteBuffer, nullptr);
    EXPECT_EQ(device.TransferBuffers[0].Data, nullptr);
    EXPECT_EQ(device.WriteCapacity, 0u);
}

TEST_F(FailingAllocation, FailedGrowthLeavesNoDanglingPointer) {
    DiskDevice device("");
    Fail(1);
    // The failed growth has already released the old 262144-byte buffer, so pointer, size and
    // capacity are all reset rather than left pointing at freed memory.
    EXPECT_FALSE(device.ReserveReadBuffer(300000));
    EXPECT_EQ(device.ReadBuffer, nullptr);
    EXPECT_EQ(device.ReadSize, 0u);
    EXPECT_EQ(device.ReadCapacity, 0u);

    // This is call 2, which also fails, since failure holds from call 1 on.
    EXPECT_FALSE(device.ReserveWriteBuffer(300000));
    EXPECT_EQ(device.WriteBuffer, nullptr);
    EXPECT_EQ(device.TransferBuffers[0].Data, nullptr);
    EXPECT_EQ(device.WriteCapacity, 0u);
    EXPECT_EQ(device.WriteSize, 0u);
}

TEST_F(FailingAllocation, SaveGrowthFailureDropsWriteAndSave) {
    DiskDevice device("");
    Fail(2);  // the write buffer grows, the save buffer does not
    // Once the save growth fails, the write buffer that did grow is released as well, so neither
    // buffer is kept.
    EXPECT_FALSE(device.ReserveWriteBuffer(300000));
    EXPECT_EQ(device.WriteBuffer, nullptr);
    EXPECT_EQ(device.WriteCapacity, 0u);
    EXPECT_EQ(device.SaveBuffer, nullptr);
    EXPECT_EQ(device.SaveCapacity, 0u);
}

// The expected word matches one xorshift128 step: t = 1 ^ (1 << 11) = 2049 and t ^ (t >> 8) =
// 2057, so w becomes 4 ^ (4 >> 19) ^ 2057 = 2061 while x, y and z take the next word down.
TEST(DiskDeviceObject, XorShiftSequence) {
    DiskDevice device("");
    device.RandomState = {1, 2, 3, 4};
    EXPECT_EQ(device.NextRandom(), 2061u);
    EXPECT_EQ(device.RandomState.x, 2u);
    EXPECT_EQ(device.RandomState.y, 3u);
    EXPECT_EQ(device.RandomState.z, 4u);
    EXPECT_EQ(device.RandomState.w, 2061u);
}

TEST(DiskDeviceObject, RandomFillsPairBytesAndKeepPartialTails) {
    DiskDevice device("");
    uint8_t data[7];
    std::memset(data, 0xEE, sizeof data);
    // Each random value goes into two adjacent equal bytes, so 7 bytes give three pairs and byte 6
    // is left alone.
    ASSERT_TRUE(device.FillRandom(data, sizeof data));
    for (int i = 0; i < 6; i += 2) EXPECT_EQ(data[i], data[i + 1]);
    EXPECT_EQ(data[6], 0xEE) << "an odd last byte stays";
    // A null destination returns false instead of writing.
    EXPECT_FALSE(device.FillRandom(nullptr, 8));

    ASSERT_TRUE(device.ReserveWriteBuffer(1300));
    std::memset(device.WriteBuffer, 0xEE, 1300);
    // 1300 bytes hold two whole 512-byte blocks, so Pattern is copied twice and the last 276 bytes
    // stay as they were.
    ASSERT_TRUE(device.FillWriteBufferPattern());
    EXPECT_EQ(0, std::memcmp(device.WriteBuffer, device.Pattern, 512));
    EXPECT_EQ(0, std::memcmp(device.WriteBuffer + 512, device.Pattern, 512));
    EXPECT_EQ(device.WriteBuffer[1024], 0xEE) << "a partial last block stays";
}

TEST(DiskDeviceErrors, ErrorCodeTextFormat) {
    struct Case { DWORD code; const char* message; const char* line; };
    // Trailing CR and LF are cut from the system message, and a null message counts as empty, so
    // each line ends with '-- ' plus whatever text remains.
    for (const Case c : {Case{2, "The system cannot find the file specified.\r\n",
                              "Error Code : <2> -- The system cannot find the file specified."},
                         Case{5, "", "Error Code : <5> -- "},
                         Case{6, nullptr, "Error Code : <6> -- "},
                         Case{7, "\n", "Error Code : <7> -- "},
                         Case{8, "x", "Error Code : <8> -- x"}}) {
        EXPECT_EQ(FormatErrorCodeText(c.code, c.message), c.line);
    }
}

TEST(DiskDeviceErrors, LastErrorTextOfAFailedOpen) {
    DiskDevice device("");
    // A file missing from a folder that exists: the open itself leaves error 2.
    char folder[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, folder), 0u);
    const std::string missing = std::string(folder) + "quillbox-missing-" + std::to_string(::GetCurrentProcessId()) + ".bin";
    // Opening a missing file in the existing temp folder sets ERROR_FILE_NOT_FOUND, which
    // GetLastErrorText then reads as the current last error.
    HANDLE h = ::CreateFileA(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE);
    std::string text;
    device.GetLastErrorText(text);
    EXPECT_EQ(text.rfind("Error Code : <2> -- ", 0), 0u) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');

    ::SetLastError(0x2000FFFF);  // no system text
    // With no system text only the prefix is left, with the code printed in decimal: 0x2000FFFF
    // shows as 536936447.
    device.GetLastErrorText(text);
    EXPECT_EQ(text, "Error Code : <536936447> -- ");
}

TEST(DiskDeviceErrors, AppendMessageLinesMovesEveryLine) {
    MessageLog log;
    std::vector<std::string> lines = {"one", "two", "three"};
    // The lines are moved into the log, each with the given colour, so the source vector ends up
    // empty.
    DiskDevice::AppendMessageLines(&log, lines, 0x0000FF);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Text, "one");
    EXPECT_EQ(log[2].Text, "three");
    for (const _MESSAGE_REPLY& line : log) EXPECT_EQ(line.Color, 0x0000FFu);
    EXPECT_TRUE(lines.empty());
}

// Declared in the anonymous namespace, so the runtime type name that Guarded logs reads
// '(anonymous namespace)::LibraryError'.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(DiskDeviceErrors, GuardedStepBecomesResult119WithLabelLines) {
    DiskDevice device("");
    MessageLog log;
    // A std exception with the flag true logs two Error lines: its type name with its what() text,
    // then the system error-code line. ErrorMessage also takes the Error colour.
    uint8_t result = device.Guarded(&log, "DiskDevice-ReadEEPROM", true, []() -> uint8_t {
        throw LibraryError("bad page");
    });
    EXPECT_EQ(result, ResultCode::ExceptionOccur);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Text, "DiskDevice-ReadEEPROM VCL Exception Error : (anonymous namespace)::LibraryError - bad page");
    EXPECT_EQ(log[1].Text.rfind("DiskDevice-ReadEEPROM Exception Error : Error Code : <", 0), 0u);
    EXPECT_EQ(log[0].Color, LogColor::Error);
    EXPECT_EQ(log[1].Color, LogColor::Error);
    EXPECT_EQ(device.ErrorMessage.Color, LogColor::Error);

    log.clear();
    // A thrown int with the flag false gives only the error-code line, and the result is still
    // 119.
    result = device.Guarded(&log, "DiskDevice-SmartReadData", false, []() -> uint8_t { throw 42; });
    EXPECT_EQ(result, 119);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Text.rfind("DiskDevice-SmartReadData Exception Error : Error Code : <", 0), 0u);

    log.clear();
    // A step that returns normally passes its own result through and logs nothing.
    result = device.Guarded(&log, "x", true, []() -> uint8_t { return ResultCode::ExecutionPass; });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(log.empty());
}

}  // namespace
