// What the choice of a drive in the drive list decides, apart from any window: which drives are
// the maker's, the text of a list item, and the per-drive flags and link-speed caption that the
// selection handler shows.
#pragma once

#include "discovery/DriveRules.h"
#include "discovery/HardDrive.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// The box when a scan finds no disk at all (the program then ends).
inline constexpr int kNoHardDiskRow = 33;

// 0 when `text` matches `pattern`, 1 otherwise. Both are upper-cased; an 'X' in the pattern stands
// for any character. The comparison runs over the text's length: a shorter text that matches the
// pattern's beginning matches, a longer one fails past the pattern's end. An empty text or pattern
// never matches.
int MatchFirmwarePattern(std::string_view text, std::string_view pattern);

// The firmware pattern of drives that support WarpCache whatever their model text.
inline constexpr char kWarpCacheFirmwarePattern[] = "QTR05XXX";

// A model code of the WarpCache list anywhere in the model text, or else a non-empty firmware
// text that matches the WarpCache firmware pattern.
bool IsWarpCacheSupported(std::string_view model, std::string_view firmware);

// A list item's text: the drive's title (its first three characters replaced by "USB" for the
// maker's USB bridge models) and, when the drive has volumes, " [" + the letters of its roots + "]".
std::string DriveItemText(std::string_view model, std::string_view displayTitle,
                          const std::vector<std::string>& driveRoots);
std::string DriveItemText(const _HARD_DRIVE& drive);

// Every `from` in `text` replaced by `to`, from the start, each replacement's text skipped over;
// an empty `from` leaves the text as it is. The selection swaps the bus's name into its captions
// with it.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to);

// The link-speed caption's colours (0x00BBGGRR).
inline constexpr COLORREF kLinkSpeedIdleColour = 0x808080;
inline constexpr COLORREF kLinkSpeedUsbColour = 0xE89F30;
inline constexpr COLORREF kLinkSpeedPcieColour = 0xE89F00;
inline constexpr char kNoLinkSpeedText[] = "---";

struct DriveSelection {
    bool makerDrive = false;
    bool pcieMode = false;
    bool usbMode = false;
    bool warpCacheSupported = false;
    bool actionsOpen = false;       // secure format, update, WarpCache and scan may be used
    bool linkSpeedVisible = false;  // the caption beside the speed heading
    COLORREF linkSpeedColour = kLinkSpeedIdleColour;
    std::string linkSpeedText = kNoLinkSpeedText;
    std::wstring headingCaption;    // the speed heading, "SATA" swapped for the bus's name
    std::wstring headingHint;
};

struct SelectedDrive {
    std::string_view model;
    std::string_view firmware;
    std::string_view busType;
    int controllerBusNumber = -1;
};
// What the selection reads of a drive record (which must outlive the result).
SelectedDrive SelectedDriveOf(const _HARD_DRIVE& drive);

// The flags and the speed heading for a selected drive. `speedHint` is the heading's hint in the
// user's language; `pcieLinkText` the caption of the drive's PCI Express link.
DriveSelection SelectDrive(const SelectedDrive& drive, const std::wstring& speedHint,
                           const std::string& pcieLinkText = kNoLinkSpeedText);
