// The drive list: the first scan on a described machine, and the text of each combo item.
#include "app/form/FormFixture.h"
#include "app/drives/DriveSelection.h"

#include <gtest/gtest.h>

namespace {

// What the first activation says: the no-Korvane message exactly when no drive is a Korvane one.
void ExpectMakerCountAndMessage(const TfrmMainForm& form, size_t boxes) {
    int korvane = 0;
    for (const _HARD_DRIVE& drive : form.drives) korvane += IsListedMakerModel(drive.Identify.ModelName);
    EXPECT_EQ(korvane, form.makerCount);
    EXPECT_EQ(korvane == 0 ? 1u : 0u, boxes);
}

}  // namespace

TEST_F(FormTest, FirstScanListsTheDrivesInPortPathOrderAndSelectsTheFirst) {
    TfrmMainForm& form = StartForm(SourceText("tests/fixtures/probe-scan.machine"));
    ASSERT_EQ(2u, form.drives.size());
    ASSERT_EQ(2, form.cboDrives->Count());
    EXPECT_EQ(0, form.cboDrives->ItemIndex());
    ExpectMakerCountAndMessage(form, Boxes().size());
    EXPECT_EQ(ui::Widen(DriveItemText(form.drives[0])), form.cboDrives->ItemText(0));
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

TEST_F(FormTest, TheDefaultMachineShowsItsFourDisks) {
    TfrmMainForm& form = StartForm(SourceText("sim/machines/default.machine"));
    ASSERT_EQ(4, form.cboDrives->Count());
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(0).find(L" [C:]"));
    EXPECT_NE(std::wstring::npos, form.cboDrives->ItemText(3).find(L" [E:]"));  // the USB disk, last by port path
    EXPECT_FALSE(App().Terminated());
    ExpectMakerCountAndMessage(form, Boxes().size());
}
