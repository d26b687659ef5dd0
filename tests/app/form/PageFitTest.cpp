// Every page of the main window in every language: each caption's text inside its bounds, each
// grid column's header inside its column and every column reachable in the grid's view, each
// visible item inside its page and clear of the page's other items and of the drive combo.
#include "app/form/Disks.h"
#include "app/form/FormFixture.h"
#include "app/TextRows.h"
#include "app/warpcache/WarpCache.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>

using formtest::MachineWith;
using formtest::MakerDisk;

namespace {

// One Windows language identifier for each block of the program's texts.
constexpr uint16_t kLanguages[] = {0x0409, 0x0404, 0x0804, 0x0411, 0x0406, 0x0413, 0x040C, 0x0407,
                                   0x0410, 0x0415, 0x0416, 0x0419, 0x0C0A, 0x0405, 0x0412};

// A visible item of a page where it paints, in page coordinates.
struct Placed {
    const ui::Item* item;
    RECT rect;
    const ui::Label* label = nullptr;  // a caption, whose text must fit its bounds
    bool picture = false;              // captions and other pictures may lie on it whole
    bool scrolls = false;              // inside a box that scrolls its contents up and down
};

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Intersect(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Text(const RECT& r) {
    std::ostringstream text;
    text << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return text.str();
}

std::string NameOf(const Placed& placed) { return placed.item ? placed.item->Name() : "cboDrives"; }

// What paints: labels with a caption (an empty one is a click area), pictures with a bitmap, and
// every other item; the contents of an inner box, which scrolls them.
void Collect(const ui::Container& box, POINT origin, bool scrolls, std::vector<Placed>& out) {
    for (const ui::Item* item : box.Children()) {
        if (!item->Visible()) continue;
        const int left = origin.x + item->Left(), top = origin.y + item->Top() - box.ScrollTop();
        if (const auto* inner = dynamic_cast<const ui::Container*>(item)) {
            Collect(*inner, POINT{left, top}, true, out);
            continue;
        }
        const auto* label = dynamic_cast<const ui::Label*>(item);
        const auto* picture = dynamic_cast<const ui::Picture*>(item);
        if (label != nullptr && label->Caption().empty()) continue;
        if (picture != nullptr && picture->Bitmap() == nullptr) continue;
        out.push_back({item, RECT{left, top, left + item->Width(), top + item->Height()}, label,
                       picture != nullptr, scrolls});
    }
}

// The information page's scroll box: over the whole page, with a bar whenever its contents are
// taller than it, and the bar and the End key each bring the last paragraph wholly into view.
std::vector<std::string> InfoScrollFaults(TfrmMainForm& form) {
    std::vector<std::string> faults;
    ui::ScrollBox& scroll = *form.infoScroll;
    const ui::Panel& box = *form.AdvScrollBox1;
    HWND window = scroll.Handle();
    if (!::IsWindowVisible(window)) faults.push_back("the scroll box is hidden");
    const RECT bounds = scroll.Bounds(), place = box.HostRect();
    if (!::EqualRect(&bounds, &place)) faults.push_back("the scroll box lies at " + Text(bounds) + ", not over the page");
    const ui::Label& last = *form.lbInfo[6];
    if (scroll.ContentHeight() < last.Top() + last.Height()) faults.push_back("the contents end above the last paragraph");
    if (scroll.ContentHeight() > box.Height() && !scroll.BarShown()) {
        faults.push_back("contents of " + std::to_string(scroll.ContentHeight()) + " pixels in a box of " +
                         std::to_string(box.Height()) + " and no scroll bar");
    }
    const auto lastInView = [&](const std::string& how) {
        const int top = last.Top() - box.ScrollTop();
        if (top < 0 || top + last.Height() > box.Height()) {
            faults.push_back(how + " leaves the last paragraph at " + std::to_string(top) + "-" +
                             std::to_string(top + last.Height()) + " of " + std::to_string(box.Height()));
        }
    };
    ::SendMessageW(window, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    lastInView("the scroll bar's bottom");
    SCROLLINFO info{sizeof(info), SIF_POS};
    ::GetScrollInfo(window, SB_VERT, &info);
    if (info.nPos != box.ScrollTop()) faults.push_back("the bar's position is not the box's");
    ::SendMessageW(window, WM_KEYDOWN, VK_HOME, 0);
    if (box.ScrollTop() != 0) faults.push_back("Home leaves the box scrolled");
    ::SendMessageW(window, WM_KEYDOWN, VK_END, 0);
    lastInView("End");
    ::SendMessageW(window, WM_KEYDOWN, VK_HOME, 0);
    return faults;
}

// Every overflow and overlap of the page shown now, one line each.
std::vector<std::string> FitFaults(TfrmMainForm& form, int tab) {
    std::vector<std::string> faults;
    const ui::Panel& page = *form.plTab[size_t(tab - 1)];
    std::vector<Placed> placed;
    Collect(page, POINT{0, 0}, false, placed);

    for (const Placed& p : placed) {
        if (const ui::Label* label = p.label) {
            const SIZE text = ui::Label::MeasureText(label->Font(), label->Caption(),
                                                     label->WordWrap() ? label->Width() : 0);
            if (text.cx > label->Width() || text.cy > label->Height()) {
                faults.push_back("caption " + label->Name() + " needs " + std::to_string(text.cx) + "x" +
                                 std::to_string(text.cy) + ", has " + std::to_string(label->Width()) + "x" +
                                 std::to_string(label->Height()));
            }
        }
        // A box that scrolls up and down holds its contents within its width beside its bar.
        const bool inPage = p.scrolls ? p.rect.left >= 0 && p.rect.right <= form.infoScroll->ClientWidth()
                                      : Inside(p.rect, RECT{0, 0, page.Width(), page.Height()});
        if (!inPage) faults.push_back(NameOf(p) + " " + Text(p.rect) + " leaves the page");
    }

    // The drive combo lies over every page but the information page.
    if (form.cboDrives->Visible()) {
        const RECT combo = form.cboDrives->Bounds();
        const RECT pageOnForm = page.HostRect();
        placed.push_back({nullptr, RECT{combo.left - pageOnForm.left, combo.top - pageOnForm.top,
                                        combo.right - pageOnForm.left, combo.bottom - pageOnForm.top}});
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            if (!Intersect(a.rect, b.rect)) continue;
            if ((a.picture && Inside(b.rect, a.rect)) || (b.picture && Inside(a.rect, b.rect))) continue;
            faults.push_back(NameOf(a) + " " + Text(a.rect) + " overlaps " + NameOf(b) + " " + Text(b.rect));
        }
    }

    if (tab == 4) {
        for (const std::string& fault : InfoScrollFaults(form)) faults.push_back(fault);
    }
    if (tab == 7) {
        ui::Grid& grid = *form.StringGrid1;
        for (int c = 0; c < grid.ColumnCount(); ++c) {
            // The painter writes a cell's text 6 pixels in from its left line.
            const int text = ui::Label::MeasureText(grid.Font(), grid.Cell(c, 0)).cx;
            if (6 + text >= grid.ColumnWidth(c)) {
                faults.push_back("grid column " + std::to_string(c) + " header needs " +
                                 std::to_string(6 + text) + ", has " + std::to_string(grid.ColumnWidth(c)));
            }
            if (grid.ColumnWidth(c) > grid.Width()) {
                faults.push_back("grid column " + std::to_string(c) + " is wider than the grid");
            }
        }
        // Scrolled to its right end, the last column ends inside the grid's view.
        grid.SetScrollLeft(INT_MAX);
        if (grid.ColumnsWidth() - grid.ScrollLeft() > grid.Width()) {
            faults.push_back("grid columns end at " + std::to_string(grid.ColumnsWidth() - grid.ScrollLeft()) +
                             " of a " + std::to_string(grid.Width()) + "-pixel view");
        }
        grid.SetScrollLeft(0);
    }
    return faults;
}

}  // namespace

TEST_F(FormTest, EveryPageFitsEveryLanguage) {
    std::vector<std::string> faults;
    std::set<uint16_t> blocks;
    for (const uint16_t language : kLanguages) {
        // A fresh window for each language, as the program starts in the user's one: the grid's
        // columns only ever grow.
        RestartApplication();
        TfrmMainForm& form = StartForm(MachineWith({MakerDisk()}));
        form.SelectLanguage(language);
        blocks.insert(form.langBase);
        form.ApplyLanguage();

        std::ostringstream where;
        where << "language 0x" << std::hex << language << std::dec << ", page ";
        const auto check = [&](int tab, const std::string& state) {
            for (const std::string& fault : FitFaults(form, tab)) {
                faults.push_back(where.str() + std::to_string(tab) + state + ": " + fault);
            }
        };
        for (int tab = 1; tab <= 7; ++tab) {
            form.btnTab1Click(*form.btnTab[size_t(tab - 1)]);
            check(tab, "");
        }
        // The captions each page shows in its other states.
        form.btnTab1Click(*form.btnTab[1]);
        form.lbFormatInfo->SetCaption(form.Row(kFormatPcieNoteRow));
        check(2, " (PCI Express drive)");
        form.lbFormatInfo->SetCaption(form.Row(kFormatNoteRow));
        form.btnTab1Click(*form.btnTab[4]);
        form.lbWarpCacheW->SetCaption(form.Row(kWarpCacheDisableCaptionRow));
        form.LayoutLanguageLabels();
        check(5, " (WarpCache on)");
        form.lbWarpCacheW->SetCaption(form.Row(kWarpCacheEnableCaptionRow));
        form.btnTab1Click(*form.btnTab[5]);
        form.lbScanW->SetCaption(form.Row(kScanCancelRow));
        form.LayoutScanCaption();
        check(6, " (scan running)");
        form.lbScanW->SetCaption(form.Row(kScanCaptionRow));
        form.LayoutScanCaption();
    }
    EXPECT_EQ(std::size(kLanguages), blocks.size()) << "each language has a block of its own";
    std::string list;
    for (const std::string& fault : faults) list += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << list;
}
