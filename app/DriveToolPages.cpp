// The components and events of the S.M.A.R.T., diagnostic-scan and secure-format pages.
#include "app/MainForm.h"

namespace {

// Pixels the grid's columns move for one notch of the wheel.
constexpr int kGridWheelPixels = 40;

}  // namespace

void TfrmMainForm::BuildDriveToolPages() {
    // 7: S.M.A.R.T. details. The grid paints its rows in the maker's greys.
    StringGrid1->OnDrawCell = [this](HDC dc, int column, int row, const RECT& cell) {
        StringGrid1DrawCell(dc, column, row, cell);
    };
    StringGrid1->OnClick = [this] { StringGrid1Click(); };
    btnTab[6]->SetEnabled(true);

    BuildScanResults();

    // 2: secure format. The worker announces its end with a message of the program's own.
    lbFormat->OnClick = [this] { lbFormatClick(); };
    tmrErase = std::make_unique<ui::Timer>(application, 10000, false);
    tmrErase->OnTimer = [this] { tmrEraseTimer(); };
    eraseDoneMessage_ = ::RegisterWindowMessageW(L"Quillbox.SecureEraseDone");
    auto previous = std::move(OnMessage);
    OnMessage = [this, previous](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == eraseDoneMessage_ && eraseDoneMessage_ != 0) {
            SecureEraseDone(reinterpret_cast<Thread*>(wParam));
            result = 0;
            return true;
        }
        if (ScrollGridByWheel(message, wParam)) {
            result = 0;
            return true;
        }
        return previous ? previous(message, wParam, lParam, result) : false;
    };
}

void TfrmMainForm::BuildScanResults() {
    // 6: diagnostic scan. Status words under the rings, the speeds under them.
    ui::Panel* page = plTab[5];
    HFONT font = lbRScanW->Font();
    auto makeWord = [&](const char* name, const ui::ProgressRing* ring, int top) {
        ui::Label* label = Make<ui::Label>(page, name, font);
        label->SetAutoSize(true);
        label->SetTop(top);
        label->SetLeft(ring->Left());
        return label;
    };
    lbRRet = makeWord("lbRRet", pgRead, 188);
    lbWRet = makeWord("lbWRet", pgWrite, 188);
    lbRSpeed = makeWord("lbRSpeed", pgRead, 206);
    lbWSpeed = makeWord("lbWSpeed", pgWrite, 206);
    for (ui::Label* speed : {lbRSpeed, lbWSpeed}) {
        speed->SetFontColor(kScanPassColor);
        speed->SetVisible(false);
    }
    lbScan->Tag = 0;
    lbScan->OnClick = [this] { lbScanClick(); };
    tmrSpeed->OnTimer = [this] { tmrSpeedTimer(); };
    // Idle: empty rings and "STOP"; the busy gate is the frame's until a scan runs.
    ShowScanIdle();
}

bool TfrmMainForm::ScrollGridByWheel(UINT message, WPARAM wParam) {
    if (curTab != 7) return false;
    const bool sideways = message == WM_MOUSEHWHEEL ||
                          (message == WM_MOUSEWHEEL && (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0);
    if (sideways) {
        // The grid's columns scroll sideways: the horizontal wheel, or the wheel with Shift.
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        const int step = (message == WM_MOUSEHWHEEL ? delta : -delta) * kGridWheelPixels / WHEEL_DELTA;
        StringGrid1->SetScrollLeft(StringGrid1->ScrollLeft() + step);
        return true;
    }
    if (message == WM_MOUSEWHEEL) {
        // The grid scrolls its attribute rows.
        const int step = -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
        StringGrid1->SetTopRow(StringGrid1->TopRow() + step);
        return true;
    }
    return false;
}
