// A debug widget listing strings with one selected row, a title, a row highlight and a scroll
// bar, its height limited to its menu's visible height. The selection follows hover, drags, the
// wheel and the arrow, page and home/end keys; a click activates the row under the pointer. The
// only kind Tab moves the keyboard focus to.
#pragma once

#include <string>
#include <vector>

#include "client/dev/widgets/DebugWidget.h"

namespace mrv {

class DebugList final : public DebugWidget {
public:
    // Key codes as the console passes them.
    static constexpr int32_t kKeyUp = 0xF700, kKeyDown = 0xF701;
    static constexpr int32_t kKeyHome = 0xF729, kKeyEnd = 0xF72B;
    static constexpr int32_t kKeyPageUp = 0xF72C, kKeyPageDown = 0xF72D;

    DebugList(const char* label, std::vector<std::string> items, int32_t maxRows);

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float x, float y, bool down) override;
    bool OnMouseMove(float x, float y) override;
    bool OnHover(float x, float y) override;
    bool OnWheel(float x, float y, float delta) override;
    bool OnKeyDown(int32_t code) override;
    bool IsFocusable() const override { return true; }
    int32_t GetSelectedIndex() const override { return m_selected; }
    const std::string& GetSelectedItem() const override;
    void GetStateText(DebugValueTree& tree) const override;
    bool SetStateText(const DebugValueTree& tree) override;

    // Keeps the selection in the items and in view; reports a changed selection.
    void ClampSelection();
    // Byte-wise ascending, a prefix before the longer string.
    void SortItems();

    const std::vector<std::string>& Items() const { return m_items; }
    int32_t FirstRow() const { return m_firstRow; }
    int32_t VisibleRows() const { return m_visibleRows; }
    int32_t RowHeight() const { return m_rowHeight; }
    int32_t ActivatedRow() const { return m_activated; }
    const DebugRect& Area() const { return m_area; }

private:
    bool InsideArea(float x, float y) const { return m_area.Contains(x, y); }
    // The row under content y.
    int32_t RowAt(float y) const;

    std::vector<std::string> m_items;
    int32_t m_maxRows;
    int32_t m_selected = 0;
    int32_t m_reportedSelection = -1;
    int32_t m_firstRow = 0;
    int32_t m_titleHeight = 0;
    int32_t m_titleWidth = 0;
    int32_t m_visibleRows = 0;
    int32_t m_rowHeight = 0;
    int32_t m_activated = -1;
    DebugRect m_area;
    float m_dragAccum = 0.0f;
    float m_lastY = 0.0f;
    bool m_pressed = false;
    bool m_dragged = false;
};

}  // namespace mrv
