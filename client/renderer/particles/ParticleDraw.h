// The queued particle draw: a pooled callback per system and pass that binds the particle
// program and writes the system's quads into the renderer's staging buffer, batch by batch.
#pragma once

#include <cstdint>

#include "client/renderer/core/CallbackSlotPool.h"
#include "client/renderer/core/Renderable.h"

namespace mrv {

class ParticleQuadBuffers;
struct RenderGeometry;
class ParticleSystem;
class SceneRenderer;

class ParticleDrawCallback final : public DrawItem {
public:
    // From the process-wide pool of 256 while it has room, else from the heap.
    static ParticleDrawCallback* Create(ParticleSystem& system, const OrientedBox& box, float depth,
                                        RenderGeometry* geometry);
    ~ParticleDrawCallback() override = default;

    void Release() override;
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }
    static ParticleQuadBuffers& GetBufferSet(SceneRenderer& renderer);
    // Application seconds brought into [0, 65535) by adding or subtracting 65535.
    static float AnimationTime(float seconds);

    RenderGeometry* geometry = nullptr;
    ParticleSystem* system = nullptr;
};

// The 256 pooled callbacks.
using ParticleDrawCallbackPool = CallbackSlotPool<ParticleDrawCallback, 256>;

// The particles' depth-key sort, largest key first: an introspective quicksort (depth limit
// 2 floor(log2 n)) whose ranges of 28 or fewer are finished by insertion sort.
struct Particle;
void SortParticlesBackToFront(Particle* first, Particle* last);

}  // namespace mrv
