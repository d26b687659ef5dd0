#include "app/form/FormFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

void FormTest::SetUp() {
    isolation_ = std::make_unique<testsupport::Isolation>();
    testsupport::MessageBoxRecorder::Instance().Reset();
    app_ = std::make_unique<ui::Application>();
    app_->SetExeFolder(isolation_->ProgramFolder());
}

void FormTest::TearDown() {
    if (form_ && form_->Handle() != nullptr) ::DestroyWindow(form_->Handle());
    form_.reset();
    app_.reset();
    isolation_.reset();
    SimMachineTest::TearDown();
}

TfrmMainForm& FormTest::StartForm(const std::string& machine,
                                  const std::vector<std::string>& parameters) {
    sim::Machine& simulated = UseMachine(machine);
    app_->UseClock([&simulated] { return simulated.Clock().Seconds() * 1000.0; });
    form_ = std::make_unique<TfrmMainForm>(*app_, parameters);
    app_->SetMainForm(form_.get());
    form_->FormCreate();
    form_->Show();
    app_->ProcessMessages();
    return *form_;
}

void FormTest::StepClock(double milliseconds) {
    while (milliseconds > 0) {
        const double step = milliseconds < 10 ? milliseconds : 10;
        Machine().Clock().AdvanceMilliseconds(step);
        app_->ProcessMessages();
        milliseconds -= step;
    }
}

int FormTest::TimerTicks() const {
    int ticks = 0;
    for (const auto* timer : {form_->tmrUsed.get(), form_->tmrARS.get(), form_->tmrLife.get(),
                              form_->tmrRescan.get(), form_->tmrSpeed.get()}) {
        ticks += timer->Ticks();
    }
    return ticks;
}

FormTest::Capture FormTest::CaptureForm() {
    form_->PaintNow();
    Capture capture;
    RECT rect{};
    ::GetWindowRect(form_->Handle(), &rect);
    capture.width = rect.right - rect.left;
    capture.height = rect.bottom - rect.top;
    HDC window = ::GetWindowDC(form_->Handle());
    HDC memory = ::CreateCompatibleDC(window);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = -capture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, capture.width, capture.height, window, 0, 0, SRCCOPY);
    ::GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    capture.pixels.resize(size_t(capture.width) * size_t(capture.height));
    for (size_t i = 0; i < capture.pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        capture.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(form_->Handle(), window);
    return capture;
}

POINT FormTest::CentreOf(const ui::Item& item) {
    const RECT rect = item.HostRect();
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool SameColour(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

std::string SourceText(const std::string& path) {
    std::ifstream file(std::string(QB_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
