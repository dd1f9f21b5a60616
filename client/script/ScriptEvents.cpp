// The runners of the script system: hook events with their placeholder arguments, the load
// hooks of an opened interface, and the trigger scripts found by their three keys.
#include <utility>

#include "client/scene/entities/LocEntity.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/components/Interface.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// Turns client happenings into script runs. A runner finds its script, by id for hook events or
// through FindTriggerScript for triggers, takes a pooled state, writes the arguments into it and
// only then hands both to StartRun. RunInterfaceLoadHooks feeds ExecuteEvent with the load hooks
// of an interface's components. The runners differ when a run cannot start at once: hook events,
// plain triggers and triggers with arguments go into member queues, menu runs that got a state
// join the waiting runs, and character, scenery and item stack triggers are dropped.
constexpr uint8_t kLoadHook = 36;

// Null and static components answer -1, so neither can be mistaken for child 0.
int32_t ChildIndexOf(const std::shared_ptr<Component>& component)
{
    return component && !component->IsStatic() ? int32_t(component->childIndex) : -1;
}

bool Is(int32_t value, EventArg arg) { return value == int32_t(arg); }

// Writes an int local the script has; surplus values are left out.
void SetIntLocal(ScriptState& state, uint32_t index, int32_t value)
{
    if (index < state.IntLocalCount()) state.IntLocal(index) = value;
}

}  // namespace

// The tests run one after another on the same v, so a value put in by one is seen by those after
// it, and their order is part of the result. The child placeholders return at once, as does an id
// placeholder without a usable component. A number that matches no placeholder comes back
// unchanged.
int32_t ScriptSystem::ReplacePlaceholders(int32_t v, const ScriptEvent& event)
{
    if (Is(v, EventArg::MouseX)) v = event.mouseX;
    if (Is(v, EventArg::MouseY)) v = event.mouseY;
    if (Is(v, EventArg::ComponentId)) {
        if (!event.source || event.source->componentIndex == kNoIndex) return -1;
        v = event.source->PackedId();
    }
    if (Is(v, EventArg::OpIndex)) v = event.opIndex;
    if (Is(v, EventArg::TargetId)) {
        if (!event.target || event.target->componentIndex == kNoIndex) return -1;
        v = event.target->PackedId();
    } else if (Is(v, EventArg::ComponentChild)) {
        return ChildIndexOf(event.source);
    }
    if (Is(v, EventArg::KeyCode))
        v = event.keyCode;
    else if (Is(v, EventArg::TargetChild))
        return ChildIndexOf(event.target);
    if (Is(v, EventArg::KeyChar)) v = event.keyChar;
    if (Is(v, EventArg::InputState)) v = event.inputState;
    if (Is(v, EventArg::InputCode)) v = event.inputCode;
    return v;
}

void ScriptSystem::ExecuteEvent(const ScriptEvent& event, int32_t budget)
{
    if (event.scriptId == kNoHookScript || m_cache == nullptr) return;
    std::shared_ptr<Script> script;
    const ArchiveStatus* status = m_cache->GetScript(event.scriptId, script);
    // A missing script, or a ready status without a script, drops the event; a pending one goes on
    // to the queue below.
    if (status == ArchiveStatus::Missing || (status == ArchiveStatus::Ready && !script)) return;
    PooledScriptState* state = nullptr;
    // Behind a waiting run or a queued event, the event waits too: events run in their order.
    if (status == ArchiveStatus::Ready && m_waiting.empty() && m_events.empty()) state = AcquireState(script);
    // Null means that the script is still loading, that other work is ahead, or that no state was
    // free. The event is stored with its budget and with its placeholders not yet replaced.
    if (state == nullptr) {
        m_events.push_back({event, budget});
        return;
    }
    state->subjectValue = event.subject;
    // Each kind of argument has its own counter, so a position counts within its kind only: the
    // arguments 5, "a", 7 give int local 0 = 5, string local 0 = "a" and int local 1 = 7.
    uint32_t ints = 0;
    uint32_t strings = 0;
    uint32_t longs = 0;
    for (const Variant& arg : event.args) {
        const VariantStorage& value = arg.Storage();
        if (value.Holds<int32_t>()) {
            SetIntLocal(*state, ints++, ReplacePlaceholders(arg.AsInt(), event));
        } else if (value.Holds<VariantText>()) {
            const std::string_view text = arg.AsString();
            const std::string_view local = text == kEventOpBaseArg ? std::string_view(event.opBase)
                                           : text == kEventTextArg ? std::string_view(event.text)
                                                                   : text;
            if (strings < state->StringLocalCount()) state->StringLocal(strings).AssignString(local);
            ++strings;
        } else if (value.Holds<int64_t>()) {
            if (longs < state->Int64LocalCount()) state->Int64Local(longs) = arg.AsInt64();
            ++longs;
        }
    }
    // The depth must be in the state before the run starts, and is cleared after StartRun so that
    // the pooled state does not carry it into a later use. A negative budget becomes 0, as a plain
    // cast would turn -1 into 4294967295.
    state->eventDepth = event.depth;
    StartRun(std::move(script), uint32_t(budget > 0 ? budget : 0), *state);
    state->eventDepth = 0;
}

void ScriptSystem::RunInterfaceLoadHooks(uint32_t interfaceId)
{
    InterfaceList* interfaces = Client().Interfaces();
    if (interfaces == nullptr) return;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Interface> iface = interfaces->GetInterface(status, int32_t(interfaceId), false);
    // While the interface is loading only its id is kept, and none of its hooks run.
    if (status == ArchiveStatus::Pending) {
        m_interfaceLoads.push_back(interfaceId);
        return;
    }
    if (status != ArchiveStatus::Ready || !iface) return;
    // By index: a hook script may change the interface it runs over.
    for (size_t i = 0; i < iface->slots.size(); ++i) {
        // This copy of the pointer keeps the component alive while its hook runs, even if the
        // script takes it out of the slots.
        const std::shared_ptr<Component> component = iface->slots[i].component;
        if (!component) continue;
        const ComponentHook* record = FindHook(component->hooks.get(), kLoadHook);
        if (record == nullptr) continue;
        ExecuteEvent(ScriptEvent::ForHook(component, record), int32_t(kLoadHookBudget));
    }
}

// The keys go from narrow to broad: the subject, the category, then the trigger alone. The trigger
// number fills the low 10 bits, so it must stay below 1024. Trigger 5 with subject 3 and category
// 2 gives 3077, 67110917 and 67107845. Category -1 wraps to 0xFFFF and so yields the third key
// again. The arithmetic is unsigned because shifted or added values may wrap.
std::array<ScriptSystem::TriggerKey, 3> ScriptSystem::TriggerKeys(int32_t trigger, int32_t subject, int32_t category)
{
    const uint32_t n = uint32_t(trigger);
    return {int32_t(uint32_t(subject) << 10 | n), int32_t((uint32_t(category) + 0x10000u) << 10 | n),
            int32_t(0x3FFFC00u | n)};
}

const ArchiveStatus* ScriptSystem::FindTriggerScript(const TriggerType& trigger, int32_t subject, int32_t category,
                                                     std::shared_ptr<Script>& out)
{
    if (m_cache == nullptr || trigger.number < 0) return ArchiveStatus::Missing;
    for (const TriggerKey key : TriggerKeys(trigger.number, subject, category)) {
        out.reset();
        const ArchiveStatus* status = m_cache->GetByTriggerKey(key, out);
        // A pending narrow key ends the search; going on could pick a broader script although the
        // narrower one is about to arrive.
        if (status == ArchiveStatus::Pending) return status;
        if (status == ArchiveStatus::Ready && out) return status;
    }
    out.reset();
    return ArchiveStatus::Missing;
}

// Writes no locals, so the script does not receive the subject. The queue entry holds the address
// of the trigger type, which must therefore outlive it.
void ScriptSystem::RunTrigger(const TriggerType& trigger, int32_t subject, int32_t category)
{
    std::shared_ptr<Script> script;
    const ArchiveStatus* status = FindTriggerScript(trigger, subject, category, script);
    if (status == ArchiveStatus::Missing) return;
    if (status == ArchiveStatus::Ready && m_waiting.empty()) {
        // AcquireState gets a copy of the pointer, as the script is still needed for StartRun.
        if (PooledScriptState* state = AcquireState(script); state != nullptr) {
            StartRun(std::move(script), kRunBudget, *state);
            return;
        }
    }
    m_triggers.push_back({&trigger, subject, category});
}

void ScriptSystem::RunTriggerWithArgs(const TriggerType& trigger, int32_t subject, int32_t category, int32_t arg1,
                                      int32_t arg2)
{
    std::shared_ptr<Script> script;
    const ArchiveStatus* status = FindTriggerScript(trigger, subject, category, script);
    if (status == ArchiveStatus::Missing) return;
    if (status == ArchiveStatus::Ready && m_waiting.empty()) {
        if (PooledScriptState* state = AcquireState(script); state != nullptr) {
            // Local 0 is the subject for every such trigger; locals 1 and 2 are filled only when
            // the type takes arguments.
            SetIntLocal(*state, 0, subject);
            if (trigger.takesArguments != 0) {
                SetIntLocal(*state, 1, arg1);
                SetIntLocal(*state, 2, arg2);
            }
            StartRun(std::move(script), kRunBudget, *state);
            return;
        }
    }
    m_triggersWithArgs.push_back({&trigger, subject, category, arg1, arg2});
}

PooledScriptState* ScriptSystem::AcquireForTrigger(std::shared_ptr<Script> script, const char* runner)
{
    PooledScriptState* state = AcquireState(std::move(script));
    if (state == nullptr)
        Logger::Instance().Printf("Script system: all %u states in use, the %s trigger is dropped", kStateCount,
                                  runner);
    return state;
}

// A trigger whose script is not ready, or that comes while a run is waiting, is dropped without a
// log line; only a lack of free states is logged.
void ScriptSystem::RunCharacterTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                                       std::shared_ptr<SceneEntity> character, int32_t index)
{
    std::shared_ptr<Script> script;
    if (FindTriggerScript(trigger, subject, category, script) != ArchiveStatus::Ready || !m_waiting.empty()) return;
    PooledScriptState* state = AcquireForTrigger(script, "character");
    if (state == nullptr) return;
    state->subjectValue = uint32_t(index);
    state->contextA = std::move(character);
    StartRun(std::move(script), kRunBudget, *state);
}

void ScriptSystem::RunLocTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                                 std::shared_ptr<LocEntity> loc)
{
    std::shared_ptr<Script> script;
    if (FindTriggerScript(trigger, subject, category, script) != ArchiveStatus::Ready || !m_waiting.empty()) return;
    PooledScriptState* state = AcquireForTrigger(script, "scenery");
    if (state == nullptr) return;
    // The type id has to be read before the move on the next line empties loc. A null loc gives
    // 4294967295, the unsigned form of -1.
    state->subjectValue = loc ? uint32_t(loc->GetTypeId()) : uint32_t(-1);
    state->contextB = std::move(loc);
    StartRun(std::move(script), kRunBudget, *state);
}

void ScriptSystem::RunItemStackTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                                       std::shared_ptr<ItemStackEntity> stack)
{
    std::shared_ptr<Script> script;
    if (FindTriggerScript(trigger, subject, category, script) != ArchiveStatus::Ready || !m_waiting.empty()) return;
    PooledScriptState* state = AcquireForTrigger(script, "item stack");
    if (state == nullptr) return;
    // The first entry's item stands for the whole stack; a null or empty stack gives the unsigned
    // form of -1. This too must come before the move.
    state->subjectValue = stack && !stack->entries.empty() ? uint32_t(stack->entries.front().itemId) : uint32_t(-1);
    state->contextC = std::move(stack);
    StartRun(std::move(script), kRunBudget, *state);
}

// The caller has already filled the state's locals, so a deferred run keeps its arguments there
// and occupies the state while it waits.
void ScriptSystem::StartOrDefer(std::shared_ptr<Script> script, PooledScriptState& state)
{
    if (m_waiting.empty()) {
        StartRun(std::move(script), kRunBudget, state);
        return;
    }
    // Started by the next resume pass, after the runs waiting before it.
    BindRun(std::move(script), state);
    AddWaitingRun(state, kRunBudget);
}

// A waiting run does not stop this trigger, but a script that is still loading does: it is
// dropped, not queued.
void ScriptSystem::RunMenuTrigger(int32_t subject, int32_t category, int32_t value1, int32_t value2, int32_t value3,
                                  int32_t value4)
{
    std::shared_ptr<Script> script;
    if (FindTriggerScript(GetTriggerType(MinimenuTrigger), subject, category, script) != ArchiveStatus::Ready) return;
    PooledScriptState* state = AcquireForTrigger(script, "menu");
    if (state == nullptr) return;
    const int32_t values[] = {value1, value2, value3, value4};
    for (uint32_t i = 0; i < 4; ++i) SetIntLocal(*state, i, values[i]);
    StartOrDefer(std::move(script), *state);
}

// Looks up the same trigger type as RunMenuTrigger, so both can reach the same script; here only
// local 0 is written, with 1 or 0.
void ScriptSystem::RunMenuCloseTrigger(int32_t subject, int32_t category, bool flag)
{
    std::shared_ptr<Script> script;
    if (FindTriggerScript(GetTriggerType(MinimenuTrigger), subject, category, script) != ArchiveStatus::Ready) return;
    PooledScriptState* state = AcquireForTrigger(script, "menu close");
    if (state == nullptr) return;
    SetIntLocal(*state, 0, flag ? 1 : 0);
    StartOrDefer(std::move(script), *state);
}

}  // namespace mrv
