// Every rule that answers "is this the maker's drive" and "which transport reaches it". Each says
// who asks it and how it differs from the rule beside it; callers use these and no copy of their own.
#pragma once

#include "discovery/HardDrive.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- The maker's drives ----

// True when the IDENTIFY model text begins (case counts) with "KORVANE KR", "KORVANE QD" or
// "Heron"; a model that only contains one of them later on is not the maker's.
// Asked by the dashboard, the live TRIM switch, the firmware-tool check, the firmware name and the
// S.M.A.R.T. grid. Unlike the drive list's rule it takes every QD model.
inline bool IsMakerModel(std::string_view model) {
    for (std::string_view prefix : {"KORVANE KR", "KORVANE QD", "Heron"})
        if (model.starts_with(prefix)) return true;
    return false;
}

// The maker's drives as the drive list counts them and as the selection opens the maker's actions
// (model text, case-sensitive, from its first character). Unlike IsMakerModel, of the QD models
// only the QD1 (the USB bridge model) is listed.
inline bool IsListedMakerModel(std::string_view model) {
    for (std::string_view prefix : {"KORVANE KR", "KORVANE QD1", "Heron"})
        if (model.starts_with(prefix)) return true;
    return false;
}

// The makers whose name in a disk's device path allows the firmware-name read although its
// IDENTIFY revision is none of the maker's. Positions 2-10 and 12-16 are placeholders until the
// other firms' names are settled; they match like the others.
inline constexpr std::array<const char*, 17> kVendorNameTable = {
    "HALVEN",      "OTHERFIRM02", "OTHERFIRM03", "OTHERFIRM04", "OTHERFIRM05", "OTHERFIRM06",
    "OTHERFIRM07", "OTHERFIRM08", "OTHERFIRM09", "OTHERFIRM10", "KORVANE",     "OTHERFIRM12",
    "OTHERFIRM13", "OTHERFIRM14", "OTHERFIRM15", "OTHERFIRM16", "Heron",
};

// True when the device path names a maker of kVendorNameTable anywhere, case and blanks aside.
// Asked by the record builder only (the record's VendorMatch): unlike the model rules above it
// reads the device path, before the drive has said anything, and it admits other firms' drives.
bool PathNamesAVendor(const std::string& devicePath);

// The firmware revision is the fourth rule: ClassifyFirmwareText (discovery/FirmwareClassifier.h)
// reads the IDENTIFY revision, not the model. The record builder sends the maker's firmware-name
// command to a solid-state drive whose revision it classifies or whose path PathNamesAVendor.

// ---- The transport that reaches a drive ----

// The transport flags that the main window's drive commands take from a drive's bus text.
struct BusFlags {
    int32_t CmdIdeMiniport = 0;  // "SCSI"
    int32_t SatPassThrough = 0;  // "USB" or "SAS"
    int32_t LsiMiniport = 0;     // "RAID"
    friend bool operator==(const BusFlags&, const BusFlags&) = default;
};

// Exact, case-sensitive: any other text sets no flag.
// Asked by the main window's drive commands (through WithBusFlags, app/BusFlags.h) and the erase
// worker, with the finished record's BusType alone. Unlike BusTarget it sets no flag for "iSCSI".
inline BusFlags BusFlagsOf(const std::string& busType) {
    BusFlags flags;
    flags.CmdIdeMiniport = busType == "SCSI";
    flags.SatPassThrough = busType == "USB" || busType == "SAS";
    flags.LsiMiniport = busType == "RAID";
    return flags;
}

// The target of the record builder's second IDENTIFY, firmware-name and EEPROM commands: the
// transport follows the record's bus (a USB bridge or SAS disk only answers SAT; a SCSI or iSCSI
// adapter takes the "CMD_IDE " miniport, a RAID one the "LSILOGIC" one), with `timeoutSec`.
// Unlike BusFlagsOf it runs while the record is being built: the miniport choice reads the
// storage descriptor's bus text (`busText`, blanks trimmed), one flag at most is set, and it keeps
// the rest of the record's target values.
_ATA_TARGET BusTarget(_HARD_DRIVE& drive, const std::string& busText, int32_t timeoutSec);
