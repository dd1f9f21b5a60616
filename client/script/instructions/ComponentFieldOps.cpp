// The input-field, keyboard-focus and scroll-bar instructions: an input field's modes, length,
// placeholder, colours and key pass mode, focus given to a field or a drop-down, the focused
// component adopted as the active one, and the embedded scroll bar of both types. A component
// of another type fails the run and changes nothing.
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/InputFieldComponent.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// Null for an empty reference, another type tag or a failed cast, so a caller needs one null test.
// The result is a borrowed pointer into the component: it stays valid only while a counted
// reference is held, which the instruction frames do for the length of a body.
InputFieldData* AsField(const ComponentPtr& c)
{
    return c && c->type == InputFieldData::kType ? dynamic_cast<InputFieldData*>(c.get()) : nullptr;
}

// ---- input fields ----

constexpr int32_t kTextModes = 3;
// Like the bound above, the first value that is refused: input type 3 passes the test in
// SetInputFieldMode and 4 fails the run.
constexpr int32_t kInputTypes = 4;

// The operands leave the stack before the type and range tests, so a refused run has consumed
// them, but the field is written only once all the tests have passed.
ScriptStatus& SetInputFieldMode(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // text mode, input type, max length
    if (!PopInts(state, v)) return Refuse(state);
    InputFieldData* field = AsField(c);
    if (field == nullptr || v[0] >= kTextModes || v[1] >= kInputTypes) return Refuse(state);
    field->SetInputMode(v[0], v[1], v[2]);
    return ScriptStatus::Continue;
}

// The member pointer is a template argument, so each instantiation is a plain function that fits
// ComponentOpBody, and one body serves every getter of a single int32_t field. A field of another
// type would not match the parameter and needs its own body.
template <int32_t InputFieldData::*Field>
ScriptStatus& PushFieldValue(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    InputFieldData* field = AsField(c);
    if (field == nullptr) return Refuse(state);
    state.PushInt(field->*Field);
    return ScriptStatus::Continue;
}

ScriptStatus& SetInputFieldPlaceholder(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // colour part a, colour part b
    if (!PopInts(state, v)) return Refuse(state);
    // The text is copied into an owned string here and assigned only after the fault test below,
    // so a failed string pop leaves the old placeholder and its colour in place.
    std::string text(state.PopString().AsString());
    if (state.Faulted()) return Refuse(state);
    InputFieldData* field = AsField(c);
    if (field == nullptr) return Refuse(state);
    field->hintText = std::move(text);
    // The two parts are combined bit by bit, not added: 0x11223300 and 0x000000FF give 0x112233FF.
    field->hintColour = uint32_t(v[0]) | uint32_t(v[1]);
    return ScriptStatus::Continue;
}

// An RGB operand as an opaque RGBA word.
uint32_t Opaque(int32_t rgb) { return uint32_t(rgb) << 8 | 0xFFu; }

ScriptStatus& SetInputFieldColours(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // caret, alternative caret, selection
    if (!PopInts(state, v)) return Refuse(state);
    InputFieldData* field = AsField(c);
    if (field == nullptr) return Refuse(state);
    // Opaque shifts the colour up one byte and fills the low byte with full alpha: 0x112233
    // becomes 0x112233FF. The top byte of the operand is shifted out, so 0xAA112233 gives the same
    // result.
    field->caretColour = Opaque(v[0]);
    field->refusedCaretColour = Opaque(v[1]);
    field->selectionColour = Opaque(v[2]);
    return ScriptStatus::Continue;
}

ScriptStatus& SetInputFieldKeyPassMode(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    InputFieldData* field = AsField(c);
    if (field == nullptr) return Refuse(state);
    // Stored as given, without reduction to 0 or 1; the matching getter pushes the same int32_t
    // field back, so a stored 2 is read as 2.
    field->ignoreArrowKeys = v[0];
    return ScriptStatus::Continue;
}

// ---- keyboard focus ----

// The focus face of a field or a drop-down, sharing the component's owner.
std::shared_ptr<IKeyboardFocus> FocusFaceOf(const ComponentPtr& c)
{
    // The type tag is tested before each cast, so the face comes from one of the two known classes
    // or stays null.
    if (!c) return nullptr;
    IKeyboardFocus* face = nullptr;
    if (c->type == InputFieldData::kType) face = dynamic_cast<InputFieldComponent*>(c.get());
    if (c->type == DropDownData::kType) face = dynamic_cast<DropDownComponent*>(c.get());
    // The aliasing constructor points at the face but shares the component's reference count, so
    // whoever holds the face keeps the whole component alive. A null face returns an empty pointer
    // instead, because an aliased null would still hold a count on the component.
    return face ? std::shared_ptr<IKeyboardFocus>(c, face) : nullptr;
}

ScriptStatus& FocusComponent(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    std::shared_ptr<IKeyboardFocus> face = FocusFaceOf(c);
    InterfaceManager* manager = client.InterfaceRuntime();
    // Both tests come before the focus moves, so a component that cannot take focus, or an absent
    // interface manager, fails the run and leaves the current focus alone.
    if (!face || manager == nullptr) return Refuse(state);
    manager->SetKeyboardFocus(face);
    return ScriptStatus::Continue;
}

// ---- scroll bars ----

ScrollBar* ScrollBarOf(const ComponentPtr& c)
{
    // The bar is a member of the component, so the returned pointer owns nothing and must not
    // outlive the reference the caller holds. Both types end in the same ScrollBar, which lets the
    // bodies below ignore which one they act on.
    if (InputFieldData* field = AsField(c)) return &field->scrollBar;
    if (c && c->type == DropDownData::kType) {
        if (auto* drop = dynamic_cast<DropDownData*>(c.get())) return &drop->scrollBar;
    }
    return nullptr;
}

ScriptStatus& SetScrollBarTrackSprite(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    // The array counts from 0 while the comment counts from 1, so p3 is p[2], and p8 and p9 are
    // p[7] and p[8].
    int32_t p[9];  // p1 .. p9 in push order; p3 the sprite, p8 and p9 the insets
    if (!PopInts(state, p)) return Refuse(state);
    ScrollBar* bar = ScrollBarOf(c);
    if (bar == nullptr) return Refuse(state);
    SpriteRef& track = bar->track;
    track.spriteId = p[2];
    // One inset serves both sides of an axis: p8 for left and right, p9 for top and bottom. The
    // cast keeps the low eight bits.
    track.borderLeft = track.borderRight = uint8_t(p[7]);
    track.borderTop = track.borderBottom = uint8_t(p[8]);
    // Reset together with the sprite id, so the track does not keep a key that was set for the
    // previous sprite.
    track.key = SpriteRef::kNoKey;
    return ScriptStatus::Continue;
}

ScriptStatus& SetScrollBarMetrics(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // thickness, arrow length, auto-hide
    if (!PopInts(state, v)) return Refuse(state);
    ScrollBar* bar = ScrollBarOf(c);
    if (bar == nullptr) return Refuse(state);
    bar->thickness = uint8_t(v[0]);
    bar->arrowLength = uint8_t(v[1]);
    // Only exactly 1 turns the flag on; 0, 2 or -1 turn it off.
    bar->Set(ScrollBar::kAutoHide, v[2] == 1);
    return ScriptStatus::Continue;
}

// Pushes in the order SetScrollBarMetrics reads, with auto-hide ending on top, so the three
// results can serve as that instruction's operands unchanged. The test comes first, so a refused
// run pushes nothing.
ScriptStatus& GetScrollBarMetrics(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    ScrollBar* bar = ScrollBarOf(c);
    if (bar == nullptr) return Refuse(state);
    state.PushInt(bar->thickness);
    state.PushInt(bar->arrowLength);
    state.PushInt(bar->Has(ScrollBar::kAutoHide) ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetScrollBarEnabled(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    ScrollBar* bar = ScrollBarOf(c);
    if (bar == nullptr) return Refuse(state);
    // The same rule as auto-hide: any value other than 1 disables the bar.
    bar->Set(ScrollBar::kEnabled, v[0] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& IsScrollBarEnabled(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    ScrollBar* bar = ScrollBarOf(c);
    if (bar == nullptr) return Refuse(state);
    state.PushInt(bar->Has(ScrollBar::kEnabled) ? 1 : 0);
    return ScriptStatus::Continue;
}

}  // namespace

// Each line defines two functions around one body. The by-id form pops the id before the body pops
// its operands, so a script pushes the id last. The preprocessor splits arguments at commas even
// inside angle brackets, so a template body with two arguments would need an alias.
MRV_COMPONENT_OP_PAIR(SetInputFieldMode, SetInputFieldMode)
MRV_COMPONENT_OP_PAIR(GetInputFieldInputType, PushFieldValue<&InputFieldData::inputMode>)
MRV_COMPONENT_OP_PAIR(GetInputFieldTextMode, PushFieldValue<&InputFieldData::inputOption>)
MRV_COMPONENT_OP_PAIR(GetInputFieldMaxLength, PushFieldValue<&InputFieldData::maxLength>)
MRV_COMPONENT_OP_PAIR(SetInputFieldPlaceholder, SetInputFieldPlaceholder)
MRV_COMPONENT_OP_PAIR(SetInputFieldColours, SetInputFieldColours)
MRV_COMPONENT_OP_PAIR(SetInputFieldKeyPassMode, SetInputFieldKeyPassMode)
MRV_COMPONENT_OP_PAIR(GetInputFieldKeyPassMode, PushFieldValue<&InputFieldData::ignoreArrowKeys>)
MRV_COMPONENT_OP_PAIR(FocusComponent, FocusComponent)
MRV_COMPONENT_OP_PAIR(SetScrollBarTrackSprite, SetScrollBarTrackSprite)
MRV_COMPONENT_OP_PAIR(SetScrollBarMetrics, SetScrollBarMetrics)
MRV_COMPONENT_OP_PAIR(GetScrollBarMetrics, GetScrollBarMetrics)
MRV_COMPONENT_OP_PAIR(SetScrollBarEnabled, SetScrollBarEnabled)
MRV_COMPONENT_OP_PAIR(IsScrollBarEnabled, IsScrollBarEnabled)

ScriptStatus& OpClearComponentFocus(ScriptClient& client, ScriptState&)
{
    // Without a manager the run simply continues, unlike FocusComponent, which fails.
    if (InterfaceManager* manager = client.InterfaceRuntime()) manager->ClearKeyboardFocus();
    return ScriptStatus::Continue;
}

// Adopts the focused field or drop-down, with its loaded interface, as the active component.
ScriptStatus& OpActivateFocusedComponent(ScriptClient& client, ScriptState& state)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    std::shared_ptr<IKeyboardFocus> focus = manager ? manager->KeyboardFocus() : nullptr;
    ComponentPtr component = focus ? focus->GetComponent() : nullptr;
    // Every step passes null on, so no manager, no focus, no component, no interface id and an
    // interface that is not ready all end in the single test below.
    InterfacePtr iface = component && component->interfaceId != kNoIndex
                             ? FindInterface(client, component->interfaceId)
                             : nullptr;
    // Finding nothing is an answer, not a failure: the script gets 0 and the active slot keeps
    // what it held.
    if (!iface) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    ComponentRef& slot = ActiveSlot(state);
    // Both halves are replaced together, so the slot never pairs the new component with the
    // interface of the old one. The component is moved only now because the lookup above still had
    // to read its interface id.
    slot.component = std::move(component);
    slot.interface = std::move(iface);
    state.PushInt(1);
    return ScriptStatus::Continue;
}

}  // namespace mrv
