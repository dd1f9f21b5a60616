// The renderables of a model's particle emitter points as an entity shows them: one per emitter
// point, following the entity's transform and animator, with the emitter's 64-bit option mask,
// the render flags (8: highlight) and the move vector handed to it. The particle system draws
// through Submit; until it does, a renderable submits nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/models/ModelParticlePoint.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class AnimatorState;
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

    std::shared_ptr<ModelParticlePoint> point;
    // The point's particle definition id (16 bits).
    uint32_t definitionId = 0;
    Matrix4x4 transform;
    const AnimatorState* animator = nullptr;
    uint64_t mask = 0;
    uint32_t renderFlags = 0;
    Vector3 moveVector;
};

using ModelEmitterList = std::vector<std::shared_ptr<ModelEmitterRenderable>>;

}  // namespace mrv
