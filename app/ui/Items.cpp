/*
 * Implements the item tree that a host paints into one buffer: each item adds itself to its parent
 * container when made and removes itself when destroyed. Every change of bounds, visibility, state
 * or content repaints through Invalidate, which walks up to the root Container for its host and
 * asks it to repaint the item's rectangle in host coordinates. A Container fills and clips itself,
 * then paints its visible children in creation order, offset by its scroll. ItemAt hit-tests in
 * the reverse order, so the child painted last is found first. Label, Picture, TabButton,
 * ProgressRing and Grid each paint themselves with GDI at the corner their container passes in.
 */
#include "app/ui/Items.h"

#include <algorithm>
#include <cmath>

namespace ui {

// --- Item -------------------------------------------------------------------------------------

Item::Item(Container* parent, std::string name) : name_(std::move(name)), parent_(parent) {
    // Appending sets paint order to creation order. The parent must still exist when this item is
    // destroyed, since the destructor edits its list.
    if (parent_ != nullptr) parent_->children_.push_back(this);
}

// Leaving the parent's list keeps a destroyed item from being painted or hit-tested.
Item::~Item() {
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

// Equal bounds return without a repaint. Otherwise the old rectangle is invalidated to clear it
// and the new one to draw the item. Negative sizes are stored as zero.
void Item::SetBounds(int left, int top, int width, int height) {
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    Invalidate();
}

// Each ancestor adds its corner and subtracts its scroll: an item at top 10, in a container at top
// 50 scrolled by 30, lands at y = 10 + 50 - 30 = 30.
RECT Item::HostRect() const {
    int x = left_, y = top_;
    for (const Container* up = parent_; up != nullptr; up = up->Parent()) {
        x += up->Left();
        y += up->Top() - up->ScrollTop();
    }
    return RECT{x, y, x + width_, y + height_};
}

void Item::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    // A hidden item cannot be under the mouse, so it drops its hot state (and HotChanged runs)
    // before the repaint.
    if (!visible_ && hot_) SetHot(false);
    Invalidate();
}

// Unlike Visible, this fails when any ancestor is hidden.
bool Item::Showing() const {
    for (const Item* item = this; item != nullptr; item = item->Parent()) {
        if (!item->Visible()) return false;
    }
    return true;
}

void Item::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Invalidate();
}

void Item::SetHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    HotChanged();
}

// Only a root Container holds a host. A tree whose top is some other item gives nullptr, and its
// invalidations do nothing.
ItemHost* Item::Host() const {
    const Item* top = this;
    while (top->Parent() != nullptr) top = top->Parent();
    const auto* root = dynamic_cast<const Container*>(top);
    return root != nullptr ? root->RootHost() : nullptr;
}

void Item::Invalidate() const {
    if (ItemHost* host = Host()) host->InvalidateArea(HostRect());
}

// --- Container --------------------------------------------------------------------------------

Container::Container(Container* parent, std::string name) : Item(parent, std::move(name)) {}

Container::Container(ItemHost& host) : Item(nullptr, "root"), host_(&host) {}

// `point` is in this container's coordinates. Children are tried last to first, so the one painted
// on top wins. Hidden children are skipped together with everything inside them.
Item* Container::ItemAt(POINT point, const std::function<bool(const Item&)>& accept) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Item* child = *it;
        if (!child->Visible()) continue;
        const RECT rect{child->Left(), child->Top(), child->Left() + child->Width(),
                        child->Top() + child->Height()};
        if (!::PtInRect(&rect, point)) continue;
        if (auto* container = dynamic_cast<Container*>(child)) {
            // Example: point (40, 70) over a child container at (20, 50) scrolled by 30 becomes
            // (20, 50) inside it. A match deeper in the tree wins over the container itself.
            const POINT inner{point.x - child->Left(), point.y - child->Top() + container->ScrollTop()};
            if (Item* found = container->ItemAt(inner, accept)) return found;
        }
        // A child that `accept` refuses lets the search go on to the children beneath it.
        if (accept(*child)) return child;
    }
    return nullptr;
}

// Any value is stored unclamped. The whole container repaints because every child moves.
void Container::SetScrollTop(int top) {
    if (top == scrollTop_) return;
    scrollTop_ = top;
    Invalidate();
}

// Clipping to the container's box keeps children and the background from painting outside it.
// RestoreDC undoes the clip.
void Container::Paint(HDC dc, int x, int y) {
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, x, y, x + Width(), y + Height());
    if (!Transparent) {
        const RECT rect{x, y, x + Width(), y + Height()};
        HBRUSH brush = ::CreateSolidBrush(Color);
        ::FillRect(dc, &rect, brush);
        ::DeleteObject(brush);
    }
    // The background bitmap is drawn at its own size over the fill, at the container's corner.
    if (Background != nullptr) {
        BITMAP info{};
        ::GetObjectW(Background, sizeof(info), &info);
        Picture::Draw(dc, Background, x, y, info.bmWidth, info.bmHeight);
    }
    for (Item* child : children_) {
        // Children shift up by the scroll offset. The clip hides the parts that scroll out.
        if (child->Visible()) child->Paint(dc, x + child->Left(), y + child->Top() - scrollTop_);
    }
    ::RestoreDC(dc, saved);
}

// --- Label ------------------------------------------------------------------------------------

Label::Label(Container* parent, std::string name, HFONT font)
    : Item(parent, std::move(name)), font_(font) {}

// With wrapWidth 0 or less the text is measured as one line. Otherwise it wraps at wrapWidth and
// the height grows.
SIZE Label::MeasureText(HFONT font, const std::wstring& text, int wrapWidth) {
    // One memory DC for every measurement of the user-interface thread: building the window
    // measures each label several times.
    static HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT rect{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
    UINT flags = DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    // Empty text still measures one line of the font's height, so an auto-sized empty label keeps
    // the height of a line.
    if (text.empty()) {
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(dc, &metrics);
        rect.bottom = metrics.tmHeight;
    } else {
        ::DrawTextW(dc, text.c_str(), int(text.size()), &rect, flags);
    }
    ::SelectObject(dc, old);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void Label::SetCaption(const std::wstring& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    // Fit's SetBounds repaints only when the size changes. The Invalidate after it covers a new
    // caption of the same size.
    Fit();
    Invalidate();
}

void Label::SetFontColor(COLORREF color) {
    if (color == fontColor_) return;
    fontColor_ = color;
    Invalidate();
}

void Label::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    Fit();
}

void Label::SetWordWrap(bool wordWrap) {
    wordWrap_ = wordWrap;
    Fit();
    Invalidate();
}

void Label::Fit() {
    if (!autoSize_) return;
    // A word-wrapped label keeps its width and grows or shrinks in height.
    const SIZE size = MeasureText(font_, caption_, wordWrap_ ? std::max(Width(), 1) : 0);
    SetBounds(Left(), Top(), wordWrap_ ? Width() : size.cx, size.cy);
}

// An empty caption paints nothing. A disabled label is drawn in gray, whatever its font color.
void Label::Paint(HDC dc, int x, int y) {
    if (caption_.empty()) return;
    RECT rect{x, y, x + Width(), y + Height()};
    HGDIOBJ old = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, Enabled() ? fontColor_ : RGB(128, 128, 128));
    ::DrawTextW(dc, caption_.c_str(), int(caption_.size()), &rect,
                DT_NOPREFIX | Alignment | (wordWrap_ ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
}

// --- Picture ----------------------------------------------------------------------------------

Picture::Picture(Container* parent, std::string name, HBITMAP bitmap)
    : Item(parent, std::move(name)), bitmap_(bitmap) {}

void Picture::SetBitmap(HBITMAP bitmap) {
    bitmap_ = bitmap;
    Invalidate();
}

// Shared by Container backgrounds, Picture and TabButton. The whole bitmap is stretched to width
// by height, and a null bitmap draws nothing.
void Picture::Draw(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
    if (bitmap == nullptr) return;
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof(info), &info);
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, bitmap);
    // A 32-bit bitmap is blended with its per-pixel alpha (constant alpha 255). Other depths are
    // copied opaquely.
    if (info.bmBitsPixel == 32) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::GdiAlphaBlend(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, blend);
    } else {
        ::StretchBlt(dc, x, y, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    }
    ::SelectObject(source, old);
    ::DeleteDC(source);
}

void Picture::Paint(HDC dc, int x, int y) { Draw(dc, bitmap_, x, y, Width(), Height()); }

// --- TabButton --------------------------------------------------------------------------------

TabButton::TabButton(Container* parent, std::string name, HBITMAP normal, HBITMAP glow)
    : Item(parent, std::move(name)), normal_(normal), glow_(glow) {}

void TabButton::Paint(HDC dc, int x, int y) {
    // The glow image shows only while the button is both hot and enabled.
    Picture::Draw(dc, Hot() && Enabled() ? glow_ : normal_, x, y, Width(), Height());
}

// --- ProgressRing -----------------------------------------------------------------------------

ProgressRing::ProgressRing(Container* parent, std::string name, HFONT font)
    : Item(parent, std::move(name)), font_(font) {}

void ProgressRing::SetPosition(int position) {
    // Out-of-range input is clamped: 150 is stored as 100 and -5 as 0.
    position = std::clamp(position, 0, 100);
    if (position == position_) return;
    position_ = position;
    Invalidate();
}

void ProgressRing::Paint(HDC dc, int x, int y) {
    // The ring fills the square of the smaller side at the item's top-left corner. For size 80:
    // thickness 8, inset 5, ring from x+5 to x+75.
    const int size = std::min(Width(), Height());
    const int thickness = std::max(size / 10, 2);
    const int inset = thickness / 2 + 1;
    const RECT ring{x + inset, y + inset, x + size - inset, y + size - inset};
    const int cx = x + size / 2, cy = y + size / 2;
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));

    // Arc runs counter-clockwise from its start to its end point: a clockwise arc from twelve
    // o'clock to `percent` starts at `percent` and ends at twelve.
    auto pointAt = [&](double percent) {
        // Angles run clockwise from twelve o'clock: 25 percent gives angle pi/2, a point `size` to
        // the right of the centre. The points lie outside the ring because Arc uses them only as
        // directions from the centre.
        const double angle = 3.14159265358979 * 2.0 * percent / 100.0;
        return POINT{cx + int(std::lround(size * std::sin(angle))),
                     cy - int(std::lround(size * std::cos(angle)))};
    };
    auto drawArc = [&](COLORREF color, int width, const RECT& box, double from, double to) {
        HPEN pen = ::CreatePen(PS_SOLID, width, color);
        HGDIOBJ old = ::SelectObject(dc, pen);
        // A span of 100 or more draws the whole ellipse. An empty or reversed span draws nothing.
        if (to - from >= 100) {
            ::Ellipse(dc, box.left, box.top, box.right, box.bottom);
        } else if (to > from) {
            const POINT start = pointAt(to), end = pointAt(from);
            ::Arc(dc, box.left, box.top, box.right, box.bottom, start.x, start.y, end.x, end.y);
        }
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
    };

    drawArc(InactiveColor, thickness, ring, 0, 100);
    // The leading end is the last few percent of the arc; a full ring has none.
    const double head = position_ >= 100 ? 0 : std::min(4, position_);
    drawArc(ProgressColor, thickness, ring, 0, position_ - head);
    drawArc(ActiveColor, thickness, ring, position_ - head, position_);
    // A one-pixel line just inside the ring's inner border, drawn around the whole ring.
    const RECT edge{ring.left + thickness / 2 + 1, ring.top + thickness / 2 + 1,
                    ring.right - thickness / 2 - 1, ring.bottom - thickness / 2 - 1};
    drawArc(TransitionColor, 1, edge, 0, 100);
    ::SelectObject(dc, oldBrush);

    // A disabled ring hides its percentage. The text is centred in the square.
    if (!Enabled()) return;
    const std::wstring text = std::to_wstring(position_) + L"%";
    RECT inner{x, y, x + size, y + size};
    HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::DrawTextW(dc, text.c_str(), int(text.size()), &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(dc, oldFont);
}

// --- Grid -------------------------------------------------------------------------------------

Grid::Grid(Container* parent, std::string name, HFONT font, int columns, int rows)
    : Item(parent, std::move(name)), font_(font), columnWidths_(size_t(std::max(columns, 1)), 64) {
    // The grid has at least one column (64 pixels wide each by default) and at least one row. Row
    // 0 is the header painted on top.
    SetRowCount(rows);
}

void Grid::SetRowCount(int rows) {
    // Existing rows are kept. New rows get one empty cell per column. The top row is clamped again
    // because the row count changed.
    cells_.resize(size_t(std::max(rows, 1)), std::vector<std::wstring>(columnWidths_.size()));
    topRow_ = ClampedTopRow(topRow_);
    Invalidate();
}

const std::wstring& Grid::Cell(int column, int row) const {
    // at() throws std::out_of_range for a column or row outside the grid.
    return cells_.at(size_t(row)).at(size_t(column));
}

void Grid::SetCell(int column, int row, const std::wstring& text) {
    cells_.at(size_t(row)).at(size_t(column)) = text;
    Invalidate();
}

void Grid::SetColumnWidth(int column, int width) {
    columnWidths_.at(size_t(column)) = width;
    // A narrower column can shrink the overhang, so the scroll offset is lowered to fit. It is
    // never raised.
    scrollLeft_ = std::min(scrollLeft_, Overhang());
    Invalidate();
}

// Whole rows that fit, less one for the header: a rows area of 200 with RowHeight 20 shows 9 data
// rows.
int Grid::VisibleRows() const { return RowHeight > 0 ? std::max(RowsHeight() / RowHeight - 1, 0) : 0; }

int Grid::ColumnsWidth() const {
    int width = 0;
    for (const int column : columnWidths_) width += column;
    return width;
}

void Grid::SetScrollLeft(int pixels) {
    pixels = std::clamp(pixels, 0, Overhang());
    if (pixels == scrollLeft_) return;
    scrollLeft_ = pixels;
    Invalidate();
}

RECT Grid::ScrollThumb() const {
    const int columns = std::max(ColumnsWidth(), 1);
    // The thumb is as wide as the visible part is of all columns: Width 200 and columns 500 give
    // 80, and it is never narrower than kScrollBarHeight.
    const int width = std::max(Width() * Width() / columns, kScrollBarHeight);
    // The thumb slides in proportion to the scroll: at full overhang it touches the right edge.
    const int left = (Width() - width) * scrollLeft_ / std::max(Overhang(), 1);
    return RECT{left, Height() - kScrollBarHeight, left + width, Height()};
}

void Grid::MouseDown(POINT point) {
    draggingThumb_ = false;
    // Every press first ends a thumb drag. Only presses in the bottom strip of a
    // sideways-scrolling grid act.
    if (!ScrollsSideways() || point.y < Height() - kScrollBarHeight) return;
    const RECT thumb = ScrollThumb();
    if (point.x < thumb.left) {
        // Beside the thumb a press pages by one grid width. On the thumb it starts a drag that
        // keeps the grip offset, so the thumb does not jump.
        SetScrollLeft(scrollLeft_ - Width());
    } else if (point.x >= thumb.right) {
        SetScrollLeft(scrollLeft_ + Width());
    } else {
        draggingThumb_ = true;
        thumbGrip_ = point.x - thumb.left;
    }
}

void Grid::MouseDrag(POINT point) {
    if (!draggingThumb_) return;
    const RECT thumb = ScrollThumb();
    const int track = Width() - (thumb.right - thumb.left);
    if (track <= 0) return;
    const int left = std::clamp(int(point.x) - thumbGrip_, 0, track);
    // The thumb's place on the track maps linearly to the scroll: track 120, thumb at 60 and
    // overhang 300 scroll to 150.
    SetScrollLeft(Overhang() * left / track);
}

int Grid::ClampedTopRow(int row) const {
    // topRow_ counts data rows scrolled off. With 50 rows (the header included) and 9 visible, it
    // runs 0 to 40, so row 49 is the last one shown.
    return std::clamp(row, 0, std::max(RowCount() - 1 - VisibleRows(), 0));
}

void Grid::SetTopRow(int row) {
    row = ClampedTopRow(row);
    if (row == topRow_) return;
    topRow_ = row;
    Invalidate();
}

void Grid::Paint(HDC dc, int x, int y) {
    const int saved = ::SaveDC(dc);
    // Clipping to the rows area keeps cells out of the scroll strip below.
    const int rowsBottom = y + RowsHeight();
    ::IntersectClipRect(dc, x, y, x + Width(), rowsBottom);
    HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, TextColor);
    HBRUSH header = ::CreateSolidBrush(HeaderColor);
    HBRUSH cell = ::CreateSolidBrush(CellColor);
    HBRUSH line = ::CreateSolidBrush(LineColor);
    int top = y;
    // The header comes first, then data rows from topRow_ + 1: with topRow_ 3 the rows drawn are
    // 0, 4, 5, 6 and so on, until the rows run out or pass the bottom.
    for (size_t row = 0; row < cells_.size() && top < rowsBottom;
         row = row == 0 ? size_t(topRow_) + 1 : row + 1, top += RowHeight) {
        // Every row, the header included, shifts left by the sideways scroll.
        int left = x - scrollLeft_;
        for (size_t column = 0; column < columnWidths_.size(); ++column) {
            RECT rect{left, top, left + columnWidths_[column], top + RowHeight};
            ::FillRect(dc, &rect, row == 0 ? header : cell);
            ::FrameRect(dc, &rect, line);
            RECT text = rect;
            text.left += 4;
            const std::wstring& value = cells_[row][column];
            ::DrawTextW(dc, value.c_str(), int(value.size()), &text,
                        DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            // OnDrawCell may change the font, background mode or text color. They are set again so
            // the next cells draw alike.
            if (OnDrawCell) {
                OnDrawCell(dc, int(column), int(row), rect);
                ::SelectObject(dc, font_);
                ::SetBkMode(dc, TRANSPARENT);
                ::SetTextColor(dc, TextColor);
            }
            left += columnWidths_[column];
        }
    }
    ::DeleteObject(header);
    ::DeleteObject(cell);
    ::DeleteObject(line);
    ::SelectObject(dc, oldFont);
    ::RestoreDC(dc, saved);

    // The scroll strip is drawn after RestoreDC, because the rows clip would hide it.
    if (!ScrollsSideways()) return;
    const RECT track{x, rowsBottom, x + Width(), y + Height()};
    HBRUSH trackBrush = ::CreateSolidBrush(ScrollTrackColor);
    ::FillRect(dc, &track, trackBrush);
    ::DeleteObject(trackBrush);
    // The thumb moves from grid-local to device coordinates and is shrunk by 2 pixels at the top
    // and bottom.
    RECT thumb = ScrollThumb();
    ::OffsetRect(&thumb, x, y);
    ::InflateRect(&thumb, 0, -2);
    HBRUSH thumbBrush = ::CreateSolidBrush(ScrollThumbColor);
    ::FillRect(dc, &thumb, thumbBrush);
    ::DeleteObject(thumbBrush);
}

}  // namespace ui
