// The client-script runtime's module: five queues of deferred script requests (the packet
// dispatcher reads nothing while any holds one), the per-tick ageing of the script cache, and
// the trigger entry points that look a trigger script up by subject, then by category, then
// the trigger's default, and run it with the target as the current entity.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "app/IClientModule.h"
#include "client/scene/SceneEntity.h"
#include "client/script/ScriptCacheAccess.h"

namespace mrv {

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

    // Where a trigger script is filed: under the subject, under the category, or as the
    // trigger's default (key ignored).
    enum class TriggerScope : int32_t { Subject = 0, Category = 1, Default = 2 };

    // Runs one script; installed with the interpreter.
    using Interpreter = std::function<void(const Script&, ScriptRun&)>;

    // Fills the instruction table (ScriptSystem::RegisterOps).
    explicit ScriptSystem(IScriptCache* cache) : m_cache(cache) { RegisterOps(); }

    // Stores every row of the instruction list into the instruction table: entry n gets opcode
    // n, its flag and its handler (none for an instruction not built yet). Calling it again
    // changes nothing.
    static void RegisterOps();

    void OnMainStateChange(int32_t, int32_t) override {}

    void QueueRequest(int queue, const ScriptRequest& request);
    bool HasQueuedRequests() const;
    size_t QueuedRequests(int queue) const { return m_queues[size_t(queue)].size(); }
    void ClearRequests();

    // Once per tick.
    void Update();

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

    IScriptCache* m_cache;
    std::array<std::deque<ScriptRequest>, kRequestQueues> m_queues;
    std::map<TriggerKey, int32_t> m_triggers;
    Interpreter m_interpreter;
    bool m_running = false;
};

}  // namespace mrv
