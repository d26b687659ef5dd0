// The maker's own pages: the vendor-unique command block and the pages its requests read back
// (drive information, link speed, reserved space, firmware name) and the EEPROM page. Pure code
// over bytes and a length, with no Windows types, so that it also builds natively for fuzzing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// --- the vendor-unique command pair (0xFF) ----------------------------------------------------

constexpr uint8_t kVendorUniqueCommand = 0xFF;
constexpr uint8_t kVuCommandPhase = 0xFC;  // features of the command that carries the block
constexpr uint8_t kVuDataPhase = 0xFD;     // features of the command that moves the data
constexpr size_t kVuBlockSize = 512;
// The data phase is a 28-bit command: its sector count register holds at most 255 blocks.
constexpr uint32_t kVuMaxDataBlocks = 255;

// The fourteen command bytes a request is named by: byte 0 the request code, 1-13 its parameters.
using VuCommandBytes = std::array<uint8_t, 14>;

// The 512-byte sector that the command phase sends.
struct VuCommandBlock {
    uint8_t RequestCode;
    uint8_t Parameters[13];
    uint8_t Reserved[498];  // zero
};
static_assert(sizeof(VuCommandBlock) == kVuBlockSize && offsetof(VuCommandBlock, Reserved) == 14);

VuCommandBlock MakeVuCommandBlock(const VuCommandBytes& bytes);

// The requests the program sends; each reads one 512-byte page.
constexpr VuCommandBytes kVuDriveInformation = {0x21};
constexpr VuCommandBytes kVuSataSpeed = {0x0D, 0x51};
constexpr VuCommandBytes kVuReservedSpace = {0x0D, 0x53};
constexpr VuCommandBytes kVuFirmwareName = {0x0A, 0x07};

// --- tagged reply page (link speed, reserved space) -------------------------------------------

// "TrVo" in bytes 0-3, read as one little-endian 32-bit value.
constexpr uint32_t kVuReplyMagic = 0x6F567254;

struct VuReplyPage {
    uint8_t Magic[4];
    uint8_t Unused1[12];
    uint8_t Value[4];  // signed 32-bit, little-endian
    uint8_t Unused2[492];
};
static_assert(sizeof(VuReplyPage) == 512 && offsetof(VuReplyPage, Value) == 0x10);

struct VuReply {
    bool MagicValid = false;
    int32_t Value = 0;
};

// Empty when the page is too short to hold the value.
std::optional<VuReply> ParseVuReplyPage(const uint8_t* page, size_t length);

// "SATA Link Speed : 6G" and its kin for a speed code.
std::string SataSpeedLine(int32_t speedCode);

// --- firmware-name page -----------------------------------------------------------------------

// The name in the first eight bytes: every byte of 0x80 or above is set to 0 in the page itself,
// and the name ends at the first zero byte.
std::string TakeFirmwareName(uint8_t* page, size_t length);

// --- drive-information page -------------------------------------------------------------------

constexpr size_t kInfoPageCopySize = 300;  // what the drive object keeps of the page
constexpr int32_t kHardwareModelTrevalo = 2;
constexpr int32_t kHardwareModelQuask = 3;
constexpr int32_t kNoHardwareModel = 178;  // the result "Get Hardware Model and Version Failed"
constexpr int32_t kNoProductCode = -1;

// The page's platform and its six key/value pairs, as the parse leaves them. A pair whose key is
// not the expected one, or whose value does not convert, has an empty value text and number 0.
struct DriveInformation {
    int32_t Model = kNoHardwareModel;  // 2 "TREVALO", 3 "QUASK", 178 neither
    std::string PlatformName;
    std::string PlatformVersionText;
    double PlatformVersion = 0;
    int32_t ProductCode = kNoProductCode;  // 22 TREVALO 2.0, 23 other TREVALO, 31 QUASK
    std::string AgingName, AgingText;
    double Aging = 0;
    std::string SubtrackName, SubtrackText;
    int32_t Subtrack = 0;
    std::string BlockNoName, BlockNoText;
    int32_t BlockNo = 0;
    std::string EcTableSizeName, EcTableSizeText;
    int32_t EcTableSize = 0;
    std::string VacTableSizeName, VacTableSizeText;
    int32_t VacTableSize = 0;
    std::string UseBlockPairNoName, UseBlockPairNoText;  // taken as it stands, never converted
    int32_t UseBlockPairNo = 0;

    // What a read that fails leaves: no platform, the version and value texts empty and the
    // numbers 0; the platform name and the key names stay.
    void ForgetValues();
};

DriveInformation ParseDriveInformationPage(const uint8_t* page, size_t length);

// The numbers of the page are machine text: "." is the decimal separator whatever the user's
// locale. The whole text must convert.
std::optional<double> ParseDecimalText(const std::string& text);
// Decimal, or hexadecimal after "$" or "0x", with an optional sign; 32 bits.
std::optional<int32_t> ParseIntegerText(const std::string& text);

// The copy of the parsed page handed to callers.
struct _SSD_HARDWARE_INFO {
    std::string PlatformName;
    double PlatformVersion = 0;
    int32_t ProductCode = kNoProductCode;
    std::string AgingName;
    double Aging = 0;
    std::string SubtrackName;
    int32_t Subtrack = 0;
    std::string BlockNoName;
    int32_t BlockNo = 0;
    std::string EcTableSizeName;
    int32_t EcTableSize = 0;
    std::string VacTableSizeName;
    int32_t VacTableSize = 0;
    std::string UseBlockPairNoName;
    int32_t UseBlockPairNo = 0;
};

// The record callers get for a parsed page: the names and numbers, with BlockNo standing in for a
// UseBlockPairNo of 0.
_SSD_HARDWARE_INFO HardwareInfoRecord(const DriveInformation& info);

// --- EEPROM page (READ BUFFER pair) -------------------------------------------------------------

constexpr uint8_t kReadBufferCommand = 0xE4;
constexpr uint8_t kEepromUnlockFeatures = 0xFE;  // features of the first READ BUFFER
constexpr uint8_t kEepromPageFeatures = 0x01;    // the second's, for the identity page
// LBA low, mid and high of both READ BUFFER commands: without them the drive's firmware does not
// hand out its EEPROM page.
constexpr uint8_t kEepromSignature[3] = {0x52, 0x39, 0x4C};
constexpr size_t kEepromPageSize = 512;
constexpr int kEepromTableKind = 22;

constexpr size_t kEepromWorldWideNameOffset = 0xB8, kEepromWorldWideNameLength = 8;
constexpr size_t kEepromSerialOffset = 0xC0, kEepromPcbaOffset = 0xE0, kEepromTextLength = 32;

struct _R9L_EEPROM_TABLE {
    std::string WorldWideName;      // 16 upper-case hexadecimal digits, page order
    std::string DriveSerialNumber;  // ends at the first 0x00, 0xFF or blank
    std::string PcbaNumber;         // likewise
};

// Fills `table` from a page of the given kind (22 is the only one). The 0xFF bytes and blanks of
// both text fields are set to 0 in the page itself. False for another kind or a page too short.
bool ParseEepromPage(int kind, uint8_t* page, size_t length, _R9L_EEPROM_TABLE& table);
