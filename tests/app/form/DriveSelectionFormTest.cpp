// The choice of a drive in the combo: per-drive flags, the speed heading and its hint, the
// link caption, the secure-format note and the actions, from the record's bus, controller bus,
// model and firmware.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <functional>

TEST_F(FormTest, SelectingADriveSetsItsFlagsHeadingLinkCaptionAndActions) {
    struct Case {
        const char* model;
        const char* firmware;
        const char* bus;
        int busNumber;
        bool pcie, usb, warpCache, actionsOpen;
        const wchar_t* heading;
        const wchar_t* hintBus;  // the bus named in the heading's hint
        bool linkShown;
        COLORREF linkColour;
    };
    const Case cases[] = {
        {"OTHER MAKER DISK", "", "USB", 0, false, true, false, false, L"USB SPEED", L"SATA", false, 0x808080},
        {"KORVANE KR256 SSD", "", "SAS", 2, true, false, false, true, L"PCIe SPEED", L"PCIe", true, 0xE89F00},
        {"KORVANE KR256 SSD", "", "ATA", 2, true, false, false, true, L"PCIe SPEED", L"PCIe", true, 0xE89F00},
        {"KORVANE QD1 512", "", "SAS", 0, false, true, false, true, L"USB SPEED", L"USB", true, 0xE89F30},
        {"KORVANE KR256 SSD", "", "SAS", 0, false, false, false, true, L"SATA SPEED", L"SATA", false, 0x808080},
        {"KORVANE KR R3D 128", "", "SAS", 0, false, false, true, true, L"SATA SPEED", L"SATA", false, 0x808080},
        {"KORVANE KR256 SSD", "qtr05a1b", "SAS", 0, false, false, true, true, L"SATA SPEED", L"SATA", false, 0x808080},
        {"KORVANE KR256 SSD", "QTR05A1B9", "SAS", 0, false, false, false, true, L"SATA SPEED", L"SATA", false, 0x808080},
    };
    TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " / " + c.firmware + " / " + c.bus + " " + std::to_string(c.busNumber));
        _HARD_DRIVE& drive = form.drives[0];
        drive.Identify.ModelName = c.model;
        drive.Identify.FirmwareVersion = c.firmware;
        drive.BusType = c.bus;
        drive.ControllerBusNumber = int16_t(c.busNumber);
        form.cboDrivesChange();

        EXPECT_EQ(c.pcie, form.pcieMode);
        EXPECT_EQ(c.usb, form.usbMode);
        EXPECT_EQ(c.warpCache, form.warpCacheSupported);
        EXPECT_EQ(c.heading, form.Label4->Caption());
        EXPECT_NE(std::wstring::npos, form.Label4->Hint.find(c.hintBus)) << ui::Narrow(form.Label4->Hint);
        EXPECT_EQ(c.linkShown, form.lblLinkSpeed->Visible());
        EXPECT_EQ(c.linkColour, form.lblLinkSpeed->FontColor());
        // The PCI controller list is not on the form yet: no link text to show.
        EXPECT_EQ(L"---", form.lblLinkSpeed->Caption());
        EXPECT_EQ(c.actionsOpen, form.lbScan->Visible());
        EXPECT_EQ(c.actionsOpen && !c.pcie, form.lbFormat->Visible());
        EXPECT_EQ(form.Row(c.pcie ? 73 : 13), form.lbFormatInfo->Caption());
        if (!c.actionsOpen) {
            EXPECT_EQ(form.Row(64), form.lbWarpCacheW->Caption());
        }
    }
}

// The keyboard as Windows users know it: Tab from the window reaches the drive combo and stays
// among the real controls, and the down arrow there chooses the next drive as a click does.
TEST_F(FormTest, TabReachesTheDriveComboWhoseArrowsChooseTheDrive) {
    formtest::Disk second = formtest::MakerDisk();
    second.volumes = "D";
    TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk(), second}));
    ASSERT_EQ(2u, form.drives.size());
    EXPECT_NE(0, ::GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    ASSERT_EQ(form.Handle(), ::GetFocus());
    for (int i = 0; i < 5; ++i) {
        PressKey(VK_TAB);
        EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus()) << "Tab " << i + 1;
    }

    int selections = 0;
    auto choose = std::move(form.cboDrives->OnChange);
    form.cboDrives->OnChange = [&] {
        ++selections;
        choose();
    };
    PressKey(VK_DOWN);
    EXPECT_EQ(1, form.cboDrives->ItemIndex());
    EXPECT_EQ(1, selections);
    EXPECT_EQ(form.curDrive, &form.drives[1]);
    EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus());
}

// The information page's box takes the keyboard while it shows (its arrows scroll it). Leaving it
// for any other page gives the keyboard back where the user had it: the drive combo, whose arrows
// choose the drive again; a user who never moved the keyboard gets the form's first control.
TEST_F(FormTest, LeavingTheInformationPageGivesTheKeyboardBack) {
    formtest::Disk second = formtest::MakerDisk();
    second.volumes = "D";
    const auto machine = formtest::MachineWith({formtest::MakerDisk(), second});
    for (const bool tabbed : {true, false}) {
        SCOPED_TRACE(tabbed ? "Tab to the drive combo first" : "the keyboard never moved");
        RestartApplication();
        TfrmMainForm& form = StartForm(machine);
        ASSERT_EQ(2u, form.drives.size());
        if (tabbed) {
            PressKey(VK_TAB);
            ASSERT_EQ(form.cboDrives->Handle(), ::GetFocus());
        }
        for (const int tab : {2, 3, 5, 6, 7, 1}) {
            SCOPED_TRACE("to tab " + std::to_string(tab));
            form.btnTab1Click(*form.btnTab[3]);
            ASSERT_EQ(form.infoScroll->Handle(), ::GetFocus());
            form.btnTab1Click(*form.btnTab[size_t(tab - 1)]);
            EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus());
        }
        PressKey(VK_DOWN);
        EXPECT_EQ(1, form.cboDrives->ItemIndex());
        EXPECT_EQ(form.curDrive, &form.drives[1]);
    }
}

// Whatever disables the drive combo while it has the keyboard takes the keyboard from it (to
// nowhere, or to the window when a box comes and goes over it): enabled again, the combo has it
// back, and its arrows choose the drive without the mouse. (A scan and an erase: their pages'
// tests.)
TEST_F(FormTest, TheDriveComboHasTheKeyboardBackWhenItIsEnabledAgain) {
    DEV_BROADCAST_HDR volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0};
    struct Case {
        const char* what;
        std::function<void(TfrmMainForm&)> busyTime;
    };
    const Case cases[] = {
        {"a volume arrives",
         [&](TfrmMainForm& form) {
             ::SendMessageW(form.Handle(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
         }},
        {"the device nodes change",
         [](TfrmMainForm& form) { ::SendMessageW(form.Handle(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }},
        {"another window is active for a while during a long operation",
         [this](TfrmMainForm& form) {
             form.busyKind = busy::SecureFormat;
             form.SetBusy(true);
             const HWND box = ::CreateWindowExW(0, L"STATIC", L"box", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                                nullptr, nullptr, nullptr, nullptr);
             ::SetActiveWindow(box);
             App().ProcessMessages();
             ::DestroyWindow(box);
             ::SetActiveWindow(form.Handle());
             App().ProcessMessages();
             EXPECT_EQ(form.Handle(), ::GetFocus()) << "the window takes the keyboard its combo can't";
             form.busyKind = busy::None;
             form.SetBusy(false);
         }},
    };
    formtest::Disk second = formtest::MakerDisk();
    second.volumes = "D";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestartApplication();
        TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk(), second}));
        ASSERT_EQ(2u, form.drives.size());
        PressKey(VK_TAB);
        ASSERT_EQ(form.cboDrives->Handle(), ::GetFocus());

        c.busyTime(form);
        ASSERT_TRUE(form.cboDrives->Enabled());
        ASSERT_EQ(0, form.cboDrives->ItemIndex());
        EXPECT_EQ(form.cboDrives->Handle(), ::GetFocus());
        PressKey(VK_DOWN);
        EXPECT_EQ(1, form.cboDrives->ItemIndex());
        EXPECT_EQ(form.curDrive, &form.drives[1]);
    }
}
