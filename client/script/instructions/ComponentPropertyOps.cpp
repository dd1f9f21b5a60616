// The component property instructions, each a by-id and an active form over one body: geometry
// and padding, the resize hook, visibility, colour, transparency, cursor and pointer target,
// option texts, container scrolling and the aspect pair, and the box and grid layout values.
// Every body checks its component and operands first: an empty component, an empty stack or an
// unsuitable type ends the run with a script error and changes nothing.
#include <algorithm>
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ScriptEvent.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// Clamps before narrowing, so an out-of-range operand lands on the nearest end instead of
// wrapping: with high 5, mode 9 gives 5 and mode -1 gives 0, while a bare cast would turn -1 into
// 255.
uint8_t ClampMode(int32_t mode, int32_t high) { return uint8_t(std::clamp(mode, 0, high)); }

// Null for an empty component or one that is not a container, so one test in the caller covers
// both. The raw pointer owns nothing and relies on the caller's shared pointer.
ContainerBase* AsContainer(const ComponentPtr& component)
{
    return component && component->IsContainer() ? static_cast<ContainerBase*>(component.get()) : nullptr;
}

// ---- geometry ----

ScriptStatus& SetPosition(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[4];  // x, y, x mode, y mode
    // PopInts runs first, so the four operands leave the stack even when the component turns out
    // to be empty.
    if (!PopInts(state, v) || !c) return Refuse(state);
    StoreLayoutField(*c, c->baseX, v[0], false);
    StoreLayoutField(*c, c->baseY, v[1], false);
    // Position modes run from 0 to 5, one more than the 0 to 4 that SetSize allows for its modes.
    StoreLayoutField(*c, c->xMode, ClampMode(v[2], 5), false);
    StoreLayoutField(*c, c->yMode, ClampMode(v[3], 5), false);
    // All four fields are stored before the one relayout, so it never works from a new offset
    // paired with an old mode.
    RelayoutComponent(client, c, iface);
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentPosition);
    return ScriptStatus::Continue;
}

// Works like SetPosition but stores the fields with the last flag true, as SetAspect does, and
// records no local change after the relayout.
ScriptStatus& SetSize(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[4];  // width, height, width mode, height mode
    if (!PopInts(state, v) || !c) return Refuse(state);
    StoreLayoutField(*c, c->baseWidth, v[0], true);
    StoreLayoutField(*c, c->baseHeight, v[1], true);
    StoreLayoutField(*c, c->widthMode, ClampMode(v[2], 4), true);
    StoreLayoutField(*c, c->heightMode, ClampMode(v[3], 4), true);
    RelayoutComponent(client, c, iface);
    return ScriptStatus::Continue;
}

// One body serves the x, y, width and height getters; the field is a template argument. These are
// not the baseX, baseY, baseWidth and baseHeight fields that the setters store, so a script can
// read back a different number from the one it set.
template <int32_t Component::*Field>
ScriptStatus& PushField(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushInt((*c).*Field);
    return ScriptStatus::Continue;
}

// Only the plain container type has margins. For another type the operands are consumed and the
// script goes on, with nothing stored.
ScriptStatus& SetPadding(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[4];  // left, top, right, bottom
    if (!PopInts(state, v) || !c) return Refuse(state);
    if (c->type != ContainerData::kType) return ScriptStatus::Continue;
    auto& container = static_cast<ContainerData&>(*c);
    // Margins keep the low 16 bits of the operand, so 65536 is stored as 0.
    for (int i = 0; i < 4; ++i) container.margins[i] = uint16_t(v[i]);
    // Without a manager the margins stay stored and no layout runs here.
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->LayoutContainerContents(container, false);
    return ScriptStatus::Continue;
}

ScriptStatus& GetPadding(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    // Anything but a plain container answers four zeros, so the script finds its four values.
    const bool plain = c->type == ContainerData::kType;
    // The cast sits in the branch taken only for a plain container, since no other type has a
    // margins array to read. The values go out in the order SetPadding takes them: left, top,
    // right, bottom.
    for (int i = 0; i < 4; ++i) state.PushInt(plain ? static_cast<ContainerData&>(*c).margins[i] : 0);
    return ScriptStatus::Continue;
}

constexpr uint8_t kResizeHook = 43;
// Bounds the chain of hooks that queue further hooks. At depth 9 an event with depth 10 is still
// queued; a script running at depth 10 is refused.
constexpr int32_t kMaxEventDepth = 10;

// Queues the resize hook rather than running it: the event is appended to the manager's hook
// events and this script carries on at once. A component without the hook, or with one that names
// no script, is a normal case and does nothing.
ScriptStatus& RunResizeHook(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    if (!c || state.eventDepth >= kMaxEventDepth || state.eventDepth < 0) return Refuse(state);
    const ComponentHook* record = FindHook(c->hooks.get(), kResizeHook);
    if (record == nullptr || record->scriptId == kNoHookScript) return ScriptStatus::Continue;
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr) return ScriptStatus::Continue;
    ScriptEvent event = ScriptEvent::ForHook(c, record);
    event.source = c;
    // One deeper than the running script, which is what lets the depth check above stop a hook
    // that keeps triggering itself.
    event.depth = state.eventDepth + 1;
    manager->HookEvents().push_back(std::move(event));
    return ScriptStatus::Continue;
}

// ---- visibility, colour and pointer ----

// The interface that holds the hidden flags of c: the slot's one, or c's own when the slot
// kept another interface's (a container put into the slot without its interface).
InterfacePtr HiddenFlagsOf(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client)
{
    // An empty component or interface passes through unchanged, so the callers can test both
    // afterwards. The ids are compared first so that the usual case, where the slot's interface is
    // the component's own, needs no lookup.
    if (!c || !iface || iface->id == int32_t(c->interfaceId)) return iface;
    return FindInterface(client, int32_t(c->interfaceId));
}

// Only a flag of exactly 1 hides; 0, 2 or -1 all show the component. The flag is popped before any
// check, so it is consumed on a refusal too.
ScriptStatus& SetHidden(const ComponentPtr& c, const InterfacePtr& slotIface, ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const InterfacePtr iface = HiddenFlagsOf(c, slotIface, client);
    if (state.Faulted() || !c || !iface) return Refuse(state);
    iface->SetComponentHidden(c, flag == 1);
    // Passes the interface whose flags were changed, which may differ from the one in the slot.
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentHidden);
    return ScriptStatus::Continue;
}

// Looks the flag up in the same interface as SetHidden. Were the slot's interface used directly, a
// component selected through a parent link could be answered from the wrong interface.
ScriptStatus& IsHidden(const ComponentPtr& c, const InterfacePtr& slotIface, ScriptClient& client, ScriptState& state)
{
    const InterfacePtr iface = HiddenFlagsOf(c, slotIface, client);
    if (!c || !iface) return Refuse(state);
    state.PushInt(iface->IsComponentHidden(c) ? 1 : 0);
    return ScriptStatus::Continue;
}

// Stores the operand's 32 bits unchanged, so GetColour returns the same signed number: -1 is kept
// as 0xFFFFFFFF and read back as -1.
ScriptStatus& SetColour(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    const int32_t colour = state.PopInt();
    if (state.Faulted() || !c) return Refuse(state);
    c->colour = uint32_t(colour);
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentColour);
    return ScriptStatus::Continue;
}

ScriptStatus& GetColour(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushInt(int32_t(c->colour));
    return ScriptStatus::Continue;
}

// Scripts speak of transparency while the component stores opacity, hence the inversion: 0 stores
// alpha 255 and 255 stores alpha 0. Only the low 8 bits count, so 256 acts like 0.
ScriptStatus& SetTransparency(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t transparency = state.PopInt();
    if (state.Faulted() || !c) return Refuse(state);
    c->alpha = uint8_t(255 - (transparency & 0xFF));
    return ScriptStatus::Continue;
}

// Undoes the inversion of SetTransparency: a script that set 100 has alpha 155 stored and reads
// 100 again.
ScriptStatus& GetTransparency(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushInt(255 - c->alpha);
    return ScriptStatus::Continue;
}

// Keeps the low 16 bits of the operand, so -1 is stored as 65535.
ScriptStatus& SetCursor(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t cursor = state.PopInt();
    if (state.Faulted() || !c) return Refuse(state);
    c->hoverCursor = uint16_t(cursor);
    return ScriptStatus::Continue;
}

// Normalises the flag to 0 or 1; any operand other than 1 clears it.
ScriptStatus& SetPointerTarget(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    if (state.Faulted() || !c) return Refuse(state);
    c->stopsHoverBelow = flag == 1 ? 1 : 0;
    return ScriptStatus::Continue;
}

// ---- option texts ----

constexpr int32_t kMaxOps = 10;

// Options are numbered from 1 in scripts and from 0 in the list. The list grows only as far as
// needed: setting option 3 on an empty list makes three entries, with the first two empty and the
// text at index 2.
ScriptStatus& SetOpText(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    const Variant& text = state.PopString();
    if (state.Faulted() || !c) return Refuse(state);
    // A number outside 1 to 10 is ignored without an error, after both operands have been popped.
    // The check must come before the resize, because a negative n cast to size_t would ask for an
    // enormous list.
    if (n < 1 || n > kMaxOps) return ScriptStatus::Continue;
    if (c->opTexts.size() < size_t(n)) c->opTexts.resize(size_t(n));
    c->opTexts[size_t(n - 1)] = std::string(text.AsString());
    return ScriptStatus::Continue;
}

// A number below 1 or past the end of the list answers an empty text, the same as an option that
// SetOpText skipped over while growing the list.
ScriptStatus& GetOpText(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted() || !c) return Refuse(state);
    // The test for n < 1 comes first, so the cast to size_t sees positive numbers only.
    if (n < 1 || size_t(n) > c->opTexts.size()) {
        state.PushString("");
    } else {
        state.PushString(c->opTexts[size_t(n - 1)]);
    }
    return ScriptStatus::Continue;
}

// Empties the texts only. The cursors from SetOpCursor and the base text from SetOpBase stay as
// they are.
ScriptStatus& ClearOpTexts(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    c->opTexts.clear();
    return ScriptStatus::Continue;
}

// Copies the text into a string the component owns, so it does not depend on the script's stack
// afterwards.
ScriptStatus& SetOpBase(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const Variant& text = state.PopString();
    if (state.Faulted() || !c) return Refuse(state);
    c->opBase = std::string(text.AsString());
    return ScriptStatus::Continue;
}

ScriptStatus& GetOpBase(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushString(c->opBase);
    return ScriptStatus::Continue;
}

// The text goes into its own field, apart from the numbered option texts, so ClearOpTexts does not
// touch it.
ScriptStatus& SetPauseText(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const Variant& text = state.PopString();
    if (state.Faulted() || !c) return Refuse(state);
    c->bit0OpText = std::string(text.AsString());
    return ScriptStatus::Continue;
}

// Numbered and range-checked like SetOpText, but kept in a separate list that may differ in length
// from the texts.
ScriptStatus& SetOpCursor(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // option n, cursor id
    if (!PopInts(state, v) || !c) return Refuse(state);
    const int32_t n = v[0];
    if (n < 1 || n > kMaxOps) return ScriptStatus::Continue;
    // Entries skipped while growing hold -1 rather than 0, so they differ from a cursor id of 0.
    // Setting option 3 to cursor 7 on an empty list gives -1, -1, 7.
    if (c->opCursors.size() < size_t(n)) c->opCursors.resize(size_t(n), -1);
    c->opCursors[size_t(n - 1)] = v[1];
    return ScriptStatus::Continue;
}

// ---- scrolling and aspect ----

ScriptStatus& SetScrollSize(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    // An empty or non-container component is not an error in this body and the next one: the
    // operands are consumed and the script goes on.
    int32_t v[2];  // content width, content height
    if (!PopInts(state, v)) return Refuse(state);
    ContainerBase* container = AsContainer(c);
    if (container == nullptr) return ScriptStatus::Continue;
    // Each dimension is compared on its own, so an unchanged size does not call OnChildrenChanged.
    // The LayoutChildren call below runs in either case.
    if (container->scrollWidth != v[0]) {
        container->OnChildrenChanged();
        container->scrollWidth = v[0];
    }
    if (container->scrollHeight != v[1]) {
        container->OnChildrenChanged();
        container->scrollHeight = v[1];
    }
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->LayoutChildren(c, false, true);
    return ScriptStatus::Continue;
}

// Limits the position to what the content allows, so the stored values always lie between 0 and
// the overhang of the content beyond the container. Set the scroll size first when both change, as
// the limit uses the scroll size of that moment.
ScriptStatus& SetScrollPosition(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client,
                                ScriptState& state)
{
    int32_t v[2];  // x, y
    if (!PopInts(state, v)) return Refuse(state);
    ContainerBase* container = AsContainer(c);
    if (container == nullptr) return ScriptStatus::Continue;
    const auto clampTo = [](int32_t value, int32_t size, int32_t content) {
        // With a view of 100 and content of 300 the highest position is 200, so 500 becomes 200
        // and -5 becomes 0. Content of 80 fits the view, which leaves 0 as the only position. The
        // subtraction is done in 64 bits so that extreme sizes cannot overflow it.
        const int64_t high = int64_t(std::max(size, content)) - size;
        return int32_t(std::max<int64_t>(std::min<int64_t>(value, high), 0));
    };
    container->scrollX = clampTo(v[0], container->width, container->scrollWidth);
    container->scrollY = clampTo(v[1], container->height, container->scrollHeight);
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ScrollPosition);
    return ScriptStatus::Continue;
}

// One body for the four scroll getters, with the accessor as template argument. It never refuses:
// an empty component or a non-container answers 0.
template <int32_t (Component::*Getter)() const>
ScriptStatus& PushScroll(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    state.PushInt(c && c->IsContainer() ? ((*c).*Getter)() : 0);
    return ScriptStatus::Continue;
}

// Both parts are stored as size fields before one relayout, so the layout sees the new pair
// together.
ScriptStatus& SetAspect(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // width part, height part
    if (!PopInts(state, v) || !c) return Refuse(state);
    StoreLayoutField(*c, c->aspectWidth, v[0], true);
    StoreLayoutField(*c, c->aspectHeight, v[1], true);
    RelayoutComponent(client, c, iface);
    return ScriptStatus::Continue;
}

// ---- box and grid layouts ----

StackLayoutData* AsBox(const ComponentPtr& c)
{
    // The cast relies on the type tag matching exactly; an empty component or another type gives
    // null, which the box instructions use as their check.
    return c && c->type == StackLayoutData::kType ? static_cast<StackLayoutData*>(c.get()) : nullptr;
}
GridLayoutData* AsGrid(const ComponentPtr& c)
{
    return c && c->type == GridLayoutData::kType ? static_cast<GridLayoutData*>(c.get()) : nullptr;
}

// Stores a value and calls OnChildrenChanged only when it really changes. The comparison is made
// after conversion to the field's type: otherwise a value too large for the field would look
// different on every call and trigger the notification each time.
template <typename T, typename V>
void StoreLayoutValue(Component& container, T& field, V value)
{
    if (field == T(value)) return;
    field = T(value);
    container.OnChildrenChanged();
}

// Spacing exists on both grids and boxes, so each type is tried in turn. Any other component, an
// empty one included, is refused, unlike SetPadding, which lets an unsuitable type pass.
ScriptStatus& SetSpacing(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t spacing = state.PopInt();
    if (state.Faulted()) return Refuse(state);
    if (GridLayoutData* grid = AsGrid(c)) {
        StoreLayoutValue(*grid, grid->spacing, spacing);
    } else if (StackLayoutData* box = AsBox(c)) {
        StoreLayoutValue(*box, box->spacing, spacing);
    } else {
        return Refuse(state);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& GetSpacing(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (GridLayoutData* grid = AsGrid(c)) {
        state.PushInt(grid->spacing);
    } else if (StackLayoutData* box = AsBox(c)) {
        state.PushInt(box->spacing);
    } else {
        return Refuse(state);
    }
    return ScriptStatus::Continue;
}

// A flag of 1 stacks vertically and any other value clears the field. The operand is popped before
// the type check, so it is gone from the stack on a refusal too.
ScriptStatus& SetVertical(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    StackLayoutData* box = AsBox(c);
    if (state.Faulted() || box == nullptr) return Refuse(state);
    StoreLayoutValue(*box, box->vertical, flag == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& IsVertical(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    StackLayoutData* box = AsBox(c);
    if (box == nullptr) return Refuse(state);
    state.PushInt(box->vertical ? 1 : 0);
    return ScriptStatus::Continue;
}

// The flag decides how the other two values are read, as GridMeasure shows: as the cell size when
// it is 1, otherwise as the number of columns and rows.
ScriptStatus& SetGrid(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // cell-size-mode flag, first value, second value
    GridLayoutData* grid = AsGrid(c);
    if (!PopInts(state, v) || grid == nullptr) return Refuse(state);
    StoreLayoutValue(*grid, grid->fixedCellSize, v[0] == 1);
    StoreLayoutValue(*grid, grid->gridWidth, v[1]);
    StoreLayoutValue(*grid, grid->gridHeight, v[2]);
    return ScriptStatus::Continue;
}

// Pushes in the order SetGrid takes its operands, so the three results can be handed straight back
// to it.
ScriptStatus& GetGrid(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    GridLayoutData* grid = AsGrid(c);
    if (grid == nullptr) return Refuse(state);
    state.PushInt(grid->fixedCellSize ? 1 : 0);
    state.PushInt(grid->gridWidth);
    state.PushInt(grid->gridHeight);
    return ScriptStatus::Continue;
}

// The cell geometry the grid layout derives: which is 0 item width, 1 item height, 2 rows,
// 3 columns.
template <int Which>
ScriptStatus& GridMeasure(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    GridLayoutData* grid = AsGrid(c);
    if (grid == nullptr) return Refuse(state);
    // The larger of the view and the scroll size, so a grid that scrolls is measured over its
    // whole content.
    const int64_t w = std::max(grid->width, grid->GetScrollWidth());
    const int64_t h = std::max(grid->height, grid->GetScrollHeight());
    // Values below 1 count as 1. Both arrays below compute all four entries whichever one is asked
    // for, so a zero here would divide by zero even in a query that does not need the quotient.
    const int64_t c1 = grid->gridWidth < 1 ? 1 : grid->gridWidth;
    const int64_t c2 = grid->gridHeight < 1 ? 1 : grid->gridHeight;
    const int64_t spacing = grid->spacing;
    int64_t value = 0;
    if (grid->fixedCellSize) {
        // Fixed cell size: the values are the distance from cell to cell, spacing included, and
        // the counts follow from them. With w 300, gridWidth 50 and spacing 4, an item is 46 wide
        // and there are 6 columns.
        const int64_t values[4] = {c1 - spacing, c2 - spacing, h / c2, w / c1};
        value = values[Which];
    } else {
        // Fixed counts: the values are columns and rows, and the item size follows. With w 300,
        // gridWidth 3 and spacing 4, an item is 300 / 3 - 4 = 96 wide and there are 3 columns.
        const int64_t values[4] = {w / c1 - spacing, h / c2 - spacing, c2, c1};
        value = values[Which];
    }
    state.PushInt(int32_t(value));
    return ScriptStatus::Continue;
}

}  // namespace

// Each line ties a pair of instructions to its body. Another int32_t field of Component can be
// exposed through PushField here without writing a new body.
MRV_COMPONENT_OP_PAIR(SetComponentPosition, SetPosition)
MRV_COMPONENT_OP_PAIR(GetComponentX, (PushField<&Component::x>))
MRV_COMPONENT_OP_PAIR(GetComponentY, (PushField<&Component::y>))
MRV_COMPONENT_OP_PAIR(SetComponentSize, SetSize)
MRV_COMPONENT_OP_PAIR(GetComponentWidth, (PushField<&Component::width>))
MRV_COMPONENT_OP_PAIR(GetComponentHeight, (PushField<&Component::height>))
MRV_COMPONENT_OP_PAIR(SetContainerPadding, SetPadding)
MRV_COMPONENT_OP_PAIR(GetContainerPadding, GetPadding)
MRV_COMPONENT_OP_PAIR(RunComponentResizeHook, RunResizeHook)

MRV_COMPONENT_OP_PAIR(SetComponentHidden, SetHidden)
MRV_COMPONENT_OP_PAIR(IsComponentHidden, IsHidden)
MRV_COMPONENT_OP_PAIR(SetComponentColour, SetColour)
MRV_COMPONENT_OP_PAIR(GetComponentColour, GetColour)
MRV_COMPONENT_OP_PAIR(SetComponentTransparency, SetTransparency)
MRV_COMPONENT_OP_PAIR(GetComponentTransparency, GetTransparency)
MRV_COMPONENT_OP_PAIR(SetComponentCursor, SetCursor)
MRV_COMPONENT_OP_PAIR(SetComponentPointerTarget, SetPointerTarget)

MRV_COMPONENT_OP_PAIR(SetComponentOpText, SetOpText)
MRV_COMPONENT_OP_PAIR(GetComponentOpText, GetOpText)
MRV_COMPONENT_OP_PAIR(ClearComponentOpTexts, ClearOpTexts)
MRV_COMPONENT_OP_PAIR(SetComponentOpBase, SetOpBase)
MRV_COMPONENT_OP_PAIR(GetComponentOpBase, GetOpBase)
MRV_COMPONENT_OP_PAIR(SetComponentPauseText, SetPauseText)
MRV_COMPONENT_OP_PAIR(SetComponentOpCursor, SetOpCursor)

MRV_COMPONENT_OP_PAIR(SetComponentScrollSize, SetScrollSize)
MRV_COMPONENT_OP_PAIR(GetComponentScrollWidth, (PushScroll<&Component::GetScrollWidth>))
MRV_COMPONENT_OP_PAIR(GetComponentScrollHeight, (PushScroll<&Component::GetScrollHeight>))
MRV_COMPONENT_OP_PAIR(SetComponentScrollPosition, SetScrollPosition)
MRV_COMPONENT_OP_PAIR(GetComponentScrollX, (PushScroll<&Component::GetScrollX>))
MRV_COMPONENT_OP_PAIR(GetComponentScrollY, (PushScroll<&Component::GetScrollY>))
MRV_COMPONENT_OP_PAIR(SetComponentAspectRatio, SetAspect)

MRV_COMPONENT_OP_PAIR(SetContainerSpacing, SetSpacing)
MRV_COMPONENT_OP_PAIR(GetContainerSpacing, GetSpacing)
MRV_COMPONENT_OP_PAIR(SetBoxLayoutVertical, SetVertical)
MRV_COMPONENT_OP_PAIR(IsBoxLayoutVertical, IsVertical)
MRV_COMPONENT_OP_PAIR(SetGridLayout, SetGrid)
MRV_COMPONENT_OP_PAIR(GetGridLayout, GetGrid)
MRV_COMPONENT_OP_PAIR(GetGridItemWidth, GridMeasure<0>)
MRV_COMPONENT_OP_PAIR(GetGridItemHeight, GridMeasure<1>)
MRV_COMPONENT_OP_PAIR(GetGridRowCount, GridMeasure<2>)
MRV_COMPONENT_OP_PAIR(GetGridColumnCount, GridMeasure<3>)

}  // namespace mrv
