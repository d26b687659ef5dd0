// The main form as the program builds it, on a simulated machine, in an isolated test: the
// application's timers run by the machine's virtual clock, every box goes to the recorder, and
// the shown window can be captured and sampled.
#pragma once

#include "app/MainForm.h"
#include "support/Isolation.h"
#include "support/MessageBoxRecorder.h"
#include "support/SimMachine.h"

#include <memory>
#include <string>
#include <vector>

class FormTest : public SimMachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Constructor, FormCreate and the first showing, as the program runs them; `parameters`:
    // the command line's after the program path.
    TfrmMainForm& StartForm(const std::string& machine = "",
                            const std::vector<std::string>& parameters = {});
    TfrmMainForm& Form() { return *form_; }
    // Ends the form, if any, and its application; the next StartForm runs in a fresh one.
    void RestartApplication();
    ui::Application& App() { return *app_; }
    // Makes a folder in the program's folder whose name holds a letter outside the 8-bit code page
    // (a path sent through it would name "Lukasz", or none) and runs the program from there: the
    // next StartForm's program file is "Quillbox.exe" in it. Returns the folder.
    std::wstring UseFolderNamedOutsideTheCodePage();

    // Advances the virtual clock by steps of at most 10 ms, letting due timers fire.
    void StepClock(double milliseconds);
    // A key pressed and let go where Windows sends it, and the messages handled: to the control
    // with the keyboard, or, with none, to the active window as a system key.
    void PressKey(WPARAM key);

    // Total ticks of every timer of the form.
    int TimerTicks() const;

    std::vector<msgbox::Request> Boxes() const {
        return testsupport::MessageBoxRecorder::Instance().Boxes();
    }

    // The window as it is on the screen, from its window DC.
    struct Capture {
        int width = 0, height = 0;
        std::vector<COLORREF> pixels;
        POINT clientOrigin{};  // where the client area starts in the capture
        COLORREF At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
        // A point of the client area.
        COLORREF AtClient(int x, int y) const { return At(clientOrigin.x + x, clientOrigin.y + y); }
    };
    Capture CaptureForm();
    // The client area of a window (the opened list of a combo, say), from its DC.
    static Capture CaptureClient(HWND window);
    // `width` x `height` of a device context from its top-left corner.
    static Capture CaptureDc(HDC dc, int width, int height);

    // The combo's closed face repainted by the combo itself and captured: how many of its pixels
    // are white within the box `text` takes centred on it (the painter's centred note).
    static int CentredNoteInk(const ui::ComboBox& combo, const std::wstring& text);

    // The centre of an item, in the form's client coordinates.
    static POINT CentreOf(const ui::Item& item);

    std::unique_ptr<testsupport::Isolation> isolation_;
    std::unique_ptr<ui::Application> app_;
    std::unique_ptr<TfrmMainForm> form_;
};

// The text of a file of the source tree, by its path from the tree's root.
std::string SourceText(const std::string& path);

// Channels differ by at most `tolerance`.
bool SameColour(COLORREF a, COLORREF b, int tolerance = 8);
