// The drive list: the first scan on a described machine, and the text of each combo item.
#include "app/form/FormFixture.h"

#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(QB_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What the first activation says: the no-Korvane message exactly when no drive is a Korvane one.
void ExpectMakerCountAndMessage(const TfrmMainForm& form, size_t boxes) {
    int korvane = 0;
    for (const _HARD_DRIVE& drive : form.drives) korvane += IsKorvaneModel(drive.Identify.ModelName);
    EXPECT_EQ(korvane, form.makerCount);
    EXPECT_EQ(korvane == 0 ? 1u : 0u, boxes);
}

}  // namespace

TEST(DriveItemText, TitleLettersAndTheUsbModels) {
    struct Case {
        const char* model;
        const char* title;
        std::vector<std::string> roots;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"KORVANE QD1 1TB", "SCSI KORVANE QD1 1TB", {}, L"USBI KORVANE QD1 1TB"},
        {"KORVANE QD2 1TB", "SCSI KORVANE QD2 1TB", {}, L"SCSI KORVANE QD2 1TB"},
        {"KORVANE KR256 SSD", "SATA KORVANE KR256", {"C:\\", "E:\\"}, L"SATA KORVANE KR256 [C:E:]"},
        {"OTHER DISK", "OTHER", {}, L"OTHER"},
        {"KORVANE QD1", "AB", {"F:\\"}, L"USB [F:]"},
    };
    for (const Case& c : cases) {
        _HARD_DRIVE drive;
        drive.Identify.ModelName = c.model;
        drive.DisplayTitle = c.title;
        drive.DriveRoots = c.roots;
        EXPECT_EQ(c.text, DriveItemText(drive)) << c.model;
    }
}

TEST(DriveItemText, KorvaneModelsByTheStartOfTheModelText) {
    for (const char* model : {"KORVANE KR256 SSD", "KORVANE QD1 2TB", "Heron 512"}) {
        EXPECT_TRUE(IsKorvaneModel(model)) << model;
    }
    for (const char* model : {"KORVANE QD2 1TB", " KORVANE KR256", "korvane kr256", "HERON", ""}) {
        EXPECT_FALSE(IsKorvaneModel(model)) << model;
    }
}

TEST_F(FormTest, FirstScanListsTheDrivesInPortPathOrderAndSelectsTheFirst) {
    TfrmMainForm& form = StartForm(Fixture("tests/fixtures/probe-scan.machine"));
    ASSERT_EQ(2u, form.drives.size());
    ASSERT_EQ(2, form.cboDrives->Count());
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    ExpectMakerCountAndMessage(form, Boxes().size());
    EXPECT_EQ(DriveItemText(form.drives[0]), form.cboDrives->ItemText(0));
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(0).find(L" [C:D:]"));
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(1).find(L" [E:]"));
    EXPECT_FALSE(App().Terminated());
    EXPECT_EQ(1, form.curTab);
    EXPECT_TRUE(form.cboDrives->Enabled());

    // A scan that starts while one runs changes nothing.
    form.scanning = true;
    EXPECT_EQ(0, form.ScanDrives());
    EXPECT_EQ(2, form.cboDrives->Count());
    form.scanning = false;
    EXPECT_EQ(2, form.ScanDrives());
}

TEST_F(FormTest, TheDefaultMachineShowsItsKorvaneDrive) {
    TfrmMainForm& form = StartForm(Fixture("sim/machines/default.machine"));
    ASSERT_EQ(1, form.cboDrives->Count());
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(0).find(L" [C:]"));
    EXPECT_FALSE(App().Terminated());
    ExpectMakerCountAndMessage(form, Boxes().size());
}
