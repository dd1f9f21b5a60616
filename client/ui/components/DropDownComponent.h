// DropDownComponent (type 16): with visibleRows 0 a list box that shows its rows in place,
// scrolls and selects on release; otherwise a closed box showing the first selected entry that
// opens a list of at most visibleRows rows as an overlay while it holds the keyboard focus.
#pragma once

#include <cstdint>
#include <memory>

#include "client/ui/components/DropDownData.h"
#include "client/ui/components/KeyboardFocus.h"

namespace mrv {

class Font;
class IKeyboardFocusHolder;

class DropDownComponent : public DropDownData, public IKeyboardFocus {
public:
    // The list opens in 0.15 s.
    static constexpr float kOpenRate = 6.6666665f;

    using DropDownData::DropDownData;
    ~DropDownComponent() override;

    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    void Draw(ComponentDrawArgs& args) override;
    void SetActive(bool value) override;
    bool HasMouseHook() const override { return false; }
    bool OnDragEnd(int32_t, int32_t, float) override { return false; }
    void ClearEntries() override;

    bool IsDropDown() const { return visibleRows > 0; }
    int32_t VisibleCount() const { return int32_t(entries.size()) - hiddenCount; }
    int32_t ContentHeight() const { return VisibleCount() * rowHeight; }
    int32_t ViewHeight() const;
    int32_t ScrollRange() const { return ContentHeight() - ViewHeight(); }
    // Rows of the open list: min(visibleRows, visible entries) x rowHeight.
    int32_t OpenRowsHeight() const;
    void ScrollTo(int32_t offset);
    // Wheel steps to a scroll of trunc(steps x 0.25 x rowHeight); the distance scrolled.
    int32_t ScrollBy(int32_t steps);
    // The visible entry's slot under the y offset from the rows' top; kNoSlot past the rows.
    uint16_t SlotAtRow(int32_t offsetY) const;
    bool MoreMayBeSelected() const;

    void DrawOpenList(ComponentDrawArgs& args);
    void HandleListInput(const ComponentInput& input);
    void Close();
    bool HitTestList(int32_t x, int32_t y) const;
    void Open();

    // The keyboard focus face.
    std::shared_ptr<Component> GetComponent() override { return self.lock(); }
    bool IsOwnComponent(const Component* component) const override { return component == this; }
    void DrawOverlay(ComponentDrawArgs& args) override { DrawOpenList(args); }
    void Tick() override;
    void OnFocusLost() override { Close(); }
    bool ContainsPoint(int32_t px, int32_t py) override { return HitTestList(px, py); }
    bool HandleKeyEvent(const KeyInputEvent&) override { return false; }
    bool TakesKeyEvents() override { return false; }
    void OnFocusGained() override { Open(); }

    std::weak_ptr<Component> self;
    uint16_t hoveredSlot = kNoSlot;
    uint16_t firstVisible = 0;
    int32_t scrollOffset = 0;
    int32_t scrollMomentum = 0;
    uint8_t open = 0;
    float openProgress = 0.0f;
    int32_t listX = 0;
    int32_t listY = 0;
    uint8_t pressed = 0;

private:
    IKeyboardFocusHolder* FocusHolder() const;
    // The scroll bar's input over the rows' box at (bx, by); true when it took the mouse.
    bool ScrollBarInput(const ComponentInput& input, int32_t bx, int32_t by, int32_t barLength, int32_t captureHeight);
    bool BarShows() const;
    void DrawList(ComponentDrawArgs& args, int32_t x, int32_t y);
    void DrawBox(ComponentDrawArgs& args, Font* font);

    uint8_t closing = 0;
};

}  // namespace mrv
