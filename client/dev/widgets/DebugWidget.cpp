// The widget base, the text, button and check box kinds, the group and the factories.
#include "client/dev/widgets/DebugWidget.h"

#include <algorithm>

#include "app/GraphicsApp.h"
#include "client/dev/widgets/DebugMenu.h"

namespace mrv {

namespace {

// Lays out, paints and runs the widgets of a debug panel. Groups measure their children to find
// their own size, then draw them in turn, and each drawn widget records its rectangle, which the
// next mouse input is tested against. Buttons and toggles take the focus on a press and act on the
// release. Owners are not called directly: an event is queued as a frame task through the menu, so
// a widget without a live menu tells nobody. Values flow both ways, as a Refresh event asks the
// owner for its value and ValueChanged reports a new one.
constexpr uint32_t kFaceColour = 0x707070FFu;
constexpr uint32_t kHoverFaceColour = 0x9C9C9CFFu;
constexpr uint32_t kTextColour = 0xE0E0E0FFu;
constexpr uint32_t kHoverTextColour = 0xFFFFFFFFu;
constexpr uint32_t kGroupFill = 0x303030FFu;
constexpr uint32_t kCheckMark = 0xFFFFFFFFu;

const std::string& EmptyString()
{
    // Static because GetSelectedItem returns a reference, which must outlive the call.
    static const std::string empty;
    return empty;
}

}  // namespace

// ---- DebugWidget ----

DebugWidget::DebugWidget(DebugWidgetKind kind, const char* label)
    : m_kind(kind), m_label(label != nullptr ? label : "")
{
}

DebugWidget::~DebugWidget() = default;

void DebugWidget::ReleaseCallbacks() { m_callback = nullptr; }
void DebugWidget::SetFocused(bool) {}
bool DebugWidget::OnMouseMove(float, float) { return false; }
bool DebugWidget::OnWheel(float, float, float) { return false; }

void DebugWidget::Refresh()
{
    PostEvent(DebugWidgetEvent::Refresh);
    // Later refreshes skip the save, so showing the panel again does not replace the state saved
    // here.
    if (!m_stateSaved) {
        SaveState();
        m_stateSaved = true;
    }
}

void DebugWidget::SaveState() {}
void DebugWidget::RevertState() {}
void DebugWidget::OnUpdate() {}

// Clears the remembered size as well as the place. A grow-only text would otherwise keep the
// widest size it had in the old font.
void DebugWidget::InvalidateLayout()
{
    m_width = m_height = 0;
    m_rect = {};
}

bool DebugWidget::IsChecked() const { return false; }
void DebugWidget::SetChecked(bool) {}
const char* DebugWidget::GetLabel() const { return m_label.c_str(); }
int32_t DebugWidget::GetSelectedIndex() const { return -1; }
const std::string& DebugWidget::GetSelectedItem() const { return EmptyString(); }
bool DebugWidget::SetStateText(const DebugValueTree&) { return true; }
void DebugWidget::GetStateText(DebugValueTree&) const {}
bool DebugWidget::OnChar(int32_t) { return false; }
bool DebugWidget::OnKeyDown(int32_t) { return false; }
bool DebugWidget::OnKeyUp(int32_t) { return false; }
bool DebugWidget::IsFocusable() const { return false; }
void DebugWidget::SetHovered(bool hovered) { m_hovered = hovered; }
void DebugWidget::SetMenu(std::weak_ptr<DebugMenu> menu) { m_menu = std::move(menu); }

// Drops the event unless there is a callback, a widget and a live menu. The event may name a
// widget other than this one, as DebugGroup uses it.
void DebugWidget::PostEvent(const DebugWidgetEvent& event)
{
    if (!m_callback || !event.widget) return;
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    // The task owns copies of the callback and the event. It still runs if ReleaseCallbacks clears
    // m_callback first, and the event's shared pointer keeps the widget alive until then.
    menu->App().PostFrameTask([callback = m_callback, event](GraphicsApp*) { callback(event); });
}

void DebugWidget::PostEvent(DebugWidgetEvent::Kind kind)
{
    if (!m_callback) return;
    // A widget that is not a shared object has no owner to tell.
    if (std::shared_ptr<DebugWidget> self = weak_from_this().lock()) PostEvent(DebugWidgetEvent{std::move(self), kind});
}

void DebugWidget::RequestFocus()
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (std::shared_ptr<DebugWidget> self = weak_from_this().lock(); menu && self) menu->SetFocus(self);
}

void DebugWidget::SetLabel(const char* text) { m_label = text != nullptr ? text : ""; }

// Clears the menu's focus whichever widget holds it, not just this one.
void DebugWidget::ClearMenuFocus()
{
    if (const std::shared_ptr<DebugMenu> menu = m_menu.lock()) menu->ClearFocus();
}

// ---- DebugText ----

bool DebugText::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    // Without a menu or font the last measured size is reported, which is zero after
    // InvalidateLayout.
    if (menu && menu->GetFont() != nullptr) {
        int32_t w = menu->TextWidth(m_label);
        if (maxWidth > 0 && w > maxWidth) w = maxWidth;
        const int32_t h = menu->ControlHeight();
        // With growOnly, a text that was 80 wide and is now 60 still reports 80, so its neighbours
        // do not shift as the text changes.
        m_width = growOnly ? std::max(m_width, w) : w;
        m_height = growOnly ? std::max(m_height, h) : h;
    }
    width = m_width;
    height = m_height;
    return m_width > 0 || m_height > 0;
}

void DebugText::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    menu->SetColour(m_hovered ? kHoverTextColour : kTextColour);
    const int32_t top = menu->CentredTop(y, h);
    // maxWidth of zero or less means no limit, and the label is drawn as one line; otherwise it is
    // cut to the box that Measure allowed for.
    if (maxWidth <= 0) {
        menu->DrawTextLine(m_label, x, top);
    } else {
        menu->DrawTextBox(m_label, x, top, maxWidth, h);
    }
}

// ---- DebugButton ----

void DebugButton::SetFocused(bool focused)
{
    // Losing the focus lifts the button. Gaining it leaves m_pressed alone, because OnMouseButton
    // has set it before asking for the focus.
    if (!focused) m_pressed = false;
}

bool DebugButton::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (menu && menu->GetFont() != nullptr) {
        const int32_t textWidth = menu->TextWidth(m_label);
        // A fixed width of -1 fits the button to its label: 50 pixels of text give a width of 58.
        // Otherwise the label is centred: 50 pixels of text in a width of 100 start at 25.
        if (m_fixedWidth == -1) {
            m_width = textWidth + 8;
            m_labelOffset = 2;
        } else {
            m_width = m_fixedWidth;
            m_labelOffset = (m_fixedWidth - textWidth) / 2;
        }
        m_height = menu->ControlHeight() + 4;
    }
    width = m_width;
    height = m_height;
    return m_width > 0 && m_height > 0;
}

void DebugButton::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    menu->SetColour(m_hovered ? kHoverFaceColour : kFaceColour);
    menu->FillRect(x, y, w, h);
    // Has to come before the text colour is set, as the bevel derives its shades from the face
    // colour still in the register.
    menu->DrawBevel(x, y, w, h, m_pressed);
    menu->SetColour(m_hovered ? kHoverTextColour : kTextColour);
    // A pressed button shows its label one pixel further right and down, to match the sunken
    // frame.
    const int32_t p = m_pressed ? 1 : 0;
    menu->DrawTextBox(m_label, x + m_labelOffset + p, menu->CentredTop(y, h) + p, w, h);
}

bool DebugButton::OnMouseButton(float, float, bool down)
{
    m_pressed = down;
    if (down) {
        RequestFocus();
        return true;
    }
    PostEvent(DebugWidgetEvent::Activated);
    // Gives up the focus taken on the press, so the menu stops sending moves here and a later move
    // cannot press the button again.
    ClearMenuFocus();
    return true;
}

bool DebugButton::OnMouseMove(float x, float y)
{
    // The menu sends moves to the focused widget, and a button holds the focus from press to
    // release, so during a hold it looks pressed just while the pointer is over it.
    m_pressed = m_rect.Contains(x, y);
    return true;
}

// ---- DebugToggle and DebugCheckBox ----

bool DebugToggle::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (menu && menu->GetFont() != nullptr) {
        m_height = menu->ControlHeight();
        // The box is a square as high as the control, and the label follows it: a height of 15 and
        // 40 pixels of text give a width of 55.
        m_width = m_height + menu->TextWidth(m_label);
    }
    width = m_width;
    height = m_height;
    return m_width > 0 || m_height > 0;
}

void DebugToggle::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    menu->SetColour(m_hovered ? kHoverTextColour : kTextColour);
    menu->DrawTextLine(m_label, x + h, menu->CentredTop(y, h));
    DrawBox(x, y);
}

bool DebugToggle::OnMouseButton(float, float, bool down)
{
    if (down) {
        RequestFocus();
        return true;
    }
    // Flipped before the events are posted. Callbacks run later and read the widget's state at
    // that time, so two quick clicks can both report the final value.
    m_checked = !m_checked;
    PostEvent(DebugWidgetEvent::Activated);
    PostEvent(DebugWidgetEvent::ValueChanged);
    return true;
}

// Posts the same two events as a click, so an owner that copies the value on ValueChanged gets the
// restored one too. An unchanged toggle posts nothing.
void DebugToggle::RevertState()
{
    if (m_checked == m_savedChecked) return;
    m_checked = m_savedChecked;
    PostEvent(DebugWidgetEvent::Activated);
    PostEvent(DebugWidgetEvent::ValueChanged);
}

bool DebugToggle::SetStateText(const DebugValueTree& tree)
{
    // Just the text "1" checks the toggle; other text, including an empty one, unchecks it. The
    // result is true even when the state stays the same, as it tells that the entry was taken.
    const bool checked = tree.text == "1";
    const bool changed = checked != m_checked;
    m_checked = checked;
    if (changed) PostEvent(DebugWidgetEvent::ValueChanged);
    return true;
}

void DebugToggle::GetStateText(DebugValueTree& tree) const { tree.text = m_checked ? "1" : "0"; }

void DebugCheckBox::DrawBox(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    // Uses the height from the last Measure, which Draw calls first. For 20 the frame is 16
    // square, the inner face 13 square at (3, 4) and the check mark 10 square at (4, 5).
    const int32_t h = m_height;
    menu->SetColour(m_hovered ? kHoverFaceColour : kFaceColour);
    menu->FillRect(x + 1, y + 2, h - 5, h - 5);
    menu->DrawBevel(x, y + 1, h - 4, h - 4, true);
    // Still in the face colour, because DrawBevel puts the colour register back.
    menu->FillRect(x + 3, y + 4, h - 7, h - 7);
    if (m_checked) {
        menu->SetColour(kCheckMark);
        menu->FillRect(x + h / 4 - 1, y + h / 4, h / 2, h / 2);
    }
}

// ---- DebugGroup ----

void DebugGroup::AddChild(const std::shared_ptr<DebugWidget>& widget)
{
    // The child takes the menu the group has at this moment, so the group should be attached
    // before its children are added.
    widget->SetMenu(m_menu);
    // A group that is not held by a shared pointer gives its children no parent, and Tab then
    // cannot move between them.
    widget->SetParent(std::static_pointer_cast<DebugGroup>(weak_from_this().lock()));
    m_children.push_back(widget);
}

void DebugGroup::ReleaseCallbacks()
{
    // Has to run through the children before the list is cleared, so that nested groups are
    // emptied too. The group cannot be drawn with its old content afterwards.
    for (const auto& child : m_children) child->ReleaseCallbacks();
    m_children.clear();
    m_hoveredChild.reset();
    m_callback = nullptr;
}

bool DebugGroup::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu || menu->GetFont() == nullptr) {
        width = m_width;
        height = m_height;
        return m_width > 0 && m_height > 0;
    }
    int32_t w = 0, h = 0;
    for (const auto& child : m_children) {
        int32_t cw = 0, ch = 0;
        // One child that cannot be measured fails the whole group, so Draw paints none of it.
        if (!child->Measure(cw, ch)) return false;
        // Layout 0 stacks the children and takes the widest; other values set them in a row and
        // take the highest. Each child adds a gap of 2, the last one included.
        if (m_layout == 0) {
            w = std::max(w, cw);
            h += ch + 2;
        } else {
            w += cw + 2;
            h = std::max(h, ch);
        }
    }
    if (m_label.empty()) {
        m_titleWidth = m_titleHeight = 0;
    } else {
        m_titleWidth = menu->TextWidth(m_label);
        m_titleHeight = menu->Ascent() + menu->Descent();
    }
    if (m_framed) {
        w += 8;
        h += 8;
    }
    // Two stacked children of 60 by 15 and 80 by 15 give 80 by 34, and the frame makes it 88 by
    // 42. A title 70 wide and 14 high then gives 94 by 53.
    if (m_titleWidth > 0) {
        w = std::max(w, m_titleWidth + 24);
        h += m_titleHeight / 2 + 4;
    }
    m_width = w;
    m_height = h;
    width = w;
    height = h;
    return w > 0 && h > 0;
}

void DebugGroup::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    int32_t cx = x, cy = y;
    if (m_framed) {
        // The frame starts halfway down the title, so the title sits across its top edge: with a
        // title 14 high the frame starts at 7 and the children at 14.
        const int32_t half = m_titleHeight > 0 ? m_titleHeight / 2 : 0;
        menu->SetColour(kGroupFill);
        menu->FillRect(x, y + half, w - 2, h - 2 - half);
        menu->SetColour(kFaceColour);
        menu->DrawBevel(x, y + half, w - 2, h - 2 - half, false);
        cx = x + 4;
        if (m_titleWidth <= 0) {
            cy = y + 4;
        } else {
            menu->SetColour(kGroupFill);
            // Covers the piece of the top edge behind the title, so it must come after the bevel
            // and before the text.
            menu->FillRect(x + 6, y, m_titleWidth + 4, m_titleHeight);
            menu->SetColour(kTextColour);
            menu->DrawTextLine(m_label, x + 6, y);
            cy = y + m_titleHeight;
        }
    }
    for (const auto& child : m_children) {
        child->Draw(cx, cy);
        int32_t cw = 0, ch = 0;
        // Advances by the same sizes and gaps that Measure summed, so the children stay within the
        // measured group.
        if (child->Measure(cw, ch)) {
            if (m_layout == 0) {
                cy += ch + 2;
            } else {
                cx += cw + 2;
            }
        }
    }
}

bool DebugGroup::OnMouseButton(float x, float y, bool down)
{
    if (!m_rect.Contains(x, y)) {
        ClearMenuFocus();
        return false;
    }
    const std::shared_ptr<DebugWidget> self = weak_from_this().lock();
    // A copy: a child's input may change the tree.
    const std::vector<std::shared_ptr<DebugWidget>> children = m_children;
    for (const auto& child : children) {
        // A child under the pointer that declines the event does not end the search; later
        // siblings there may still take it.
        if (!child->Rect().Contains(x, y) || !child->OnMouseButton(x, y, down)) continue;
        if (!down) {
            // On a release the child's callback and the group's own both get an Activated event
            // that names the group as its widget.
            child->PostEvent(DebugWidgetEvent{self, DebugWidgetEvent::Activated});
            PostEvent(DebugWidgetEvent{self, DebugWidgetEvent::Activated});
        }
        return true;
    }
    // Nothing here used the event. At the root, returning false for a press makes the menu start
    // dragging the background.
    PostEvent(DebugWidgetEvent{self, DebugWidgetEvent::Activated});
    ClearMenuFocus();
    return false;
}

bool DebugGroup::OnHover(float x, float y)
{
    if (!m_rect.Contains(x, y)) return false;
    const std::vector<std::shared_ptr<DebugWidget>> children = m_children;
    for (const auto& child : children) {
        if (child->Rect().Contains(x, y)) {
            // Needed when the new child comes earlier in the list than the old one. An old child
            // that comes earlier is cleared by the test further down, as the loop passes it.
            if (m_hoveredChild && m_hoveredChild != child) m_hoveredChild->SetHovered(false);
            m_hoveredChild = child;
            child->SetHovered(true);
            return child->OnHover(x, y);
        }
        if (child == m_hoveredChild) {
            child->SetHovered(false);
            m_hoveredChild.reset();
        }
    }
    if (m_hoveredChild) m_hoveredChild->SetHovered(false);
    return false;
}

void DebugGroup::SetHovered(bool hovered)
{
    m_hovered = hovered;
    if (!hovered) {
        // Just the loss of hover is passed down; on a gain, OnHover picks the one child to
        // highlight.
        for (const auto& child : m_children) child->SetHovered(false);
    }
}

void DebugGroup::Refresh()
{
    for (const auto& child : m_children) child->Refresh();
    // Posts the group's own event after those of its children. On the first refresh the base also
    // calls SaveState, which here goes through the children again.
    DebugWidget::Refresh();
}

void DebugGroup::SaveState()
{
    for (const auto& child : m_children) child->SaveState();
}

void DebugGroup::RevertState()
{
    for (const auto& child : m_children) child->RevertState();
}

void DebugGroup::OnUpdate()
{
    for (const auto& child : m_children) child->OnUpdate();
}

void DebugGroup::InvalidateLayout()
{
    for (const auto& child : m_children) child->InvalidateLayout();
    DebugWidget::InvalidateLayout();
}

void DebugGroup::GetStateText(DebugValueTree& tree) const
{
    // Entries are keyed by label, so children need distinct labels to keep separate state: two
    // toggles with one label write the same entry and the later one wins.
    for (const auto& child : m_children) child->GetStateText(tree.children[child->Label()]);
}

bool DebugGroup::SetStateText(const DebugValueTree& tree)
{
    if (tree.children.empty()) return false;
    bool any = false;
    for (const auto& [key, entry] : tree.children) {
        for (const auto& child : m_children) {
            // Keys that match no child are skipped, and an entry goes to each child with that
            // label. One child that accepts its entry is enough for true.
            if (child->Label() == key && child->SetStateText(entry)) any = true;
        }
    }
    return any;
}

// ---- Factories ----

namespace {

template <typename Widget>
std::shared_ptr<Widget> Attach(DebugGroup& group, std::shared_ptr<Widget> widget, DebugWidgetCallback callback)
{
    // The group shares ownership from here on, and the returned pointer keeps the concrete widget
    // type for the caller.
    group.AddChild(widget);
    widget->SetCallback(std::move(callback));
    return widget;
}

}  // namespace

std::shared_ptr<DebugButton> AddDebugButton(DebugGroup& group, const char* label, DebugWidgetCallback callback)
{
    return Attach(group, std::make_shared<DebugButton>(label, -1), std::move(callback));
}

std::shared_ptr<DebugButton> AddDebugButton(DebugGroup& group, const char* label, int32_t width,
                                            DebugWidgetCallback callback)
{
    return Attach(group, std::make_shared<DebugButton>(label, width), std::move(callback));
}

// Keeps the raw pointer in the callback, so bound must not be null and must outlive the widget and
// its queued events.
std::shared_ptr<DebugCheckBox> AddDebugCheckBox(DebugGroup& group, const char* label, bool* bound)
{
    auto box = std::make_shared<DebugCheckBox>(label);
    box->SetChecked(*bound);
    // The saved value starts equal to the shown one, so reverting before any change does nothing.
    box->SetSavedChecked(*bound);
    return Attach(group, std::move(box), [bound](const DebugWidgetEvent& event) {
        // Refresh copies the variable into the box, and ValueChanged copies the box into the
        // variable. Activated needs no handling, because a click posts ValueChanged as well.
        if (event.kind == DebugWidgetEvent::Refresh) {
            event.widget->SetChecked(*bound);
        } else if (event.kind == DebugWidgetEvent::ValueChanged) {
            *bound = event.widget->IsChecked();
        }
    });
}

std::shared_ptr<DebugCheckBox> AddDebugCheckBox(DebugGroup& group, const char* label, DebugWidgetCallback callback,
                                                bool initial)
{
    // No variable is tied to this box: the callback has to answer Refresh and store changes
    // itself.
    auto box = Attach(group, std::make_shared<DebugCheckBox>(label), std::move(callback));
    box->SetChecked(initial);
    return box;
}

std::shared_ptr<DebugGroup> AddDebugGroup(DebugGroup& parent, const char* label, bool framed)
{
    auto group = std::make_shared<DebugGroup>(label, framed);
    // Attached before it is returned, so children added to it later take over the parent's menu.
    // It has no callback yet, and its own events are dropped until one is set.
    parent.AddChild(group);
    return group;
}

}  // namespace mrv
