// What every post effect shares: the effect base the chain drives, the full-screen quad's
// vertex shader and attribute bindings, and the ping-pong rule of multi-pass filters.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

class DeferredRenderContext_OGL;
class PostProcessChain;
class RenderTarget_OGL;
class Texture_OGL;

// Inputs an effect asks the chain for (PostEffect::GetRequiredInputs).
enum PostInput : uint8_t {
    kPostInputColourLevels = 1,
    kPostInputSceneDepth = 2,
    kPostInputDepthMinLevels = 4,
    kPostInputDepthMaxLevels = 8,
    kPostInputEyeAdaptation = 16,
};

// Type ids of the effect classes.
enum PostEffectType : int32_t {
    kPostEffectBloom = 1,
    kPostEffectFxaa = 2,
    kPostEffectOutline = 3,
    kPostEffectEquirectangular = 4,
    kPostEffectDepthOfField = 6,
};

class PostEffect {
public:
    virtual ~PostEffect() = default;

    // Draws the effect from `source` (and `depth`, null unless some effect asked for scene depth)
    // into `destination` over `viewport`.
    virtual void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                        Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) = 0;
    virtual void Update() {}
    virtual bool IsEnabled() const { return m_enabled != 0; }
    virtual bool CreateDeviceResources() = 0;
    virtual void ReleaseDeviceResources() = 0;
    virtual uint8_t GetRequiredInputs() const { return 0; }

    uint8_t m_enabled = 0;
    int32_t m_typeId = 0;
    int32_t m_priority = 0;
};

// The vertex stage of every post-processing pass: the HAL prologue, then a shader passing
// aTexCoord on as vTexCoord with aPos as the clip position.
std::string BuildFullscreenQuadVertexShader();
std::string BuildFullscreenQuadVertexShader(const GlslTarget& target);

// Pass i of n between two targets such that the last pass writes `a`. Returns (source texture,
// destination); the destination's contents are discarded before it is returned.
std::pair<Texture_OGL*, RenderTarget_OGL*> SelectPingPongPass(Texture_OGL* initial, RenderTarget_OGL* a,
                                                              RenderTarget_OGL* b, int32_t pass, int32_t passCount);

}  // namespace mrv
