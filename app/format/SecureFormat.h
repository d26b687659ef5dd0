// The secure-format tab without its window: the refusal of the disks Windows runs and starts
// from, the question that names the drive, the re-identify before an erase and the outcome
// message of an erase.
#pragma once

#include "app/BusFlags.h"
#include "app/MessageKind.h"
#include "diskdevice/DiskDevice.h"
#include "discovery/HardDrive.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Text rows of the tab.
inline constexpr int kReplugRow = 42;               // the drive is frozen: replug it (Continue/Cancel)
inline constexpr int kContinueRow = 14;
inline constexpr int kCancelRow = 51;
inline constexpr int kConfirmFormatRow = 15;        // followed by a line feed and the drive's name
inline constexpr int kFormatCompletedRow = 16;
inline constexpr int kFormatFailedRow = 17;
inline constexpr int kWindowsDriveRow = 75;         // the drive holds Windows: nothing is sent
inline constexpr int kPasswordLeftRow = 77;         // keeps the password, locks at the next power-on
inline constexpr int kPasswordAlreadySetRow = 78;   // the owner's password is kept; followed by ours
inline constexpr int kDriveChangedRow = 79;         // not the confirmed drive: nothing was erased
inline constexpr int kWindowsUnknownRow = 80;       // the Windows check could not be made
inline constexpr int kSecurityNotSupportedRow = 81; // no ATA security erase: nothing was erased
inline constexpr int kAttemptsExpiredRow = 82;      // too many passwords since power-on: nothing erased
inline constexpr int kSessionEndBlockRow = 83;      // why a session end waits for the erase
inline constexpr int kDriveLockedRow = 84;          // locked now with the erase's password; what to do
inline constexpr int kMayStillBeErasingRow = 85;    // keep it powered for {time}
inline constexpr int kMoreThanEightHoursRow = 86;   // {time}: the drive's estimate is longer, or none
inline constexpr int kMinutesRow = 87;              // {time}: "{minutes} minutes"
inline constexpr int kErasePasswordRow = 88;        // follows 77, 84, 85, 97: {password}, {setting}
inline constexpr int kPasswordSettingRefusedRow = 89;  // the setting can't be sent as it is: {setting}
inline constexpr int kEraseElapsedRow = 90;         // on the combo during ERASE UNIT: {elapsed}, {estimate}
inline constexpr int kErasedInPartRow = 91;         // ERASE UNIT was sent and did not complete
inline constexpr int kNothingErasedRow = 92;        // ERASE UNIT was never sent
inline constexpr int kPasswordMovedShortRow = 93;   // in place of 88: {bytes}, {part}, {password}, {setting}
inline constexpr int kPowerCycleFirstRow = 94;      // the count expired: power off and on before unlocking
inline constexpr int kDriveNamedRow = 95;           // the drive as the list showed it: {drive}
inline constexpr int kSerialNumberRow = 96;         // its serial number: {serial}
inline constexpr int kKeptOrStaleRow = 97;          // still shown after a completed erase: kept, or a stale page
inline constexpr int kNoRemovalSentRow = 113;       // the password stays and no command to remove it was sent

// The setting that holds the erase's password, as the texts name it.
inline constexpr wchar_t kPasswordSettingName[] = L"HKEY_CURRENT_USER\\Software\\Quillbox\\SecureErasePassword";

// What the combo shows while the erase runs, in every language.
inline constexpr wchar_t kSecureFormatComboText[] = L"SECURE FORMAT ...";

// Whether a disk holds Windows: one of the disks of the Windows volume (the root of the Windows
// folder) or of the system partition (the device that the endpoints' registry value names).
enum class WindowsDisk { No, Holds, Unknown };
// The disk behind `devicePath`, by its device number, against every extent of both volumes. Any
// query that fails, or a value that is missing, makes it Unknown: an erase is refused then.
WindowsDisk WindowsDiskOf(const std::string& devicePath);

// The confirmation: row 15, a line feed, the drive's combo text.
std::wstring SecureFormatQuestion(const std::wstring& confirmRow, const std::string& comboText);

// How an erase's result is told: the row, the message kind, and whether the password follows.
struct SecureFormatOutcome {
    int row;
    int kind;
    bool withPassword;
    friend bool operator==(const SecureFormatOutcome&, const SecureFormatOutcome&) = default;
};
SecureFormatOutcome SecureFormatOutcomeOf(uint8_t eraseResult);
// What the outcome's text names beside its row: the drive as the list showed it when the user
// confirmed, the drive's erase estimate (IDENTIFY word 89), and, from the erase's end, the
// password as it was sent and what the end knew of ERASE UNIT, the password's move and the count.
struct EraseReport {
    std::string driveItem;
    std::string serialNumber;  // from the confirmed drive's IDENTIFY words, trimmed; may be empty
    uint16_t estimateWord = 0;
    std::string passwordSent;
    EraseEndFacts facts;
};
// The outcome's text in the language of `langBase`, in paragraphs. Each end that says a password
// stays or the drive is locked names the drive first; an end after SET PASSWORD says whether
// anything may be erased; a password the erase may have left on the drive is named as it was
// sent, or as the part a short move gave the drive, with its setting; the owner's password (208)
// as the setting holds it.
std::wstring SecureFormatOutcomeText(uint8_t eraseResult, uint16_t langBase, const EraseReport& report = {});
// The drive's estimate as a text: "{minutes} minutes", or "more than 8 hours" for a longer one or none.
std::wstring EraseEstimateText(uint16_t estimateWord, uint16_t langBase);
// The combo's note while ERASE UNIT runs: the whole minutes since it was sent and the estimate.
std::wstring EraseElapsedText(double elapsedSeconds, uint16_t estimateWord, uint16_t langBase);
// `text` with every "{name}" replaced by its value.
std::wstring FillRow(std::wstring text, std::initializer_list<std::pair<std::wstring_view, std::wstring>> values);
// A password's bytes as characters of the same codes (the setting's characters are one byte each).
std::wstring PasswordCharacters(const std::string& password);

// Whether a record of the drive list names the confirmed drive: the same path, and the same
// serial number, firmware, model, sizes and world wide name in its IDENTIFY data.
bool SameDriveRecord(const _HARD_DRIVE& record, const _HARD_DRIVE& confirmed);

// Re-identifies the drive in place (`identify` is the drive record's own) with the flags of its
// bus: true when IDENTIFY passed and the record is valid again; `identity` is then the drive's,
// from the page IDENTIFY left in the drive object's read buffer.
bool PrecheckSecureFormat(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                          const std::string& busType, _IDENTIFY* identify, DriveIdentity* identity);
