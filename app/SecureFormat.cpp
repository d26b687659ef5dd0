/*
 * Helpers for the secure format. They decide whether a drive's volumes include the one holding the
 * running Windows, build the drive combo's text and the confirmation question, turn the erase
 * result into a text row and message kind (appending the password when it is still set), and
 * precheck the drive by identifying it.
 */
#include "app/SecureFormat.h"

#include "app/Language.h"
#include "app/ui/Application.h"

#include <windows.h>

namespace {

// "C:\" of a path that starts with a drive letter and a colon, upper-cased; empty otherwise.
std::string DriveRootOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return {};
    const char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return {};
    // Clearing bit 0x20 upper-cases a letter: 'c' (0x63) becomes 'C' (0x43), and upper case stays
    // as it is.
    return std::string(1, char(letter & ~0x20)) + ":\\";
}

}  // namespace

bool RootsHoldWindows(const std::vector<std::string>& driveRoots, const std::string& windowsDirectory) {
    const std::string windowsRoot = DriveRootOf(windowsDirectory);
    if (windowsRoot.empty()) return false;
    for (const std::string& root : driveRoots)
        if (DriveRootOf(root) == windowsRoot) return true;
    return false;
}

bool HoldsWindows(const std::vector<std::string>& driveRoots) {
    char folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryA(folder, sizeof folder);
    // If the Windows folder can't be read, doesn't fit, or has no drive letter, any drive with
    // volumes counts as holding Windows; only a drive with no roots passes.
    if (length == 0 || length >= sizeof folder || DriveRootOf(folder).empty()) return !driveRoots.empty();
    return RootsHoldWindows(driveRoots, folder);
}

std::string DriveComboText(const std::string& displayTitle, const std::vector<std::string>& driveRoots) {
    if (driveRoots.empty()) return displayTitle;
    std::string letters;
    // The first two characters of each root: "C:\" and "D:\" give "Title [C:D:]".
    for (const std::string& root : driveRoots) letters += root.substr(0, 2);
    return displayTitle + " [" + letters + "]";
}

std::wstring SecureFormatQuestion(const std::wstring& confirmRow, const std::string& comboText) {
    return confirmRow + L"\n" + ui::Widen(comboText);
}

SecureFormatOutcome SecureFormatOutcomeOf(uint8_t eraseResult) {
    if (eraseResult == ResultCode::ExecutionPass) return {kFormatCompletedRow, kInformationKind, false};
    if (eraseResult == ResultCode::SecureEraseUserPasswordStillSet) return {kPasswordLeftRow, kErrorKind, true};
    return {kFormatFailedRow, kErrorKind, false};
}

std::wstring SecureFormatOutcomeText(uint8_t eraseResult, uint16_t langBase) {
    const SecureFormatOutcome outcome = SecureFormatOutcomeOf(eraseResult);
    std::wstring text = LoadTextRow(langBase, outcome.row);
    if (outcome.withPassword) text += ui::Widen(SecureErasePassword());
    return text;
}

bool PrecheckSecureFormat(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                          const std::string& busType, _IDENTIFY* identify) {
    const uint8_t result = device.Identify(path, messages, WithBusFlags(target, busType), 0, 0, 0, identify);
    // A pass still fails unless the identify record came back valid.
    return result == ResultCode::ExecutionPass && identify->Valid;
}
