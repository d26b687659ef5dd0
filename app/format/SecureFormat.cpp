/*
 * Holds the secure format's helpers that run outside the worker. They decide whether a drive
 * shares a disk with Windows, map an erase result to its message row and kind, and build the final
 * message from that result and the erase report. WindowsDiskOf compares disk numbers against the
 * Windows folder's volume and the system partition named in the current endpoints' registry value.
 * The text functions load rows from langBase and fill their {name} fields through FillRow.
 * PrecheckSecureFormat sends IDENTIFY and captures the drive identity before the erase.
 */
#include "app/format/SecureFormat.h"

#include "app/Endpoints.h"
#include "app/Language.h"
#include "app/ui/Application.h"
#include "discovery/DiskEnumerator.h"
#include "system/SystemFolders.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// "C:\" of a path that starts with a drive letter and a colon, upper-cased; empty otherwise.
std::string DriveRootOf(const std::string& path) {
    // Needs at least "X:"; a UNC or relative path gives empty, which WindowsDiskOf turns into
    // Unknown.
    if (path.size() < 2 || path[1] != ':') return {};
    const char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return {};
    // Clearing bit 0x20 upper-cases an ASCII letter: "c:\Windows" gives "C:\", and the rest of the
    // path is dropped.
    return std::string(1, char(letter & ~0x20)) + ":\\";
}

// The longest system partition name taken from the registry.
constexpr DWORD kMostDeviceNameBytes = 1024;

// The device name of the system partition, as the endpoints' registry value holds it.
bool SystemPartitionName(std::string& name) {
    const Endpoints& endpoints = CurrentEndpoints();
    const char* key = endpoints.systemPartitionKey.c_str();
    const char* value = endpoints.systemPartitionValue.c_str();
    // A first call with no buffer only asks the size in bytes, terminator included. A size of 1
    // means an empty string, and anything over kMostDeviceNameBytes is refused, as is a missing
    // root.
    DWORD size = 0;
    if (!endpoints.systemPartitionRoot ||
        ::RegGetValueA(endpoints.systemPartitionRoot, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size <= 1 || size > kMostDeviceNameBytes)
        return false;
    std::vector<char> text(size, '\0');
    // The value can change between the two calls; if it grew, this call fails and the name counts
    // as absent.
    if (::RegGetValueA(endpoints.systemPartitionRoot, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    // strnlen stops at the first NUL, so the terminator and anything after an embedded NUL are
    // dropped.
    name.assign(text.data(), strnlen(text.data(), text.size()));
    return !name.empty();
}

}  // namespace

WindowsDisk WindowsDiskOf(const std::string& devicePath) {
    ULONG target = 0;
    // Every failed lookup gives Unknown; No comes only after both volumes were read and neither
    // holds the drive.
    if (!DeviceNumberOf(devicePath, target)) return WindowsDisk::Unknown;

    const std::string windows = WindowsFolder();
    const std::string windowsRoot = windows.empty() ? std::string() : DriveRootOf(windows);
    std::string systemPartition;
    if (windowsRoot.empty() || !SystemPartitionName(systemPartition)) return WindowsDisk::Unknown;

    bool holds = false;
    // Both volumes are queried, the Windows drive as "\\.\C:" and the system partition through
    // GLOBALROOT. Target 1, with C: on disk 0 and the system partition on disk 1, gives Holds.
    for (const std::string& volume : {"\\\\.\\" + windowsRoot.substr(0, 2), "\\\\?\\GLOBALROOT" + systemPartition}) {
        std::vector<ULONG> disks;
        if (!VolumeDiskNumbers(volume, disks)) return WindowsDisk::Unknown;
        holds = holds || std::find(disks.begin(), disks.end(), target) != disks.end();
    }
    return holds ? WindowsDisk::Holds : WindowsDisk::No;
}

std::wstring SecureFormatQuestion(const std::wstring& confirmRow, const std::string& comboText) {
    return confirmRow + L"\n" + ui::Widen(comboText);
}

SecureFormatOutcome SecureFormatOutcomeOf(uint8_t eraseResult) {
    // The third field says whether the text names the drive and the password it may still hold;
    // any code not listed falls to the failed row.
    switch (eraseResult) {
    case ResultCode::ExecutionPass: return {kFormatCompletedRow, msgkind::Information, false};
    case ResultCode::SecureEraseUserPasswordStillSet: return {kPasswordLeftRow, msgkind::Error, true};
    case ResultCode::SecureEraseDriveLocked: return {kDriveLockedRow, msgkind::Error, true};
    case ResultCode::SecureEraseMayStillBeErasing: return {kMayStillBeErasingRow, msgkind::Error, true};
    case ResultCode::SecureEraseKeptOrStateStale: return {kKeptOrStaleRow, msgkind::Error, true};
    case ResultCode::SecureEraseRefusedPasswordSet: return {kPasswordAlreadySetRow, msgkind::Error, true};
    case ResultCode::SecureEraseRefusedDriveChanged: return {kDriveChangedRow, msgkind::Error, false};
    case ResultCode::SecureEraseRefusedSecurityNotSupported: return {kSecurityNotSupportedRow, msgkind::Error, false};
    case ResultCode::SecureEraseRefusedAttemptsExpired: return {kAttemptsExpiredRow, msgkind::Error, false};
    case ResultCode::SecureEraseRefusedPasswordSetting: return {kPasswordSettingRefusedRow, msgkind::Error, false};
    default: return {kFormatFailedRow, msgkind::Error, false};
    }
}

std::wstring FillRow(std::wstring text, std::initializer_list<std::pair<std::wstring_view, std::wstring>> values) {
    for (const auto& [name, value] : values) {
        const std::wstring field = L"{" + std::wstring(name) + L"}";
        // The search resumes after the inserted value, so a value containing its own field is not
        // filled again and the loop ends: "{m} of {m}" with m = "4" gives "4 of 4". Pairs apply in
        // order, so later pairs also fill fields inside earlier values.
        for (size_t at = text.find(field); at != std::wstring::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    }
    return text;
}

std::wstring PasswordCharacters(const std::string& password) {
    std::wstring characters;
    // Each byte becomes the code point of the same number, 0-255, through unsigned char so bytes
    // from 0x80 up stay positive; no UTF-8 decoding happens.
    for (const char c : password) characters.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return characters;
}

std::wstring EraseEstimateText(uint16_t estimateWord, uint16_t langBase) {
    // Bit 15: bits 14:0 count 2-minute units; otherwise bits 7:0 do, 255 meaning more than 508
    // minutes. No estimate (0) may be any time at all.
    const int units = (estimateWord & 0x8000) ? (estimateWord & 0x7FFF) : (estimateWord & 0xFF);
    // 0x8005 and 0x0005 both give 5 units, "10" minutes; 0x00FF and 0 give the
    // more-than-eight-hours row, while 0x80FF counts 255 units, 510 minutes.
    if (units == 0 || (!(estimateWord & 0x8000) && units == 255)) return LoadTextRow(langBase, kMoreThanEightHoursRow);
    return FillRow(LoadTextRow(langBase, kMinutesRow), {{L"minutes", std::to_wstring(units * 2)}});
}

std::wstring EraseElapsedText(double elapsedSeconds, uint16_t estimateWord, uint16_t langBase) {
    // Whole minutes, truncated: 150 s gives 2, and zero or negative time gives 0.
    const long long minutes = elapsedSeconds > 0 ? static_cast<long long>(elapsedSeconds / 60) : 0;
    return FillRow(LoadTextRow(langBase, kEraseElapsedRow),
                   {{L"elapsed", std::to_wstring(minutes)}, {L"estimate", EraseEstimateText(estimateWord, langBase)}});
}

namespace {

// The drive as the list showed it at the confirmation, and its serial number when it has one.
std::wstring DriveNamed(const EraseReport& report, uint16_t langBase) {
    std::wstring text = FillRow(LoadTextRow(langBase, kDriveNamedRow), {{L"drive", ui::Widen(report.driveItem)}});
    if (!report.serialNumber.empty())
        text += L"\n" + FillRow(LoadTextRow(langBase, kSerialNumberRow), {{L"serial", ui::Widen(report.serialNumber)}});
    return text;
}

// The password the drive may hold: as sent, or the part that a move reported short gave it.
std::wstring PasswordNamed(const EraseReport& report, uint16_t langBase) {
    const std::wstring sent = PasswordCharacters(report.passwordSent);
    // With no moved count, the whole password is named as sent; with one, the part that was moved
    // is named beside the full password.
    if (!report.facts.passwordBytesMoved)
        return FillRow(LoadTextRow(langBase, kErasePasswordRow), {{L"password", sent}, {L"setting", kPasswordSettingName}});
    const uint32_t moved = *report.facts.passwordBytesMoved;
    return FillRow(LoadTextRow(langBase, kPasswordMovedShortRow),
                   {{L"bytes", std::to_wstring(moved)},
                    {L"part", PasswordCharacters(PasswordPartMoved(report.passwordSent, moved))},
                    {L"password", sent},
                    {L"setting", kPasswordSettingName}});
}

}  // namespace

std::wstring SecureFormatOutcomeText(uint8_t eraseResult, uint16_t langBase, const EraseReport& report) {
    const SecureFormatOutcome outcome = SecureFormatOutcomeOf(eraseResult);
    const std::wstring row = LoadTextRow(langBase, outcome.row);
    // This refusal's row carries only the setting name; no drive, time or password paragraphs are
    // added.
    if (eraseResult == ResultCode::SecureEraseRefusedPasswordSetting)
        return FillRow(row, {{L"setting", kPasswordSettingName}});
    std::vector<std::wstring> paragraphs;
    if (outcome.withPassword && !report.driveItem.empty()) paragraphs.push_back(DriveNamed(report, langBase));
    if (eraseResult == ResultCode::SecureEraseRefusedPasswordSet) {
        // Here the row is followed directly by the password SecureErasePassword gives, not the
        // report's sent one.
        paragraphs.push_back(row + PasswordCharacters(SecureErasePassword()));
    } else {
        paragraphs.push_back(FillRow(row, {{L"time", EraseEstimateText(report.estimateWord, langBase)}}));
    }
    // What became of the data: said after a failure once ERASE UNIT was sent, and where the
    // password stays or the drive is locked.
    const bool passwordStays = eraseResult == ResultCode::SecureEraseUserPasswordStillSet ||
                               eraseResult == ResultCode::SecureEraseDriveLocked;
    // kFormatFailedRow comes only from the default case, so any unlisted code with ERASE UNIT sent
    // says the data is erased in part.
    if (report.facts.eraseUnitSent && (passwordStays || outcome.row == kFormatFailedRow))
        paragraphs.push_back(LoadTextRow(langBase, kErasedInPartRow));
    else if (passwordStays)
        paragraphs.push_back(LoadTextRow(langBase, kNothingErasedRow));
    // An end that withheld every password command says so: nothing was refused.
    if (passwordStays && !report.facts.removalSent) paragraphs.push_back(LoadTextRow(langBase, kNoRemovalSentRow));
    // The refused-password-set text already ends with the password, so it gets no power-cycle or
    // password paragraph.
    if (outcome.withPassword && eraseResult != ResultCode::SecureEraseRefusedPasswordSet) {
        if (report.facts.countExpired) paragraphs.push_back(LoadTextRow(langBase, kPowerCycleFirstRow));
        paragraphs.push_back(PasswordNamed(report, langBase));
    }
    std::wstring text;
    for (const std::wstring& paragraph : paragraphs) text += (text.empty() ? L"" : L"\n\n") + paragraph;
    return text;
}

bool SameDriveRecord(const _HARD_DRIVE& record, const _HARD_DRIVE& confirmed) {
    const _IDENTIFY& a = record.Identify;
    const _IDENTIFY& b = confirmed.Identify;
    // Only the path and these six identify fields are compared; a difference in any other field
    // still counts as the same drive.
    return record.Device_Path == confirmed.Device_Path && a.SerialNumber == b.SerialNumber &&
           a.FirmwareRevision == b.FirmwareRevision && a.ModelName == b.ModelName && a.MaxLba28 == b.MaxLba28 &&
           a.MaxLba48 == b.MaxLba48 && a.WorldWideName == b.WorldWideName;
}

bool PrecheckSecureFormat(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                          const std::string& busType, _IDENTIFY* identify, DriveIdentity* identity) {
    const uint8_t result = device.Identify(path, messages, WithBusFlags(target, busType), 0, 0, 0, identify);
    // On a failed or invalid IDENTIFY, identity is left untouched and the caller gets false.
    if (result != ResultCode::ExecutionPass || !identify->Valid) return false;
    *identity = IdentityOfPage(device.ReadBufferPage());
    return true;
}
