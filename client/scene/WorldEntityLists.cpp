#include "client/scene/WorldEntityLists.h"

namespace mrv {

namespace {
TickEntityRefs* g_tickEntityRefs = nullptr;
constexpr int32_t kInWorld = 30;
}  // namespace

void EffectEntityList::OnMainStateChange(int32_t, int32_t newState) {
    for (const std::shared_ptr<SceneEntity>& effect : m_effects.Entries()) {
        if (effect) {
            effect->OnRemove();
        }
    }
    m_effects.Entries().clear();
    if (m_state == 0) {
        m_updates.Entries().clear();
    } else if (m_state == 1 && newState == kInWorld) {
        m_state = 2;
    }
}

TickEntityRefs* TickEntityRefs::Get() { return g_tickEntityRefs; }

TickEntityRefs* TickEntityRefs::Create() {
    if (g_tickEntityRefs == nullptr) {
        g_tickEntityRefs = new TickEntityRefs();
    }
    return g_tickEntityRefs;
}

void TickEntityRefs::Destroy() {
    delete g_tickEntityRefs;
    g_tickEntityRefs = nullptr;
}

}  // namespace mrv
