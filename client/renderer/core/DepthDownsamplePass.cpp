/*
 * Reduces a depth texture into whatever target the caller's item carries, using one quad. The
 * caller sets sourceDepth and the item's target and viewport before calling Render, which takes
 * the lookup size and the multisample choice from the source and the texel size from the viewport.
 * Without a source or a main context, Render returns before changing any shared state.
 */
#include "client/renderer/core/DepthDownsamplePass.h"

#include <GL/glew.h>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

DepthDownsamplePass::DepthDownsamplePass() : FullscreenPass(kPassDepthDownsample) {
    usedEffects.Set(EFFECT_VIEWPORTLOOKUPSCALE);
    InitRenderGeometry(quadGeometry);
}

DepthDownsamplePass::~DepthDownsamplePass() { ClearGeometry(); }

// Shared by the destructor and the device release, so both leave the geometry equally empty.
void DepthDownsamplePass::ClearGeometry() {
    quadGeometry.m_vertexArray.reset();
    quadGeometry.ResetForPool();
}

void DepthDownsamplePass::ReleaseDeviceResources() {
    FullscreenPass::ReleaseDeviceResources();
    // The pointer is borrowed, so it must not be kept past a device release; Render does nothing
    // until a caller sets it again.
    sourceDepth = nullptr;
    ClearGeometry();
}

void DepthDownsamplePass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                 RenderViewDesc&, RenderPassSlot*) {
    if (sourceDepth == nullptr) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    RenderItem item;
    item.CopyFrom(templateItem);
    const TextureDesc& source = sourceDepth->GetDesc();
    auto [lookup, previous] = ViewportLookupScale::SetViewportSize(effects, float(source.width), float(source.height));

    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    set->m_blend = &states.m_opaqueBlend;
    set->m_depthStencil = &states.m_depthDisabledDepthStencil;
    set->m_rasterizer = &states.m_defaultRasterizer;
    RenderTargetSetup* setup = item.GetTargetSetup();
    // Colours copied from the template are dropped first, so that the zero colour is entry 0. The
    // flag is or-ed in, which keeps flags the caller had set.
    setup->m_clearColours.Clear();
    setup->m_clearColours.PushBack(ClearColour{0.0f, 0.0f, 0.0f, 0.0f});
    setup->m_clearFlags |= 1u;

    // The multisample bit is decided anew on each draw: a 4-sample source sets it, a 1-sample
    // source clears it. This must precede the mask below, where the bit still drops out if the
    // effect set has it disabled.
    if (source.samples >= 2) {
        usedEffects.Set(EFFECT_MSAA);
    } else {
        usedEffects.Clear(EFFECT_MSAA);
    }
    const EffectMask requested = effects.EnabledMask() & usedEffects;
    ShaderProgramEntryPtr entry =
        renderer.Shaders().GetProgram(kProgram, &effects, requested.words, &quadLayout, 0, -1);
    if (entry) {
        ShaderProgram_OGL& program = entry->program;
        set->m_program = &program;
        UseQuad(quadGeometry, item);
        effects.BindUsed(item, *context, program, requested);
        // The texel size describes the target's viewport, not the source: a 128 by 64 viewport
        // gives (1/128, 1/64). Without a viewport it falls back to (1, 1), which avoids dividing
        // by nothing.
        float width = 1.0f, height = 1.0f;
        if (!setup->m_viewports.Empty()) {
            width = float(setup->m_viewports[0].width);
            height = float(setup->m_viewports[0].height);
        }
        SetUniform2fByName(program, "uTexelSize", 1.0f / width, 1.0f / height);
        AddTexture(*set, 0, sourceDepth, program.GetUniformLocation(UniformName("uDepthTexture")),
                   &states.m_pointClampSampler);
        context->Submit(item);
        context->DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
    }
    // Outside the program check, so the shared block gets its old size back even when nothing was
    // drawn.
    if (lookup != nullptr) ViewportLookupScale::SetViewportSize(effects, previous[0], previous[1]);
    item.Reset();
}

}  // namespace mrv
