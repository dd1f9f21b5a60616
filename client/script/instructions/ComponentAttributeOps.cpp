// The small attribute instructions: target cursors and verb, the target mask of the effective
// settings, mouse-over, extend-to-window, the active flag, the style,
// the object id and count, and the rectangle, line and button attributes. Flags count as set
// only for the value 1; values are narrowed to their field's width.
#include <cstring>
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentData.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// The one popped int of a setter; false (the fault marked) without a component or an operand.
bool PopOne(const ComponentPtr& component, ScriptState& state, int32_t& value)
{
    int32_t operand[1];
    // The component is tested before the pop, so without one the operand stays on the stack. The
    // setters that take a single int and need no other operand go through here and refuse on
    // false, which means they can use the component afterwards without a second null test.
    if (!component || !PopInts(state, operand)) return false;
    value = operand[0];
    return true;
}

ScriptStatus& SetTargetCursorsBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    // The casts keep the low 16 bits, with no range check: -1 is stored as 65535 and 65536 as 0.
    // The first operand is the option cursor and the second the mode cursor.
    c->targetOptionCursor = uint16_t(v[0]);
    c->targetModeCursor = uint16_t(v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTargetVerbCursorBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // Going through uint16_t keeps the low 16 bits and then reads them as signed, so both 65535
    // and -1 are stored as -1, and 40000 becomes -25536.
    c->targetVerbCursor = int16_t(uint16_t(v));
    return ScriptStatus::Continue;
}

ScriptStatus& SetTargetVerbBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    // An empty string stack is caught here, before PopString runs, so the fault carries its own
    // message and the old verb stays in place.
    if (state.StringCount() == 0) {
        state.MarkFault("string stack empty");
        return ScriptStatus::Failed;
    }
    const std::string_view text = state.PopString().AsString();
    // The verb ends at the first NUL, so seven characters with a NUL in fourth place store three.
    // The length is bounded by the view's size because a view need not end in a NUL.
    c->targetVerb.assign(text.data(), ::strnlen(text.data(), text.size()));
    return ScriptStatus::Continue;
}

ScriptStatus& GetTargetMaskBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    if (!c) return Refuse(state);
    InterfaceManager* manager = client.InterfaceRuntime();
    // With an interface manager the mask comes from the settings it reports for this component;
    // without one it falls back to the component's own settings word. The two can differ, so a
    // caller must not take the result for the stored field.
    const uint32_t flags = manager != nullptr ? manager->GetComponentSettings(*c).m_flags : c->settings;
    // The mask is the seven bits 11 to 17, moved down to bit 0, so the result lies in 0 to 127.
    // Settings of 0x1800 give 3, and 0x3F800 gives 127.
    state.PushInt(int32_t((flags >> 11) & 0x7F));
    return ScriptStatus::Continue;
}

ScriptStatus& SetMouseOverBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    c->mouseOver = v == 1 ? 1 : 0;
    return ScriptStatus::Continue;
}

ScriptStatus& SetExtendToWindowBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    c->scaleToWindow = v == 1 ? 1 : 0;
    return ScriptStatus::Continue;
}

ScriptStatus& SetActiveBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // The change goes through SetActive, while GetActiveBody reads the field directly.
    c->SetActive(v == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& GetActiveBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    // A nonzero field reads as exactly 1, whatever number it holds.
    state.PushInt(c->active != 0 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetStyleBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    c->styleId = v;
    // ApplyStyle takes no argument, so the new id has to be in the component before the call. The
    // id is not range-checked here; a negative one is stored too.
    c->ApplyStyle();
    return ScriptStatus::Continue;
}

ScriptStatus& GetStyleBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushInt(c->styleId);
    return ScriptStatus::Continue;
}

ScriptStatus& GetObjectIdBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    state.PushInt(c->GetObjectId());
    return ScriptStatus::Continue;
}

ScriptStatus& GetObjectCountBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    // An object id of -1 stands for no object. The count is then reported as 0 and the component's
    // own count is not asked for.
    state.PushInt(c->GetObjectId() != -1 ? c->GetObjectCount() : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetRectangleFilledBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // The type test guards the static cast. On another type the operand has already been popped,
    // nothing changes and the run goes on.
    if (c->type == RectangleComponent::kType) static_cast<RectangleComponent&>(*c).filled = v == 1;
    return ScriptStatus::Continue;
}

ScriptStatus& SetLineMirroredBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // As with the rectangle, a component that is not a line uses up the operand and the run
    // continues.
    if (c->type == LineComponent::kType) static_cast<LineComponent&>(*c).mirrored = v == 1;
    return ScriptStatus::Continue;
}

// The line's width is stored as given.
ScriptStatus& SetLineWidthBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    if (c->type == LineComponent::kType) static_cast<LineComponent&>(*c).lineWidth = v;
    return ScriptStatus::Continue;
}

// The button's press mode: 3 and above fail, anything below (negative too) is stored.
ScriptStatus& SetButtonClickModeBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // The type is tested before the range, so a 5 fails on a button but passes without effect on a
    // rectangle.
    if (c->type != ButtonData::kType) return ScriptStatus::Continue;
    if (v >= 3) return ScriptSystem::Fail();
    static_cast<ButtonData&>(*c).pressMode = v;
    return ScriptStatus::Continue;
}

ScriptStatus& GetButtonClickModeBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    // Another type reads as 0, so a 0 does not tell a button in mode 0 from a component that is no
    // button.
    state.PushInt(c->type == ButtonData::kType ? static_cast<ButtonData&>(*c).pressMode : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetButtonCheckedStrictBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v = 0;
    if (!PopOne(c, state, v)) return Refuse(state);
    // Here another type fails the run, unlike the click mode setter, which passes over it. The
    // operand is already off the stack by then.
    if (c->type != ButtonData::kType) return ScriptSystem::Fail();
    static_cast<ButtonData&>(*c).SetToggled(v == 1);
    return ScriptStatus::Continue;
}

}  // namespace

// These lines tie the instruction names to their bodies. The bodies sit in an unnamed namespace
// and cannot be named from another source file, so a new body needs its line here.
MRV_COMPONENT_OP_PAIR(SetComponentTargetCursors, &SetTargetCursorsBody)
MRV_COMPONENT_OP_PAIR(SetComponentTargetVerbCursor, &SetTargetVerbCursorBody)
MRV_COMPONENT_OP_PAIR(SetComponentTargetVerb, &SetTargetVerbBody)
MRV_COMPONENT_OP_PAIR(GetComponentTargetMask, &GetTargetMaskBody)
MRV_COMPONENT_OP_PAIR(SetComponentMouseOver, &SetMouseOverBody)
MRV_COMPONENT_OP_PAIR(SetComponentExtendToWindow, &SetExtendToWindowBody)
MRV_COMPONENT_OP_PAIR(SetComponentActive, &SetActiveBody)
MRV_COMPONENT_OP_PAIR(GetComponentActive, &GetActiveBody)
MRV_COMPONENT_OP_PAIR(SetComponentStyle, &SetStyleBody)
MRV_COMPONENT_OP_PAIR(GetComponentStyle, &GetStyleBody)
MRV_COMPONENT_OP_PAIR(GetComponentObjectId, &GetObjectIdBody)
MRV_COMPONENT_OP_PAIR(GetComponentObjectCount, &GetObjectCountBody)
MRV_COMPONENT_OP_PAIR(SetRectangleFilled, &SetRectangleFilledBody)
MRV_COMPONENT_OP_PAIR(SetLineMirrored, &SetLineMirroredBody)
MRV_COMPONENT_OP_PAIR(SetLineWidth, &SetLineWidthBody)
MRV_COMPONENT_OP_PAIR(SetButtonClickMode, &SetButtonClickModeBody)
MRV_COMPONENT_OP_PAIR(GetButtonClickMode, &GetButtonClickModeBody)
MRV_COMPONENT_OP_PAIR(SetButtonCheckedStrict, &SetButtonCheckedStrictBody)

}  // namespace mrv
