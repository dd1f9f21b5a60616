// Request queues, cache ageing and trigger runs of the script system.
#include "client/script/ScriptSystem.h"

namespace mrv {

void ScriptSystem::QueueRequest(int queue, const ScriptRequest& request)
{
    m_queues[size_t(queue)].push_back(request);
}

bool ScriptSystem::HasQueuedRequests() const
{
    for (const auto& q : m_queues)
        if (!q.empty()) return true;
    return false;
}

void ScriptSystem::ClearRequests()
{
    for (auto& q : m_queues) q.clear();
}

void ScriptSystem::Update()
{
    if (m_cache) m_cache->AgeScripts(kScriptIdleTicks);
}

void ScriptSystem::SetTriggerScript(int32_t trigger, TriggerScope scope, int32_t key, int32_t scriptId)
{
    m_triggers[TriggerKey{trigger, scope, scope == TriggerScope::Default ? 0 : key}] = scriptId;
}

int32_t ScriptSystem::FindTriggerScript(int32_t trigger, int32_t subject, int32_t category) const
{
    const TriggerKey keys[] = {{trigger, TriggerScope::Subject, subject},
                               {trigger, TriggerScope::Category, category},
                               {trigger, TriggerScope::Default, 0}};
    for (const TriggerKey& key : keys) {
        auto it = m_triggers.find(key);
        if (it != m_triggers.end()) return it->second;
    }
    return -1;
}

void ScriptSystem::RunTrigger(int32_t trigger, int32_t subject, int32_t category, ScriptRun::Target kind,
                              std::shared_ptr<SceneEntity> entity, int32_t value)
{
    if (m_running || m_cache == nullptr || !m_interpreter) return;
    const int32_t id = FindTriggerScript(trigger, subject, category);
    if (id == -1) return;
    std::shared_ptr<Script> script;
    if (m_cache->GetScript(id, script) != ArchiveStatus::Ready || !script) return;
    ScriptRun run{trigger, kTriggerBudget, kind, std::move(entity), value};
    m_running = true;
    m_interpreter(*script, run);
    m_running = false;
}

void ScriptSystem::RunTrigger(int32_t trigger, int32_t subject, int32_t category)
{
    RunTrigger(trigger, subject, category, ScriptRun::Target::None, nullptr, -1);
}

void ScriptSystem::RunComponentTrigger(int32_t trigger, int32_t subject, int32_t category,
                                       std::shared_ptr<SceneEntity> target, int32_t index)
{
    RunTrigger(trigger, subject, category, ScriptRun::Target::Component, std::move(target), index);
}

void ScriptSystem::RunLocTrigger(int32_t trigger, int32_t subject, int32_t category, std::shared_ptr<SceneEntity> loc,
                                 int32_t locId)
{
    RunTrigger(trigger, subject, category, ScriptRun::Target::Loc, std::move(loc), locId);
}

void ScriptSystem::RunItemStackTrigger(int32_t trigger, int32_t subject, int32_t category,
                                       std::shared_ptr<SceneEntity> pile, int32_t objectId)
{
    RunTrigger(trigger, subject, category, ScriptRun::Target::ItemStack, std::move(pile), objectId);
}

}  // namespace mrv
