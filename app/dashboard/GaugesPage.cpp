// The dashboard's two gauges drawn into their pictures, and the timers that move them.
#include "app/MainForm.h"

#include "app/dashboard/Gauges.h"
#include "app/PictureBitmap.h"

void TfrmMainForm::DrawHealthNeedle(ui::Picture* image, int32_t position) {
    const Needle needle = ::DrawHealthNeedle(image->Width(), image->Height(), position);
    if (!needle.visible) {
        // Hidden and emptied: no needle is left in it to show again.
        image->SetVisible(false);
        SetOwnedPicture(image, nullptr);
        return;
    }
    image->SetVisible(true);

    // Drawn with GDI pens on white, which the transparent picture leaves out.
    const PixelBuffer white(image->Width(), image->Height(), kGaugeBackground);
    HBITMAP bitmap = TransparentBitmap(white);
    if (bitmap == nullptr) return;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all{0, 0, image->Width(), image->Height()};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    for (const NeedleLine& line : needle.lines) {
        HPEN pen = ::CreatePen(PS_SOLID, line.penWidth, line.colour);
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        ::MoveToEx(dc, line.from.x, line.from.y, nullptr);
        ::LineTo(dc, line.to.x, line.to.y);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // GDI leaves the alpha channel as it was: made again from the drawn colours.
    HBITMAP shown = TransparentBitmap(ColoursOf(bitmap));
    ::DeleteObject(bitmap);
    SetOwnedPicture(image, shown);
}

void TfrmMainForm::DrawUsedRing(double percent) {
    // Built in the memory of a DIB from the template's pixels.
    const PixelBuffer ring = ::DrawUsedRing(PixelsOf(imgUsed100->Bitmap()), percent);
    SetOwnedPicture(imgUsed, TransparentBitmap(ring));
    imgUsed->Invalidate();
}

void GaugeTimer::Start() {
    ++run_;
    timer_->SetEnabled(true);
}

void GaugeTimer::Stop() {
    ++run_;
    timer_->SetEnabled(false);
}

void GaugeTimer::Tick(const std::function<bool()>& step, ui::Application& application) {
    timer_->SetEnabled(false);
    const unsigned run = run_;
    const bool again = step();
    application.ProcessMessages();
    // Armed again only after drawing, so a slow draw lengthens the interval; and only while its
    // run is current: a selection handled in the pump above has stopped it, or started another.
    if (again && run == run_) timer_->SetEnabled(true);
}

void TfrmMainForm::tmrUsedTimer() {
    ringRun.Tick(
        [this] {
            GaugeMotion motion{usedValue, usedStep, usedTarget};
            const bool again = motion.Tick(kRingStepPercent);
            usedValue = motion.value;
            DrawUsedRing(usedValue);
            return again;
        },
        application);
}

void TfrmMainForm::tmrARSTimer() {
    needleRun.Tick(
        [this] {
            GaugeMotion motion{healthValue, healthStep, healthTarget};
            const bool again = motion.Tick(kNeedleStepUnits);
            healthValue = motion.value;
            DrawHealthNeedle(imgARS, static_cast<int32_t>(healthValue));
            return again;
        },
        application);
}
