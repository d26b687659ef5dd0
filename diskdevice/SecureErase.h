// The pieces of the ATA security erase that need no drive: the password block of the security
// commands, the ERASE UNIT time-out from the drive's own estimate, and the password setting.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

constexpr uint8_t kSecuritySetPassword = 0xF1;
constexpr uint8_t kSecurityUnlock = 0xF2;
constexpr uint8_t kSecurityErasePrepare = 0xF3;
constexpr uint8_t kSecurityEraseUnit = 0xF4;
constexpr uint8_t kSecurityDisablePassword = 0xF6;

// SET PASSWORD, PREPARE and ERASE UNIT are each tried this often; UNLOCK and DISABLE PASSWORD once.
constexpr int kSecurityTries = 2;

// Control word bits of the password block.
constexpr uint16_t kSecurityIdentifierMaster = 0x0001;  // 0: user password
constexpr uint16_t kSecurityEraseEnhanced = 0x0002;     // ERASE UNIT: 0 normal erase
constexpr uint16_t kSecurityLevelMaximum = 0x0100;      // SET PASSWORD: 0 level High

// The one 512-byte sector that SET PASSWORD, ERASE UNIT and DISABLE PASSWORD send.
#pragma pack(push, 1)
struct _SECURITY_PASSWORD_BLOCK {
    uint16_t Control;                   // little-endian, as the drive reads it
    uint8_t Password[32];
    uint16_t MasterPasswordIdentifier;  // SET PASSWORD only
    uint8_t Reserved[476];
};
#pragma pack(pop)
static_assert(sizeof(_SECURITY_PASSWORD_BLOCK) == 512 && offsetof(_SECURITY_PASSWORD_BLOCK, Password) == 2 &&
              offsetof(_SECURITY_PASSWORD_BLOCK, MasterPasswordIdentifier) == 34);

// Zeroes the block and fills it. The password field takes the first 32 bytes of the text as it
// is, unless the text is nothing but blanks and control characters, which leave it zero.
void FillPasswordBlock(_SECURITY_PASSWORD_BLOCK& block, uint16_t control, const std::string& password,
                       uint16_t masterPasswordIdentifier);

// The ERASE UNIT time-out in seconds from IDENTIFY word 89 (normal erase) or 90 (enhanced): the
// drive's estimate with a margin, at least 120 s and at most 65535 s. With bit 15 set, bits 14:0
// count 2-minute units; otherwise bits 7:0 do, 255 meaning more than 508 minutes (the most the
// time-out can be) and 0 no estimate (120 s).
int32_t EraseUnitTimeoutSeconds(uint16_t estimateWord);

// Where the user password of the secure erase is kept, and the one used when it is absent.
constexpr char kSecureEraseSettingKey[] = "Software\\Quillbox";  // under HKEY_CURRENT_USER
constexpr char kSecureErasePasswordValue[] = "SecureErasePassword";
constexpr char kDefaultSecureErasePassword[] = "mulberry";
constexpr size_t kSecurityPasswordBytes = 32;

// Why a password setting can't be sent as it is: the drive would get another password than the
// one the user reads in the setting.
enum class PasswordSettingFault {
    None,
    TooLong,     // over 32 bytes: the drive would get the first 32
    Blank,       // empty, or blanks and control characters only: the drive would get 32 zero bytes
    NotOneByte,  // a character that is not one byte (above U+00FF)
    Unreadable,  // the value is there but is no readable text
};
struct PasswordSetting {
    std::string password;  // the bytes sent: each character of the setting is one byte
    PasswordSettingFault fault = PasswordSettingFault::None;
};
// The setting's text as the bytes the drive is sent, or why it can't be sent as it is.
PasswordSetting PasswordFromText(const std::wstring& text);
// The setting (a string value), or the default when it is absent.
PasswordSetting ReadPasswordSetting();
// The password of the setting, or the default when the setting can't be used.
std::string SecureErasePassword();
// The password as the block sent it: the text of the 32 bytes, up to the first zero byte.
std::string PasswordTextOf(const _SECURITY_PASSWORD_BLOCK& block);

// The bytes of the password that a block cut after `bytesMoved` bytes carried: what a drive given
// only those bytes holds.
std::string PasswordPartMoved(const std::string& password, uint32_t bytesMoved);

// What the last erase's end knew beyond its result, for the words of its outcome.
struct EraseEndFacts {
    bool eraseUnitSent = false;                  // ERASE UNIT went to the drive
    std::optional<uint32_t> passwordBytesMoved;  // SET PASSWORD's sector reported moved short: its bytes moved
    bool countExpired = false;                   // the last page read shows the attempt count expired
    bool removalSent = false;                    // UNLOCK or DISABLE PASSWORD went to the drive
};

// Lets another thread see when ERASE UNIT has been sent (the window shows the time since).
struct EraseUnitWatch {
    std::atomic<bool> sent{false};
};

// What tells one drive from another of the same model: the raw IDENTIFY words of the serial
// number (10-19), firmware revision (23-26), model (27-46), user sectors (60-61, 100-103) and
// world wide name (108-111). Raw, because a decoded serial can be empty on a drive that
// right-justifies it.
struct DriveIdentity {
    std::array<uint8_t, 2 * (10 + 4 + 20 + 2 + 4 + 4)> words{};
    friend bool operator==(const DriveIdentity&, const DriveIdentity&) = default;
};
DriveIdentity IdentityOfPage(std::span<const uint8_t, 512> page);
// The serial number in the identity's words, as text without the blanks around it.
std::string SerialNumberOf(const DriveIdentity& identity);
