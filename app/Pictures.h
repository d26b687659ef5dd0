// The main window's pictures, drawn by code when the program starts: background with its outline,
// tab buttons and their glow, hover pictures of the window controls and action buttons, and the
// drive combo's icons, background strip and arrow.
#pragma once

#include <windows.h>

#include <array>

class Pictures {
public:
    static constexpr int kWidth = 540;   // the visible window
    static constexpr int kHeight = 390;
    static constexpr int kTabWidth = 85;
    static constexpr int kTabHeight = 50;
    static constexpr int kActionWidth = 110;
    static constexpr int kActionHeight = 40;
    static constexpr int kTrimWidth = 77;
    static constexpr int kTrimHeight = 31;
    static constexpr int kBannerWidth = 518;  // the S.M.A.R.T. page's title, as wide as its grid
    static constexpr int kBannerHeight = 30;

    Pictures();
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    HBITMAP background = nullptr;         // whole window, with the outline and the tab bar
    std::array<HBITMAP, 7> tab{};         // tab n + 1
    std::array<HBITMAP, 7> tabGlow{};
    HBITMAP closeHover = nullptr;         // 16 x 17
    HBITMAP miniHover = nullptr;
    HBITMAP action = nullptr;             // an action button
    HBITMAP actionHover = nullptr;
    HBITMAP itemIcon = nullptr;           // drive combo: item icon (32 x 32)
    HBITMAP secondIcon = nullptr;         // drive combo: second item icon
    HBITMAP stateStrip = nullptr;         // drive combo: normal, hot and pressed faces, side by side
    HBITMAP arrow = nullptr;              // drive combo: drop-down arrow
    HBITMAP banner = nullptr;             // S.M.A.R.T. page heading
    // The TRIM switch: ON and OFF, and the highlighted look of each (kTrimWidth x kTrimHeight).
    HBITMAP trimOn = nullptr, trimOff = nullptr, trimOnLit = nullptr, trimOffLit = nullptr;

    // The colours the pictures are made of (0x00BBGGRR), for tests that sample a capture.
    static constexpr COLORREF kBodyTop = RGB(38, 40, 46);
    static constexpr COLORREF kOutline = RGB(0, 159, 232);
    static constexpr COLORREF kHover = RGB(0, 159, 232);
    static constexpr COLORREF kCloseHover = RGB(200, 40, 40);
    static constexpr COLORREF kAction = RGB(56, 60, 68);
    static constexpr COLORREF kActionHover = RGB(0, 122, 190);
    // The TRIM switch's face in each look.
    static constexpr COLORREF kTrimOn = RGB(36, 150, 80);
    static constexpr COLORREF kTrimOnLit = RGB(60, 200, 110);
    static constexpr COLORREF kTrimOff = RGB(84, 88, 98);
    static constexpr COLORREF kTrimOffLit = RGB(130, 136, 150);
};
