// The button and text-button state instructions: checked state, the linked object's icon and
// name display, the content overlap of a button, and the icon placement and size of a text
// button. A component of another type fails the run and changes nothing.
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/components/ComponentData.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// Gives null for a missing component, for another type tag, and for an object whose real class
// does not match its tag. The instructions below therefore need one null test to cover these
// cases, and they refuse on it.
ButtonData* AsButton(const ComponentPtr& c)
{
    return c && c->type == ButtonData::kType ? dynamic_cast<ButtonData*>(c.get()) : nullptr;
}

// The text-button instructions work on CheckBoxData, which has its own type tag. A plain button
// gives null here, just as a text button does in AsButton unless the two tags are equal.
CheckBoxData* AsTextButton(const ComponentPtr& c)
{
    return c && c->type == CheckBoxData::kType ? dynamic_cast<CheckBoxData*>(c.get()) : nullptr;
}

// Bound to two instruction names at the end of the file, so a change here alters both.
ScriptStatus& GetButtonChecked(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    state.PushInt(button->toggled ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetButtonChecked(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    // The operand is popped before the component is looked at, so it is gone from the stack even
    // when the component turns out to be the wrong type. The other setters here keep the same
    // order.
    if (!PopInts(state, v)) return Refuse(state);
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    button->SetToggled(v[0] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& SetButtonObjectDisplay(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // icon flag, name flag
    if (!PopInts(state, v)) return Refuse(state);
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    // Both flags are written on every successful call, so a script that wants to change one has to
    // pass the present value of the other. Operands 1 and 0 show the icon and hide the name; 0 and
    // 2 turn both off.
    button->showObjectIcon = v[0] == 1;
    button->nameTextFlag = v[1] == 1;
    return ScriptStatus::Continue;
}

ScriptStatus& GetButtonObjectDisplay(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    // The icon flag is pushed first and the name flag ends on top, the same order in which the
    // setter takes them.
    state.PushInt(button->showObjectIcon ? 1 : 0);
    state.PushInt(button->nameTextFlag ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetButtonContentOverlap(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[4];  // left, top, right, bottom
    if (!PopInts(state, v)) return Refuse(state);
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    // Each inset keeps its low 8 bits instead of being refused when out of range: 300 is stored as
    // 44, 256 as 0 and -1 as 255.
    for (int i = 0; i < 4; ++i) button->insets[i] = uint8_t(v[i]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetButtonContentOverlap(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    ButtonData* button = AsButton(c);
    if (button == nullptr) return Refuse(state);
    // The insets go out in the order the setter fills them, left first. They are unsigned bytes,
    // so an inset set as -1 reads back as 255.
    for (uint8_t inset : button->insets) state.PushInt(inset);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTextButtonChecked(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    CheckBoxData* box = AsTextButton(c);
    if (box == nullptr) return Refuse(state);
    // The state is changed through SetChecked, while the getter below reads the checked field
    // directly.
    box->SetChecked(v[0] == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextButtonChecked(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    CheckBoxData* box = AsTextButton(c);
    if (box == nullptr) return Refuse(state);
    state.PushInt(box->checked ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTextButtonIconPlacement(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    CheckBoxData* box = AsTextButton(c);
    // The range test shares the refusal with the type test: -1 to 2 are accepted, while -2 or 3
    // fails and leaves the old side in place. The null test stands first but the range test does
    // not depend on it.
    if (box == nullptr || v[0] < -1 || v[0] > 2) return Refuse(state);
    box->boxSide = v[0];
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextButtonIconPlacement(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    CheckBoxData* box = AsTextButton(c);
    if (box == nullptr) return Refuse(state);
    // The side is pushed as it is stored, so a caller has to expect -1 as well as 0 to 2.
    state.PushInt(box->boxSide);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTextButtonIconSize(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return Refuse(state);
    CheckBoxData* box = AsTextButton(c);
    if (box == nullptr) return Refuse(state);
    // The size wraps to a byte where the placement above would refuse: 256 is stored as 0 and 300
    // as 44, which is also what the getter then reports.
    box->boxSize = uint8_t(v[0]);
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextButtonIconSize(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    CheckBoxData* box = AsTextButton(c);
    if (box == nullptr) return Refuse(state);
    state.PushInt(box->boxSize);
    return ScriptStatus::Continue;
}

}  // namespace

// GetButtonChecked and IsButtonChecked share one body. The other names have a body of the same
// name in the unnamed namespace above.
MRV_COMPONENT_OP_PAIR(GetButtonChecked, GetButtonChecked)
MRV_COMPONENT_OP_PAIR(IsButtonChecked, GetButtonChecked)
MRV_COMPONENT_OP_PAIR(SetButtonChecked, SetButtonChecked)
MRV_COMPONENT_OP_PAIR(SetButtonObjectDisplay, SetButtonObjectDisplay)
MRV_COMPONENT_OP_PAIR(GetButtonObjectDisplay, GetButtonObjectDisplay)
MRV_COMPONENT_OP_PAIR(SetButtonContentOverlap, SetButtonContentOverlap)
MRV_COMPONENT_OP_PAIR(GetButtonContentOverlap, GetButtonContentOverlap)
MRV_COMPONENT_OP_PAIR(SetTextButtonChecked, SetTextButtonChecked)
MRV_COMPONENT_OP_PAIR(GetTextButtonChecked, GetTextButtonChecked)
MRV_COMPONENT_OP_PAIR(SetTextButtonIconPlacement, SetTextButtonIconPlacement)
MRV_COMPONENT_OP_PAIR(GetTextButtonIconPlacement, GetTextButtonIconPlacement)
MRV_COMPONENT_OP_PAIR(SetTextButtonIconSize, SetTextButtonIconSize)
MRV_COMPONENT_OP_PAIR(GetTextButtonIconSize, GetTextButtonIconSize)

}  // namespace mrv
