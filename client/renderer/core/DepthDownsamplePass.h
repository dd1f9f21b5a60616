// The depth downsample pass (index 11): one draw of program 24 over an occlusion read-back
// target, packing two depths of the source a texel for the CPU grid. The geometry passes set
// its source and call Render themselves; it is in no view's pass list.
#pragma once

#include "client/renderer/core/FullscreenPass.h"
#include "client/renderer/lighting/EffectMask.h"
#include "hal/render/OGL/commands/RenderItem.h"

namespace mrv {

class Texture_OGL;

class DepthDownsamplePass final : public FullscreenPass {
public:
    static constexpr uint32_t kProgram = 24;

    DepthDownsamplePass();
    ~DepthDownsamplePass() override;

    // Nothing without a source; otherwise clears the item's target to (0, 0, 0, 0) and draws the
    // packed depth over its first viewport, with the VIEWPORTLOOKUPSCALE size of the source for
    // the draw only.
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    // The base's steps, then no source and an empty quad geometry.
    void ReleaseDeviceResources() override;

    const Texture_OGL* sourceDepth = nullptr;  // not owned
    EffectMask usedEffects;
    RenderGeometry quadGeometry;

private:
    void ClearGeometry();
};

}  // namespace mrv
