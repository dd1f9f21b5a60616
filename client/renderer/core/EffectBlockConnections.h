// What the renderer connects its effect blocks to: the view-transform upload of
// RenderQueueSet::PrepareView, through the VIEW_TRANSFORMS block, and the texture units the
// blocks acquire by id.
#pragma once

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"

namespace mrv {

class EffectBlockConnections final : public IViewTransformsUpload, public TextureSlotAllocator {
public:
    EffectBlockConnections(EffectBlockSet& effects, UniformBufferBindings& textureUnits)
        : m_effects(effects), m_textureUnits(textureUnits) {}

    // Fills the block from the view's camera, with its clip planes (read back from the projection
    // by ViewMatrices::GetNearFar when the camera carries none).
    void UpdateViewTransforms(const RenderViewDesc& view) override;
    int32_t AcquireTextureSlot(uint32_t id) override { return m_textureUnits.Acquire(id); }

private:
    EffectBlockSet& m_effects;
    UniformBufferBindings& m_textureUnits;
};

}  // namespace mrv
