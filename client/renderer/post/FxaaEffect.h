// Edge anti-aliasing of the final image: luma from green, a local-contrast exit, a sub-pixel
// blend and an edge search whose steps follow the quality preset.
#pragma once

#include <cstdint>
#include <string>

#include "client/renderer/post/PostEffect.h"
#include "client/renderer/post/PostEffectSettings.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class FxaaEffect : public PostEffect, public FxaaSettingsTarget {
public:
    FxaaEffect(int32_t typeId, int32_t priority);
    ~FxaaEffect() override;

    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                Texture_OGL* depth, const Viewport& viewport, PostProcessChain& chain) override;
    bool IsEnabled() const override { return m_program != nullptr && m_enabled != 0; }
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;
    // Rebuilds the program for `quality` unless it is the one built; no program on devices of
    // quality level below 3.
    void BuildShaders(int32_t quality) override;

    // 10, 15, 25 for qualities 0, 1, 2; 39 otherwise.
    static int32_t PresetFor(int32_t quality);
    // The fragment source for a preset on the current device.
    static std::string BuildFragmentShader(int32_t preset);

    int32_t m_builtQuality = -1;
    int32_t m_builds = 0;  // programs built over the effect's life
    ShaderProgramHandle m_program;
};

}  // namespace mrv
