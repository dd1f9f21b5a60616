// What a scene node asks of the object that owns it: its load state, readiness, load weight
// and load progress. Scene entities implement it.
#pragma once

#include <cstdint>

#include "core/math/Bounds.h"

namespace mrv {

class SceneEntity;

class ISceneNodeOwner {
public:
    virtual ~ISceneNodeOwner() = default;
    // The owner's load-state byte; 0 leaves the node out of box queries. The box is the one
    // being queried.
    virtual uint8_t GetLoadState(const AABB& box) const {
        (void)box;
        return m_loadState;
    }
    virtual bool IsReady() const { return true; }
    // The owner's load weight; 0 (no weight) for an owner outside any world scene.
    virtual float GetModelResource() const { return 0.0f; }
    // Loading progress from 0 to 1.
    virtual float GetLoadProgress() const { return 1.0f; }
    // The owner as a scene entity, for the scene's entity walks; null for other owners.
    virtual SceneEntity* AsSceneEntity() { return nullptr; }

protected:
    uint8_t m_loadState = 0;
};

}  // namespace mrv
