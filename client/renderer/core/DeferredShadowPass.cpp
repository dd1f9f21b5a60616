/*
 * Computes a screen-wide shadow term by drawing one quad that reads a normal texture and a depth
 * texture. PrepareWork aims the item at outputTarget; Render then picks the program for the
 * enabled effects, fills its matrices and sun direction from the view and the sunlight blocks,
 * binds both textures and draws. Both target handles have to be set beforehand, or nothing is
 * drawn. The effect block set is shared state: Render changes its lookup size for the draw and
 * puts the old size back at the end.
 */
#include "client/renderer/core/DeferredShadowPass.h"

#include <GL/glew.h>

#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/TargetViewport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

constexpr uint32_t kTypeMat4 = 0x8B5C, kTypeVec3 = 0x8B51;

constexpr ShaderParameterDesc Uniform(const char* name, uint32_t type) {
    return ShaderParameterDesc{name, ShaderNameHash(name), type, 0, kUniformSemantic};
}

// A negative location means the linked program has no such active uniform, so a variant without it
// is skipped quietly.
void SetMatrix(ShaderProgram_OGL& program, const char* name, const Matrix4x4& m) {
    const int32_t location = program.GetUniformLocation(UniformName(name));
    if (location >= 0) SetUniformMatrix4fv(&program, location, 1, m.m);
}

}  // namespace

DeferredShadowPass::DeferredShadowPass()
    : FullscreenPass(kPassDeferredShadow),
      uniformDescs{Uniform("uCustomProjectionMatrix", kTypeMat4), Uniform("uSceneInvProjSunlightViewMatrix", kTypeMat4),
                   Uniform("uInvViewSpaceSunDirection", kTypeVec3)} {
    // These bits are the ceiling on what Render can request. It intersects them with the enabled
    // effects, so an effect left out here reaches neither the program lookup nor BindUsed.
    for (uint32_t bit : {uint32_t(EFFECT_SUNLIGHT_DIRECT_LIGHTING), uint32_t(EFFECT_SUNLIGHT_SHADOWS),
                         uint32_t(EFFECT_SHADOWS_QUALITY_LOW), uint32_t(EFFECT_SHADOWS_QUALITY_MED),
                         uint32_t(EFFECT_SHADOWS_QUALITY_HIGH), uint32_t(EFFECT_SHADOWS_QUALITY_ULTRA),
                         uint32_t(EFFECT_TRANSLUCENT_SHADOWS), uint32_t(EFFECT_VIEW_TRANSFORMS),
                         uint32_t(EFFECT_MSAA), uint32_t(EFFECT_VIEWPORTLOOKUPSCALE)}) {
        usedEffects.Set(bit);
    }
    InitRenderGeometry(quadGeometry);
}

// UseQuad stores the addresses of the base's quadLayout and blitter buffer in quadGeometry.
// Clearing it here, before the base destructor runs, means those addresses still point at live
// objects.
DeferredShadowPass::~DeferredShadowPass() {
    sourceTarget.reset();
    outputTarget.reset();
    quadGeometry.m_vertexArray.reset();
    quadGeometry.ResetForPool();
}

// The base drops the layout state first; the vertex array built against that layout then has to go
// too, so that the next draw makes a new one. The two target handles are left as they are.
void DeferredShadowPass::ReleaseDeviceResources() {
    FullscreenPass::ReleaseDeviceResources();
    quadGeometry.m_vertexArray.reset();
    quadGeometry.ResetForPool();
}

Vector3 DeferredShadowPass::ViewSpaceSunDirection(const float towardsSun[3], const Matrix4x4& view) {
    const Vector3 d = TransformDirection(Vector3{towardsSun[0], towardsSun[1], towardsSun[2]}, view);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated comparison so that a NaN length also yields the zero vector instead of
    // being divided through. With an identity view, (0, 3, 4) has length 5 and gives (0, 0.6,
    // 0.8).
    if (!(length > 0.0f)) return Vector3{0.0f, 0.0f, 0.0f};
    return Vector3{d.x / length, d.y / length, d.z / length};
}

Matrix4x4 DeferredShadowPass::ScreenToLightView(const Matrix4x4& viewProjection, const Matrix4x4& lightView) {
    // Invert works in place, so it is given a copy and the camera's matrix stays unchanged.
    Matrix4x4 inverse = viewProjection;
    Matrix4x4::Invert(inverse, nullptr);
    return inverse * lightView;
}

bool DeferredShadowPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc&,
                                     RenderPassSlot*) {
    if (!outputTarget) return false;
    // The size comes from the output's first colour texture, not from the view's viewports, so the
    // output may differ in size from the view.
    const Texture_OGL* colour = outputTarget->GetColourTexture(0);
    if (colour == nullptr) return false;
    SetRenderTarget(*item.GetTargetSetup(), outputTarget.get(), colour->GetDesc().width, colour->GetDesc().height);
    return true;
}

void DeferredShadowPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                                RenderViewDesc& view, RenderPassSlot*) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    const Texture_OGL* normals = sourceTarget ? sourceTarget->GetColourTexture(0) : nullptr;
    const Texture_OGL* depth = sourceTarget ? sourceTarget->GetDepthTexture() : nullptr;
    if (context == nullptr || !outputTarget || normals == nullptr || depth == nullptr) return;
    // The lookup scale follows the source texture's size for this draw. The call also returns the
    // previous size, which the last line of this method needs to undo the change for later users
    // of the same block set.
    auto [lookup, saved] = ViewportLookupScale::SetViewportSize(effects, float(normals->GetDesc().width),
                                                                float(normals->GetDesc().height));
    RenderItem item;
    item.CopyFrom(templateItem);
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    set->m_blend = &states.m_opaqueBlend;
    set->m_rasterizer = &states.m_defaultRasterizer;
    const EffectMask requested = effects.EnabledMask() & usedEffects;
    // When no program is available the draw is skipped, but the item reset and the size restore
    // below still run.
    ShaderProgramEntryPtr entry = renderer.Shaders().GetProgram(kProgram, &effects, requested.words, &quadLayout, 0, -1);
    if (entry) {
        ShaderProgram_OGL& program = entry->program;
        set->m_program = &program;
        UseQuad(quadGeometry, item);

        SetMatrix(program, "uCustomProjectionMatrix", quadTransform);
        Matrix4x4 inverseView = view.camera.view;
        Matrix4x4::Invert(inverseView, nullptr);
        SetMatrix(program, "uSceneInvViewMatrix", inverseView);
        // GetBlock returns a reference, so the pointer cast is what tells whether the block
        // registered under this id has the expected type. If it has not, the uniform is simply not
        // set.
        if (auto* shadows = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS))) {
            SetMatrix(program, "uSceneInvProjSunlightViewMatrix",
                      ScreenToLightView(view.camera.viewProjection, shadows->ViewBlockData()));
        }
        if (auto* sun = dynamic_cast<Sunlight*>(&effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING))) {
            const int32_t location = program.GetUniformLocation(UniformName("uInvViewSpaceSunDirection"));
            if (location >= 0) {
                const Vector3 d = ViewSpaceSunDirection(sun->BlockData(), view.camera.view);
                SetUniform3f(&program, location, d.x, d.y, d.z);
            }
        }
        // Normals go to unit 0 and depth to unit 1. Textures and effect bindings have to be on the
        // item before Submit, and Submit comes before the draw that relies on that state.
        AddTexture(*set, 0, normals, program.GetUniformLocation(UniformName("uNormalTexture")), nullptr);
        AddTexture(*set, 1, depth, program.GetUniformLocation(UniformName("uDepthTexture")), nullptr);
        effects.BindUsed(item, *context, program, requested);
        context->Submit(item);
        context->DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
    }
    item.Reset();
    if (lookup != nullptr) ViewportLookupScale::SetViewportSize(effects, saved[0], saved[1]);
}

}  // namespace mrv
