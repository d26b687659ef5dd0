/*
 * Builds the main form the way the program starts it, inside an isolated test, and takes it down
 * again. SetUp makes the isolation and clears the box recorder before RestartApplication makes a
 * fresh application. StartForm then loads the simulated machine, ties the application's clock to
 * that machine's virtual clock, and runs creation and the first showing. StepClock and PressKey
 * drive the shown form afterwards by pumping its messages. The capture helpers copy a device
 * context into a bitmap and turn its 32-bit pixels into COLORREF values that tests can sample.
 */
#include "app/form/FormFixture.h"

#include "app/PictureBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The isolation must exist before RestartApplication, which reads its program folder for the
// executable path.
void FormTest::SetUp() {
    isolation_ = std::make_unique<testsupport::Isolation>();
    testsupport::MessageBoxRecorder::Instance().Reset();
    RestartApplication();
}

void FormTest::RestartApplication() {
    // The window is destroyed while form_ still owns it, and form_ is released before app_ because
    // the form was built on a reference to that application.
    if (form_ && form_->Handle() != nullptr) ::DestroyWindow(form_->Handle());
    form_.reset();
    app_.reset();
    app_ = std::make_unique<ui::Application>();
    app_->SetExePath(isolation_->ProgramFolder() + L"\\Quillbox.exe");
}

std::wstring FormTest::UseFolderNamedOutsideTheCodePage() {
    // CreateDirectoryW fails when the folder already exists, so a folder left by an earlier run
    // makes the EXPECT fail.
    const std::wstring folder = isolation_->ProgramFolder() + L"\\\u0141ukasz";
    EXPECT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    app_->SetExePath(folder + L"\\Quillbox.exe");
    return folder;
}

void FormTest::TearDown() {
    // The same order as RestartApplication, with the isolation released only after the form and
    // application and the base fixture torn down last.
    if (form_ && form_->Handle() != nullptr) ::DestroyWindow(form_->Handle());
    form_.reset();
    app_.reset();
    isolation_.reset();
    SimMachineTest::TearDown();
}

TfrmMainForm& FormTest::StartForm(const std::string& machine,
                                  const std::vector<std::string>& parameters) {
    sim::Machine& simulated = UseMachine(machine);
    // The machine clock's seconds are read as milliseconds, so 2.5 s on the virtual clock reads as
    // 2500 ms to the application's timers.
    app_->UseClock([&simulated] { return simulated.Clock().Seconds() * 1000.0; });
    form_ = std::make_unique<TfrmMainForm>(*app_, parameters);
    // The form is made the main form before FormCreate runs, and the final ProcessMessages lets
    // the first showing's queued messages be handled before the test reads anything.
    app_->SetMainForm(form_.get());
    form_->FormCreate();
    form_->Show();
    app_->ProcessMessages();
    return *form_;
}

void FormTest::StepClock(double milliseconds) {
    while (milliseconds > 0) {
        // Steps are never longer than 10 ms, so timers fire close to their due times: 25 ms runs
        // as 10, 10 and 5, and zero or a negative amount does nothing.
        const double step = milliseconds < 10 ? milliseconds : 10;
        Machine().Clock().AdvanceMilliseconds(step);
        app_->ProcessMessages();
        milliseconds -= step;
    }
}

void FormTest::PressKey(WPARAM key) {
    const HWND focus = ::GetFocus();
    // With no focused window, the keys go to the active window as WM_SYSKEYDOWN/WM_SYSKEYUP. The
    // key-up lParam sets bits 30 and 31, the previous-state and transition flags Windows gives a
    // release.
    const HWND target = focus != nullptr ? focus : ::GetActiveWindow();
    ::PostMessageW(target, focus != nullptr ? WM_KEYDOWN : WM_SYSKEYDOWN, key, 0);
    ::PostMessageW(target, focus != nullptr ? WM_KEYUP : WM_SYSKEYUP, key, 0xC0000000);
    // Posted messages are only handled here, so the key's effects exist once PressKey returns.
    app_->ProcessMessages();
}

int FormTest::TimerTicks() const {
    int ticks = 0;
    for (const auto* timer : {form_->tmrUsed.get(), form_->tmrARS.get(), form_->tmrLife.get(),
                              form_->tmrRescan.get(), form_->tmrSpeed.get(), form_->tmrDebounce.get()}) {
        ticks += timer->Ticks();
    }
    return ticks;
}

FormTest::Capture FormTest::CaptureDc(HDC dc, int width, int height) {
    Capture capture;
    capture.width = width;
    capture.height = height;
    HDC memory = ::CreateCompatibleDC(dc);
    void* bits = nullptr;
    HBITMAP bitmap = NewTopDownDib(width, height, &bits);
    // GdiFlush after the BitBlt makes GDI finish writing the bits before they are read directly
    // through the pointer.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    ::GdiFlush();
    // The DIB memory holds 0x00RRGGBB per pixel, but RGB builds 0x00BBGGRR: a pixel 0x00FF8000
    // becomes RGB(255, 128, 0), stored as 0x000080FF.
    const auto* pixels = static_cast<const uint32_t*>(bits);
    capture.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < capture.pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        capture.pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return capture;
}

FormTest::Capture FormTest::CaptureForm() {
    form_->PaintNow();
    RECT rect{};
    ::GetWindowRect(form_->Handle(), &rect);
    HDC window = ::GetWindowDC(form_->Handle());
    // The window DC covers the non-client frame too, so the capture is sized by the window
    // rectangle, not the client one.
    Capture capture = CaptureDc(window, rect.right - rect.left, rect.bottom - rect.top);
    ::ReleaseDC(form_->Handle(), window);
    POINT origin{};
    ::ClientToScreen(form_->Handle(), &origin);
    // For example, a window whose left edge is at 100 with its client area starting at screen x
    // 108 gives a client origin of x 8 in the capture.
    capture.clientOrigin = POINT{origin.x - rect.left, origin.y - rect.top};
    return capture;
}

FormTest::Capture FormTest::CaptureClient(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    HDC dc = ::GetDC(window);
    Capture capture = CaptureDc(dc, client.right, client.bottom);
    ::ReleaseDC(window, dc);
    return capture;
}

int FormTest::CentredNoteInk(const ui::ComboBox& combo, const std::wstring& text) {
    HWND window = combo.Handle();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const Capture face = CaptureClient(window);
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, combo.Font());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    // A text wider than the face gives a negative left or top. The loops clamp the box to the
    // captured area.
    const int left = (face.width - size.cx) / 2, top = (face.height - size.cy) / 2;
    int ink = 0;
    for (int y = std::max(top, 0); y < std::min(top + int(size.cy), face.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + int(size.cx), face.width); ++x)
            ink += SameColour(RGB(255, 255, 255), face.At(x, y), 60);
    return ink;
}

POINT FormTest::CentreOf(const ui::Item& item) {
    const RECT rect = item.HostRect();
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool SameColour(COLORREF a, COLORREF b, int tolerance) {
    // For example, (200,100,50) and (205,95,58) match at the default tolerance of 8, since the
    // largest channel difference is 8.
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

std::string SourceText(const std::string& path) {
    // The file is read in binary mode so line endings stay as stored. A path that cannot be opened
    // yields an empty string.
    std::ifstream file(std::string(QB_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
