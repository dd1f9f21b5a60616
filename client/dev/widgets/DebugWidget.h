// The debug widget family the developer tools build their panels from: the base every widget
// derives from, the event a widget reports to its owner with, the saved-state text form, the
// simple kinds (text, button, check box) and the container kind, with the factories owners use.
// Widgets are drawn on "Main"; their input arrives on the thread of the owner's input handlers,
// which keeps both under its own lock. Callbacks never run inside a draw or an input call: they
// are posted to the application's frame-task queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mrv {

class DebugGroup;
class DebugMenu;
class DebugWidget;

enum class DebugWidgetKind : int32_t {
    Text = 1,
    Button = 2,
    Group = 3,
    CheckBox = 5,
    List = 7,
    FloatSlider = 10,
};

struct DebugWidgetEvent {
    enum Kind : int32_t {
        // The owner is to push its current value into the widget.
        Refresh = 1,
        // Clicked or released.
        Activated = 2,
        // The owner is to read the widget's new value.
        ValueChanged = 3,
    };
    // Keeps the widget alive until the event is delivered.
    std::shared_ptr<DebugWidget> widget;
    Kind kind = Refresh;
};

using DebugWidgetCallback = std::function<void(const DebugWidgetEvent&)>;

// Widget state as text: a value and the states of the children by label.
struct DebugValueTree {
    std::string text;
    std::map<std::string, DebugValueTree> children;
};

// A content rectangle, x1 and y1 exclusive for drawing; hit tests include both edges.
struct DebugRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool Contains(float x, float y) const
    {
        const int32_t ix = int32_t(x), iy = int32_t(y);
        return ix >= x0 && ix <= x1 && iy >= y0 && iy <= y1;
    }
    bool IsZero() const { return x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0; }
};

class DebugWidget : public std::enable_shared_from_this<DebugWidget> {
public:
    explicit DebugWidget(DebugWidgetKind kind, const char* label);
    virtual ~DebugWidget();
    DebugWidget(const DebugWidget&) = delete;
    DebugWidget& operator=(const DebugWidget&) = delete;

    virtual void ReleaseCallbacks();
    virtual void SetFocused(bool focused);
    // Paints at content position (x, y) and records the rectangle hit tests use.
    virtual void Draw(int32_t x, int32_t y) = 0;
    virtual bool Measure(int32_t& width, int32_t& height) = 0;
    // Points in content coordinates.
    virtual bool OnMouseButton(float x, float y, bool down) = 0;
    virtual bool OnMouseMove(float x, float y);
    virtual bool OnHover(float x, float y) = 0;
    virtual bool OnWheel(float x, float y, float delta);
    // Posts Refresh; the first time also saves the state.
    virtual void Refresh();
    virtual void SaveState();
    virtual void RevertState();
    virtual void OnUpdate();
    virtual void InvalidateLayout();
    virtual bool IsChecked() const;
    virtual void SetChecked(bool checked);
    virtual const char* GetLabel() const;
    virtual int32_t GetSelectedIndex() const;
    virtual const std::string& GetSelectedItem() const;
    virtual bool SetStateText(const DebugValueTree& tree);
    virtual void GetStateText(DebugValueTree& tree) const;
    virtual bool OnChar(int32_t code);
    virtual bool OnKeyDown(int32_t code);
    virtual bool OnKeyUp(int32_t code);
    virtual bool IsFocusable() const;
    virtual void SetHovered(bool hovered);
    virtual void SetMenu(std::weak_ptr<DebugMenu> menu);

    // Queues the event for this widget's callback at the start of the next frame; nothing
    // without a callback or outside a live menu.
    void PostEvent(const DebugWidgetEvent& event);
    // The event {this widget, kind}.
    void PostEvent(DebugWidgetEvent::Kind kind);
    void RequestFocus();
    void SetLabel(const char* text);
    void SetCallback(DebugWidgetCallback callback) { m_callback = std::move(callback); }
    void SetParent(std::weak_ptr<DebugGroup> parent) { m_parent = std::move(parent); }

    DebugWidgetKind Kind() const { return m_kind; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    const DebugRect& Rect() const { return m_rect; }
    const std::string& Label() const { return m_label; }
    bool IsHovered() const { return m_hovered; }
    bool HasCallback() const { return static_cast<bool>(m_callback); }
    std::shared_ptr<DebugMenu> Menu() const { return m_menu.lock(); }
    std::shared_ptr<DebugGroup> Parent() const { return m_parent.lock(); }

protected:
    // The owning menu's focus ends (when the menu is still there).
    void ClearMenuFocus();

    DebugWidgetKind m_kind;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::string m_label;
    std::weak_ptr<DebugMenu> m_menu;
    std::weak_ptr<DebugGroup> m_parent;
    DebugRect m_rect;
    DebugWidgetCallback m_callback;
    bool m_hovered = false;
    bool m_stateSaved = false;
};

// A line of text; maxWidth above 0 cuts it to a box that wide.
class DebugText final : public DebugWidget {
public:
    explicit DebugText(const char* label) : DebugWidget(DebugWidgetKind::Text, label) {}

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float, float, bool) override { return false; }
    bool OnHover(float, float) override { return false; }

    bool growOnly = false;
    int32_t maxWidth = 0;
};

class DebugButton final : public DebugWidget {
public:
    // fixedWidth -1: as wide as the label and a margin.
    DebugButton(const char* label, int32_t fixedWidth)
        : DebugWidget(DebugWidgetKind::Button, label), m_fixedWidth(fixedWidth)
    {
    }

    void SetFocused(bool focused) override;
    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float x, float y, bool down) override;
    bool OnMouseMove(float x, float y) override;
    bool OnHover(float, float) override { return true; }

    bool IsPressed() const { return m_pressed; }
    int32_t LabelOffset() const { return m_labelOffset; }

private:
    bool m_pressed = false;
    int32_t m_fixedWidth;
    int32_t m_labelOffset = 2;
};

// A widget with an on/off value, drawn as its label after a box the kind draws.
class DebugToggle : public DebugWidget {
public:
    DebugToggle(DebugWidgetKind kind, const char* label) : DebugWidget(kind, label) {}

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float x, float y, bool down) override;
    bool OnHover(float, float) override { return true; }
    void SaveState() override { m_savedChecked = m_checked; }
    void RevertState() override;
    bool IsChecked() const override { return m_checked; }
    void SetChecked(bool checked) override { m_checked = checked; }
    bool SetStateText(const DebugValueTree& tree) override;
    void GetStateText(DebugValueTree& tree) const override;
    virtual void DrawBox(int32_t x, int32_t y) = 0;

    void SetSavedChecked(bool saved) { m_savedChecked = saved; }

protected:
    bool m_checked = false;
    bool m_savedChecked = false;
};

class DebugCheckBox final : public DebugToggle {
public:
    explicit DebugCheckBox(const char* label) : DebugToggle(DebugWidgetKind::CheckBox, label) {}

    void DrawBox(int32_t x, int32_t y) override;
};

// Children laid out in a column (layout 0) or a row (1), optionally in a frame with a title.
class DebugGroup final : public DebugWidget {
public:
    DebugGroup(const char* label, bool framed) : DebugWidget(DebugWidgetKind::Group, label), m_framed(framed) {}

    void ReleaseCallbacks() override;
    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float x, float y, bool down) override;
    bool OnHover(float x, float y) override;
    void Refresh() override;
    void SaveState() override;
    void RevertState() override;
    void OnUpdate() override;
    void InvalidateLayout() override;
    bool SetStateText(const DebugValueTree& tree) override;
    void GetStateText(DebugValueTree& tree) const override;
    void SetHovered(bool hovered) override;
    virtual void SetLayout(int32_t layout) { m_layout = layout; }

    // Gives the widget this group's menu and parent and appends it.
    void AddChild(const std::shared_ptr<DebugWidget>& widget);
    const std::vector<std::shared_ptr<DebugWidget>>& Children() const { return m_children; }
    int32_t Layout() const { return m_layout; }
    bool IsFramed() const { return m_framed; }

private:
    std::vector<std::shared_ptr<DebugWidget>> m_children;
    std::shared_ptr<DebugWidget> m_hoveredChild;
    int32_t m_titleWidth = 0;
    int32_t m_titleHeight = 0;
    int32_t m_layout = 0;
    bool m_framed;
};

std::shared_ptr<DebugButton> AddDebugButton(DebugGroup& group, const char* label, DebugWidgetCallback callback);
std::shared_ptr<DebugButton> AddDebugButton(DebugGroup& group, const char* label, int32_t width,
                                            DebugWidgetCallback callback);
// Bound to *bound: a Refresh shows it, a change writes it back (both a frame later).
std::shared_ptr<DebugCheckBox> AddDebugCheckBox(DebugGroup& group, const char* label, bool* bound);
std::shared_ptr<DebugCheckBox> AddDebugCheckBox(DebugGroup& group, const char* label, DebugWidgetCallback callback,
                                                bool initial);
std::shared_ptr<DebugGroup> AddDebugGroup(DebugGroup& parent, const char* label, bool framed = true);

}  // namespace mrv
