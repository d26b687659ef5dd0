// The S.M.A.R.T. tab on a simulated machine: the grid's rows and names, its painted colours, the
// states in which it sends nothing, and the tab's click during other drive work.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"
#include "app/smart/SmartGrid.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char kAttributes[] =
    "attribute = 0x05 flags=0x0033 current=100 raw=3\n"
    "attribute = 0x09 flags=0x0032 current=99 raw=1234\n"
    "attribute = 0xC7 flags=0x0032 current=100 raw=7\n"
    "threshold = 0x05 10\nthreshold = 0x09 0\nthreshold = 0xC7 0\n";

using formtest::CommandTrace;
using formtest::Disk;
using formtest::MachineWith;

}  // namespace

TEST_F(FormTest, TheTabsClickFillsTheGridWithTheModelsNamesAndPaintsItsRows) {
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", kAttributes, "D"}}));
    form.btnTab1Click(*form.btnTab[6]);

    EXPECT_EQ(7, form.curTab);
    ui::Grid& grid = *form.StringGrid1;
    ASSERT_EQ(4, grid.RowCount());
    ASSERT_EQ(3u, form.smartData.size());
    EXPECT_EQ(L"ID", grid.Cell(0, 0));
    EXPECT_EQ(L"Threshold", grid.Cell(4, 0));
    const wchar_t* const names[] = {L"Re-Assigned Sector Count", L"Power On Hours", L"Ultra CRC Error Count"};
    const wchar_t* const ids[] = {L"05", L"09", L"C7"};
    for (int row = 1; row <= 3; ++row) {
        const _SMART_ATTRIBUTE_DATA& attribute = form.smartData[size_t(row - 1)];
        EXPECT_EQ(ids[row - 1], grid.Cell(0, row));
        EXPECT_EQ(names[row - 1], grid.Cell(1, row));
        EXPECT_EQ(ui::Widen(attribute.RawText), grid.Cell(2, row));
        EXPECT_EQ(ui::Widen(attribute.CurrentText), grid.Cell(3, row));
        EXPECT_EQ(ui::Widen(attribute.ThresholdText), grid.Cell(4, row));
    }
    EXPECT_EQ(L"99", grid.Cell(3, 2).substr(0, 2));
    EXPECT_FALSE(grid.ColumnSizing);

    // Colours from the screen, away from the texts (drawn from each cell's top left corner).
    const Capture shot = CaptureForm();
    const RECT area = grid.HostRect();
    const int column1Right = area.left + grid.ColumnWidth(0) + grid.ColumnWidth(1);
    auto rowTop = [&](int row) { return area.top + row * grid.RowHeight; };
    auto cellPixel = [&](int row) { return shot.AtClient(column1Right - 4, rowTop(row) + grid.RowHeight - 3); };
    EXPECT_TRUE(SameColour(0x111111, cellPixel(0), 2)) << std::hex << cellPixel(0);
    EXPECT_TRUE(SameColour(0xF1F1F1, cellPixel(1), 2)) << std::hex << cellPixel(1);
    EXPECT_TRUE(SameColour(0xFFFFFF, cellPixel(2), 2)) << std::hex << cellPixel(2);
    EXPECT_TRUE(SameColour(0xF1F1F1, cellPixel(3), 2)) << std::hex << cellPixel(3);
    // The separator: the last pixel column of a cell, drawn by the cell to its right.
    const COLORREF separator = shot.AtClient(column1Right - 1, rowTop(2) + grid.RowHeight / 2);
    EXPECT_TRUE(SameColour(0xC0C0C0, separator, 2)) << std::hex << separator;
}

TEST_F(FormTest, TheGridSendsNothingWhileBusyWithoutASelectionOrForAnotherMakersDrive) {
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", kAttributes, "D"},
                                                {"OTHER MAKER DISK", kAttributes, "E"}}));
    ASSERT_EQ(2u, form.drives.size());
    const int korvane = form.drives[0].Identify.ModelName.starts_with("KORVANE") ? 0 : 1;
    form.cboDrives->SetItemIndex(korvane);
    form.RefreshSmartGrid();
    ASSERT_EQ(4, form.StringGrid1->RowCount());

    struct Case {
        const char* what;
        int item;
        int32_t busyKind;
        int rowsAfter;  // the grid keeps what it showed, or shrinks to its header
    };
    const Case cases[] = {
        {"scan running", korvane, busy::ScanRead, 4},
        {"secure format running", korvane, busy::SecureFormat, 4},
        {"no selection", -1, busy::None, 4},
        {"another maker's drive", 1 - korvane, busy::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.StringGrid1->SetRowCount(4);
        form.StringGrid1->SetCell(0, 0, L"kept");
        form.cboDrives->SetItemIndex(c.item);
        form.busyKind = c.busyKind;
        Machine().ClearRequests();
        form.RefreshSmartGrid();
        EXPECT_TRUE(Machine().Requests().empty());
        EXPECT_EQ(c.rowsAfter, form.StringGrid1->RowCount());
        EXPECT_EQ(L"kept", form.StringGrid1->Cell(0, 0)) << "the header is not reloaded";
    }
    form.busyKind = busy::None;
}

TEST_F(FormTest, AFailedReadLeavesTheFreshHeaderOnly) {
    TfrmMainForm& form = StartForm(
        MachineWith({{"KORVANE KR-256R3T", std::string(kAttributes) + "fault = 0xB0/0xD0 abort\n", "D"}}));
    form.StringGrid1->SetCell(0, 0, L"old");
    form.RefreshSmartGrid();
    EXPECT_EQ(1, form.StringGrid1->RowCount());
    EXPECT_EQ(L"ID", form.StringGrid1->Cell(0, 0));
    EXPECT_FALSE(form.StringGrid1->ColumnSizing);
}

TEST_F(FormTest, ATabClickWhileTheDashboardWaitsReadsTheGridWhenTheDashboardIsDone) {
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", kAttributes, "D"}}));
    sim::Drive& drive = *Machine().FindAs<sim::Drive>(form.drives[0].Device_Path);
    CommandTrace trace(drive);
    form.StringGrid1->SetRowCount(1);
    // The dashboard's IDENTIFY meets two failing opens and waits 3 s twice with the message loop
    // running; the click on the tab arrives during the first wait.
    drive.OpenFailures = 2;
    const POINT at = CentreOf(*form.btnTab[6]);
    ::PostMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    ::PostMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::PostMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    form.cboDrivesChange();

    EXPECT_EQ(7, form.curTab) << "the tab shows at once";
    EXPECT_EQ(4, form.StringGrid1->RowCount()) << "the grid was read";
    const std::vector<std::string>& commands = trace.names;
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ("EC", commands.front()) << "the dashboard's IDENTIFY comes first";
    EXPECT_EQ((std::vector<std::string>{"B0/D8", "B0/D0", "B0/D1"}),
              std::vector<std::string>(commands.end() - 3, commands.end()))
        << "the grid's enable, data and thresholds come after the dashboard's work";
}

TEST_F(FormTest, ASelectionOnTheSmartTabRefreshesTheGrid) {
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", kAttributes, "D"},
                                                {"KORVANE KR-128R3T", "attribute = 0x09 raw=5\n", "E"}}));
    form.btnTab1Click(*form.btnTab[6]);
    const int first = form.cboDrives->ItemIndex();
    const int rows = form.StringGrid1->RowCount();
    form.cboDrives->SetItemIndex(1 - first);
    form.cboDrivesChange();
    EXPECT_NE(rows, form.StringGrid1->RowCount());
    EXPECT_EQ(int(form.smartData.size()) + 1, form.StringGrid1->RowCount());
    EXPECT_EQ(form.drives[size_t(1 - first)].Device_Path, form.curDrive->Device_Path);
}

TEST_F(FormTest, TheTrafficCounterTakesTheProductCodeOfTheSameDriveOnly) {
    // Two drives of the maker's firmware whose information page names the product that scales
    // the written-traffic counter F1 by capacity.
    const std::string keys = "maker-firmware = yes\nattribute = 0xF1 current=100 raw=1024\nthreshold = 0xF1 0\n";
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", keys, "D"},
                                                {"KORVANE KR-256R3DT", keys, "E"}}));
    ASSERT_EQ(2u, form.drives.size());
    auto rawOfF1 = [&](int item) {
        form.cboDrives->SetItemIndex(item);
        form.RefreshSmartGrid();
        EXPECT_EQ(2, form.StringGrid1->RowCount());
        return form.StringGrid1->Cell(2, 1);
    };
    // Selecting drive 0 lets the dashboard read its hardware information, product code and all.
    form.cboDrives->SetItemIndex(0);
    form.cboDrivesChange();
    ASSERT_EQ(22, form.diskDevice->ProductCode);
    const std::wstring scaled = rawOfF1(0);

    // Drive 1 has had no hardware read: drive 0's code is not its own.
    const std::wstring plain = rawOfF1(1);
    EXPECT_NE(scaled, plain);

    // Once selected, the dashboard reads drive 1's own code (the same product).
    form.cboDrivesChange();
    EXPECT_EQ(scaled, rawOfF1(1));
}

TEST_F(FormTest, TheWheelScrollsTheAttributesThatDoNotFitOnTheSmartTabOnly) {
    std::string keys;
    for (int id = 1; id <= 12; ++id) keys += "attribute = " + std::to_string(id) + " current=100\n";
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", keys, "D"}}));
    form.btnTab1Click(*form.btnTab[6]);
    ui::Grid& grid = *form.StringGrid1;
    ASSERT_EQ(13, grid.RowCount());
    const int hidden = 12 - grid.VisibleRows();
    ASSERT_GT(hidden, 0);

    auto wheel = [&](int notches) {
        ::SendMessageW(form.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches), 0);
    };
    wheel(-1);
    EXPECT_EQ(std::min(3, hidden), grid.TopRow());
    wheel(-10);
    EXPECT_EQ(hidden, grid.TopRow()) << "the last row stops at the bottom";
    wheel(20);
    EXPECT_EQ(0, grid.TopRow());

    form.btnTab1Click(*form.btnTab[0]);
    wheel(-1);
    EXPECT_EQ(0, grid.TopRow()) << "other tabs leave the grid alone";
}

TEST_F(FormTest, ColumnsWiderThanTheGridScrollSidewaysByWheelBarAndThumb) {
    TfrmMainForm& form = StartForm(MachineWith({{"KORVANE KR-256R3T", kAttributes, "D"}}));
    form.SelectLanguage(0x0C0A);  // Spanish: its three value columns grow by 70 pixels each
    form.ApplyLanguage();
    form.btnTab1Click(*form.btnTab[6]);
    ui::Grid& grid = *form.StringGrid1;
    const int overhang = grid.ColumnsWidth() - grid.Width();
    ASSERT_GT(overhang, 0);
    EXPECT_EQ(42, grid.ColumnWidth(0));
    EXPECT_EQ(232, grid.ColumnWidth(1));

    const RECT area = grid.HostRect();
    const int barY = area.bottom - ui::Grid::kScrollBarHeight / 2;
    const auto thumbAt = [&](const Capture& shot, int x) {
        return SameColour(grid.ScrollThumbColor, shot.AtClient(x, barY), 4);
    };
    // The last column's left line, one column's width in from the grid's right edge, in row 1.
    const int lastColumnLine = area.right - grid.ColumnWidth(4) - 1;
    const int row1 = area.top + grid.RowHeight + grid.RowHeight / 2;
    const auto lastColumnShows = [&](const Capture& shot) {
        return SameColour(kSmartGridLineColor, shot.AtClient(lastColumnLine, row1), 2);
    };

    Capture shot = CaptureForm();
    EXPECT_TRUE(thumbAt(shot, area.left + 2));
    EXPECT_FALSE(thumbAt(shot, area.right - 3));
    EXPECT_FALSE(lastColumnShows(shot));

    // The horizontal wheel to the right end: the last column ends at the grid's right edge.
    ::SendMessageW(form.Handle(), WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA * 30), 0);
    EXPECT_EQ(overhang, grid.ScrollLeft());
    shot = CaptureForm();
    EXPECT_TRUE(lastColumnShows(shot));
    EXPECT_TRUE(thumbAt(shot, area.right - 3));
    EXPECT_FALSE(thumbAt(shot, area.left + 2));
    EXPECT_EQ(L"Umbral", grid.Cell(4, 0));

    // The wheel with Shift goes back; rows stay where they were.
    ::SendMessageW(form.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WHEEL_DELTA * 30), 0);
    EXPECT_EQ(0, grid.ScrollLeft());
    EXPECT_EQ(0, grid.TopRow());

    // A click on the bar beside the thumb moves by a view; the thumb drags to the end.
    const auto mouse = [&](UINT message, WPARAM keys, int x, int y) {
        ::SendMessageW(form.Handle(), message, keys, MAKELPARAM(x, y));
    };
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, area.right - 3, barY);
    mouse(WM_LBUTTONUP, 0, area.right - 3, barY);
    EXPECT_EQ(overhang, grid.ScrollLeft());
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, area.left + 2, barY);
    mouse(WM_LBUTTONUP, 0, area.left + 2, barY);
    EXPECT_EQ(0, grid.ScrollLeft());
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, area.left + 4, barY);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, area.left + 4 + overhang, barY);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, area.right + 50, barY);
    mouse(WM_LBUTTONUP, 0, area.right + 50, barY);
    EXPECT_EQ(overhang, grid.ScrollLeft());
    mouse(WM_MOUSEMOVE, 0, area.left + 4, barY);
    EXPECT_EQ(overhang, grid.ScrollLeft()) << "the thumb follows only while the button is down";

    // On another tab the wheel leaves the grid alone.
    form.btnTab1Click(*form.btnTab[0]);
    ::SendMessageW(form.Handle(), WM_MOUSEHWHEEL, MAKEWPARAM(0, -WHEEL_DELTA * 30), 0);
    EXPECT_EQ(overhang, grid.ScrollLeft());
}
