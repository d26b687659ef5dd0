// The maker's pages decoded from bytes: the drive-information page with its platform and pairs,
// the machine numbers on it, the tagged reply page, the firmware name and the EEPROM page.
#include "diskdevice/VendorPages.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Page = std::array<uint8_t, 512>;

// A drive-information page from its fourteen 16-byte fields; null leaves a field zero.
Page InfoPage(const std::array<const char*, 14>& fields) {
    // Zero-initialised, so any field left null reads as zero bytes, and so does every byte past
    // the fourteenth field.
    Page page{};
    // Field i occupies bytes 16*i to 16*i+15. Longer text is cut at 16 bytes. Text of exactly 16
    // leaves no zero byte after it, as with "1ST VACTABLESIZE" in field 10, bytes 160 to 175.
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i]) std::memcpy(page.data() + 16 * i, fields[i], std::min<size_t>(std::strlen(fields[i]), 16));
    return page;
}

// Field 0 is the platform and field 1 its version. Fields 2 to 13 hold six key/value pairs: pair
// k, counted from zero, has its key at field 2+2k and its value at 3+2k, so the fourth pair's
// value "64" sits in field 9.
std::array<const char*, 14> Fields(const char* platform, const char* version) {
    return {platform, version, "AGING", "1.25", "SUBTRACK", "4", "BLOCKNO", "2048", "1ST ECTABLESIZE", "64",
            "1ST VACTABLESIZE", "32", "USEBLOCKPAIRNO", "1024"};
}

// Hands the parser the whole 512-byte page.
DriveInformation Parse(const Page& page) { return ParseDriveInformationPage(page.data(), page.size()); }

TEST(DriveInformationPage, PlatformsVersionsAndProductCodes) {
    // In these cases the platform decides the model: 2 for TREVALO, 3 for quask in any letter
    // case, and 178 otherwise with product code -1. For TREVALO a version reading 2.0 gives
    // product code 22, while an empty, unconvertible or comma version gives 23.
    const struct {
        const char* name;
        const char* platform;
        const char* versionField;
        int32_t model;
        int32_t productCode;
        std::string versionText;
        double version;
    } cases[] = {
        {"TREVALO 2.0", "TREVALO", "2.0", 2, 22, "2.0", 2.0},
        {"TREVALO 3.0", "TREVALO", "3.0", 2, 23, "3.0", 3.0},
        {"empty version field reads 0", "TREVALO", nullptr, 2, 23, "0", 0.0},
        {"version that does not convert", "TREVALO", "v2.0", 2, 23, "", 0.0},
        {"version with a comma", "TREVALO", "2,0", 2, 23, "", 0.0},
        {"blanks around the version", "TREVALO", " 2.0\t", 2, 22, "2.0", 2.0},
        {"quask in lower case with more after it", "quask-ES", "1.5", 3, 31, "1.5", 1.5},
        {"platform inside a longer name", "X TREVALO", "2.0", 2, 22, "2.0", 2.0},
        {"empty platform", nullptr, "2.0", 178, -1, "", 0.0},
        {"another platform", "MARLIN", "2.0", 178, -1, "", 0.0},
    };
    for (const auto& c : cases) {
        // Labels a failure with the case's name, since every case runs the same expectations.
        SCOPED_TRACE(c.name);
        const DriveInformation info = Parse(InfoPage(Fields(c.platform, c.versionField)));
        EXPECT_EQ(info.Model, c.model);
        EXPECT_EQ(info.ProductCode, c.productCode);
        // An empty field gives the text "0" but an unconvertible one gives "", and both leave the
        // number at 0.0.
        EXPECT_EQ(info.PlatformVersionText, c.versionText);
        EXPECT_DOUBLE_EQ(info.PlatformVersion, c.version);
    }
}

TEST(DriveInformationPage, PairsAreTakenByTheirKeys) {
    const DriveInformation info = Parse(InfoPage(Fields("TREVALO", "2.0")));
    EXPECT_EQ(info.PlatformName, "TREVALO");
    EXPECT_EQ(info.AgingName, "AGING");
    EXPECT_EQ(info.AgingText, "1.25");
    EXPECT_DOUBLE_EQ(info.Aging, 1.25);
    EXPECT_EQ(info.Subtrack, 4);
    EXPECT_EQ(info.BlockNo, 2048);
    EXPECT_EQ(info.EcTableSize, 64);
    // A key of exactly 16 bytes has no zero byte after it and is still read whole.
    EXPECT_EQ(info.VacTableSizeName, "1ST VACTABLESIZE");
    EXPECT_EQ(info.VacTableSize, 32);
    // The sixth pair is named but never converted.
    EXPECT_EQ(info.UseBlockPairNoName, "USEBLOCKPAIRNO");
    EXPECT_EQ(info.UseBlockPairNoText, "");
    EXPECT_EQ(info.UseBlockPairNo, 0);
}

// Keys match in any letter case, but each pair is looked up only at its own position. With BLOCKNO
// in pair 2, the subtrack name holds what was found there, while its text and value stay empty and
// zero.
TEST(DriveInformationPage, KeyInLowerCaseCountsAndAKeyInTheWrongPlaceDoesNot) {
    std::array<const char*, 14> fields = Fields("TREVALO", "2.0");
    fields[2] = "aging";
    fields[4] = "BLOCKNO";  // pair 2 must be SUBTRACK
    fields[9] = "lots";     // pair 4's value does not convert
    const DriveInformation info = Parse(InfoPage(fields));
    EXPECT_DOUBLE_EQ(info.Aging, 1.25);
    EXPECT_EQ(info.SubtrackName, "BLOCKNO");
    EXPECT_EQ(info.SubtrackText, "");
    EXPECT_EQ(info.Subtrack, 0);
    EXPECT_EQ(info.EcTableSizeText, "");
    EXPECT_EQ(info.EcTableSize, 0);
    // Pair 3 (fields 6 and 7) is untouched, so it still converts although pairs 2 and 4 fail.
    EXPECT_EQ(info.BlockNo, 2048) << "one bad pair leaves the others";
}

TEST(DriveInformationPage, EmptyValueFieldsReadZero) {
    std::array<const char*, 14> fields = Fields("QUASK", "1.0");
    // Fields 3, 5 and 13 are the values of pairs 1, 2 and 6.
    fields[3] = fields[5] = fields[13] = nullptr;
    const DriveInformation info = Parse(InfoPage(fields));
    EXPECT_EQ(info.AgingText, "0");
    EXPECT_EQ(info.SubtrackText, "0");
    // Converted pairs turn an empty value into "0", but the sixth pair's text stays empty because
    // it is never converted.
    EXPECT_EQ(info.UseBlockPairNoText, "");
}

// The page's numbers are machine text: a user whose locale writes "2,5" gets the same product
// code and aging as everyone else.
TEST(DriveInformationPage, NumbersDoNotDependOnTheLocale) {
    // Tries two spellings of a comma-decimal locale; setlocale returns null for one it cannot set.
    const char* german = std::setlocale(LC_ALL, "German_Germany.1252");
    if (!german) german = std::setlocale(LC_ALL, "de-DE");
    ASSERT_NE(german, nullptr) << "no comma-decimal locale to test under";
    // Proves the comma locale is active: strtod there stops at the point, so "2.5" reads as 2.0.
    EXPECT_DOUBLE_EQ(std::strtod("2.5", nullptr), 2.0) << "the locale's own conversion stops at the point";

    // The page is parsed while the comma locale is in force; the results are only compared after
    // it is reset.
    const DriveInformation info = Parse(InfoPage(Fields("TREVALO", "2.0")));
    // Restores the C locale before the expectations, so neither gtest's output nor later tests run
    // under the comma locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(info.ProductCode, 22);
    EXPECT_DOUBLE_EQ(info.PlatformVersion, 2.0);
    EXPECT_DOUBLE_EQ(info.Aging, 1.25);
}

TEST(DriveInformationPage, ShortOrMissingPageNamesNoPlatform) {
    const Page page = InfoPage(Fields("TREVALO", "2.0"));
    // The version field lies beyond the 20 bytes: it reads as an empty field.
    const DriveInformation shortPage = ParseDriveInformationPage(page.data(), 20);
    EXPECT_EQ(shortPage.PlatformName, "TREVALO");
    EXPECT_EQ(shortPage.PlatformVersionText, "0");
    // 23 is the same product code the platform table gives for an empty version field.
    EXPECT_EQ(shortPage.ProductCode, 23);
    // A null page reads as having no platform: model 178, as for an unknown one.
    EXPECT_EQ(ParseDriveInformationPage(nullptr, 512).Model, 178);
}

TEST(PageNumbers, DecimalAndIntegerTexts) {
    const struct {
        const char* text;
        std::optional<double> decimal;
        std::optional<int32_t> integer;
    } cases[] = {
        {"2048", 2048.0, 2048},
        {"-5", -5.0, -5},
        {"+7", 7.0, 7},
        {"1.25", 1.25, std::nullopt},
        {"1,25", std::nullopt, std::nullopt},
        {"1e2", 100.0, std::nullopt},
        {"$1F", std::nullopt, 31},
        {"0x10", std::nullopt, 16},
        {"$FFFFFFFF", std::nullopt, -1},
        {"2147483647", 2147483647.0, 2147483647},
        {"2147483648", 2147483648.0, std::nullopt},
        {"-2147483648", -2147483648.0, INT32_MIN},
        {"12a", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
    };
    // Both parsers get the same texts. Decimals take an exponent but no comma, hex or nan.
    // Integers take "$" or "0x" hex and wrap $FFFFFFFF to -1 as 32 bits, but refuse 2147483648 as
    // past INT32_MAX. Both refuse trailing letters, a second sign and an empty body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimalText(c.text), c.decimal);
        EXPECT_EQ(ParseIntegerText(c.text), c.integer);
    }
}

TEST(VuReplyPage, MagicAndValue) {
    Page page{};
    // Four magic bytes at offset 0; the value is a 32-bit integer at offset 0x10.
    std::memcpy(page.data(), "TrVo", 4);
    const uint8_t minusOne[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // All four bytes 0xFF read as -1, so the value is signed.
    std::memcpy(page.data() + 0x10, minusOne, 4);
    std::optional<VuReply> reply = ParseVuReplyPage(page.data(), page.size());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->MagicValid);
    EXPECT_EQ(reply->Value, -1);

    // A lower-case first byte spoils the magic, yet the page is still parsed and its value read.
    page[0] = 't';
    // 95 in the first byte with zeros after it reads as 95, so the lowest byte comes first.
    page[0x10] = 95;
    page[0x11] = page[0x12] = page[0x13] = 0;
    reply = ParseVuReplyPage(page.data(), page.size());
    EXPECT_FALSE(reply->MagicValid);
    EXPECT_EQ(reply->Value, 95);

    // 0x13 bytes end one short of the value's last byte, so no reply is returned.
    EXPECT_FALSE(ParseVuReplyPage(page.data(), 0x13));
}

TEST(VuReplyPage, SpeedTexts) {
    // Codes 1 to 3 name a speed; 0 and 4 fall back to Unknown.
    EXPECT_EQ(SataSpeedLine(1), "SATA Link Speed : 1.5G");
    EXPECT_EQ(SataSpeedLine(2), "SATA Link Speed : 3G");
    EXPECT_EQ(SataSpeedLine(3), "SATA Link Speed : 6G");
    EXPECT_EQ(SataSpeedLine(0), "SATA Link Speed : Unknown");
    EXPECT_EQ(SataSpeedLine(4), "SATA Link Speed : Unknown");
}

TEST(FirmwareNamePage, NameEndsAtZeroOrAHighByte) {
    const struct {
        const char* name;
        // Nine bytes, the ninth always 'Z', so a read past eight would show up in the name.
        std::array<uint8_t, 9> bytes;
        std::string expected;
    } cases[] = {
        {"a byte 0xC3 ends it", {'K', 'R', 0xC3, 'A', 'B', 'C', 'D', 'E', 'Z'}, "KR"},
        {"high first byte", {0x80, 'R', 'A', 'B', 'C', 'D', 'E', 'F', 'Z'}, ""},
        {"eight letters without a zero", {'K', 'R', 'A', '1', '0', 'A', '0', '1', 'Z'}, "KRA10A01"},
        {"shorter name", {'K', 'R', '1', 0, 'X', 'X', 'X', 'X', 'Z'}, "KR1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page{};
        std::copy(c.bytes.begin(), c.bytes.end(), page.begin());
        EXPECT_EQ(TakeFirmwareName(page.data(), page.size()), c.expected);
        // The call also changes the page: afterwards no byte among the first eight is 0x80 or
        // above.
        for (size_t i = 0; i < 8; ++i) EXPECT_LT(page[i], 0x80) << "byte " << i << " is zeroed in the page";
    }
}

TEST(EepromPage, IdentityFields) {
    const struct {
        const char* name;
        std::string serial;  // bytes at 0xC0, the rest zero
        std::string expected;
    } cases[] = {
        {"cut at the first blank", "S123 456", "S123"},
        {"cut at 0xFF", "S12\xFF" "34", "S12"},
        {"begins with a blank", " S123", ""},
        {"begins with 0xFF", "\xFFS123", ""},
        {"32 letters kept whole", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"control character at the end trimmed", "S9\x01", "S9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page{};
        // The serial field runs from 0xC0 to 0xDF, so the 32-letter case ends just before the PCBA
        // number at 0xE0.
        std::memcpy(page.data() + 0xC0, c.serial.data(), c.serial.size());
        // The PCBA number is cut at its blank, the same way the serial is.
        std::memcpy(page.data() + 0xE0, "PCBA-77 X", 9);
        const uint8_t wwn[8] = {0x50, 0x02, 0x53, 0x8E, 0x00, 0x00, 0x00, 0x01};
        // Eight bytes whose hex form, in upper case and page order, is the expected world-wide
        // name.
        std::memcpy(page.data() + 0xB8, wwn, sizeof wwn);
        _R9L_EEPROM_TABLE table;
        ASSERT_TRUE(ParseEepromPage(22, page.data(), page.size(), table));
        EXPECT_EQ(table.DriveSerialNumber, c.expected);
        EXPECT_EQ(table.PcbaNumber, "PCBA-77");
        EXPECT_EQ(table.WorldWideName, "5002538E00000001");
        // Parsing rewrites the page too: from 0xC0 up to 0x100 no blank or 0xFF byte remains,
        // including the blank inside the PCBA number.
        for (size_t i = 0xC0; i < 0x100; ++i) {
            EXPECT_NE(page[i], 0x20) << "offset " << i;
            EXPECT_NE(page[i], 0xFF) << "offset " << i;
        }
    }
}

TEST(EepromPage, OnlyKind22AndAWholePage) {
    Page page{};
    _R9L_EEPROM_TABLE table;
    table.PcbaNumber = "kept";
    // Any kind other than 22 is refused, here 21.
    EXPECT_FALSE(ParseEepromPage(21, page.data(), page.size(), table));
    // 0xFF bytes, one short of 0x100, are refused.
    EXPECT_FALSE(ParseEepromPage(22, page.data(), 0xFF, table));
    EXPECT_FALSE(ParseEepromPage(22, nullptr, page.size(), table));
    // Every refusal leaves the caller's table as it was.
    EXPECT_EQ(table.PcbaNumber, "kept");
}

}  // namespace
