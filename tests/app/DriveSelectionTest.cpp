/*
 * Checks how a drive's model, firmware and bus choose the tab's modes, heading and list text.
 * MatchFirmwarePattern and ReplaceAll are tested on their own. SelectDrive is given SelectedDrive
 * values, built by hand or by SelectedDriveOf from a _HARD_DRIVE record. DriveItemText builds the
 * list line from model, title and root letters. Each table names its failing case through
 * SCOPED_TRACE or a streamed message.
 */
#include "app/drives/DriveSelection.h"

#include <gtest/gtest.h>

namespace {

// 0 means a match and 1 a mismatch. The text's length sets how far the comparison goes, so an
// empty text or an empty pattern never matches.
TEST(MatchFirmwarePattern, ComparesOverTheTextsLength) {
    struct Case { const char* text; const char* pattern; int result; };
    const Case cases[] = {
        {"QTR05ABC", "QTR05XXX", 0},
        {"qtr05abc", "QTR05XXX", 0},   // upper-cased before comparing
        {"QTR05ABC", "qtr05xxx", 0},
        {"QTR0", "QTR05XXX", 0},       // shorter: matches the pattern's beginning
        {"QTR1", "QTR05XXX", 1},
        {"QTR05ABCD", "QTR05XXX", 1},  // longer: fails past the pattern's end
        {"QTR06ABC", "QTR05XXX", 1},
        {"XTR05ABC", "QTR05XXX", 1},   // only the pattern's X is a wildcard
        {"", "QTR05XXX", 1},
        {"QTR05ABC", "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchFirmwarePattern(c.text, c.pattern), c.result) << c.text << " / " << c.pattern;
}

// Each row gives SelectDrive a {model, firmware, bus type, controller bus number} and lists the
// expected flags and heading. Bus number 2 turns on PCIe for any maker on SCSI, but on SAS only
// for the maker's model. The firmware rows follow MatchFirmwarePattern: eight characters match,
// nine fail.
TEST(DriveSelection, FlagsCaptionsAndActionsFollowBusModelAndFirmware) {
    struct Case {
        const char* what;
        SelectedDrive drive;
        bool pcie, usb, warpCache, actions, linkVisible;
        COLORREF linkColour;
        const wchar_t* caption;
        const wchar_t* hint;
    };
    const Case cases[] = {
        {"maker SATA", {"KORVANE KR9 240GB", "SBFM61.3", "SATA", 0},
         false, false, false, true, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"other maker on USB", {"Other Disk 1TB", "1.0", "USB", 0},
         false, true, false, false, false, kLinkSpeedIdleColour, L"USB SPEED", L"SATA SPEED hint"},
        {"other maker on a controller bus", {"Other Disk 1TB", "1.0", "SCSI", 2},
         true, false, false, false, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"other maker on SAS bus 2", {"Other Disk 1TB", "1.0", "SAS", 2},
         false, false, false, false, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"maker on SAS bus 2 is PCI Express", {"KORVANE KR9 R3D 480GB", "X", "SAS", 2},
         true, false, true, true, true, kLinkSpeedPcieColour, L"PCIe SPEED", L"PCIe SPEED hint"},
        {"maker USB bridge model", {"KORVANE QD1 R4TA", "", "SCSI", 0},
         false, true, true, true, true, kLinkSpeedUsbColour, L"USB SPEED", L"USB SPEED hint"},
        {"firmware pattern", {"Heron 256", "QTR05A1B", "SATA", 0},
         false, false, true, true, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"firmware too long", {"Heron 256", "QTR05A1B9", "SATA", 0},
         false, false, false, true, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"model codes are case-sensitive", {"KORVANE KR r3d", "", "SATA", 0},
         false, false, false, true, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
        {"dashboard-only prefix is not the list's", {"KORVANE QD2", "", "SATA", 0},
         false, false, false, false, false, kLinkSpeedIdleColour, L"SATA SPEED", L"SATA SPEED hint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every call passes the SATA hint. The hint is rewritten only in rows where the link speed
        // is visible: the other maker's USB row shows "USB SPEED" but keeps the SATA hint.
        const DriveSelection s = SelectDrive(c.drive, L"SATA SPEED hint");
        EXPECT_EQ(s.pcieMode, c.pcie);
        EXPECT_EQ(s.usbMode, c.usb);
        EXPECT_EQ(s.warpCacheSupported, c.warpCache);
        EXPECT_EQ(s.actionsOpen, c.actions);
        EXPECT_EQ(s.linkSpeedVisible, c.linkVisible);
        EXPECT_EQ(s.linkSpeedColour, c.linkColour);
        // No link text is passed here, so every row shows the "---" placeholder.
        EXPECT_EQ(s.linkSpeedText, "---");
        EXPECT_EQ(s.headingCaption, c.caption);
        EXPECT_EQ(s.headingHint, c.hint);
    }
}

TEST(DriveSelection, PciExpressCaptionIsTheLinkText) {
    // A PCIe drive given a link text shows that text in place of "---".
    const DriveSelection s = SelectDrive({"KORVANE KR9", "", "SCSI", 3}, L"SATA", "x4 Gen3");
    EXPECT_EQ(s.linkSpeedText, "x4 Gen3");
}

// Roots lose their backslash and are joined in brackets. No roots, or only blank ones, give no
// brackets. For the bridge models, the title's first three characters become "USB": "SCSI KORVANE
// QD1" gives "USB" + "I KORVANE QD1", and the two-character "SC" gives just "USB".
TEST(DriveItemText, TitleWithLettersAndTheBridgeModelsPrefix) {
    struct Case { const char* model; const char* title; std::vector<std::string> roots; const char* text; };
    const Case cases[] = {
        {"Other", "SATA Other Disk", {"C:\\", "E:\\"}, "SATA Other Disk [C:E:]"},
        {"Other", "SATA Other Disk", {}, "SATA Other Disk"},
        {"Other", "SATA Other Disk", {"  "}, "SATA Other Disk"},
        {"KORVANE QD1 R4TA", "SCSI KORVANE QD1", {"F:\\"}, "USBI KORVANE QD1 [F:]"},
        {"KORVANE QD1", "SC", {}, "USB"},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveItemText(c.model, c.title, c.roots), c.text);
}

// An empty pattern leaves the text untouched, even an empty text, so the search never loops on a
// zero-length match.
TEST(ReplaceAll, EveryPatternOnceAndNothingForAnEmptyOne) {
    struct Case { const wchar_t* text; const wchar_t* from; const wchar_t* to; const wchar_t* result; };
    const Case cases[] = {
        {L"SATA SPEED SATA", L"SATA", L"PCIe", L"PCIe SPEED PCIe"},
        {L"SATA", L"SATA", L"SATA SATA", L"SATA SATA"},  // the replacement is not searched again
        {L"SATA SPEED", L"USB", L"PCIe", L"SATA SPEED"},
        {L"SATA SPEED", L"", L"USB", L"SATA SPEED"},
        {L"", L"", L"USB", L""},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        ReplaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << " / " << c.from;
    }
}

// SelectedDriveOf copies firmware, bus type and bus number from the record. The model's trailing
// spaces still select USB mode, and the record overload of DriveItemText uses the record's title
// and roots.
TEST(DriveSelection, ReadsTheRecordsFields) {
    _HARD_DRIVE drive;
    drive.Identify.ModelName = "KORVANE QD1 R4TA                        ";
    drive.Identify.FirmwareVersion = "QTR05ABC";
    drive.BusType = "SAS";
    drive.ControllerBusNumber = 2;
    drive.DisplayTitle = "SCSI KORVANE QD1";
    drive.DriveRoots = {"G:\\"};
    const SelectedDrive selected = SelectedDriveOf(drive);
    EXPECT_EQ(selected.firmware, "QTR05ABC");
    EXPECT_EQ(selected.busType, "SAS");
    EXPECT_EQ(selected.controllerBusNumber, 2);
    EXPECT_TRUE(SelectDrive(selected, L"").usbMode);
    EXPECT_EQ(DriveItemText(drive), "USBI KORVANE QD1 [G:]");
}

}  // namespace
