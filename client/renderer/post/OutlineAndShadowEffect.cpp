/*
 * Draws rims and a drop shadow by running one shader program repeatedly between the destination
 * and a temporary target of the source's size. PassCount and PassColour turn the three outline
 * settings into a sequence of passes, and Render walks it, setting the colour and two switches
 * before each draw. When the program, the target manager, the temporary or a usable size is
 * lacking, the source is copied through instead.
 */
#include "client/renderer/post/OutlineAndShadowEffect.h"

#include <GL/glew.h>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/PostFilters.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kOutlineText = 40;

// The input copied unchanged into the destination, so the next effect never reads a stale one.
void CopyThrough(DeferredRenderContext_OGL& context, PostProcessChain& chain, RenderTarget_OGL* destination,
                 Texture_OGL* source, const Viewport& viewport) {
    // Without default states or a source nothing is drawn, and the destination keeps what it held.
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (defaults == nullptr || source == nullptr) {
        return;
    }
    RenderItem item;
    InitFullscreenPassItem(item);
    chain.QuadSource()->Blit(context, item, destination, source, &defaults->m_pointClampSampler, &viewport);
}

}  // namespace

OutlineAndShadowEffect::OutlineAndShadowEffect(int32_t typeId, int32_t priority) {
    m_typeId = typeId;
    m_priority = priority;
}

OutlineAndShadowEffect::~OutlineAndShadowEffect() { ReleaseDeviceResources(); }

bool OutlineAndShadowEffect::CreateDeviceResources() {
    // An earlier program goes back to the cache before its handle is overwritten. If the stored
    // text is missing, the build yields an empty handle, this returns false and Render falls back
    // to copying.
    ReleasePostProgram(m_program);
    m_program = BuildPostProgram(StoredFragmentText(kOutlineText));
    return m_program != nullptr;
}

void OutlineAndShadowEffect::ReleaseDeviceResources() { ReleasePostProgram(m_program); }

int32_t OutlineAndShadowEffect::PassCount() const {
    // One stage is there even with no rims and no shadow. Two rim stages of three passes plus a
    // shadow give (2 + 1 + 1) * 3 = 12 passes; the default settings 0, 1, 0 give one.
    return (RimStages() + 1 + (ShadowColour() != 0 ? 1 : 0)) * PassesPerStage();
}

uint32_t OutlineAndShadowEffect::PassColour(int32_t pass) const {
    // With two rim stages of three passes, passes 0 to 2 take the first colour, 3 to 5 opaque
    // white and the later ones the shadow colour, which is 0 when there is no shadow.
    if (pass < RimStages() * PassesPerStage()) {
        return pass < PassesPerStage() ? 0xFF000002u : 0xFFFFFFFFu;
    }
    return ShadowColour();
}

void OutlineAndShadowEffect::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination,
                                    Texture_OGL* source, Texture_OGL*, const Viewport& viewport,
                                    PostProcessChain& chain) {
    ShaderProgram_OGL* program = m_program.get();
    RenderTargetManager* manager = chain.GetRenderTargetManager();
    if (source == nullptr) {
        return;
    }
    const int32_t passes = PassCount();
    // Zero passes per stage also ends here, and the viewport test keeps the reciprocals below from
    // dividing by zero.
    if (program == nullptr || manager == nullptr || passes <= 0 || viewport.width <= 0 || viewport.height <= 0) {
        CopyThrough(context, chain, destination, source, viewport);
        return;
    }
    TextureDesc desc;
    desc.width = source->GetDesc().width;
    desc.height = source->GetDesc().height;
    desc.format = source->GetDesc().format;
    RenderTargetHandle temporary = manager->Acquire(kTargetName, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
    if (!temporary) {
        CopyThrough(context, chain, destination, source, viewport);
        return;
    }
    static const UniformName kRcpFrame("uOutlineAndShadowRcpFrame");
    static const UniformName kColour("uOutlineAndShadowColour");
    static const UniformName kSwitch("uOutlineAndShadowSwitch");
    static const UniformName kClamp("uOutlineAndShadowClampSwitch");
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    RenderItem item;
    InitFullscreenPassItem(item);
    const int32_t rimPasses = RimStages() * PassesPerStage();
    for (int32_t i = 0; i < passes; ++i) {
        const auto [input, output] = SelectPingPongPass(source, destination, temporary.get(), i, passes);
        const uint32_t colour = PassColour(i);
        SetUniform4f(program, program->GetUniformLocation(kRcpFrame), 1.0f / static_cast<float>(viewport.width),
                     1.0f / static_cast<float>(viewport.height), 0.0f, 0.0f);
        // Unpacks 0xAARRGGBB into r, g, b, a order: 0xFF000002 becomes (0, 0, 2/255, 1).
        SetUniform4f(program, program->GetUniformLocation(kColour), float((colour >> 16) & 255u) / 255.0f,
                     float((colour >> 8) & 255u) / 255.0f, float(colour & 255u) / 255.0f,
                     float(colour >> 24) / 255.0f);
        SetUniform1i(program, program->GetUniformLocation(kSwitch), i >= rimPasses ? 1 : 0);
        // Set on the final pass only, the one that SelectPingPongPass directs into the
        // destination.
        SetUniform1i(program, program->GetUniformLocation(kClamp), i == passes - 1 ? 1 : 0);
        DrawPostPass(context, chain.QuadSource(), item, output, input, "sSourceTex", program, &viewport,
                     defaults ? &defaults->m_pointClampSampler : nullptr);
    }
    temporary->InvalidateContents();
    manager->Release(temporary);
}

}  // namespace mrv
