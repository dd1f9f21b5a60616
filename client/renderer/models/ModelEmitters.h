// The renderables of a model's particle emitter points as an entity shows them: one per emitter
// point, following the entity's transform and animator, with the emitter's 64-bit option mask,
// the render flags (8: highlight) and the move vector handed to it. The particle system draws
// through Submit; until it does, a renderable submits nothing. The renderables come from the pool
// the entity layer registers (SetModelRenderableSource) and go back there; without a source they
// are heap objects.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/models/ModelParticlePoint.h"
#include "core/container/InlineList.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class AnimatorState;
class ParticleManager;
class ParticleSystemList;
class EffectBlockSet;
class SceneRenderer;
struct RenderQueueSlot;
struct RenderViewDesc;

class ModelEmitterRenderable {
public:
    static constexpr uint32_t kRenderFlagHighlight = 8;

    virtual ~ModelEmitterRenderable() = default;
    virtual void Submit(RenderQueueSlot* /*slots*/, SceneRenderer& /*renderer*/, RenderViewDesc& /*view*/,
                        EffectBlockSet& /*effects*/)
    {
    }
    // Whether particles it emitted are still alive; an effect that ended waits for them.
    virtual bool HasLiveParticles() const { return false; }

    std::shared_ptr<ModelParticlePoint> point;
    // The point's particle definition id (16 bits).
    uint32_t definitionId = 0;
    Matrix4x4 transform;
    const AnimatorState* animator = nullptr;
    uint64_t mask = 0;
    uint32_t renderFlags = 0;
    Vector3 moveVector;
};

// A unique owner's deleter: kind 1 for a renderable of the registered source (which reads the
// second byte: set for one that came from the heap), 0 for a plain heap object.
struct ModelRenderableDeleter {
    static constexpr uint8_t kPlainHeap = 0;
    static constexpr uint8_t kFromSource = 1;

    uint8_t kind = kPlainHeap;
    uint8_t fromHeap = 1;

    void operator()(ModelEmitterRenderable* renderable) const;
};

using PooledModelRenderable = std::unique_ptr<ModelEmitterRenderable, ModelRenderableDeleter>;

// Where renderables are taken from and released to.
struct ModelRenderableSource {
    PooledModelRenderable (*create)();
    void (*release)(const ModelRenderableDeleter& deleter, ModelEmitterRenderable* renderable);
};

// The source must live for the rest of the process; renderables made before it stay heap objects.
void SetModelRenderableSource(const ModelRenderableSource* source);
PooledModelRenderable CreateModelRenderable();

// One renderable without allocating.
using ModelEmitterList = InlineList<PooledModelRenderable, 1>;

}  // namespace mrv
