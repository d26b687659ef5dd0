#include "app/drives/NComboBox.h"

#include "app/PictureBitmap.h"
#include "app/ui/Application.h"

#include <string>

namespace {

constexpr wchar_t kPainterProperty[] = L"QuillboxComboPainter";

SIZE SizeOf(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) == 0) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

}  // namespace

TNComboBox::TNComboBox(const NComboSetup* setup) {
    Combo = setup->Combo;
    ItemIcon = setup->ItemIconImage != nullptr ? setup->ItemIconImage->Bitmap() : nullptr;
    StateStrip = setup->StripImage != nullptr ? setup->StripImage->Bitmap() : nullptr;
    ArrowIcon = setup->ArrowImage != nullptr ? setup->ArrowImage->Bitmap() : nullptr;
    if (setup->SecondIconImage != nullptr) SecondIcon = setup->SecondIconImage->Bitmap();
    ItemFlags = setup->Flags;
    // The pictures are 32-bit with an alpha channel: they are drawn blended, which is their
    // transparent drawing.
    TextHeight = 0;
}

TNComboBox::~TNComboBox() {
    if (Combo == nullptr || OldWindowProc == nullptr) return;
    HWND window = Combo->Handle();
    if (::IsWindow(window) && Combo->WindowProcedure() == &TNComboBox::WindowProcOf) {
        Combo->SetWindowProcedure(OldWindowProc);
    }
    if (::IsWindow(window)) ::RemovePropW(window, kPainterProperty);
}

void TNComboBox::Install() {
    HWND window = Combo->Handle();
    ::SetPropW(window, kPainterProperty, this);
    OldWindowProc = Combo->WindowProcedure();
    Combo->SetWindowProcedure(&TNComboBox::WindowProcOf);
    Combo->OnNotify = [this](WORD code) {
        // The list's selection changed (mouse or keyboard): the closed face shows the new item.
        if (code == CBN_SELCHANGE) Paint(0, 0);
    };
    Combo->OnDrawItem = [this](const DRAWITEMSTRUCT& item) {
        // The combo draws its closed face itself when its selection changes: the painter's face.
        if (item.hwndItem == Combo->Handle() && (item.itemState & ODS_COMBOBOXEDIT) != 0) {
            UpdateMouseState(WM_PAINT);
            return;
        }
        DrawListItem(item);
    };
}

void TNComboBox::SetItemFlags(const std::array<int32_t, 32>& flags) { ItemFlags = flags; }

HBITMAP TNComboBox::IconOf(int index) const {
    if (index >= 0 && index < int(ItemFlags.size()) && ItemFlags[size_t(index)] == 1 &&
        SecondIcon != nullptr) {
        return SecondIcon;
    }
    return ItemIcon;
}

HBITMAP TNComboBox::CutStateCell(int column, int row, int cellWidth, int cellHeight, HBITMAP strip) {
    HBITMAP cell = NewTopDownDib(cellWidth, cellHeight);
    if (cell == nullptr) return nullptr;
    HDC source = ::CreateCompatibleDC(nullptr);
    HDC target = ::CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = ::SelectObject(source, strip);
    HGDIOBJ oldTarget = ::SelectObject(target, cell);
    ::BitBlt(target, 0, 0, cellWidth, cellHeight, source, column * cellWidth, row * cellHeight, SRCCOPY);
    ::SelectObject(source, oldSource);
    ::SelectObject(target, oldTarget);
    ::DeleteDC(source);
    ::DeleteDC(target);
    return cell;
}

void TNComboBox::StretchBitmap(HDC target, HBITMAP source, int left, int top, int width, int height) {
    const SIZE size = SizeOf(source);
    if (size.cx == 0 || size.cy == 0) return;
    HDC dc = ::CreateCompatibleDC(target);
    HGDIOBJ old = ::SelectObject(dc, source);
    ::SetStretchBltMode(target, COLORONCOLOR);
    ::StretchBlt(target, left, top, width, height, dc, 0, 0, size.cx, size.cy, SRCCOPY);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
}

void TNComboBox::DrawStateCell(HDC target, int cell, int width, int height) const {
    const SIZE strip = SizeOf(StateStrip);
    if (strip.cx < 3) return;
    if (HBITMAP face = CutStateCell(cell, 0, strip.cx / 3, strip.cy, StateStrip)) {
        StretchBitmap(target, face, 0, 0, width, height);
        ::DeleteObject(face);
    }
}

void TNComboBox::Paint(int cell, int hover) {
    // A combo whose redraw is off (its list being refilled) keeps the face it shows.
    if (!redraw_) return;
    HWND window = Combo->Handle();
    RECT client{};
    ::GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    if (w <= 0 || h <= 0) return;
    // What the face says, asked before anything is drawn.
    const int selected = Combo->ItemIndex();
    const std::wstring text = selected >= 0 ? Combo->ItemText(selected) : std::wstring();
    const std::wstring note = text.empty() && Combo->Count() == 0 && EmptyFaceText ? EmptyFaceText() : std::wstring();

    // The whole face in one block, so that the screen never shows it half done.
    HDC dc = ::GetDC(window);
    HDC buffer = ::CreateCompatibleDC(dc);
    HBITMAP bufferBitmap = ::CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ oldBuffer = ::SelectObject(buffer, bufferBitmap);
    DrawFace(buffer, w, h, cell, hover, selected, text, note);
    ::BitBlt(dc, 0, 0, w, h, buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer, oldBuffer);
    ::DeleteObject(bufferBitmap);
    ::DeleteDC(buffer);
    ::ReleaseDC(window, dc);
}

void TNComboBox::DrawFace(HDC dc, int w, int h, int cell, int hover, int selected, const std::wstring& text,
                          const std::wstring& note) {
    DrawStateCell(dc, cell, w, h);
    HBITMAP icon = IconOf(selected);
    const SIZE iconSize = SizeOf(icon);
    ui::Picture::Draw(dc, icon, kIconLeft, (h - iconSize.cy) / 2, iconSize.cx, iconSize.cy);
    const SIZE arrowSize = SizeOf(ArrowIcon);
    ui::Picture::Draw(dc, ArrowIcon, w - kArrowFromRight, (h - arrowSize.cy) / 2, arrowSize.cx, arrowSize.cy);

    HGDIOBJ oldFont = ::SelectObject(dc, Combo->Font());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, cell == 1 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    TextHeight = metrics.tmHeight;
    if (!text.empty()) {
        ::TextOutW(dc, iconSize.cx + kTextGap, (h - TextHeight) / 2, text.c_str(), int(text.size()));
    } else if (!note.empty()) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, note.c_str(), int(note.size()), &size);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::TextOutW(dc, (w - size.cx) / 2, (h - size.cy) / 2, note.c_str(), int(note.size()));
    }
    ::SelectObject(dc, oldFont);

    HPEN pen = ::CreatePen(PS_SOLID, kBorderWidth, hover == 1 ? kHoverBorder : kBorder);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Rectangle(dc, 0, 0, w, h);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
}

void TNComboBox::DrawListItem(const DRAWITEMSTRUCT& item) {
    const RECT& rect = item.rcItem;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    const int index = int(item.itemID);  // -1: no item (an empty combo's face)
    HBITMAP icon = IconOf(index);
    const SIZE iconSize = SizeOf(icon);

    HDC memory = ::CreateCompatibleDC(item.hDC);
    HBITMAP bitmap = ::CreateCompatibleBitmap(item.hDC, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (selected) {
        DrawStateCell(memory, 1, w, h);  // the hot cell
    } else {
        HBRUSH brush = ::CreateSolidBrush(kListBackground);
        RECT all{0, 0, w, h};
        ::FillRect(memory, &all, brush);
        ::DeleteObject(brush);
    }
    ui::Picture::Draw(memory, icon, kIconLeft, (h - iconSize.cy) / 2, iconSize.cx, iconSize.cy);
    ::BitBlt(item.hDC, rect.left, rect.top, w, h, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    if (selected && (item.itemState & ODS_FOCUS) != 0) ::DrawFocusRect(item.hDC, &rect);

    // The text from the window that sent the record: the opened list's items come from its list
    // box, which answers the list-box messages; the combo answers its own. A buffer of the
    // text's own length: device names make items of any length.
    if (index < 0) return;
    const bool fromCombo = item.hwndItem == Combo->Handle();
    const UINT lengthMessage = fromCombo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const UINT textMessage = fromCombo ? CB_GETLBTEXT : LB_GETTEXT;
    const LRESULT length = ::SendMessageW(item.hwndItem, lengthMessage, WPARAM(index), 0);
    if (length <= 0) return;
    std::wstring text(size_t(length) + 1, L'\0');
    const LRESULT copied =
        ::SendMessageW(item.hwndItem, textMessage, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    if (copied <= 0) return;
    text.resize(size_t(std::min<LRESULT>(copied, length)));
    ::SetBkMode(item.hDC, TRANSPARENT);
    // Dark text on both the light list and the hot cell (the list's colours are the form's).
    ::SetTextColor(item.hDC, RGB(0, 0, 0));
    ::TextOutW(item.hDC, rect.left + iconSize.cx + kTextGap, rect.top + (h - TextHeight) / 2, text.c_str(),
               int(text.size()));
}

void TNComboBox::UpdateMouseState(UINT message) {
    const ComboMouseUpdate update = mouse_.UpdateMouseState(message);
    if (update.trackLeave) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Combo->Handle(), 0};
        ::TrackMouseEvent(&track);
    }
    for (const ComboPaint& paint : update.paints) Paint(paint.cell, paint.hover);
}

LRESULT TNComboBox::ComboWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM) {
        DrawListItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_SETREDRAW) redraw_ = wParam != FALSE;
    // The closed face is the painter's alone: the combo's own erase and paint would show the
    // system's look on the screen until the painter drew over it.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        ::BeginPaint(Combo->Handle(), &paint);
        ::EndPaint(Combo->Handle(), &paint);
        UpdateMouseState(message);
        return 0;
    }
    const LRESULT result = ::CallWindowProcW(OldWindowProc, Combo->Handle(), message, wParam, lParam);
    if (ComboMouseState::Handles(message)) UpdateMouseState(message);
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) Paint(0, 0);
    return result;
}

LRESULT CALLBACK TNComboBox::WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* painter = static_cast<TNComboBox*>(::GetPropW(window, kPainterProperty));
    if (painter == nullptr || painter->OldWindowProc == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The combo goes: hand it back to its own procedure for its last message.
        WNDPROC old = painter->OldWindowProc;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        ::RemovePropW(window, kPainterProperty);
        painter->OldWindowProc = nullptr;
        return ::CallWindowProcW(old, window, message, wParam, lParam);
    }
    LRESULT result = 0;
    // Nothing a painter throws crosses back into user32.
    ui::Application::Guard([&] { result = painter->ComboWindowProc(message, wParam, lParam); });
    return result;
}
