// The light animation definitions of the definition manager, as point lights look them up.
#pragma once

#include "client/renderer/lighting/PointLight.h"

namespace mrv {

class DefinitionManager;

class DefinitionLightAnimations : public LightAnimationSource {
public:
    explicit DefinitionLightAnimations(DefinitionManager* manager) : m_manager(manager) {}
    // Only while the manager is ready; a record not in yet is asked for and found later.
    bool FindLightAnimation(int32_t id, LightAnimationParameters& out) override;

private:
    DefinitionManager* m_manager;
};

}  // namespace mrv
