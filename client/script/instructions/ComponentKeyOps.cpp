// The key-binding instructions: typed-character codes and held keys of the ten option slots and
// the target slot, their repeat timing and the stop of a running repeat. The binding record is
// made on the first binding that can fire; the repeat and stop instructions need it.
#include <climits>
#include <vector>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

constexpr int32_t kTargetSlot = 10;
constexpr int32_t kPairCount = 5;

bool ValidOption(int32_t n) { return n >= 1 && n <= 10; }

// Stores the typed-character code of a slot; without a record only a code above 0 makes one.
void SetKeyPressCode(Component& component, int32_t slot, int32_t code)
{
    if (!component.opKeys) {
        if (code <= 0) return;
        component.opKeys = std::make_unique<OpKeyTable>();
    }
    OpKeyTable& table = *component.opKeys;
    table.characterCode[slot] = code;
    table.hasPressCodes = 0;
    for (int32_t c : table.characterCode) table.hasPressCodes = uint8_t(table.hasPressCodes | (c != -1 ? 1 : 0));
}

// Replaces a slot's held keys and their modifier masks; without a record an empty list makes none.
void SetOpKeyBindings(Component& component, int32_t slot, std::vector<int32_t> keys, std::vector<int32_t> masks)
{
    if (!component.opKeys) {
        if (keys.empty()) return;
        component.opKeys = std::make_unique<OpKeyTable>();
    }
    OpKeyTable& table = *component.opKeys;
    table.keyCodes[slot] = std::move(keys);
    table.modifierMasks[slot] = std::move(masks);
    table.anyHeld = 0;
    for (const std::vector<int32_t>& list : table.keyCodes) table.anyHeld = uint8_t(table.anyHeld | (list.empty() ? 0 : 1));
}

ScriptStatus& SetOpKeyCodeBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!ValidOption(v[0])) return ScriptSystem::Fail();
    SetKeyPressCode(*c, v[0] - 1, v[1]);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTargetKeyCodeBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!c || !PopInts(state, v)) return Refuse(state);
    SetKeyPressCode(*c, kTargetSlot, v[0]);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTargetHeldKeyBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    SetOpKeyBindings(*c, kTargetSlot, {v[0]}, {v[1]});
    return ScriptStatus::Continue;
}

ScriptStatus& SetOpKeyRepeatBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!ValidOption(v[0]) || !c->opKeys) return ScriptSystem::Fail();
    c->opKeys->repeatInterval[v[0] - 1] = v[1];
    c->opKeys->initialDelay[v[0] - 1] = v[2];
    return ScriptStatus::Continue;
}

ScriptStatus& SetTargetKeyRepeatBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!c->opKeys) return ScriptSystem::Fail();
    c->opKeys->repeatInterval[kTargetSlot] = v[0];
    c->opKeys->initialDelay[kTargetSlot] = v[1];
    return ScriptStatus::Continue;
}

ScriptStatus& StopOpKeyRepeatBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!ValidOption(v[0]) || !c->opKeys) return ScriptSystem::Fail();
    c->opKeys->nextFire[v[0] - 1] = INT32_MAX;
    return ScriptStatus::Continue;
}

ScriptStatus& StopTargetKeyRepeatBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    if (!c->opKeys) return ScriptSystem::Fail();
    c->opKeys->nextFire[kTargetSlot] = INT32_MAX;
    return ScriptStatus::Continue;
}

// Option n, then five (key, mask) pairs: the pairs up to the first negative key, in reverse.
ScriptStatus& SetActiveOpKeysBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[1 + 2 * kPairCount];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!ValidOption(v[0])) return ScriptSystem::Fail();
    std::vector<int32_t> keys;
    std::vector<int32_t> masks;
    for (int32_t pair = 0; pair < kPairCount && v[1 + 2 * pair] >= 0; ++pair) {
        keys.insert(keys.begin(), v[1 + 2 * pair]);
        masks.insert(masks.begin(), v[2 + 2 * pair]);
    }
    SetOpKeyBindings(*c, v[0] - 1, std::move(keys), std::move(masks));
    return ScriptStatus::Continue;
}

// Option n, the key and its mask (the packed id already popped by the frame).
ScriptStatus& SetOpKeyBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];
    if (!c || !PopInts(state, v)) return Refuse(state);
    if (!ValidOption(v[0])) return ScriptSystem::Fail();
    SetOpKeyBindings(*c, v[0] - 1, {v[1]}, {v[2]});
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetComponentOpKeyCode, &SetOpKeyCodeBody)
MRV_COMPONENT_OP_PAIR(SetComponentTargetKeyCode, &SetTargetKeyCodeBody)
MRV_COMPONENT_OP_PAIR(SetComponentTargetHeldKey, &SetTargetHeldKeyBody)
MRV_COMPONENT_OP_PAIR(SetComponentOpKeyRepeat, &SetOpKeyRepeatBody)
MRV_COMPONENT_OP_PAIR(SetComponentTargetKeyRepeat, &SetTargetKeyRepeatBody)
MRV_COMPONENT_OP_PAIR(StopComponentOpKeyRepeat, &StopOpKeyRepeatBody)
MRV_COMPONENT_OP_PAIR(StopComponentTargetKeyRepeat, &StopTargetKeyRepeatBody)

ScriptStatus& OpSetActiveComponentOpKeys(ScriptClient& client, ScriptState& state)
{
    return RunComponentOpOnActive(client, state, &SetActiveOpKeysBody);
}

ScriptStatus& OpSetComponentOpKey(ScriptClient& client, ScriptState& state)
{
    return RunComponentOpById(client, state, &SetOpKeyBody);
}

}  // namespace mrv
