#include "app/format/SecureFormat.h"

#include "app/Endpoints.h"
#include "app/Language.h"
#include "app/ui/Application.h"
#include "discovery/DiskEnumerator.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// "C:\" of a path that starts with a drive letter and a colon, upper-cased; empty otherwise.
std::string DriveRootOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return {};
    const char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return {};
    return std::string(1, char(letter & ~0x20)) + ":\\";
}

// The longest system partition name taken from the registry.
constexpr DWORD kMostDeviceNameBytes = 1024;

// The device name of the system partition, as the endpoints' registry value holds it.
bool SystemPartitionName(std::string& name) {
    const Endpoints& endpoints = CurrentEndpoints();
    const char* key = endpoints.systemPartitionKey.c_str();
    const char* value = endpoints.systemPartitionValue.c_str();
    DWORD size = 0;
    if (!endpoints.systemPartitionRoot ||
        ::RegGetValueA(endpoints.systemPartitionRoot, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size <= 1 || size > kMostDeviceNameBytes)
        return false;
    std::vector<char> text(size, '\0');
    if (::RegGetValueA(endpoints.systemPartitionRoot, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    name.assign(text.data(), strnlen(text.data(), text.size()));
    return !name.empty();
}

}  // namespace

WindowsDisk WindowsDiskOf(const std::string& devicePath) {
    ULONG target = 0;
    if (!DeviceNumberOf(devicePath, target)) return WindowsDisk::Unknown;

    char folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryA(folder, sizeof folder);
    const std::string windowsRoot = length > 0 && length < sizeof folder ? DriveRootOf(folder) : std::string();
    std::string systemPartition;
    if (windowsRoot.empty() || !SystemPartitionName(systemPartition)) return WindowsDisk::Unknown;

    bool holds = false;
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
    if (eraseResult == ResultCode::ExecutionPass) return {kFormatCompletedRow, msgkind::Information, false};
    if (eraseResult == ResultCode::SecureEraseUserPasswordStillSet) return {kPasswordLeftRow, msgkind::Error, true};
    if (eraseResult == ResultCode::SecureEraseRefusedPasswordSet) return {kPasswordAlreadySetRow, msgkind::Error, true};
    if (eraseResult == ResultCode::SecureEraseRefusedDriveChanged) return {kDriveChangedRow, msgkind::Error, false};
    if (eraseResult == ResultCode::SecureEraseRefusedSecurityNotSupported)
        return {kSecurityNotSupportedRow, msgkind::Error, false};
    if (eraseResult == ResultCode::SecureEraseRefusedAttemptsExpired) return {kAttemptsExpiredRow, msgkind::Error, false};
    return {kFormatFailedRow, msgkind::Error, false};
}

std::wstring SecureFormatOutcomeText(uint8_t eraseResult, uint16_t langBase) {
    const SecureFormatOutcome outcome = SecureFormatOutcomeOf(eraseResult);
    std::wstring text = LoadTextRow(langBase, outcome.row);
    if (outcome.withPassword) text += ui::Widen(SecureErasePassword());
    return text;
}

bool SameDriveRecord(const _HARD_DRIVE& record, const _HARD_DRIVE& confirmed) {
    const _IDENTIFY& a = record.Identify;
    const _IDENTIFY& b = confirmed.Identify;
    return record.Device_Path == confirmed.Device_Path && a.SerialNumber == b.SerialNumber &&
           a.FirmwareRevision == b.FirmwareRevision && a.ModelName == b.ModelName && a.MaxLba28 == b.MaxLba28 &&
           a.MaxLba48 == b.MaxLba48 && a.WorldWideName == b.WorldWideName;
}

bool PrecheckSecureFormat(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                          const std::string& busType, _IDENTIFY* identify, DriveIdentity* identity) {
    const uint8_t result = device.Identify(path, messages, WithBusFlags(target, busType), 0, 0, 0, identify);
    if (result != ResultCode::ExecutionPass || !identify->Valid) return false;
    *identity = IdentityOfPage(device.ReadBufferPage());
    return true;
}
