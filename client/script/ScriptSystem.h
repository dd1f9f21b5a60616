// The client-script runtime's module: 32 pooled execution states, the interpreter loop with its
// instruction budget and crash guard, the runs waiting for the next tick, the script error
// reports, the four queues of work that waits for the next tick (interface load hooks, events,
// trigger requests with and without arguments; the packet dispatcher reads nothing while the
// system is not idle), the per-tick ageing of the script cache, and the runners that turn hook
// events and triggers into runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/SceneEntity.h"
#include "client/script/DefinitionSearchResults.h"
#include "client/script/ScriptCacheAccess.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/ui/components/ScriptRunner.h"

namespace mrv {

class CrashException;

// An event waiting for the next tick with its budget.
struct QueuedEvent {
    ScriptEvent event;
    int32_t budget = 0;
};

// Trigger requests waiting for the next tick; looked up again in full when handed back.
struct QueuedTrigger {
    const TriggerType* trigger;
    int32_t subject;
    int32_t category;
};

struct QueuedTriggerWithArgs {
    const TriggerType* trigger;
    int32_t subject;
    int32_t category;
    int32_t arg1;
    int32_t arg2;
};

class ScriptSystem final : public IClientModule, public IScriptRunner {
public:
    static constexpr uint64_t kScriptIdleTicks = 500;
    static constexpr uint32_t kStateCount = 32;
    // Instruction budgets of one Execute call.
    static constexpr uint32_t kRunBudget = 500000;
    static constexpr uint32_t kLoadHookBudget = 5000000;
    // A run resumed this often is ended: it would hold the packet dispatcher back for good.
    static constexpr uint32_t kMaxResumptions = 3000;
    // Passes over one hook queue a tick.
    static constexpr int kHookQueuePasses = 100;
    // The opcode of the return instruction, and what a report prints without a current op.
    static constexpr uint16_t kReturnOpcode = 1586;
    static constexpr uint32_t kNoOpcode = 1798;

    // A run waiting for the next tick, with the budget it gets again.
    struct SuspendedRun {
        ScriptState* state;
        uint32_t budget;
    };

    // Fills the instruction table (ScriptSystem::RegisterOps). client (may be null: nothing is
    // reported or bound) is the handlers' first argument.
    explicit ScriptSystem(IScriptCache* cache, ScriptClient* client = nullptr);
    // The same, keeping the client.
    ScriptSystem(IScriptCache* cache, std::unique_ptr<ScriptClient> client);
    ~ScriptSystem() override;

    // Stores every row of the instruction list into the instruction table: entry n gets opcode
    // n, its flag and its handler (none for an instruction not built yet). Calling it again
    // changes nothing.
    static void RegisterOps();

    void OnMainStateChange(int32_t, int32_t) override {}

    // Once per tick: ages the script cache, then resumes the waiting runs in their order; when
    // one suspends again (or starts a run that does) the rest wait behind it for the next tick
    // and no queue is served. Otherwise serves the interface loads, the events, the trigger
    // requests and those with arguments queued before this tick, each in its order.
    void Update();
    // No waiting run and the four queues empty.
    bool IsIdle() const override
    {
        return m_waiting.empty() && m_interfaceLoads.empty() && m_events.empty() && m_triggers.empty() &&
               m_triggersWithArgs.empty();
    }
    size_t QueuedInterfaceLoads() const { return m_interfaceLoads.size(); }
    const std::vector<QueuedEvent>& QueuedEvents() const { return m_events; }
    const std::vector<QueuedTrigger>& QueuedTriggers() const { return m_triggers; }
    const std::vector<QueuedTriggerWithArgs>& QueuedTriggersWithArgs() const { return m_triggersWithArgs; }

    // Events (the placeholders replaced in the run's locals) and load hooks.
    void ExecuteEvent(const ScriptEvent& event, int32_t budget) override;
    void RunInterfaceLoadHooks(uint32_t interfaceId) override;
    // An integer argument with its placeholders replaced by the event's fields.
    static int32_t ReplacePlaceholders(int32_t value, const ScriptEvent& event);

    // The trigger runners (budget 500,000). The script is the first of (subject << 10 | n),
    // ((category + 0x10000) << 10 | n), (0x3FFFC00 | n) whose lookup is not Missing.
    // A trigger key: the name hash of the script's group in the script archive.
    using TriggerKey = int32_t;
    static std::array<TriggerKey, 3> TriggerKeys(int32_t trigger, int32_t subject, int32_t category);
    void RunTrigger(const TriggerType& trigger, int32_t subject, int32_t category) override;
    void RunTriggerWithArgs(const TriggerType& trigger, int32_t subject, int32_t category, int32_t arg1,
                            int32_t arg2) override;
    void RunCharacterTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                             std::shared_ptr<SceneEntity> character, int32_t index) override;
    void RunLocTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                       std::shared_ptr<LocEntity> loc) override;
    void RunItemStackTrigger(const TriggerType& trigger, int32_t subject, int32_t category,
                             std::shared_ptr<ItemStackEntity> stack) override;
    void RunMenuTrigger(int32_t subject, int32_t category, int32_t value1, int32_t value2, int32_t value3,
                        int32_t value4) override;
    void RunMenuCloseTrigger(int32_t subject, int32_t category, bool flag) override;

    // The lowest free pooled state, prepared for script; null when all 32 are in use.
    PooledScriptState* AcquireState(std::shared_ptr<Script> script);
    bool SlotInUse(uint32_t slot) const { return m_slots[slot].inUse; }
    PooledScriptState& Slot(uint32_t slot) { return m_slots[slot].state; }
    // Empties the stacks, binds the variable domains of the run and executes it.
    void StartRun(std::shared_ptr<Script> script, uint32_t budget, PooledScriptState& state);
    // The interpreter loop: runs state until its script ends, fails, runs out of budget or
    // suspends (then it waits on the waiting list with its budget).
    void Execute(ScriptState& state, uint32_t budget);
    // The error exit of the handlers: Failed with a backtrace taken here.
    [[gnu::noinline]] static ScriptStatus& Fail() { return ScriptStatus::FailHere(); }
    // Sends the report of state's failure: tag, the ids of the running scripts innermost first,
    // the opcode and the status's message; the exception's frames, else Failed's backtrace.
    void ReportError(const ScriptState& state, const ScriptStatus& status, const char* tag,
                     const CrashException* exception, uint32_t flags);
    // The crash guard's filter: reports the fault with tag "E" and answers false, so the
    // process ends through the crash report.
    static bool OnScriptFault(const CrashException& exception, void* system, int64_t state);

    // Dispatch through table instead of the process-wide one (tests).
    void SetOpTable(const std::array<ScriptOpEntry, kScriptOpCount>* table) { m_table = table; }
    uint32_t InstructionCount() const { return m_instructionCount; }
    void SetInstructionCount(uint32_t count) { m_instructionCount = count; }
    const ScriptOpEntry* CurrentOp() const { return m_currentOp; }
    const std::vector<SuspendedRun>& WaitingRuns() const { return m_waiting; }
    // The object and database search results, kept from one run to the next.
    DefinitionSearchResults& SearchResults() { return m_searchResults; }
    // Puts a prepared state on the waiting list without running it.
    void AddWaitingRun(ScriptState& state, uint32_t budget) { m_waiting.push_back({&state, budget}); }

private:
    // The trigger's script by its three keys: Ready or Pending with the first key found, else
    // Missing.
    const ArchiveStatus* FindTriggerScript(const TriggerType& trigger, int32_t subject, int32_t category,
                                           std::shared_ptr<Script>& out);
    // An acquired state for the entity and menu runners' Ready script; null (logged) when all
    // states are in use.
    PooledScriptState* AcquireForTrigger(std::shared_ptr<Script> script, const char* runner);
    // A prepared run of the menu trigger: started now, or put on the waiting list with its
    // bindings when a run waits.
    void StartOrDefer(std::shared_ptr<Script> script, PooledScriptState& state);
    // Empties the stacks and binds the variable domains of the run.
    void BindRun(std::shared_ptr<Script> script, PooledScriptState& state);

    struct StateSlot {
        bool inUse = false;
        PooledScriptState state;
    };

    // The handlers' first argument: the given client, else one that has nothing.
    ScriptClient& Client() const;
    // The fetch, dispatch and budget loop; the status that ended or suspended the run.
    ScriptStatus& RunInstructions(ScriptState& state, uint32_t budget);
    void EndRun(ScriptState& state);

    IScriptCache* m_cache;
    std::unique_ptr<ScriptClient> m_ownedClient;
    ScriptClient* m_client;
    DefinitionSearchResults m_searchResults;
    uint32_t m_instructionCount = 0;
    const ScriptOpEntry* m_currentOp = nullptr;
    const std::array<ScriptOpEntry, kScriptOpCount>* m_table;
    std::unique_ptr<StateSlot[]> m_slots;
    std::vector<SuspendedRun> m_waiting;
    std::vector<SuspendedRun> m_waitingSpare;
    std::vector<uint32_t> m_interfaceLoads;
    std::vector<uint32_t> m_interfaceLoadsSpare;
    std::vector<QueuedEvent> m_events;
    std::vector<QueuedEvent> m_eventsSpare;
    std::vector<QueuedTrigger> m_triggers;
    std::vector<QueuedTrigger> m_triggersSpare;
    std::vector<QueuedTriggerWithArgs> m_triggersWithArgs;
    std::vector<QueuedTriggerWithArgs> m_triggersWithArgsSpare;
};

}  // namespace mrv
