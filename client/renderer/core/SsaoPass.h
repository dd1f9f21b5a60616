// The ambient-occlusion pass (index 12): the main view's occlusion image into the "SSAO" frame
// target from the normals and depth of "GBufferNormalDepth". Mode 1 draws program 19 once;
// mode 2 draws program 18 and, with the blur flag, program 17 horizontally into a pooled
// "SSAOBlur" target and vertically back.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "client/renderer/core/FullscreenPass.h"
#include "client/renderer/lighting/EffectMask.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

class ShaderProgram_OGL;
struct Viewport;

// The process-wide algorithm: 1 normal-oriented, 2 horizon-based; any other value draws nothing.
// The AmbientOcclusion option stores its level here.
inline std::atomic<uint32_t> SsaoMode{1};

class SsaoPass final : public FullscreenPass {
public:
    static constexpr uint32_t kBlurProgram = 17;
    static constexpr uint32_t kHorizonProgram = 18;
    static constexpr uint32_t kNormalProgram = 19;
    static constexpr int32_t kNoiseSize = 4;
    static constexpr int32_t kOffsetNoiseFormat = 5;    // two floats a texel
    static constexpr int32_t kRotationNoiseFormat = 2;  // three floats a texel
    static constexpr const char* kBlurTargetName = "SSAOBlur";

    // (x, y) of the offset noise's sixteen texels, row by row.
    static const std::array<float, 32> kOffsetNoise;
    // (cos a, sin a, seed / 2^30) of the rotation noise's texels from the seeded generator.
    static std::array<float, 48> RotationNoise();

    SsaoPass();
    ~SsaoPass() override;

    // False without either target or without a viewport; otherwise the view's last viewport
    // and the SSAO target.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    // The base's step, then the noise textures (recorded for the render thread when the
    // caller may not run GL).
    void CreateDeviceResources() override;
    // The base's step, the noise textures and both geometry bindings.
    void ReleaseDeviceResources() override;

    // The normals and depth read: the scene target a world frame lends, else normalDepthTarget.
    RenderTarget_OGL* NormalDepth() const { return lentSceneTarget ? lentSceneTarget.get() : normalDepthTarget.get(); }

    RenderTargetHandle normalDepthTarget;
    RenderTargetHandle ssaoTarget;
    Texture2D_OGL offsetNoiseTexture{"Texture2D"};
    Texture2D_OGL rotationNoiseTexture{"Texture2D"};
    EffectMask programEffectMask;
    RenderGeometry occlusionGeometry;
    RenderGeometry blurGeometry;

private:
    void CreateNoiseTextures();
    // One full-screen draw of the program into the item's target; false when it had no program.
    bool Draw(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, const RenderViewDesc& view,
              uint32_t program, RenderGeometry& geometry, DeferredRenderContext_OGL& context,
              ShaderProgram_OGL*& drawn);
    void BlurImage(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                   const RenderViewDesc& view, DeferredRenderContext_OGL& context);
};

}  // namespace mrv
