// The scrolled list: selection clamping, measure, paint and input.
#include "client/dev/widgets/DebugList.h"

#include <algorithm>
#include <cstdlib>

#include "client/dev/widgets/DebugMenu.h"

namespace mrv {

namespace {

// Shows a column of strings with one selected row and scrolls it by pointer, wheel or keys.
// Measure works out the row height and how many rows fit, and Draw stores the area from which
// RowAt turns a pointer height into an index. The input handlers change the selection and first
// row freely, even out of range, and then call ClampSelection, which repairs both and posts
// ValueChanged if the selection differs from the one last reported. A new handler has to end the
// same way.
constexpr uint32_t kFaceColour = 0x707070FFu;
constexpr uint32_t kTitleFill = 0x303030FFu;
constexpr uint32_t kTextColour = 0xE0E0E0FFu;
constexpr uint32_t kSelectedFill = 0x8080FFFFu;
constexpr uint32_t kSelectedText = 0x000000FFu;
constexpr uint32_t kScrollTrack = 0x000000FFu;
constexpr uint32_t kScrollThumb = 0xFFFFFFFFu;

const std::string& EmptyItem()
{
    // Static so that GetSelectedItem can return a reference that outlives the call.
    static const std::string empty;
    return empty;
}

}  // namespace

DebugList::DebugList(const char* label, std::vector<std::string> items, int32_t maxRows)
    : DebugWidget(DebugWidgetKind::List, label), m_items(std::move(items)), m_maxRows(maxRows)
{
}

const std::string& DebugList::GetSelectedItem() const
{
    // The check is still needed after clamping, since an empty list has selection 0. The reference
    // points into the list, so sorting can change the text behind it.
    if (m_selected >= 0 && size_t(m_selected) < m_items.size()) return m_items[size_t(m_selected)];
    return EmptyItem();
}

// Saves the index and not the text, so a restored state depends on the order of the items.
void DebugList::GetStateText(DebugValueTree& tree) const { tree.text = std::to_string(m_selected); }

bool DebugList::SetStateText(const DebugValueTree& tree)
{
    const long v = std::strtol(tree.text.c_str(), nullptr, 10);
    // Clamped while still a long, so that narrowing can't wrap a huge number. With 10 items "99"
    // becomes 10 here and 9 in ClampSelection; text without a number reads as 0.
    m_selected = int32_t(std::clamp<long>(v, -1, long(m_items.size())));
    ClampSelection();
    return true;
}

// The selection keeps its index and may therefore name another item afterwards.
void DebugList::SortItems() { std::sort(m_items.begin(), m_items.end()); }

void DebugList::ClampSelection()
{
    const auto count = int32_t(m_items.size());
    // The lower bound is applied last, so an empty list gives 0 and not -1.
    m_selected = std::max(std::min(m_selected, count - 1), 0);
    const int32_t r = m_visibleRows;
    // At or beyond the last shown row scrolls, so the selected row is always in view.
    if (m_selected >= m_firstRow + r) m_firstRow = m_selected - r + 1;
    // Also corrects the step above when no row is visible, which leaves the first row one past the
    // selection.
    if (m_selected < m_firstRow) m_firstRow = m_selected;
    // Stops the last page from showing blank rows: 10 items and 5 visible rows allow a first row
    // of at most 5. The bound of 0 comes last for lists shorter than the view.
    m_firstRow = std::max(std::min(m_firstRow, count - r), 0);
    if (m_selected != m_reportedSelection) {
        PostEvent(DebugWidgetEvent::ValueChanged);
        m_reportedSelection = m_selected;
    }
}

bool DebugList::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu || menu->GetFont() == nullptr) {
        width = m_width;
        height = m_height;
        return m_width > 0 && m_height > 0;
    }
    const int32_t rows = std::min(int32_t(m_items.size()), m_maxRows);
    if (m_label.empty()) {
        m_titleWidth = m_titleHeight = 0;
    } else {
        m_titleWidth = menu->TextWidth(m_label);
        m_titleHeight = menu->Ascent() + menu->Descent();
    }
    const int32_t lineHeight = menu->ControlHeight();
    m_rowHeight = lineHeight + 4;
    // With a visible height of 300, a title of 17 and a line of 20, 247 pixels remain; rows of 24
    // then give 10 visible rows, however many more are wanted.
    const int32_t available = menu->VisibleHeight() - 16 - m_titleHeight - lineHeight;
    // A menu too low for one row shows none.
    const int32_t listHeight = std::max(0, std::min(rows * m_rowHeight, available));
    m_visibleRows = listHeight / m_rowHeight;
    int32_t widest = 0;
    for (const std::string& item : m_items) widest = std::max(widest, menu->TextWidth(item) + 4);
    int32_t w = widest + 8;
    int32_t h = listHeight + 4;
    if (m_titleWidth > 0) {
        w = std::max(w, m_titleWidth + 24);
        h += m_titleHeight;
    }
    m_width = w;
    m_height = h;
    width = w;
    height = h;
    return true;
}

void DebugList::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    // The frame starts at half the title's height, so the title sits across its top edge.
    const int32_t half = m_titleHeight > 0 ? m_titleHeight / 2 : 0;
    menu->SetColour(kFaceColour);
    menu->DrawBevel(x, y + half, w - 3, h - 3 - half, false);
    int32_t top = y + 4;
    if (m_titleWidth > 0) {
        menu->SetColour(kTitleFill);
        menu->FillRect(x + 6, y, m_titleWidth + 4, m_titleHeight);
        menu->SetColour(kTextColour);
        menu->DrawTextLine(m_label, x + 8, y);
        top = y + m_titleHeight;
        m_area = {x + 4, top, x + w - 6, top + h - 4 - m_titleHeight};
    } else {
        m_area = {x + 4, top, x + w - 6, top + h - 8};
    }
    const auto count = int32_t(m_items.size());
    const bool scrollBar = m_visibleRows < count;
    // The saved clip has to go back through PopClip, so the row loop leaves by break and not by
    // return.
    const DebugMenu::Clip saved =
        menu->PushClip(x + 4, top, w - 10, m_titleWidth > 0 ? h - (m_titleHeight + 4) : h - 6);
    int32_t rowTop = top;
    for (int32_t row = m_firstRow; row < count; ++row) {
        const int32_t textTop = rowTop + 2 + m_rowHeight / 2 - menu->CentringOffset();
        if (row == m_selected) {
            menu->SetColour(kSelectedFill);
            // Five pixels narrower beside a scroll bar, so the highlight ends just before it.
            menu->FillRect(x + 4, rowTop, scrollBar ? w - 15 : w - 10, m_rowHeight);
            menu->SetColour(kSelectedText);
        } else {
            menu->SetColour(kTextColour);
        }
        menu->DrawTextLine(m_items[size_t(row)], x + 5, textTop);
        rowTop += m_rowHeight;
        // Runs past the visible rows to the bottom edge, so a partly fitting row is painted and
        // cut by the clip.
        if (rowTop > m_rect.y1) break;
    }
    menu->PopClip(saved);
    if (scrollBar) {
        const int32_t areaHeight = m_area.y1 - m_area.y0;
        // With 100 items, 10 visible and an area 240 high the thumb is 24, and first row 45 puts
        // it 216 * 45 / 90 = 108 down. The divisor is above zero because the bar needs more items
        // than visible rows.
        const int32_t thumb = m_visibleRows * areaHeight / count;
        const int32_t at = m_area.y0 + ((areaHeight - thumb) * m_firstRow) / (count - m_visibleRows);
        menu->SetColour(kScrollTrack);
        menu->FillQuad(m_area.x1 - 4, m_area.y0, m_area.x1 + 2, m_area.y1);
        menu->SetColour(kScrollThumb);
        menu->FillQuad(m_area.x1 - 4, at, m_area.x1 + 2, at + thumb);
    }
}

int32_t DebugList::RowAt(float y) const
{
    if (m_rowHeight <= 0) return m_firstRow;
    // With first row 3 and rows of 24, a point 50 below the top is row 3 + 2 = 5. The result can
    // lie past the last item, so callers clamp it.
    return m_firstRow + int32_t((y - float(m_area.y0)) / float(m_rowHeight));
}

bool DebugList::OnHover(float x, float y)
{
    if (!InsideArea(x, y)) return false;
    RequestFocus();
    m_selected = RowAt(y);
    ClampSelection();
    return true;
}

bool DebugList::OnMouseButton(float x, float y, bool down)
{
    // Stored before the area test, so that a release outside the list still ends the press.
    m_pressed = down;
    if (!InsideArea(x, y)) return false;
    if (down) {
        m_dragged = false;
        m_lastY = y;
        m_dragAccum = 0.0f;
        return true;
    }
    // A release that ends a scroll must not activate the row under the pointer.
    if (m_dragged) return true;
    m_selected = RowAt(y);
    ClampSelection();
    // Stored before the post, so that a handler can read which row was activated.
    m_activated = m_selected;
    PostEvent(DebugWidgetEvent::Activated);
    return true;
}

bool DebugList::OnMouseMove(float x, float y)
{
    if (!m_pressed || !InsideArea(x, y)) return false;
    m_dragAccum += y - m_lastY;
    m_lastY = y;
    const auto rowHeight = float(m_rowHeight);
    if (m_dragAccum > rowHeight || m_dragAccum < -rowHeight) {
        // Dragging down brings earlier rows into view, so the content follows the pointer. Each
        // event scrolls one row at most, as the accumulator is reset and not reduced.
        const int32_t step = m_dragAccum > rowHeight ? -1 : 1;
        // Selection and first row move together; otherwise ClampSelection could scroll back to
        // keep the old selection in view.
        m_selected += step;
        m_firstRow += step;
        ClampSelection();
        m_dragAccum = 0.0f;
        m_dragged = true;
    }
    m_selected = RowAt(y);
    ClampSelection();
    return true;
}

bool DebugList::OnWheel(float x, float y, float delta)
{
    if (!InsideArea(x, y)) return false;
    // A quarter of the view, at least one row: 10 visible rows scroll by 2.
    const int32_t step = std::max(1, m_visibleRows / 4);
    if (delta > 0 && m_firstRow > 0) {
        m_selected -= step;
        m_firstRow -= step;
        ClampSelection();
    } else if (delta < 0 && m_firstRow + m_visibleRows != int32_t(m_items.size())) {
        m_selected += step;
        m_firstRow += step;
        ClampSelection();
    }
    // Taken even at either end, where nothing scrolls.
    return true;
}

bool DebugList::OnKeyDown(int32_t code)
{
    switch (code) {
    case kKeyUp:
        m_selected -= 1;
        break;
    case kKeyDown:
        m_selected += 1;
        break;
    case kKeyHome:
        m_selected = 0;
        break;
    case kKeyEnd:
        m_selected = int32_t(m_items.size()) - 1;
        break;
    // Moving both by a page keeps the selected row at the same place in the view until an end is
    // reached.
    case kKeyPageUp:
        m_selected -= m_visibleRows;
        m_firstRow -= m_visibleRows;
        break;
    case kKeyPageDown:
        m_selected += m_visibleRows;
        m_firstRow += m_visibleRows;
        break;
    default:
        return false;
    }
    // Stops at the first and last item without wrapping, and turns the -1 that End gives on an
    // empty list into 0.
    ClampSelection();
    return true;
}

}  // namespace mrv
