// The hook instructions: a script binds, rebinds or unbinds a script with its arguments on one
// numbered hook of a component, with a trigger list for hooks 18 to 23, or drops the whole hook
// table. Each has a by-id and an active form over one body (the hook frames).
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/components/ComponentHooks.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;

constexpr uint8_t kFirstTriggerHook = 18;

// The trigger list of hook n, null for a hook without one.
HookTriggerList* TriggerListOf(ComponentHooks& hooks, uint8_t hook)
{
    const int32_t index = int32_t(hook) - kFirstTriggerHook;
    return index >= 0 && index < ComponentHooks::kTriggerListCount ? &hooks.triggerLists[index] : nullptr;
}

// The arguments (last type character first, so they end in push order) and the script id; -1
// unbinds: no script and no arguments. The caller has checked that the stacks hold them.
ComponentHook PopHookBinding(ScriptState& state, const std::string& types)
{
    ComponentHook binding;
    binding.arguments.AppendDefault(types.size());
    for (size_t k = types.size(); k-- > 0;) {
        if (types[k] == 'l') {
            binding.arguments[k].SetInt64(state.PopInt64());
        } else if (types[k] == 's') {
            binding.arguments[k] = state.PopString();
        } else {
            binding.arguments[k].SetInt(state.PopInt());
        }
    }
    binding.scriptId = state.PopInt();
    if (binding.scriptId == -1) {
        binding.scriptId = kNoHookScript;
        binding.arguments.Clear();
    }
    return binding;
}

// The one body of every set instruction. Nothing changes unless the stacks hold all the type
// string asks: its arguments, the trigger values with their count, and the script id.
ScriptStatus& SetHookFromStack(ComponentHooks& hooks, uint8_t hook, ScriptState& state)
{
    if (state.StringCount() == 0) {
        state.MarkFault("string stack empty");
        return ScriptStatus::Failed;
    }
    std::string types(state.StringEntry(state.StringCount() - 1).AsString());
    const bool hasTriggers = !types.empty() && types.back() == 'Y';
    if (hasTriggers) types.pop_back();
    uint64_t ints = 1;
    uint64_t strings = 1;
    uint64_t longs = 0;
    for (char c : types) {
        if (c == 'l') {
            ++longs;
        } else if (c == 's') {
            ++strings;
        } else {
            ++ints;
        }
    }
    int32_t count = 0;
    if (hasTriggers) {
        if (state.IntCount() == 0) {
            state.MarkFault("int stack empty");
            return ScriptStatus::Failed;
        }
        count = state.PopInt();
        state.PushInt(count);
        ints += 1 + (count > 0 ? uint64_t(count) : 0);
    }
    if (state.IntCount() < ints || state.StringCount() < strings || state.Int64Count() < longs) {
        state.MarkFault("hook operands exceed the stacks");
        return ScriptStatus::Failed;
    }

    state.PopString();
    if (hasTriggers) {
        state.PopInt();
        HookTriggerList* list = TriggerListOf(hooks, hook);
        if (count > 0 && list != nullptr) {
            list->Clear();
            list->AppendZeros(size_t(count));
            for (size_t i = size_t(count); i-- > 0;) (*list)[i] = state.PopInt();
        } else if (count > 0) {
            for (int32_t i = 0; i < count; ++i) state.PopInt();
        }
    }
    hooks.SetHook(hook, PopHookBinding(state, types));
    return ScriptStatus::Continue;
}

template <uint8_t Hook>
ScriptStatus& SetHookBody(const ComponentPtr&, ComponentHooks& hooks, ScriptClient&, ScriptState& state)
{
    return SetHookFromStack(hooks, Hook, state);
}

// Drops the table with every record, the trigger lists and the counters; the next hook
// instruction starts an empty one.
ScriptStatus& ClearHooksBody(const ComponentPtr& component, ComponentHooks&, ScriptClient&, ScriptState&)
{
    component->hooks.reset();
    return ScriptStatus::Continue;
}

}  // namespace

#define MRV_HOOK_OP_PAIR(Name, Body)                                                                   \
    ScriptStatus& Op##Name(ScriptClient& client, ScriptState& state)                                   \
    {                                                                                                   \
        return RunHookOpById(client, state, Body);                                                     \
    }                                                                                                   \
    ScriptStatus& Op##Name##OnActive(ScriptClient& client, ScriptState& state)                         \
    {                                                                                                   \
        return RunHookOpOnActive(client, state, Body);                                                 \
    }
#define MRV_SET_HOOK_PAIR(N) MRV_HOOK_OP_PAIR(SetHook##N, &SetHookBody<N>)

MRV_SET_HOOK_PAIR(0)
MRV_SET_HOOK_PAIR(1)
MRV_SET_HOOK_PAIR(2)
MRV_SET_HOOK_PAIR(3)
MRV_SET_HOOK_PAIR(4)
MRV_SET_HOOK_PAIR(5)
MRV_SET_HOOK_PAIR(6)
MRV_SET_HOOK_PAIR(7)
MRV_SET_HOOK_PAIR(8)
MRV_SET_HOOK_PAIR(9)
MRV_SET_HOOK_PAIR(10)
MRV_SET_HOOK_PAIR(11)
MRV_SET_HOOK_PAIR(12)
MRV_SET_HOOK_PAIR(13)
MRV_SET_HOOK_PAIR(14)
MRV_SET_HOOK_PAIR(15)
MRV_SET_HOOK_PAIR(16)
MRV_SET_HOOK_PAIR(18)
MRV_SET_HOOK_PAIR(19)
MRV_SET_HOOK_PAIR(20)
MRV_SET_HOOK_PAIR(21)
MRV_SET_HOOK_PAIR(22)
MRV_SET_HOOK_PAIR(23)
MRV_SET_HOOK_PAIR(24)
MRV_SET_HOOK_PAIR(25)
MRV_SET_HOOK_PAIR(26)
MRV_SET_HOOK_PAIR(27)
MRV_SET_HOOK_PAIR(28)
MRV_SET_HOOK_PAIR(30)
MRV_SET_HOOK_PAIR(31)
MRV_SET_HOOK_PAIR(32)
MRV_SET_HOOK_PAIR(33)
MRV_SET_HOOK_PAIR(34)
MRV_SET_HOOK_PAIR(37)
MRV_SET_HOOK_PAIR(38)
MRV_SET_HOOK_PAIR(39)
MRV_SET_HOOK_PAIR(40)
MRV_SET_HOOK_PAIR(41)
MRV_SET_HOOK_PAIR(42)
MRV_SET_HOOK_PAIR(43)
MRV_SET_HOOK_PAIR(44)
MRV_SET_HOOK_PAIR(45)
MRV_SET_HOOK_PAIR(46)
MRV_SET_HOOK_PAIR(47)
MRV_SET_HOOK_PAIR(48)
MRV_SET_HOOK_PAIR(49)
MRV_SET_HOOK_PAIR(50)
MRV_SET_HOOK_PAIR(51)
MRV_SET_HOOK_PAIR(52)
MRV_HOOK_OP_PAIR(ClearHooks, &ClearHooksBody)

#undef MRV_SET_HOOK_PAIR
#undef MRV_HOOK_OP_PAIR

}  // namespace mrv
