// The drive combo's painter: takes over the combo's window procedure, lets the combo do its own
// work first and then paints over it (the closed face it paints alone, whenever the combo would,
// and not while the combo's redraw is off): a background cell cut from a three-state strip, the item
// icon (a second icon for drives with WarpCache on), the arrow, the text and a 2-pixel border
// that lights up under the mouse. It also paints the items of the opened list.
#pragma once

#include "app/drives/ComboMouseState.h"
#include "app/ui/Controls.h"
#include "app/ui/Items.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// What the painter is given: the combo, the pictures it draws from and the per-item flags.
struct NComboSetup {
    ui::ComboBox* Combo = nullptr;
    ui::Picture* ItemIconImage = nullptr;
    ui::Picture* StripImage = nullptr;
    ui::Picture* ArrowImage = nullptr;
    ui::Picture* SecondIconImage = nullptr;  // may be null
    std::array<int32_t, 32> Flags{};
};

class TNComboBox {
public:
    static constexpr int kIconLeft = 10;
    static constexpr int kTextGap = 20;        // text at icon width + this
    static constexpr int kArrowFromRight = 20;
    static constexpr int kBorderWidth = 2;
    static constexpr COLORREF kHoverBorder = 0x3A90C8;
    static constexpr COLORREF kBorder = 0x000000;
    static constexpr COLORREF kListBackground = 0xF0F0F0;

    explicit TNComboBox(const NComboSetup* setup);
    // Gives the combo its own window procedure back.
    ~TNComboBox();
    TNComboBox(const TNComboBox&) = delete;
    TNComboBox& operator=(const TNComboBox&) = delete;

    // The creator's part: keeps the combo's window procedure and puts ComboWindowProc in its place.
    void Install();

    void SetItemFlags(const std::array<int32_t, 32>& flags);
    // The closed combo in cell 0 (normal), 1 (hot) or 2 (pressed); hover 1 lights the border.
    void Paint(int cell, int hover);
    LRESULT ComboWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void DrawListItem(const DRAWITEMSTRUCT& item);
    void UpdateMouseState(UINT message);

    // A new bitmap of one cell of the strip (column x cell width, row x cell height); the caller
    // deletes it.
    static HBITMAP CutStateCell(int column, int row, int cellWidth, int cellHeight, HBITMAP strip);
    // The whole source stretched over (left, top, width, height) of the target.
    static void StretchBitmap(HDC target, HBITMAP source, int left, int top, int width, int height);

    bool Hover() const { return mouse_.Hover; }
    bool Pressed() const { return mouse_.Pressed; }

    // What the closed face says while the list is empty (a scan or an erase under way), centred;
    // asked at every paint, so the combo's own repaints keep it. Empty, or no function: nothing.
    std::function<std::wstring()> EmptyFaceText;

    int32_t TextHeight = 0;
    HBITMAP ItemIcon = nullptr;
    HBITMAP StateStrip = nullptr;
    HBITMAP ArrowIcon = nullptr;
    HBITMAP SecondIcon = nullptr;
    std::array<int32_t, 32> ItemFlags{};
    WNDPROC OldWindowProc = nullptr;
    ui::ComboBox* Combo = nullptr;

private:
    static LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The icon of item `index`: the second one for a flag of 1 (flags exist for 32 items).
    HBITMAP IconOf(int index) const;
    // The closed face, all of it, into `dc`: the strip's cell, the icon of item `selected`, the
    // arrow, the item's `text` or else the centred `note`, and the border.
    void DrawFace(HDC dc, int w, int h, int cell, int hover, int selected, const std::wstring& text,
                  const std::wstring& note);
    // Cell `cell` of the three-state strip stretched over (0, 0, width, height) of the target.
    void DrawStateCell(HDC target, int cell, int width, int height) const;

    ComboMouseState mouse_;
    bool redraw_ = true;  // WM_SETREDRAW's state
};
