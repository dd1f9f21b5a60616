// The deferred shadow pass (index 15): the sunlight shadow term of every screen pixel in one
// draw of program 23, from the normals and depth of the normal-depth target into a deferred
// shadow target. The renderer makes no such target, so in the client the pass draws nothing.
#pragma once

#include <array>
#include <cstdint>

#include "client/renderer/core/FullscreenPass.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class DeferredShadowPass final : public FullscreenPass {
public:
    static constexpr uint32_t kProgram = 23;

    DeferredShadowPass();
    ~DeferredShadowPass() override;

    // False without an output target; otherwise its full size and the target.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void ReleaseDeviceResources() override;

    // The view-space direction towards the sun: the direction through the view's rotation,
    // normalised; a zero vector stays zero.
    static Vector3 ViewSpaceSunDirection(const float towardsSun[3], const Matrix4x4& view);
    // Screen position and depth to light-view position: inverse(view-projection) x light view.
    static Matrix4x4 ScreenToLightView(const Matrix4x4& viewProjection, const Matrix4x4& lightView);

    std::array<ShaderParameterDesc, 3> uniformDescs;
    EffectMask usedEffects;
    RenderTargetHandle sourceTarget;
    RenderTargetHandle outputTarget;
    RenderGeometry quadGeometry;
};

}  // namespace mrv
