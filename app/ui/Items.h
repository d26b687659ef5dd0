// Window-less items of a form: panels, labels, pictures, tab buttons, a progress ring and a grid.
// They have no window handle of their own; the form paints them, in order, into one buffer and
// routes the mouse to them, so a page of the main window costs one window.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ui {

class Container;

// The mouse pointer over an item (the class library's values): the window's arrow, or the hand.
inline constexpr int crDefault = 0;
inline constexpr int crHandPoint = -21;

// Where a tree of items is painted: the form.
class ItemHost {
public:
    virtual ~ItemHost() = default;
    // The area (in the host's client coordinates) must be painted again.
    virtual void InvalidateArea(const RECT& area) = 0;
};

class Item {
public:
    Item(Container* parent, std::string name);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    const std::string& Name() const { return name_; }
    Container* Parent() const { return parent_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
    // In the host's client coordinates.
    RECT HostRect() const;

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // Visible, and every container above it too.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    int Tag = 0;
    std::wstring Hint;
    int Cursor = crDefault;
    // Mouse events; an item with any of them takes the mouse where it lies.
    std::function<void()> OnClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    bool TakesMouse() const { return enabled_ && (OnClick || OnMouseEnter || OnMouseLeave); }
    // The mouse is over the item (between enter and leave).
    bool Hot() const { return hot_; }
    void SetHot(bool hot);

    // Paints the item with its top-left corner at (x, y) of dc.
    virtual void Paint(HDC dc, int x, int y) = 0;
    // The left button went down on the item, and the mouse moved while it stays down; points in
    // the item's own coordinates. For items with parts of their own (a grid's scroll bar).
    virtual void MouseDown(POINT) {}
    virtual void MouseDrag(POINT) {}
    void Invalidate() const;
    ItemHost* Host() const;

protected:
    virtual void HotChanged() {}

private:
    std::string name_;
    Container* parent_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    bool hot_ = false;
};

// An item that holds others and paints them over its own background, in the order they were
// made (later ones on top).
class Container : public Item {
public:
    Container(Container* parent, std::string name);
    // The root of a host's tree.
    explicit Container(ItemHost& host);

    const std::vector<Item*>& Children() const { return children_; }
    // The topmost showing item at a point (this container's coordinates) that satisfies `accept`.
    Item* ItemAt(POINT point, const std::function<bool(const Item&)>& accept);

    void Paint(HDC dc, int x, int y) override;
    ItemHost* RootHost() const { return host_; }

    // Background: a colour, or none (the items below show through).
    bool Transparent = true;
    COLORREF Color = RGB(0, 0, 0);
    // A picture under the items, at the container's top-left corner.
    HBITMAP Background = nullptr;

    // Vertical scroll position of the contents (a scroll box), in pixels.
    int ScrollTop() const { return scrollTop_; }
    void SetScrollTop(int top);

private:
    friend class Item;
    ItemHost* host_ = nullptr;
    std::vector<Item*> children_;
    int scrollTop_ = 0;
};

using Panel = Container;

class Label : public Item {
public:
    Label(Container* parent, std::string name, HFONT font);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& caption);
    COLORREF FontColor() const { return fontColor_; }
    void SetFontColor(COLORREF color);
    HFONT Font() const { return font_; }
    // With automatic sizing the label takes the size of its text (one line unless WordWrap).
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    UINT Alignment = DT_LEFT;  // DT_LEFT, DT_CENTER or DT_RIGHT

    // Width and height of a text in a font; with `wrapWidth` > 0 wrapped to that width.
    static SIZE MeasureText(HFONT font, const std::wstring& text, int wrapWidth = 0);

    void Paint(HDC dc, int x, int y) override;

private:
    void Fit();

    std::wstring caption_;
    COLORREF fontColor_ = RGB(255, 255, 255);
    HFONT font_;
    bool autoSize_ = false;
    bool wordWrap_ = false;
};

// A picture. Bitmaps belong to whoever drew them (the picture store); a 32-bit bitmap is blended
// by its alpha channel.
class Picture : public Item {
public:
    Picture(Container* parent, std::string name, HBITMAP bitmap = nullptr);
    HBITMAP Bitmap() const { return bitmap_; }
    void SetBitmap(HBITMAP bitmap);
    void Paint(HDC dc, int x, int y) override;

    // Draws a bitmap at (x, y), blended by alpha when it has 32 bits per pixel.
    static void Draw(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);

private:
    HBITMAP bitmap_;
};

// A tab button: its picture, and a glowing one while the mouse is over it.
class TabButton : public Item {
public:
    TabButton(Container* parent, std::string name, HBITMAP normal, HBITMAP glow);
    void Paint(HDC dc, int x, int y) override;

protected:
    void HotChanged() override { Invalidate(); }

private:
    HBITMAP normal_;
    HBITMAP glow_;
};

// A progress ring: a track circle and an arc for the position, the percentage in its middle.
// Four segment colours: the track not yet reached (inactive), the arc reached (progress), the
// arc's leading end (active) and the thin edge inside the track (transition). A disabled ring
// shows no percentage.
class ProgressRing : public Item {
public:
    ProgressRing(Container* parent, std::string name, HFONT font);
    int Position() const { return position_; }
    void SetPosition(int position);  // 0 to 100
    COLORREF ActiveColor = RGB(0, 255, 255);
    COLORREF InactiveColor = RGB(54, 54, 54);
    COLORREF TransitionColor = RGB(0, 0, 128);
    COLORREF ProgressColor = RGB(0, 255, 0);
    void Paint(HDC dc, int x, int y) override;

private:
    HFONT font_;
    int position_ = 0;
};

// A grid of texts: fixed first row of headers, column widths, one row height.
class Grid : public Item {
public:
    Grid(Container* parent, std::string name, HFONT font, int columns, int rows);

    int ColumnCount() const { return int(columnWidths_.size()); }
    int RowCount() const { return int(cells_.size()); }
    void SetRowCount(int rows);
    const std::wstring& Cell(int column, int row) const;
    void SetCell(int column, int row, const std::wstring& text);
    int ColumnWidth(int column) const { return columnWidths_.at(size_t(column)); }
    void SetColumnWidth(int column, int width);
    int RowHeight = 24;
    HFONT Font() const { return font_; }
    COLORREF HeaderColor = RGB(40, 40, 48);
    COLORREF CellColor = RGB(24, 24, 28);
    COLORREF LineColor = RGB(70, 70, 80);
    COLORREF TextColor = RGB(255, 255, 255);
    // The user may drag column borders (there is no dragging yet: the option is kept as state).
    bool ColumnSizing = true;
    // Rows scrolled out above the first row under the header.
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    // Rows of cells below the header that fit into the grid's height.
    int VisibleRows() const;
    // Columns wider together than the grid scroll sideways: the pixels scrolled out on the left,
    // held between 0 and the columns' overhang. A bar along the bottom shows the view's place and
    // takes the mouse: a click beside its thumb moves by a view, the thumb drags.
    int ScrollLeft() const { return scrollLeft_; }
    void SetScrollLeft(int pixels);
    int ColumnsWidth() const;
    static constexpr int kScrollBarHeight = 10;
    COLORREF ScrollTrackColor = RGB(40, 40, 48);
    COLORREF ScrollThumbColor = RGB(120, 120, 132);

    // Paints over a cell once the grid's own drawing of it is done: the cell's rectangle in the
    // dc's coordinates, the grid's font selected, transparent text background.
    std::function<void(HDC dc, int column, int row, const RECT& cell)> OnDrawCell;
    // Paints the whole grid again.
    void Refresh() { Invalidate(); }

    void Paint(HDC dc, int x, int y) override;
    void MouseDown(POINT point) override;
    void MouseDrag(POINT point) override;

private:
    // `row` held between the first and the one that shows the last row at the bottom.
    int ClampedTopRow(int row) const;
    // How far the columns reach past the grid's right edge (0 when they fit).
    int Overhang() const { return std::max(ColumnsWidth() - Width(), 0); }
    bool ScrollsSideways() const { return Overhang() > 0; }
    // The height the rows have: the grid's, less the scroll bar's when it shows.
    int RowsHeight() const { return Height() - (ScrollsSideways() ? kScrollBarHeight : 0); }
    // The scroll bar's thumb, in the grid's coordinates (the bar runs along the grid's width).
    RECT ScrollThumb() const;

    HFONT font_;
    int topRow_ = 0;
    int scrollLeft_ = 0;
    // The thumb is being dragged: where along it the mouse took hold.
    bool draggingThumb_ = false;
    int thumbGrip_ = 0;
    std::vector<int> columnWidths_;
    std::vector<std::vector<std::wstring>> cells_;  // [row][column]
};

}  // namespace ui
