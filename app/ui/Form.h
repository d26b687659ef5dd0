// A top-level window without a frame whose contents are items painted into one buffer, plus the
// few real child controls (scroll boxes among them, which paint the items they lie over). It routes the mouse to its items (click, enter, leave), shows their
// hints, forwards control notifications and tells its owner of activation, close and destroy.
#pragma once

#include "app/ui/Items.h"
#include "app/ui/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class ComboBox;
class PushButton;
class ScrollBox;

class Form : public Window, public ItemHost {
public:
    // Registers the window class (once) and creates the window, hidden.
    Form(const std::wstring& className, const std::wstring& caption, int width, int height);
    ~Form() override;

    // The client area's item tree.
    Container& Surface() { return surface_; }

    // Items of the form, made and owned by it.
    template <class T, class... Args>
    T* Make(Args&&... args) {
        auto item = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = item.get();
        items_.push_back(std::move(item));
        return raw;
    }
    ComboBox* MakeCombo(int left, int top, int width, int height, int itemHeight, HFONT font);
    PushButton* MakeButton(const std::wstring& caption, int left, int top, int width, int height);
    // A scroll box over `box`, an item of this form.
    ScrollBox* MakeScrollBox(Container& box);

    void SetSize(int width, int height);
    void CenterOnScreen();
    void Show();
    void Close();  // as the user's close request: OnCloseQuery may refuse it

    // A page's control takes the keyboard while its page shows (when the window is active).
    void LendKeyboard(HWND control);
    // The pages changed: a keyboard lent to a page, or left on a control that no longer shows or
    // is disabled, goes back where the user had it: the control it was last in, else the first
    // tab stop, else the window.
    void KeyboardBack();

    // Activation, as the owner counts it: the first showing, and each ArmActivation (a restore
    // from the notification area) followed by the window becoming active. A box of our own
    // closing over the window is no activation.
    std::function<void()> OnActivate;
    void ArmActivation() { activationArmed_ = true; }
    std::function<bool()> OnCloseQuery;  // false refuses the close
    std::function<void()> OnDestroy;
    // Messages the form does not handle itself reach this first (the owner's window procedure);
    // it returns true when it handled the message.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> OnMessage;

    void InvalidateArea(const RECT& area) override;
    // Paints the whole surface now (tests and the first showing).
    void PaintNow();
    // The surface's `area` (client coordinates) painted into `dc` with its corner at `at`.
    void PaintSurface(HDC dc, const RECT& area, POINT at);
    // Moves the mouse over a point of the client area or off it (nullptr), as mouse messages do.
    void MouseAt(const POINT* point);
    void ClickAt(POINT point);
    // The hint shown for the item under the mouse.
    const std::wstring& ShownHint() const { return shownHint_; }

    // Paints counted since creation (a paint is one WM_PAINT that drew the surface).
    int PaintCount() const { return paintCount_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    // On activation the keyboard goes back to the control that had it, or to the window.
    void RestoreFocus();
    // A child control that can take the keyboard: shown and enabled.
    bool TakesKeyboard(HWND control) const;
    // The first child control in tab order that takes the keyboard; the window when none does.
    HWND FirstTabStop() const;
    // A control enabled again: when disabling it took the user's keyboard away, it gets it back
    // (see keyboardControl_).
    void ControlEnabled(HWND control);
    void UpdateHint(POINT point);
    void MakeTooltip();
    // The steps of HandleMessage, one a kind of message: the result of a message the step
    // handles, nothing for one it leaves to the next.
    std::optional<LRESULT> HandleMouse(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> HandleControlMessage(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> HandleFocus(UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> HandleLifeCycle(UINT message, WPARAM wParam, LPARAM lParam);

    Container surface_;
    std::vector<std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<ComboBox>> combos_;
    std::vector<std::unique_ptr<PushButton>> buttons_;
    std::vector<std::unique_ptr<ScrollBox>> scrollBoxes_;
    int nextControlId_ = 100;
    Item* hotItem_ = nullptr;
    Item* pressedItem_ = nullptr;
    bool trackingMouse_ = false;
    bool activationArmed_ = true;
    // The control the user's keyboard was last in: noted when a combo takes the keyboard and when
    // the window is left. Disabling a control takes the keyboard from it to nowhere, and a box
    // over the window may hand it to the window meanwhile: enabled again, the control takes it
    // back while the window is active and the keyboard is nowhere or on the window itself.
    HWND keyboardControl_ = nullptr;
    // The page's control that LendKeyboard gave the keyboard, until KeyboardBack.
    HWND keyboardLentTo_ = nullptr;
    HWND tooltip_ = nullptr;
    std::wstring shownHint_;
    int paintCount_ = 0;
};

}  // namespace ui
