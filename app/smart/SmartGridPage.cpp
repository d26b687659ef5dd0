// The S.M.A.R.T. tab: the selected drive's attributes in StringGrid1, named by the maker's tables.
#include "app/MainForm.h"

#include "app/smart/SmartGrid.h"

// With nothing selected or other drive work running, this returns at once and the grid keeps
// whatever it showed before.
void TfrmMainForm::RefreshSmartGrid() {
    const int index = cboDrives->ItemIndex();
    if (index < 0 || size_t(index) >= drives.size() || busyKind != busy::None) return;
    curDrive = &drives[size_t(index)];
    _HARD_DRIVE& drive = *curDrive;

    const SmartGridModel model = ClassifySmartGridModel(drive.Identify.ModelName);
    if (!model.readable) {
        // An unreadable model keeps only the header row; its header cells are not rewritten here.
        StringGrid1->SetRowCount(1);
        return;
    }

    // Headers are written first because the widths of columns 2 to 4 are measured from these
    // cells.
    for (int c = 0; c < kSmartGridColumns; ++c) StringGrid1->SetCell(c, 0, Row(kSmartGridHeaderRow + c));
    for (int c = 2; c < kSmartGridColumns; ++c) {
        const int textWidth = ui::Label::MeasureText(StringGrid1->Font(), StringGrid1->Cell(c, 0)).cx;
        StringGrid1->SetColumnWidth(c, SmartGridColumnWidth(langBase, StringGrid1->ColumnWidth(c), textWidth));
    }

    // F1's unit follows the product code that the dashboard's hardware read found for this same
    // drive; a code read from another drive is not this one's.
    const int productCode = diskDevice && diskDevice->ProductCodePath == drive.Device_Path ? diskDevice->ProductCode : -1;
    uint8_t result = 0;
    // `result` stays 0 when there is no device, which sends the grid down the header-only path.
    driveWork.Run([&] {
        if (diskDevice) {
            result = ReadSmartGrid(*diskDevice, drive.Device_Path, &replies, AtaTargetOf(drive), drive.BusType,
                                   drive.CapacityClass, productCode, smartData);
        }
    });

    if (result != ResultCode::ExecutionPass) {
        StringGrid1->SetRowCount(1);
    } else {
        const std::vector<SmartGridRow> rows = SmartGridRows(smartData, model);
        // One row more than the attributes, for the header row.
        StringGrid1->SetRowCount(int(rows.size()) + 1);
        for (size_t i = 0; i < rows.size(); ++i) {
            for (int c = 0; c < kSmartGridColumns; ++c) {
                StringGrid1->SetCell(c, int(i) + 1, ui::Widen(rows[i][size_t(c)]));
            }
        }
        StringGrid1->Refresh();
    }
    // Reached on every path except the early returns.
    StringGrid1->ColumnSizing = false;
}

// Each cell draws a 1-pixel line just left of its own rectangle and then fills that rectangle. The
// old pen is selected back before the new one is deleted.
void TfrmMainForm::StringGrid1DrawCell(HDC dc, int column, int row, const RECT& cell) {
    HPEN line = ::CreatePen(PS_SOLID, 1, kSmartGridLineColor);
    HGDIOBJ oldPen = ::SelectObject(dc, line);
    ::MoveToEx(dc, cell.left - 1, cell.top, nullptr);
    ::LineTo(dc, cell.left - 1, cell.bottom);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(line);

    const SmartGridCellColors colors = SmartGridRowColors(row);
    HBRUSH background = ::CreateSolidBrush(colors.background);
    ::FillRect(dc, &cell, background);
    ::DeleteObject(background);

    // The text goes 6 and 3 pixels in from the cell's corner, drawn transparent so the row fill
    // shows behind it.
    const std::wstring& text = StringGrid1->Cell(column, row);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, colors.text);
    ::TextOutW(dc, cell.left + 6, cell.top + 3, text.c_str(), int(text.size()));
}

void TfrmMainForm::StringGrid1Click() { StringGrid1->Refresh(); }
