// A window handle with the few operations the program uses, and the window procedure that hands
// its messages to the object. Whatever a handler throws is shown by the application's exception
// box; nothing crosses back into user32.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return handle_; }

    void SetBounds(int left, int top, int width, int height);
    RECT Bounds() const;  // in the parent's client coordinates (the screen for a top-level window)
    int Width() const;
    int Height() const;

    void SetVisible(bool visible);
    bool Visible() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetText(const std::wstring& text);
    std::wstring Text() const;

protected:
    // Takes over a window that exists already (a common control): its window procedure is kept
    // and called for every message HandleMessage passes on.
    void Subclass(HWND handle);
    // Binds a window of one of our own classes, created with this object as its creation data.
    static Window* FromCreateParams(HWND handle, UINT message, LPARAM lParam);

    // The object's handling of one message; the default passes it on.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PassOn(UINT message, WPARAM wParam, LPARAM lParam);

    // For classes registered by us.
    static LRESULT CALLBACK ClassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
    HWND handle_ = nullptr;

private:
    static LRESULT CALLBACK SubclassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT Dispatch(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
    WNDPROC previous_ = nullptr;
};

}  // namespace ui
