// A model's particle systems as its owner (an entity, a scenery batch, a projectile) holds them:
// the list of system handles Model::UpdateEmitters fills, one system per group of
// material-compatible emitter points. Releasing the list releases the systems.
#pragma once

#include <cstdint>

#include "client/renderer/particles/ParticleSystem.h"
#include "core/math/Vector.h"

namespace mrv {

using ModelEmitterList = ParticleSystemList;

// The picked-entity mark: flag 8 of the systems' renderable pass flags, as on the model's parts.
inline constexpr uint32_t kEmitterHighlightFlag = 8;

inline void SetEmitterHighlight(const ModelEmitterList& list, bool on)
{
    for (const ParticleSystemHandle& h : list.handles) {
        if (h.system == nullptr) continue;
        h.system->passFlags = on ? (h.system->passFlags | kEmitterHighlightFlag) : (h.system->passFlags & ~kEmitterHighlightFlag);
    }
}

inline bool HasEmitterHighlight(const ModelEmitterList& list)
{
    for (const ParticleSystemHandle& h : list.handles) {
        if (h.system != nullptr && (h.system->passFlags & kEmitterHighlightFlag) != 0) return true;
    }
    return false;
}

// Moves every system's live particles and triangles by the offset.
inline void TranslateEmitters(const ModelEmitterList& list, const Vector3& offset)
{
    const float by[3] = {offset.x, offset.y, offset.z};
    for (const ParticleSystemHandle& h : list.handles) {
        if (h.system != nullptr) h.system->Translate(by);
    }
}

// Whether a system of the list still holds a live particle.
inline bool HasLiveParticles(const ModelEmitterList& list)
{
    for (const ParticleSystemHandle& h : list.handles) {
        if (h.system == nullptr) continue;
        for (const ParticleEmitter& e : h.system->emitters) {
            if (!e.particles.Empty()) return true;
        }
    }
    return false;
}

}  // namespace mrv
