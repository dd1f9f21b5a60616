/*
 * Copies a light animation's settings out of the definition manager's list for point lights; on
 * failure the output is left untouched.
 */
#include "client/scene/world/LightAnimations.h"

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"

namespace mrv {

bool DefinitionLightAnimations::FindLightAnimation(int32_t id, LightAnimationParameters& out)
{
    // The list is asked for once the manager is ready, and a null manager simply finds nothing.
    if (m_manager == nullptr || m_manager->State() != DefinitionLoadState::Ready) return false;
    auto* list = static_cast<LightAnimTypeList*>(m_manager->GetList(LightAnimType::kOrdinal));
    if (list == nullptr) return false;
    const ArchiveStatus* status = nullptr;
    const auto* found = list->Get(id, &status);
    // Get returns a pointer to a held pointer, and either may be null.
    if (found == nullptr || *found == nullptr) return false;
    const LightAnimType& record = **found;
    out.waveform = record.waveform;
    out.base = record.offset;
    out.amplitude = record.amplitude;
    out.speed = record.speed;
    return true;
}

}  // namespace mrv
