/*
 * Draws the main window's pictures into 32-bit DIB sections at start-up. Each Draw function makes
 * a Canvas filled with a background colour and draws on it, with GDI calls or by writing pixels
 * straight into its memory. It then calls Finish, which makes the key colour transparent and every
 * other pixel opaque, and hands the bitmap over. Pictures' constructor stores each finished bitmap
 * in its fields, and its destructor deletes them. A canvas filled with a colour other than the key
 * comes out wholly opaque.
 */
#include "app/Pictures.h"

#include "app/PictureBitmap.h"

#include <algorithm>
#include <cstdint>

namespace {

// Pixels of this colour are left transparent by Canvas::Finish.
constexpr COLORREF kKey = RGB(255, 0, 255);

// A 32-bit picture drawn with GDI, then given its alpha channel: opaque except the key colour.
class Canvas {
public:
    // The DIB stays selected into a memory DC for the canvas's life; the old object is kept so it
    // can be selected back before the DC is deleted.
    Canvas(int width, int height, COLORREF fill) : width_(width), height_(height) {
        bitmap_ = NewTopDownDib(width, height, reinterpret_cast<void**>(&bits_));
        dc_ = ::CreateCompatibleDC(nullptr);
        old_ = ::SelectObject(dc_, bitmap_);
        Fill(RECT{0, 0, width, height}, fill);
    }
    // Frees only what Finish has not handed over: Finish nulls dc_ and bitmap_, so a finished
    // canvas frees nothing here.
    ~Canvas() {
        if (dc_ != nullptr) {
            ::SelectObject(dc_, old_);
            ::DeleteDC(dc_);
        }
        if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
    }

    HDC Dc() const { return dc_; }

    void Fill(const RECT& rect, COLORREF color) {
        HBRUSH brush = ::CreateSolidBrush(color);
        ::FillRect(dc_, &rect, brush);
        ::DeleteObject(brush);
    }
    // Written into the pixels: a brush and a fill for each of hundreds of rows cost start-up time.
    void VerticalGradient(const RECT& rect, COLORREF top, COLORREF bottom) {
        // A canvas whose DIB failed has no memory to write to. The flush lets GDI drawing that is
        // still queued land before these rows overwrite it.
        if (bits_ == nullptr) return;
        ::GdiFlush();
        // Clamped to 1 so an empty rect cannot divide by zero. For example, the background's first
        // gradient spans rows 2 to 329 (height 328); at row 166, t is 164 and red is 38 + (20 -
        // 38) * 164 / 328 = 29.
        const int height = std::max<int>(rect.bottom - rect.top, 1);
        const int left = std::max<int>(rect.left, 0), right = std::min<int>(rect.right, width_);
        for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, height_); ++y) {
            const int t = y - rect.top;
            auto mix = [&](int a, int b) { return uint32_t(a + (b - a) * t / height); };
            // DIB memory holds each pixel as 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so the
            // channels are taken apart and put back in DIB order; alpha stays 0 until Finish.
            const uint32_t pixel = mix(GetRValue(top), GetRValue(bottom)) << 16 |
                                   mix(GetGValue(top), GetGValue(bottom)) << 8 |
                                   mix(GetBValue(top), GetBValue(bottom));
            // std::max(left, right) keeps the range empty rather than reversed when the rect lies
            // right of the canvas.
            std::fill(bits_ + size_t(y) * size_t(width_) + size_t(left),
                      bits_ + size_t(y) * size_t(width_) + size_t(std::max(left, right)), pixel);
        }
    }
    // Each object is selected back out before it is deleted, because a GDI object still selected
    // into a DC is not freed; every drawing method keeps this order.
    void RoundRect(const RECT& rect, int radius, COLORREF fill, COLORREF line, int lineWidth = 1) {
        HBRUSH brush = ::CreateSolidBrush(fill);
        HPEN pen = ::CreatePen(PS_SOLID, lineWidth, line);
        HGDIOBJ oldBrush = ::SelectObject(dc_, brush);
        HGDIOBJ oldPen = ::SelectObject(dc_, pen);
        ::RoundRect(dc_, rect.left, rect.top, rect.right, rect.bottom, radius, radius);
        ::SelectObject(dc_, oldBrush);
        ::SelectObject(dc_, oldPen);
        ::DeleteObject(brush);
        ::DeleteObject(pen);
    }
    // The null brush leaves the inside as it was, so only the border is drawn.
    void Outline(const RECT& rect, int radius, COLORREF line, int lineWidth) {
        HPEN pen = ::CreatePen(PS_SOLID, lineWidth, line);
        HGDIOBJ oldBrush = ::SelectObject(dc_, ::GetStockObject(NULL_BRUSH));
        HGDIOBJ oldPen = ::SelectObject(dc_, pen);
        ::RoundRect(dc_, rect.left, rect.top, rect.right, rect.bottom, radius, radius);
        ::SelectObject(dc_, oldBrush);
        ::SelectObject(dc_, oldPen);
        ::DeleteObject(pen);
    }
    void Line(int x1, int y1, int x2, int y2, COLORREF color, int width) {
        HPEN pen = ::CreatePen(PS_SOLID, width, color);
        HGDIOBJ old = ::SelectObject(dc_, pen);
        ::MoveToEx(dc_, x1, y1, nullptr);
        ::LineTo(dc_, x2, y2);
        ::SelectObject(dc_, old);
        ::DeleteObject(pen);
    }
    void Ellipse(const RECT& rect, COLORREF line, int width, bool filled = false) {
        HPEN pen = ::CreatePen(PS_SOLID, width, line);
        HBRUSH brush = filled ? ::CreateSolidBrush(line) : nullptr;
        HGDIOBJ oldPen = ::SelectObject(dc_, pen);
        HGDIOBJ oldBrush = ::SelectObject(dc_, filled ? brush : ::GetStockObject(NULL_BRUSH));
        ::Ellipse(dc_, rect.left, rect.top, rect.right, rect.bottom);
        ::SelectObject(dc_, oldPen);
        ::SelectObject(dc_, oldBrush);
        ::DeleteObject(pen);
        if (brush != nullptr) ::DeleteObject(brush);
    }
    void Text(const wchar_t* text, const RECT& rect, COLORREF color, int pixels, int weight) {
        // A negative height asks for a character height of `pixels` pixels; the text is one line,
        // centred vertically in the rect.
        HFONT font = ::CreateFontW(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                   CLEARTYPE_QUALITY, 0, L"Segoe UI");
        HGDIOBJ old = ::SelectObject(dc_, font);
        ::SetBkMode(dc_, TRANSPARENT);
        ::SetTextColor(dc_, color);
        RECT area = rect;
        ::DrawTextW(dc_, text, -1, &area, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        ::SelectObject(dc_, old);
        ::DeleteObject(font);
    }

    // Gives the picture its alpha channel (premultiplied): the key colour becomes transparent.
    HBITMAP Finish() {
        ::GdiFlush();
        const uint32_t key = (GetRValue(kKey) << 16) | (GetGValue(kKey) << 8) | GetBValue(kKey);
        for (int i = 0; i < width_ * height_; ++i) {
            uint32_t& pixel = bits_[i];
            // The key is compared in DIB order. A key pixel becomes all zero (transparent); every
            // other pixel keeps its colour with alpha 0xFF. Finish must come last, since
            // afterwards the canvas has no DC to draw with.
            pixel = (pixel & 0x00FFFFFF) == key ? 0 : (pixel | 0xFF000000u);
        }
        ::SelectObject(dc_, old_);
        ::DeleteDC(dc_);
        dc_ = nullptr;
        // The caller owns the returned bitmap; nulling bitmap_ keeps the destructor from deleting
        // it.
        HBITMAP result = bitmap_;
        bitmap_ = nullptr;
        return result;
    }

private:
    int width_, height_;
    HBITMAP bitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// The glyph of tab n (1 to 7) centred in a button: gauge, eraser, download, information,
// lightning, magnifier, bar chart.
void DrawTabGlyph(Canvas& canvas, int tab, COLORREF color) {
    // cx is half the 85-pixel tab width, 42 after integer division; the glyphs span rows 9 to 31
    // of the 50-pixel tab.
    const int cx = Pictures::kTabWidth / 2, cy = 20;
    switch (tab) {
    case 1:
        canvas.Ellipse(RECT{cx - 11, cy - 11, cx + 11, cy + 11}, color, 2);
        canvas.Line(cx, cy, cx + 7, cy - 6, color, 2);
        break;
    case 2:
        // The eraser's body is filled with the key, so its inside stays transparent and only the
        // outline and the cross show.
        canvas.RoundRect(RECT{cx - 11, cy - 8, cx + 11, cy + 8}, 4, kKey, color, 2);
        canvas.Line(cx - 5, cy - 4, cx + 5, cy + 4, color, 2);
        canvas.Line(cx + 5, cy - 4, cx - 5, cy + 4, color, 2);
        break;
    case 3:
        canvas.Line(cx, cy - 11, cx, cy + 5, color, 3);
        canvas.Line(cx - 7, cy - 2, cx, cy + 6, color, 3);
        canvas.Line(cx + 7, cy - 2, cx, cy + 6, color, 3);
        canvas.Line(cx - 11, cy + 11, cx + 11, cy + 11, color, 2);
        break;
    case 4:
        canvas.Ellipse(RECT{cx - 11, cy - 11, cx + 11, cy + 11}, color, 2);
        canvas.Ellipse(RECT{cx - 2, cy - 7, cx + 2, cy - 3}, color, 1, true);
        canvas.Line(cx, cy - 1, cx, cy + 7, color, 3);
        break;
    case 5:
        canvas.Line(cx + 4, cy - 11, cx - 5, cy + 1, color, 3);
        canvas.Line(cx - 5, cy + 1, cx + 5, cy - 1, color, 3);
        canvas.Line(cx + 5, cy - 1, cx - 4, cy + 11, color, 3);
        break;
    case 6:
        canvas.Ellipse(RECT{cx - 10, cy - 10, cx + 4, cy + 4}, color, 2);
        canvas.Line(cx + 2, cy + 2, cx + 10, cy + 10, color, 3);
        break;
    // Tab 7, and any number outside 1 to 6, draws the bar chart: four bars 4 pixels wide, 6 apart,
    // with heights 6, 11, 16 and 21, all ending at row 31.
    default:
        for (int bar = 0; bar < 4; ++bar) {
            const int left = cx - 11 + bar * 6;
            const int height = 6 + bar * 5;
            canvas.Fill(RECT{left, cy + 11 - height, left + 4, cy + 11}, color);
        }
        break;
    }
}

HBITMAP DrawTab(int tab, bool glow) {
    Canvas canvas(Pictures::kTabWidth, Pictures::kTabHeight, kKey);
    // The glow is a dark rounded face with a kHover border, inset from the edges; the glyph on it
    // is then white instead of grey.
    if (glow) {
        canvas.RoundRect(RECT{3, 1, Pictures::kTabWidth - 3, Pictures::kTabHeight - 1}, 10,
                         RGB(20, 60, 88), Pictures::kHover, 1);
    }
    DrawTabGlyph(canvas, tab, glow ? RGB(255, 255, 255) : RGB(170, 176, 188));
    return canvas.Finish();
}

HBITMAP DrawBackground() {
    const int w = Pictures::kWidth, h = Pictures::kHeight;
    // Filled with the key so the corners outside the 14-pixel rounding come out transparent.
    Canvas canvas(w, h, kKey);
    canvas.RoundRect(RECT{0, 0, w, h}, 14, Pictures::kBodyTop, Pictures::kBodyTop);
    // Two gradients cover rows 2 to 329 and 330 to 385; the line on row 329 overwrites the last
    // row of the first and marks where the two meet.
    canvas.VerticalGradient(RECT{2, 2, w - 2, 330}, Pictures::kBodyTop, RGB(20, 21, 25));
    canvas.VerticalGradient(RECT{2, 330, w - 2, h - 4}, RGB(28, 30, 35), RGB(14, 15, 18));
    canvas.Line(10, 329, w - 10, 329, RGB(60, 64, 72), 1);
    canvas.Text(L"QuillBox", RECT{14, 4, 120, 30}, RGB(235, 238, 242), 17, FW_SEMIBOLD);
    // Minimise and close glyphs; their hover pictures lie over them.
    canvas.Line(498, 20, 509, 20, RGB(200, 204, 210), 2);
    canvas.Line(519, 12, 529, 22, RGB(200, 204, 210), 2);
    canvas.Line(529, 12, 519, 22, RGB(200, 204, 210), 2);
    canvas.Outline(RECT{0, 0, w, h}, 14, Pictures::kOutline, 2);
    return canvas.Finish();
}

HBITMAP DrawWindowControlHover(bool close) {
    // There is no key fill here, so the whole 16 x 17 hover picture is opaque in its hover colour.
    Canvas canvas(16, 17, close ? Pictures::kCloseHover : Pictures::kHover);
    const COLORREF white = RGB(255, 255, 255);
    if (close) {
        canvas.Line(3, 3, 13, 13, white, 2);
        canvas.Line(13, 3, 3, 13, white, 2);
    } else {
        canvas.Line(3, 12, 13, 12, white, 2);
    }
    return canvas.Finish();
}

HBITMAP DrawAction(bool hover) {
    Canvas canvas(Pictures::kActionWidth, Pictures::kActionHeight, kKey);
    canvas.RoundRect(RECT{0, 0, Pictures::kActionWidth, Pictures::kActionHeight}, 10,
                     hover ? Pictures::kActionHover : Pictures::kAction,
                     hover ? Pictures::kHover : RGB(90, 96, 108));
    return canvas.Finish();
}

HBITMAP DrawDriveIcon(COLORREF accent) {
    Canvas canvas(32, 32, kKey);
    canvas.RoundRect(RECT{4, 7, 28, 25}, 5, RGB(70, 74, 84), RGB(150, 156, 168));
    canvas.Fill(RECT{8, 18, 16, 21}, accent);
    canvas.Ellipse(RECT{22, 18, 25, 21}, accent, 1, true);
    return canvas.Finish();
}

HBITMAP DrawStateStrip() {
    const int w = 520, h = 38;
    // Three 520 x 38 faces side by side, at x 0, 520 and 1040, for normal, hot and pressed. The
    // fill is black, not the key, so the corners outside each rounding stay opaque black.
    Canvas canvas(w * 3, h, RGB(0, 0, 0));
    const COLORREF lines[3] = {RGB(70, 74, 84), Pictures::kHover, RGB(255, 255, 255)};
    const COLORREF faces[3] = {RGB(0, 0, 0), RGB(200, 220, 236), RGB(24, 60, 96)};
    for (int state = 0; state < 3; ++state) {
        canvas.RoundRect(RECT{state * w, 0, state * w + w, h}, 8, faces[state], lines[state]);
    }
    return canvas.Finish();
}

HBITMAP DrawArrow() {
    Canvas canvas(16, 16, kKey);
    for (int row = 0; row < 6; ++row) {
        canvas.Fill(RECT{2 + row, 5 + row, 14 - row, 6 + row}, RGB(200, 204, 210));
    }
    return canvas.Finish();
}

HBITMAP DrawBanner() {
    Canvas canvas(Pictures::kBannerWidth, Pictures::kBannerHeight, kKey);
    canvas.RoundRect(RECT{0, 0, Pictures::kBannerWidth, Pictures::kBannerHeight}, 8, RGB(30, 33, 40),
                     RGB(70, 74, 84));
    return canvas.Finish();
}

// A switch: its face, the knob on the side of the state, and the state's word on the other side.
HBITMAP DrawTrimSwitch(bool on, bool lit) {
    const int w = Pictures::kTrimWidth, h = Pictures::kTrimHeight;
    const COLORREF face = on ? (lit ? Pictures::kTrimOnLit : Pictures::kTrimOn)
                             : (lit ? Pictures::kTrimOffLit : Pictures::kTrimOff);
    Canvas canvas(w, h, kKey);
    // A radius of h - 1 rounds the ends fully into a pill.
    canvas.RoundRect(RECT{0, 0, w, h}, h - 1, face, lit ? RGB(255, 255, 255) : RGB(40, 42, 48));
    const int knob = h - 8;
    // The knob is 23 pixels. ON puts it at x 50 with the word in x 12 to 50; OFF puts it at x 4
    // with the word in x 35 to 73.
    const int knobLeft = on ? w - 4 - knob : 4;
    canvas.Ellipse(RECT{knobLeft, 4, knobLeft + knob, 4 + knob}, RGB(240, 242, 245), 1, true);
    const RECT word = on ? RECT{12, 0, w - knob - 4, h} : RECT{knob + 12, 0, w - 4, h};
    canvas.Text(on ? L"ON" : L"OFF", word, RGB(255, 255, 255), 13, FW_BOLD);
    return canvas.Finish();
}

}  // namespace

Pictures::Pictures() {
    background = DrawBackground();
    for (int i = 0; i < 7; ++i) {
        // tab[i] holds tab i + 1; each tab has a plain picture and a glowing one.
        tab[size_t(i)] = DrawTab(i + 1, false);
        tabGlow[size_t(i)] = DrawTab(i + 1, true);
    }
    closeHover = DrawWindowControlHover(true);
    miniHover = DrawWindowControlHover(false);
    action = DrawAction(false);
    actionHover = DrawAction(true);
    itemIcon = DrawDriveIcon(kHover);
    secondIcon = DrawDriveIcon(RGB(120, 200, 80));
    stateStrip = DrawStateStrip();
    arrow = DrawArrow();
    banner = DrawBanner();
    trimOn = DrawTrimSwitch(true, false);
    trimOff = DrawTrimSwitch(false, false);
    trimOnLit = DrawTrimSwitch(true, true);
    trimOffLit = DrawTrimSwitch(false, true);
}

Pictures::~Pictures() {
    for (HBITMAP bitmap : {background, closeHover, miniHover, action, actionHover, itemIcon,
                           secondIcon, stateStrip, arrow, banner, trimOn, trimOff, trimOnLit,
                           trimOffLit}) {
        if (bitmap != nullptr) ::DeleteObject(bitmap);
    }
    for (size_t i = 0; i < tab.size(); ++i) {
        ::DeleteObject(tab[i]);
        ::DeleteObject(tabGlow[i]);
    }
}
