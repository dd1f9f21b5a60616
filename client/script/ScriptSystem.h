// The client-script runtime's module: 32 pooled execution states, the interpreter loop with its
// instruction budget and crash guard, the runs waiting for the next tick, the script error
// reports, five queues of deferred script requests (the packet dispatcher reads nothing while
// the system is not idle), the per-tick ageing of the script cache, and the trigger entry points that look a trigger script up by subject, then by category, then
// the trigger's default, and run it with the target as the current entity.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/SceneEntity.h"
#include "client/script/ScriptCacheAccess.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"

namespace mrv {

class CrashException;

// One deferred invocation of a client script.
struct ScriptRequest {
    int32_t scriptId = -1;
};

// The state of the run in progress.
struct ScriptRun {
    // None: a script without a target (the camera events).
    enum class Target { Component, Loc, ItemStack, None };

    int32_t trigger = -1;
    int32_t budget = 0;
    Target kind = Target::Component;
    std::shared_ptr<SceneEntity> entity;
    // The target's index, location id or object id.
    int32_t value = -1;
};

class ScriptSystem final : public IClientModule {
public:
    static constexpr int kRequestQueues = 5;
    static constexpr uint64_t kScriptIdleTicks = 500;
    static constexpr int32_t kTriggerBudget = 500000;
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

    // Where a trigger script is filed: under the subject, under the category, or as the
    // trigger's default (key ignored).
    enum class TriggerScope : int32_t { Subject = 0, Category = 1, Default = 2 };

    // Runs one script; installed with the interpreter.
    using Interpreter = std::function<void(const Script&, ScriptRun&)>;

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

    void QueueRequest(int queue, const ScriptRequest& request);
    bool HasQueuedRequests() const;
    size_t QueuedRequests(int queue) const { return m_queues[size_t(queue)].size(); }
    void ClearRequests();

    // Once per tick: ages the script cache, then resumes the waiting runs in their order; when
    // one suspends again (or starts a run that does) the rest wait behind it for the next tick.
    void Update();
    // No waiting run and no queued request.
    bool IsIdle() const { return m_waiting.empty() && !HasQueuedRequests(); }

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
    // Puts a prepared state on the waiting list without running it.
    void AddWaitingRun(ScriptState& state, uint32_t budget) { m_waiting.push_back({&state, budget}); }

    // Filed by the script loader as trigger scripts arrive.
    void SetTriggerScript(int32_t trigger, TriggerScope scope, int32_t key, int32_t scriptId);
    void SetInterpreter(Interpreter interpreter) { m_interpreter = std::move(interpreter); }
    bool IsRunning() const { return m_running; }

    void RunComponentTrigger(int32_t trigger, int32_t subject, int32_t category, std::shared_ptr<SceneEntity> target,
                             int32_t index);
    void RunLocTrigger(int32_t trigger, int32_t subject, int32_t category, std::shared_ptr<SceneEntity> loc,
                       int32_t locId);
    void RunItemStackTrigger(int32_t trigger, int32_t subject, int32_t category, std::shared_ptr<SceneEntity> pile,
                             int32_t objectId);
    // A trigger script without a target (value -1): the world view runs trigger 76 for each
    // camera event with the event's id as the subject and category -1.
    void RunTrigger(int32_t trigger, int32_t subject, int32_t category);

private:
    struct TriggerKey {
        int32_t trigger;
        TriggerScope scope;
        int32_t key;
        auto operator<=>(const TriggerKey&) const = default;
    };

    void RunTrigger(int32_t trigger, int32_t subject, int32_t category, ScriptRun::Target kind,
                    std::shared_ptr<SceneEntity> entity, int32_t value);
    // The script id filed for the trigger, or -1.
    int32_t FindTriggerScript(int32_t trigger, int32_t subject, int32_t category) const;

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
    uint32_t m_instructionCount = 0;
    const ScriptOpEntry* m_currentOp = nullptr;
    const std::array<ScriptOpEntry, kScriptOpCount>* m_table;
    std::unique_ptr<StateSlot[]> m_slots;
    std::vector<SuspendedRun> m_waiting;
    std::vector<SuspendedRun> m_waitingSpare;
    std::array<std::deque<ScriptRequest>, kRequestQueues> m_queues;
    std::map<TriggerKey, int32_t> m_triggers;
    Interpreter m_interpreter;
    bool m_running = false;
};

}  // namespace mrv
