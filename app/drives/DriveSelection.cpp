/*
 * Works out, from a drive's model, firmware, bus type and controller bus number, what choosing it
 * shows: the list item's text, WarpCache support, the PCI Express and USB modes and the speed
 * heading. SelectDrive sets the flags; for the maker's drives only, it also opens the actions and
 * swaps the bus's name into the heading and hint with ReplaceAll.
 */
#include "app/drives/DriveSelection.h"

#include <algorithm>
#include <cctype>

int MatchFirmwarePattern(std::string_view text, std::string_view pattern) {
    if (text.empty() || pattern.empty()) return 1;
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    // Example: text "ab" against pattern "AXC" compares 'A' with 'A', then 'X' takes 'B', so the
    // result is 0.
    for (size_t i = 0; i < text.size(); ++i) {
        if (i >= pattern.size()) return 1;  // past the pattern's end
        const char want = upper(pattern[i]);
        if (want != 'X' && want != upper(text[i])) return 1;
    }
    return 0;
}

void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    if (from.empty()) return;
    // The search resumes past the inserted text, so a `to` containing `from` cannot loop: "A" with
    // "A" replaced by "AA" gives "AA" and stops.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool IsWarpCacheSupported(std::string_view model, std::string_view firmware) {
    if (IsWarpCacheModel(model)) return true;
    return !firmware.empty() && MatchFirmwarePattern(firmware, kWarpCacheFirmwarePattern) == 0;
}

std::string DriveItemText(std::string_view model, std::string_view displayTitle,
                          const std::vector<std::string>& driveRoots) {
    std::string letters;
    // The first two characters of each root, e.g. roots "C:\" and "D:\" give "C:D:".
    for (const std::string& root : driveRoots) letters += root.substr(0, 2);
    const bool hasLetters = letters.find_first_not_of(' ') != std::string::npos;

    std::string text(displayTitle);
    // The min keeps short titles in range: a title "AB" becomes just "USB".
    if (IsUsbBridgeModel(model)) text = "USB" + text.substr(std::min<size_t>(3, text.size()));
    if (hasLetters) text += " [" + letters + "]";
    return text;
}

std::string DriveItemText(const _HARD_DRIVE& drive) {
    return DriveItemText(drive.Identify.ModelName, drive.DisplayTitle, drive.DriveRoots);
}

SelectedDrive SelectedDriveOf(const _HARD_DRIVE& drive) {
    return {drive.Identify.ModelName, drive.Identify.FirmwareVersion, drive.BusType, drive.ControllerBusNumber};
}

DriveSelection SelectDrive(const SelectedDrive& drive, const std::wstring& speedHint,
                           const std::string& pcieLinkText) {
    DriveSelection s;
    s.headingCaption = L"SATA SPEED";
    s.headingHint = speedHint;
    // A controller bus number of zero or less means no controller bus; -1 is the default.
    s.pcieMode = drive.controllerBusNumber > 0 && drive.busType != "SAS";
    s.usbMode = drive.busType == "USB" || IsUsbBridgeModel(drive.model);
    s.makerDrive = IsListedMakerModel(drive.model);

    // Other makers' drives keep the actions closed and the link caption hidden.
    if (!s.makerDrive) {
        // Only the heading names the bus; the hint keeps its wording.
        if (s.usbMode) ReplaceAll(s.headingCaption, L"SATA", L"USB");
        return s;
    }

    // The maker's drives on any controller bus count as PCI Express, a SAS bus included.
    s.pcieMode = drive.controllerBusNumber > 0;
    s.warpCacheSupported = IsWarpCacheSupported(drive.model, drive.firmware);
    s.actionsOpen = true;
    // The caption beside the heading stands for the link the drive is on.
    const auto showBus = [&](COLORREF colour, const std::string& text, std::wstring_view busName) {
        s.linkSpeedVisible = true;
        s.linkSpeedColour = colour;
        s.linkSpeedText = text;
        ReplaceAll(s.headingHint, L"SATA", busName);
        ReplaceAll(s.headingCaption, L"SATA", busName);
    };
    if (s.usbMode) showBus(kLinkSpeedUsbColour, kNoLinkSpeedText, L"USB");
    // When both modes hold, PCIe comes last, so its colour and text win; but the heading is
    // already "USB SPEED", which holds no "SATA" left for PCIe to replace.
    if (s.pcieMode) showBus(kLinkSpeedPcieColour, pcieLinkText, L"PCIe");
    return s;
}
