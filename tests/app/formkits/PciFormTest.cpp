// The main window's PCI controller list with the stand-in port-access kits installed under the
// service manager: what the window holds while it lives, and that closing it leaves no kit behind.
#include "app/form/FormFixture.h"
#include "kits/KitTestSupport.h"
#include "sim/Pci.h"

#include <gtest/gtest.h>


namespace {

class PciFormTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        ASSERT_TRUE(UseStandInKits()) << "stand-in kit files missing beside the test program";
        ResetKitInstallState();
        kittest::Sweep();
    }
    void TearDown() override {
        FormTest::TearDown();
        kittest::Sweep();
        ResetKitInstallState();
        SetStoredKitFiles(nullptr);
    }

    // Neither kit has a service or a file on the machine.
    static void ExpectNoKitLeft() {
        for (const KitNames* names : {&kNtPortNames, &kMemAccNames}) {
            const kittest::ServiceFacts service = kittest::QueryService(names->service);
            EXPECT_FALSE(service.exists) << names->service;
            EXPECT_EQ(DWORD(ERROR_SERVICE_DOES_NOT_EXIST), service.error) << names->service;
            EXPECT_FALSE(kittest::FileBytes(kittest::LibraryPath(*names))) << names->library;
            EXPECT_FALSE(kittest::FileBytes(kittest::DriverPath(*names))) << names->driver;
        }
    }
};

TEST_F(PciFormTest, DefaultMachineListsItsControllersAndClosingRemovesTheKits) {
    TfrmMainForm& form = StartForm(SourceText("sim/machines/default.machine"));
    ASSERT_TRUE(form.myIo);
    EXPECT_EQ(2, form.myIo->PortMethod);
    for (const KitNames* names : {&kNtPortNames, &kMemAccNames}) {
        EXPECT_EQ(DWORD(SERVICE_RUNNING), kittest::QueryService(names->service).state) << names->service;
        EXPECT_TRUE(kittest::FileBytes(kittest::LibraryPath(*names))) << names->library;
    }

    // The list is held in the hidden combo and in pciList alike, and the scan wrote no device.
    EXPECT_FALSE(form.cboPci->Visible());
    const std::vector<std::wstring> expected = {L"BUS 00 DEV 17 FUNC 00 - 8086:A102 (AHCI)",
                                                L"BUS 02 DEV 00 FUNC 00 - 1B21:0612 (AHCI)"};
    auto expectList = [&] {
        ASSERT_EQ(int(expected.size()), form.cboPci->Count());
        for (int i = 0; i < form.cboPci->Count(); ++i) EXPECT_EQ(expected[size_t(i)], form.cboPci->ItemText(i));
        EXPECT_EQ(0, form.cboPci->ItemIndex());
        ASSERT_EQ(expected.size(), form.pciList.size());
        EXPECT_EQ(0, form.pciList[0].bus);
        EXPECT_EQ(2, form.pciList[1].bus);
    };
    expectList();
    EXPECT_TRUE(Machine().Pci().ConfigWrites().empty());
    // A second scan rebuilds the list rather than adding to it.
    form.ScanPciControllers();
    expectList();

    // The Korvane drive behind bus 2 has the Gen3 x4 link; the one on the chipset's controller none.
    ASSERT_EQ(4u, form.drives.size());
    EXPECT_EQ(0, form.drives[0].ControllerBusNumber);
    EXPECT_EQ("---", form.GetPcieLinkText(form.drives[0].ControllerBusNumber));
    EXPECT_EQ(2, form.drives[2].ControllerBusNumber);
    EXPECT_EQ("Gen3x4", form.GetPcieLinkText(form.drives[2].ControllerBusNumber));
    EXPECT_EQ("---", form.GetPcieLinkText(-1));

    form.lbCloseClick();
    App().ProcessMessages();
    ASSERT_EQ(nullptr, form.Handle());
    EXPECT_FALSE(form.myIo);
    EXPECT_TRUE(form.pciList.empty());
    ExpectNoKitLeft();
}

TEST_F(PciFormTest, TheDriveBehindBusTwoShowsItsLinkInTheLinkLabel) {
    TfrmMainForm& form = StartForm(SourceText("sim/machines/default.machine"));
    ASSERT_EQ(2, form.drives[2].ControllerBusNumber);
    form.cboDrives->SetItemIndex(2);
    form.cboDrivesChange();
    EXPECT_TRUE(form.lblLinkSpeed->Visible());
    EXPECT_EQ(L"Gen3x4", form.lblLinkSpeed->Caption());
    form.cboDrives->SetItemIndex(0);
    form.cboDrivesChange();
    EXPECT_NE(L"Gen3x4", form.lblLinkSpeed->Caption());
}

TEST_F(PciFormTest, WithoutStoredKitFilesTheListIsEmptyAndNothingIsInstalled) {
    SetStoredKitFiles(nullptr);
    TfrmMainForm& form = StartForm(SourceText("sim/machines/default.machine"));
    ASSERT_TRUE(form.myIo);
    EXPECT_EQ(0, form.myIo->PortMethod);
    EXPECT_EQ(0, form.cboPci->Count());
    EXPECT_EQ(-1, form.cboPci->ItemIndex());
    EXPECT_TRUE(form.pciList.empty());
    ASSERT_EQ(4u, form.drives.size());
    EXPECT_EQ("---", form.GetPcieLinkText(form.drives[2].ControllerBusNumber));
    ExpectNoKitLeft();

    form.lbCloseClick();
    App().ProcessMessages();
    EXPECT_EQ(nullptr, form.Handle());
    ExpectNoKitLeft();
}

}  // namespace
