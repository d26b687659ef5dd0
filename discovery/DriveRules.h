// Every rule that answers "is this the maker's drive", "which models does a page treat apart" and
// "which transport reaches it". Each says who asks it and how it matches or differs from the rule
// beside it; callers use these and no copy of their own.
#pragma once

#include "discovery/HardDrive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// ---- How a model table matches ----
// Every model table below is matched on the IDENTIFY model text, case counts; each table says
// which of these two ways it takes.

// True when the model text begins with one of `table`.
template <size_t N>
bool ModelStartsWithAny(std::string_view model, const std::array<std::string_view, N>& table) {
    return std::any_of(table.begin(), table.end(), [&](std::string_view entry) { return model.starts_with(entry); });
}

// True when the model text holds one of `table` anywhere.
template <size_t N>
bool ModelContainsAny(std::string_view model, const std::array<std::string_view, N>& table) {
    return std::any_of(table.begin(), table.end(),
                       [&](std::string_view entry) { return model.find(entry) != std::string_view::npos; });
}

// ---- The maker's drives ----

// True when the IDENTIFY model text begins (case counts) with "KORVANE KR", "KORVANE QD" or
// "Heron"; a model that only contains one of them later on is not the maker's.
// Asked by the dashboard, the live TRIM switch, the firmware-tool check, the firmware name and the
// S.M.A.R.T. grid. Unlike the drive list's rule it takes every QD model.
inline constexpr std::array<std::string_view, 3> kMakerModelPrefixes = {"KORVANE KR", "KORVANE QD", "Heron"};
inline bool IsMakerModel(std::string_view model) { return ModelStartsWithAny(model, kMakerModelPrefixes); }

// The maker's drives as the drive list counts them and as the selection opens the maker's actions
// (model text, case-sensitive, from its first character). Unlike IsMakerModel, of the QD models
// only the QD1 (the USB bridge model) is listed.
inline constexpr std::array<std::string_view, 3> kListedMakerModelPrefixes = {"KORVANE KR", "KORVANE QD1", "Heron"};
inline bool IsListedMakerModel(std::string_view model) { return ModelStartsWithAny(model, kListedMakerModelPrefixes); }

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

// ---- The models that a page treats apart ----

// The USB bridge model: the drive list shows its bus as "USB" and the selection counts it as a
// USB drive whatever bus the record names. Asked by the drive selection (app/drives); matched at
// the start.
inline constexpr std::array<std::string_view, 1> kUsbBridgeModels = {"KORVANE QD1"};
inline bool IsUsbBridgeModel(std::string_view model) { return ModelStartsWithAny(model, kUsbBridgeModels); }

// The models that take the WarpCache switch (a drive whose firmware matches the WarpCache pattern
// takes it too). Asked by the drive selection (IsWarpCacheSupported, app/drives); matched
// anywhere in the model text.
inline constexpr std::array<std::string_view, 12> kWarpCacheModelCodes = {
    "R3Max", "R3n", "R3D", "R3T", "R3KT", "R4TA", "R4TB", "R4TE", "R3DT", "128R3L", "256R3L", "512R3L"};
inline bool IsWarpCacheModel(std::string_view model) { return ModelContainsAny(model, kWarpCacheModelCodes); }

// The models whose SATA link the dashboard shows as 6 Gb/s when the drive can't tell its speed.
// Asked by the dashboard (LinkSpeedShown, app/dashboard); matched anywhere in the model text,
// unlike IsMakerModel's prefixes of the same names.
inline constexpr std::array<std::string_view, 2> kSixGigabitModels = {"KORVANE KR", "KORVANE QD"};
inline bool IsSixGigabitModel(std::string_view model) { return ModelContainsAny(model, kSixGigabitModels); }

// The models whose remaining life the dashboard takes from S.M.A.R.T. attribute AD when the
// reserved-space read fails. Asked by the dashboard (HasLifeAttribute, app/dashboard); matched
// anywhere in the model text.
inline constexpr std::array<std::string_view, 7> kLifeAttributeModels = {"R3T",  "R3DT", "R3KT", "R4TA",
                                                                        "R4TB", "R3F",  "R4TE"};
inline bool IsLifeAttributeModel(std::string_view model) { return ModelContainsAny(model, kLifeAttributeModels); }

// The model codes whose S.M.A.R.T. table the grid reads beside the maker's drives of IsMakerModel.
// Asked by the S.M.A.R.T. grid (ClassifySmartGridModel, app/smart); matched anywhere in the model
// text.
inline constexpr std::array<std::string_view, 13> kGridModelCodes = {
    "R3Max", "R3T", "R3DT", "R3KT", "R4TA", "R4TB", "R3n", "R3N", "R3L", "R3D", "R4TE", "R2Max", "R2L"};
inline bool IsGridModel(std::string_view model) { return ModelContainsAny(model, kGridModelCodes); }

// The models whose traffic attributes (F1, F2) the grid shows rescaled. Asked by the S.M.A.R.T.
// grid (ClassifySmartGridModel, app/smart); matched at the start.
inline constexpr std::array<std::string_view, 7> kScaledTrafficModels = {
    "KORVANE KR-128R4TA", "KORVANE KR-256R4TA", "KORVANE KR-512R4TA", "KORVANE KR-128R4TB",
    "KORVANE KR-128R4TE", "KORVANE KR-256R4TB", "KORVANE KR-512R4TB"};
inline bool IsScaledTrafficModel(std::string_view model) { return ModelStartsWithAny(model, kScaledTrafficModels); }

// The models whose attributes the grid names from its detailed name table. Asked by the
// S.M.A.R.T. grid (ClassifySmartGridModel, app/smart); matched at the start.
inline constexpr std::array<std::string_view, 8> kDetailedNameModels = {
    "KORVANE KR-128R3T",       "KORVANE KR-256R3T",       "KORVANE KR-128R3DT", "KORVANE KR-256R3DT",
    "KORVANE KR-128R3KT-2280", "KORVANE KR-256R3KT-2280", "KORVANE KR-512R3T",  "KORVANE KR-512R3KT-2280"};
inline bool IsDetailedNameModel(std::string_view model) { return ModelStartsWithAny(model, kDetailedNameModels); }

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
