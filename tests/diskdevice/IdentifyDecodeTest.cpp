// Decoding IDENTIFY pages built byte by byte: the fields, the report lines and the identity
// strings that DiskDevice keeps.
#include "diskdevice/DiskDevice.h"
#include "diskdevice/Identify.h"
#include "IdentifyTestPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Appends pad characters up to width; text must not be longer than width, or width - size wraps
// around.
std::string Padded(const std::string& text, size_t width, char pad = ' ') {
    return text + std::string(width - text.size(), pad);
}

// One model field, with its pad character and the ModelName, VID and PID expected from it.
struct ModelCase {
    const char* model;
    char pad;
    std::string modelName, vid, pid;
};

// ModelName is always the 40-byte field with padding read as blanks. VID is the text before the
// first blank, and PID is the text after the blanks that follow it, with trailing padding trimmed.
// So 'KORVANE  KR 256' gives VID 'KORVANE' and PID 'KR 256'. A full 40-character word with no
// blank goes wholly to PID, and a leading blank leaves VID empty.
TEST(IdentifyDecode, ModelSplitsIntoVendorAndProduct) {
    const ModelCase cases[] = {
        {"KORVANE KR256", ' ', Padded("KORVANE KR256", 40), "KORVANE", "KR256"},
        {"KORVANE  KR 256", ' ', Padded("KORVANE  KR 256", 40), "KORVANE", "KR 256"},
        // The blank padding holds the first blank: a single word is all vendor.
        {"HERONX100", ' ', Padded("HERONX100", 40), "HERONX100", ""},
        {"HERONX1000HERONX1000HERONX1000HERONX1000", ' ', "HERONX1000HERONX1000HERONX1000HERONX1000", "",
         "HERONX1000HERONX1000HERONX1000HERONX1000"},
        {" KORVANE KR256", ' ', Padded(" KORVANE KR256", 40), "", "KORVANE KR256"},
        {"", ' ', std::string(40, ' '), "", ""},
        // Zero bytes that end the field are padding like blanks.
        {"KORVANE", '\0', Padded("KORVANE", 40), "KORVANE", ""},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(std::string("model '") + c.model + "'");
        IdentifyPageBuilder page;
        page.Model(c.model, c.pad);
        const _IDENTIFY id = DecodeIdentifyPage(page.Page());
        EXPECT_EQ(id.ModelName, c.modelName);
        EXPECT_EQ(id.VID, c.vid);
        EXPECT_EQ(id.PID, c.pid);
    }
}

// Only the second and fourth characters decide: if either is not an ASCII letter or digit,
// SerialNumber is empty. Otherwise the serial is kept padded to 20, with control bytes further on
// shown as '?'.
TEST(IdentifyDecode, SerialNeedsAlphanumericSecondAndFourthCharacters) {
    const struct {
        std::string serial, expected;
    } cases[] = {
        {"SN0123456789", Padded("SN0123456789", 20)},
        {"-S1234", Padded("-S1234", 20)},      // characters 1 and 3 play no part
        {"S-1234", ""},                        // character 2
        {"S12 4", ""},                         // character 4
        {"S\xE9" "14", ""},                    // a letter outside ASCII
        {"AB12\x01Z", Padded("AB12?Z", 20)},   // a control byte further on shows as '?'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("serial '" + c.serial + "'");
        IdentifyPageBuilder page;
        page.Serial(c.serial);
        EXPECT_EQ(DecodeIdentifyPage(page.Page()).SerialNumber, c.expected);
    }
}

// Some drives pad the model and serial with zero bytes instead of blanks. Zeros that end the
// field (after the word swap) read as blanks; a zero with text after it is no padding.
TEST(IdentifyDecode, ZeroPaddedTexts) {
    // Each case writes the model and the serial with the same pad, so zero padding and blank
    // padding must decode alike.
    const struct {
        const char* name;
        std::string model, serial;  // written into the page, each padded with `pad`
        char pad;
        std::string modelName, vid, pid, serialNumber;
    } cases[] = {
        {"zeros", "KORVANE KR128", "KV128000001", '\0', Padded("KORVANE KR128", 40), "KORVANE", "KR128",
         Padded("KV128000001", 20)},
        {"blanks", "KORVANE KR128", "KV128000001", ' ', Padded("KORVANE KR128", 40), "KORVANE", "KR128",
         Padded("KV128000001", 20)},
        {"a zero inside", std::string("KORVANE\0KR128", 13), std::string("KV128\0" "001", 9), '\0',
         Padded("KORVANE?KR128", 40), "KORVANE?KR128", "", Padded("KV128?001", 20)},
        // An odd length: the last word holds the final character and one zero byte.
        {"zeros after an odd length", "KORVANE KR1", "KV12345", '\0', Padded("KORVANE KR1", 40), "KORVANE", "KR1",
         Padded("KV12345", 20)},
    };
    // In 'a zero inside' the zero becomes '?', which leaves no blank before the padding, so the
    // whole text is VID, as in the one-word model case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdentifyPageBuilder page;
        page.Model(c.model, c.pad).Text(20, 20, c.serial, c.pad);
        const _IDENTIFY id = DecodeIdentifyPage(page.Page());
        EXPECT_EQ(id.ModelName, c.modelName);
        EXPECT_EQ(id.VID, c.vid);
        EXPECT_EQ(id.PID, c.pid);
        EXPECT_EQ(id.SerialNumber, c.serialNumber);
        // The report's first and third lines show the serial and model exactly as kept, padding
        // included.
        const std::vector<std::string> lines = IdentifyReportLines(id);
        EXPECT_EQ(lines[0], "Serial Number     : " + c.serialNumber);
        EXPECT_EQ(lines[2], "Model Number      : " + c.modelName);
    }
}

// Both firmware texts are read only up to their first zero byte.
TEST(IdentifyDecode, FirmwareTextsEndAtTheFirstZeroByte) {
    IdentifyPageBuilder page;
    page.FirmwareRevision("1.02").FirmwareVersion("KR1F0100");
    page.bytes[52] = 'X';  // past the zero that ends the revision
    const _IDENTIFY id = DecodeIdentifyPage(page.Page());
    EXPECT_EQ(id.FirmwareRevision, "1.02");
    EXPECT_EQ(id.FirmwareVersion, "KR1F0100");
}

// The capacity is the sector count times 512 bytes over 10^9, truncated. 500118192 sectors give
// 256060514304 bytes, so 256 GB; 0x0FFFFFFF (268435455) sectors give 137438952960 bytes, so 137
// GB.
TEST(IdentifyDecode, CapacitiesAndTheirLines) {
    IdentifyPageBuilder lba48, lba28;
    lba48.MaxLba28(0x0FFFFFFF).MaxLba48(500118192);
    // Without word 83 bit 10 the 28-bit count is the capacity, whatever words 100-103 say.
    lba28.MaxLba28(0x0FFFFFFF).Value(200, 500118192, 8);
    const struct {
        const IdentifyPageBuilder& page;
        bool lba48Supported;
        int32_t capacityGB;
        std::vector<std::string> lines;  // the last four report lines
    } cases[] = {
        {lba48, true, 256,
         {"  28-bit Command Max Lba : 0x0FFFFFFF", "48-bit Command Supported : Yes",
          "  48-bit Command Max Lba : 0x000000001DCF32B0", "                Disk Qty : 256 GB"}},
        {lba28, false, 137,
         {"  28-bit Command Max Lba : 0x0FFFFFFF", "48-bit Command Supported : No",
          "  48-bit Command Max Lba : 0x000000001DCF32B0", "                Disk Qty : 137 GB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacityGB);
        const _IDENTIFY id = DecodeIdentifyPage(c.page.Page());
        // MaxLba48 is decoded in both cases; only the capacity and the Yes/No line follow word 83
        // bit 10. The 48-bit line is still printed with 16 hex digits, 0x1DCF32B0 being 500118192.
        EXPECT_EQ(id.Lba48Supported, c.lba48Supported);
        EXPECT_EQ(id.MaxLba28, 0x0FFFFFFFu);
        EXPECT_EQ(id.MaxLba48, 500118192u);
        EXPECT_EQ(id.CapacityGB, c.capacityGB);
        const std::vector<std::string> lines = IdentifyReportLines(id);
        // The capacity lines are the last four of eight, after the serial, firmware, model and
        // world wide name lines.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.lines);
    }
}

// Each entry sets one bit on an empty page and checks that exactly its own flag reads true and
// none of the other seven; the flags in word 128 differ only by bit.
TEST(IdentifyDecode, EachSecurityFlagHasItsOwnBit) {
    const struct {
        size_t word;
        unsigned bit;
        bool _IDENTIFY::*flag;
        const char* name;
    } flags[] = {
        {82, 1, &_IDENTIFY::SecurityFeatureSupported, "SecurityFeatureSupported"},
        {128, 0, &_IDENTIFY::SecuritySupported, "SecuritySupported"},
        {85, 1, &_IDENTIFY::SecurityFeatureEnabled, "SecurityFeatureEnabled"},
        {128, 1, &_IDENTIFY::SecurityEnabled, "SecurityEnabled"},
        {128, 2, &_IDENTIFY::SecurityLocked, "SecurityLocked"},
        {128, 3, &_IDENTIFY::SecurityFrozen, "SecurityFrozen"},
        {128, 4, &_IDENTIFY::SecurityCountExpired, "SecurityCountExpired"},
        {128, 8, &_IDENTIFY::SecurityLevelMaximum, "SecurityLevelMaximum"},
    };
    for (const auto& set : flags) {
        SCOPED_TRACE(set.name);
        IdentifyPageBuilder page;
        page.SetBit(set.word, set.bit);
        const _IDENTIFY id = DecodeIdentifyPage(page.Page());
        // Comparing addresses picks out the entry under test, so true is expected only for its
        // flag.
        for (const auto& other : flags) EXPECT_EQ(id.*other.flag, &other == &set) << other.name;
    }
}

TEST(IdentifyDecode, WorldWideNameInStoredOrderAndSolidState) {
    IdentifyPageBuilder page;
    const uint8_t wwn[8] = {0x50, 0x02, 0x53, 0x8E, 0x40, 0xA1, 0x0B, 0xC7};
    // Byte 216 starts word 108; the eight bytes are shown as hex in the order they are stored,
    // with no word swap.
    std::memcpy(page.bytes + 216, wwn, sizeof wwn);
    // A rotation rate of 1 in word 217 marks the drive as solid state; a real rate such as 7200
    // does not.
    page.Word(217, 1);
    _IDENTIFY id = DecodeIdentifyPage(page.Page());
    EXPECT_EQ(id.WorldWideName, "5002538E40A10BC7");
    EXPECT_TRUE(id.IsSolidState);

    page.Word(217, 7200);  // a spinning disk gives its rotation rate
    id = DecodeIdentifyPage(page.Page());
    EXPECT_FALSE(id.IsSolidState);
}

TEST(IdentifyDecode, AnyPageDecodesWithoutReadingOutsideIt) {
    // The page sits against no-access memory on either side: a read outside it faults.
    GuardedPage guarded;
    // The fixed seed 5 makes every round repeatable. Round 0 is all zeros, round 1 all 0xFF, and
    // the rest are random bytes, each keeping the low 8 bits of a draw.
    std::mt19937 random(5);
    uint8_t content[512];
    for (int round = 0; round < 200; ++round) {
        const int fill = round == 0 ? 0x00 : round == 1 ? 0xFF : -1;
        for (uint8_t& b : content) b = static_cast<uint8_t>(fill >= 0 ? fill : random());
        // AtStart and AtEnd place the 512 bytes right after and right before no-access memory, so
        // reading one byte past either end faults.
        for (auto page : {guarded.AtStart(content), guarded.AtEnd(content)}) {
            const _IDENTIFY id = DecodeIdentifyPage(page);
            // These sizes hold whatever the bytes: the model is always 40, each firmware text at
            // most 8, the serial empty or 20, and the report 8 lines.
            EXPECT_EQ(id.ModelName.size(), 40u);
            EXPECT_LE(id.FirmwareRevision.size(), 8u);
            EXPECT_LE(id.FirmwareVersion.size(), 8u);
            EXPECT_TRUE(id.SerialNumber.empty() || id.SerialNumber.size() == 20u);
            EXPECT_EQ(IdentifyReportLines(id).size(), 8u);
        }
    }
}

// --- DiskDevice::IdentifyTable and the kept strings ---------------------------------------------

IdentifyPageBuilder KorvanePage() {
    // Bit 1 of word 82 and bits 0 and 3 of word 128 give supported, frozen security, and word 217
    // set to 1 marks the drive as solid state.
    IdentifyPageBuilder page;
    page.Serial("KV2024A00017").FirmwareRevision("SBFK61.3").Model("KORVANE KR256")
        .MaxLba28(0x0FFFFFFF).MaxLba48(500118192).FirmwareVersion("R9L10203");
    const uint8_t wwn[8] = {0x50, 0x02, 0x53, 0x8E, 0x40, 0xA1, 0x0B, 0xC7};
    std::memcpy(page.bytes + 216, wwn, sizeof wwn);
    page.SetBit(82, 1).SetBit(128, 0).SetBit(128, 3).Word(217, 1);
    return page;
}

TEST(IdentifyTable, FillsRecordStringsAndInfoLines) {
    DiskDevice device("");
    const IdentifyPageBuilder page = KorvanePage();
    // IdentifyTable decodes whatever is in ReadBuffer, so the page is copied there first.
    std::memcpy(device.ReadBuffer, page.bytes, 512);
    // A stale value shows that the device strings are overwritten from the page.
    device.VID = "stale";

    MessageLog log;
    _IDENTIFY id;
    ASSERT_EQ(device.IdentifyTable(&log, &id), ResultCode::ExecutionPass);
    // IdentifyData is left pointing at ReadBuffer itself, not at a copy.
    EXPECT_EQ(device.IdentifyData, device.ReadBuffer);

    EXPECT_TRUE(id.Valid);
    EXPECT_EQ(id.SerialNumber, Padded("KV2024A00017", 20));
    EXPECT_EQ(id.PID, "KR256");
    EXPECT_TRUE(id.SecurityFeatureSupported);
    EXPECT_TRUE(id.SecuritySupported);
    EXPECT_TRUE(id.SecurityFrozen);
    EXPECT_FALSE(id.SecurityLocked);
    EXPECT_TRUE(id.IsSolidState);

    EXPECT_EQ(device.GetModelName(), Padded("KORVANE KR256", 40));
    EXPECT_EQ(device.GetFirmwareRevision(), "SBFK61.3");
    EXPECT_EQ(device.GetVendorId(), "KORVANE");
    EXPECT_EQ(device.GetProductId(), "KR256");
    EXPECT_EQ(device.FirmwareVersion, "R9L10203");
    EXPECT_EQ(device.SerialNumber, id.SerialNumber);
    EXPECT_EQ(device.WorldWideName, "5002538E40A10BC7");

    // Every line is logged in Info colour; the serial and model lines keep their padding to 20 and
    // 40 characters.
    const char* expected[] = {
        "Serial Number     : KV2024A00017        ",
        "Firmware Revision : SBFK61.3",
        "Model Number      : KORVANE KR256                           ",
        "  World Wide Name : 5002538E40A10BC7",
        "  28-bit Command Max Lba : 0x0FFFFFFF",
        "48-bit Command Supported : Yes",
        "  48-bit Command Max Lba : 0x000000001DCF32B0",
        "                Disk Qty : 256 GB",
    };
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Text, expected[i]);
        EXPECT_EQ(log[i].Color, LogColor::Info);
    }
}

TEST(IdentifyTable, EmptySerialLineEndsAfterItsLabel) {
    DiskDevice device("");
    IdentifyPageBuilder page;
    // The second character is a blank, so the serial is dropped and its report line ends right
    // after the label.
    page.Serial("S 1234");
    std::memcpy(device.ReadBuffer, page.bytes, 512);
    MessageLog log;
    _IDENTIFY id;
    ASSERT_EQ(device.IdentifyTable(&log, &id), ResultCode::ExecutionPass);
    EXPECT_EQ(log.at(0).Text, "Serial Number     : ");
}

TEST(IdentifyTable, MissingReadBufferIsAnExceptionNotACrash) {
    DiskDevice device("");
    // Releasing alone would leave a dangling pointer, so the pointer and both sizes are reset too.
    DiskDevice::Release(device.ReadBuffer);
    device.ReadBuffer = nullptr;
    device.ReadCapacity = device.ReadSize = 0;
    device.ModelName = "kept";

    MessageLog log;
    _IDENTIFY id;
    id.ModelName = "caller's";
    // The null buffer is caught as an exception, giving one Error line and the ExceptionOccur
    // result. The record is marked not valid, and both the caller's and the device's strings stay
    // unchanged.
    EXPECT_EQ(device.IdentifyTable(&log, &id), ResultCode::ExceptionOccur);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Text.rfind("DiskDevice-IdentifyTable Exception Error : Error Code : <", 0), 0u) << log[0].Text;
    EXPECT_EQ(log[0].Color, LogColor::Error);
    EXPECT_FALSE(id.Valid);
    EXPECT_EQ(id.ModelName, "caller's");
    EXPECT_EQ(device.ModelName, "kept");
}

// GetVuFirmware reads the first eight ReadBuffer bytes, sets any byte of 0x80 or above to zero in
// place, and takes the name up to the first zero. So 'AB\x90CD' gives 'AB', and a leading 0xC1
// gives an empty name.
TEST(VuFirmware, NameOfTheFirstEightBytes) {
    const struct {
        const char* bytes;  // 9 bytes
        const char* name;
        const char* bufferAfter;
    } cases[] = {
        {"R9L10203X", "R9L10203", "R9L10203X"},
        {"AB\x90" "CD\0\0\0\0", "AB", "AB\0CD\0\0\0\0"},
        {"\xC1" "BCDEFGHI", "", "\0BCDEFGHI"},
        {"\0ABCDEFGH", "", "\0ABCDEFGH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskDevice device("");
        std::memcpy(device.ReadBuffer, c.bytes, 9);
        EXPECT_EQ(device.GetVuFirmware(), c.name);
        EXPECT_EQ(device.VuFirmware, c.name);
        EXPECT_EQ(std::memcmp(device.ReadBuffer, c.bufferAfter, 9), 0) << "bytes of 0x80 and above become 0";
    }
}

}  // namespace
