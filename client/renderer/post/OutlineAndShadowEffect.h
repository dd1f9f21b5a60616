// Coloured rims and a drop shadow grown around the visible parts of an image by one-texel
// dilation passes, the last pass making visible texels opaque and clearing the rest.
#pragma once

#include <cstdint>

#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostEffectSettings.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class OutlineAndShadowEffect : public PostEffect, public OutlineSettingsTarget {
public:
    static constexpr const char* kTargetName = "OutlineAndShadowRT";

    OutlineAndShadowEffect(int32_t typeId, int32_t priority);
    ~OutlineAndShadowEffect() override;

    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;

    // The settings: rim stages, passes per stage and the 0xAARRGGBB shadow colour (0: none).
    int32_t RimStages() const { return outlineValues[0]; }
    int32_t PassesPerStage() const { return outlineValues[1]; }
    uint32_t ShadowColour() const { return static_cast<uint32_t>(outlineValues[2]); }
    int32_t PassCount() const;
    // The 0xAARRGGBB colour of pass i.
    uint32_t PassColour(int32_t pass) const;

    ShaderProgramHandle m_program;
};

}  // namespace mrv
