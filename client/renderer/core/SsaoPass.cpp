/*
 * Draws an ambient occlusion image into ssaoTarget from the normal and depth textures, using a
 * full-screen quad and one of two programs picked by SsaoMode. Render sets the viewport scale and
 * the effect mask, Draw fills in the state common to the occlusion and blur quads, and the caller
 * adds its own inputs before submitting. In mode 2 BlurImage can follow, going through a temporary
 * target and back. Draw reads programEffectMask, so its bits must be right before each call. The
 * noise textures are made with the device resources, either at once or through the context's
 * recorded work.
 */
#include "client/renderer/core/SsaoPass.h"

#include <GL/glew.h>

#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/TargetViewport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/Texture2D.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// Selects the direction of the blur program. Render clears it and BlurImage sets it for the second
// pass; Draw lets it through only if the effect set has it enabled too.
constexpr uint32_t kEffectBlurVertical = 101;

// Runs from both the destructor and ReleaseDeviceResources, so it can meet geometry that has
// already been cleared.
void ClearGeometry(RenderGeometry& geometry) {
    geometry.m_vertexArray.reset();
    geometry.ResetForPool();
}

int32_t Location(ShaderProgram_OGL& program, const char* name) { return program.GetUniformLocation(UniformName(name)); }

void SetMatrix(ShaderProgram_OGL& program, const char* name, const Matrix4x4& m) {
    const int32_t location = Location(program, name);
    // OpenGL reports -1 for a uniform the program does not use. Skipping it lets Draw set the same
    // names for every program.
    if (location >= 0) SetUniformMatrix4fv(&program, location, 1, m.m);
}

void SetScalar(ShaderProgram_OGL& program, const char* name, float value) {
    const int32_t location = Location(program, name);
    if (location >= 0) SetUniform1f(&program, location, value);
}

// The view-space z of the near and far planes: (0, 0, -1, 1) and (0, 0, 1, 1) through the
// inverse projection.
struct PlaneDepths {
    float nearZ = 0.0f;
    float farZ = 0.0f;
};

// Dividing by w undoes the perspective scaling. For a standard OpenGL projection with near 1 and
// far 100 the results are -1 and -100, since the camera looks down negative z.
PlaneDepths PlaneDepthsOf(const Matrix4x4& inverseProjection) {
    const Vector4 n = Transform(Vector4{0.0f, 0.0f, -1.0f, 1.0f}, inverseProjection);
    const Vector4 f = Transform(Vector4{0.0f, 0.0f, 1.0f, 1.0f}, inverseProjection);
    return {n.z / n.w, f.z / f.w};
}

// Invert overwrites its argument, so it works on a copy and the view's projection stays as it was.
Matrix4x4 Inverse(const Matrix4x4& m) {
    Matrix4x4 inverse = m;
    Matrix4x4::Invert(inverse, nullptr);
    return inverse;
}

bool CreateNoise(Texture2D_OGL& offset, Texture2D_OGL& rotation) {
    TextureDesc desc;
    desc.width = desc.height = SsaoPass::kNoiseSize;
    desc.depth = 1;
    desc.samples = 1;
    desc.levels = 1;
    desc.format = SsaoPass::kRotationNoiseFormat;
    const std::array<float, 48> rotationTexels = SsaoPass::RotationNoise();
    // CreateGL gets a bare pointer with no length, so the array sizes must agree with kNoiseSize
    // and the two formats. Changing one means changing the others.
    bool ok = rotation.CreateGL(desc, rotationTexels.data());
    desc.format = SsaoPass::kOffsetNoiseFormat;
    // The call stands to the left of && so that the offset texture is attempted even when the
    // rotation texture failed.
    ok = offset.CreateGL(desc, SsaoPass::kOffsetNoise.data()) && ok;
    // Wrapping lets the small pattern tile across the screen, and point sampling keeps
    // neighbouring texels from being blended.
    const SamplerState& sampler = GetDefaultRenderStatesOrCreate().m_pointWrapSampler;
    if (ok) {
        ApplyTextureSampler(rotation, sampler);
        ApplyTextureSampler(offset, sampler);
    } else {
        // Either failing leaves neither; the next device reset tries again.
        rotation.Release();
        offset.Release();
    }
    return ok;
}

}  // namespace

const std::array<float, 32> SsaoPass::kOffsetNoise = {
    0.0643006414f, 0.499473989f, 0.754730523f, 0.470394403f, 0.917082727f, 0.669971049f, 0.750094295f, 0.909873724f,
    0.489370346f,  0.487404943f, 0.516263187f, 0.167334691f, 0.485000849f, 0.557228208f, 0.59648335f,  0.795701504f,
    0.221382767f,  0.437881052f, 0.618153334f, 0.480939627f, 0.253275156f, 0.374922216f, 0.961525023f, 0.360171288f,
    0.633285582f,  0.312503576f, 0.03387364f,  0.210884213f, 0.496586829f, 0.119688496f, 0.336636335f, 0.948734462f,
};

// Builds 16 texels of cosine, sine and a third value from a fixed seed, so the pattern is the same
// on every run. The generator advances twice per texel: the first number gives the angle, the
// second the third channel and the next seed.
std::array<float, 48> SsaoPass::RotationNoise() {
    constexpr uint32_t kMask = (1u << 30) - 1u;
    // Maps the 30-bit range onto angles from 0 to a quarter of pi. A value of 2^29 gives pi / 8,
    // so the texel starts with about 0.924 and 0.383.
    const float scale = float(3.14159265358979323846 / 4.0 / double(1u << 30));
    std::array<float, 48> texels{};
    uint32_t s = 123456789u;
    for (size_t i = 0; i < 16; ++i) {
        // The product wraps at 32 bits by the rules for unsigned arithmetic, which leaves the 30
        // bits kept by the mask correct.
        const uint32_t a = (s * 31415821u + 1u) & kMask;
        const float angle = float(a) * scale;
        s = (a * 31415821u + 1u) & kMask;
        texels[i * 3] = std::cos(angle);
        texels[i * 3 + 1] = std::sin(angle);
        texels[i * 3 + 2] = float(s) / float(1u << 30);
    }
    return texels;
}

SsaoPass::SsaoPass() : FullscreenPass(kPassSsao) {
    // The mask lists what this pass may ask of its programs. Render later rewrites the MSAA and
    // blur bits to suit the frame.
    programEffectMask.Set(EFFECT_MSAA);
    programEffectMask.Set(EFFECT_VIEWPORTLOOKUPSCALE);
    programEffectMask.Set(kEffectBlurVertical);
    InitRenderGeometry(occlusionGeometry);
    InitRenderGeometry(blurGeometry);
    // The base made the quad layout; the noise textures are this pass's part.
    CreateNoiseTextures();
}

SsaoPass::~SsaoPass() {
    ClearGeometry(occlusionGeometry);
    ClearGeometry(blurGeometry);
}

void SsaoPass::CreateNoiseTextures() {
    RenderDevice_OGL* device = GetRenderDevice();
    // With no device nothing is made, and Render fills the target with white until
    // CreateDeviceResources has succeeded.
    if (device == nullptr) return;
    DeferredRenderContext_OGL* main = device->GetMainContext();
    if (main != nullptr && main->MustRecord()) {
        Texture2D_OGL* offset = &offsetNoiseTexture;
        Texture2D_OGL* rotation = &rotationNoiseTexture;
        // The pass may be gone when the frame replays: tracked, its textures are then in the
        // context's destroyed table even though they were never made.
        offset->m_tracked = true;
        rotation->m_tracked = true;
        // Captures the texture addresses instead of this, because the pass may be destroyed before
        // the work runs. Both are checked, as CreateNoise writes to both.
        main->Run([offset, rotation](DeferredRenderContext_OGL& context) {
            if (context.IsResourceAlive(offset) && context.IsResourceAlive(rotation)) CreateNoise(*offset, *rotation);
        });
        return;
    }
    CreateNoise(offsetNoiseTexture, rotationNoiseTexture);
}

void SsaoPass::CreateDeviceResources() {
    FullscreenPass::CreateDeviceResources();
    CreateNoiseTextures();
}

void SsaoPass::ReleaseDeviceResources() {
    FullscreenPass::ReleaseDeviceResources();
    offsetNoiseTexture.Release();
    rotationNoiseTexture.Release();
    ClearGeometry(occlusionGeometry);
    ClearGeometry(blurGeometry);
}

// Points the item at ssaoTarget with a single viewport, the last of the view's list: from three
// viewports, index 2 is kept. The empty check above it matters, because Size() - 1 would otherwise
// wrap around.
bool SsaoPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc& view,
                           RenderPassSlot*) {
    if (!ssaoTarget || NormalDepth() == nullptr) return false;
    if (view.viewports.Empty()) return false;
    RenderTargetSetup* setup = item.GetTargetSetup();
    const Viewport last = view.viewports[view.viewports.Size() - 1];
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(last);
    SetRenderTarget(*setup, ssaoTarget.get());
    return true;
}

// Prepares the item but issues no draw call. On true, drawn is the program to set further uniforms
// on, and the caller still has to submit. On false, drawn is null and the item must not be drawn.
// NormalDepth() is used unchecked, so callers make sure of it first, as Render does.
bool SsaoPass::Draw(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, const RenderViewDesc& view,
                    uint32_t programNumber, RenderGeometry& geometry, DeferredRenderContext_OGL& context,
                    ShaderProgram_OGL*& drawn) {
    drawn = nullptr;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderStateSet* set = item.GetStateSet();
    // Opaque blending with depth testing off makes the quad replace what the target held.
    set->m_blend = &states.m_opaqueBlend;
    set->m_depthStencil = &states.m_depthDisabledDepthStencil;
    set->m_rasterizer = &states.m_defaultRasterizer;
    // The set's enabled effects: MSAA and the blur direction are plain features, never active.
    const EffectMask requested = effects.EnabledMask() & programEffectMask;
    ShaderProgramEntryPtr entry =
        renderer.Shaders().GetProgram(programNumber, &effects, requested.words, &quadLayout, 0, -1);
    if (!entry) return false;
    ShaderProgram_OGL& program = entry->program;
    set->m_program = &program;
    UseQuad(geometry, item);
    effects.BindUsed(item, context, program, requested);

    SetMatrix(program, "uSceneProjectionMatrix", view.camera.projection);
    // This matrix places the quad, while the two scene matrices around it come from the camera and
    // describe the image being read.
    SetMatrix(program, "uProjectionMatrix", quadTransform);
    SetMatrix(program, "uSceneInvProjMatrix", Inverse(view.camera.projection));
    // Slots 0 and 1 are taken here; callers put their own texture in slot 2.
    AddTexture(*set, 0, NormalDepth()->GetColourTexture(0), Location(program, "uNormalTexture"), nullptr);
    AddTexture(*set, 1, NormalDepth()->GetDepthTexture(), Location(program, "uDepthTexture"), nullptr);
    drawn = &program;
    return true;
}

void SsaoPass::Render(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                      RenderViewDesc& view, RenderPassSlot*) {
    if (!ssaoTarget) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    RenderTarget_OGL* const normalDepth = NormalDepth();
    const Texture_OGL* normals = normalDepth != nullptr ? normalDepth->GetColourTexture(0) : nullptr;
    const Texture_OGL* depth = normalDepth != nullptr ? normalDepth->GetDepthTexture() : nullptr;
    if (normals == nullptr || depth == nullptr || !offsetNoiseTexture.IsCreated() ||
        !rotationNoiseTexture.IsCreated()) {
        // A white image: no occlusion rather than a stale one.
        context->ClearRenderTargetColour(ssaoTarget.get(), 1.0f, 1.0f, 1.0f, 1.0f);
        return;
    }
    float width = 0.0f, height = 0.0f;
    // The view's first viewport gives the size, and the target's own colour texture stands in when
    // the view has none. If neither exists the size stays 0 by 0.
    if (!view.viewports.Empty()) {
        width = float(view.viewports[0].width);
        height = float(view.viewports[0].height);
    } else if (const Texture_OGL* colour = ssaoTarget->GetColourTexture(0)) {
        width = float(colour->GetDesc().width);
        height = float(colour->GetDesc().height);
    }
    // The effect set is shared with other passes, so the previous size is kept and put back at the
    // end. A null lookup means there is nothing to restore.
    auto [lookup, saved] = ViewportLookupScale::SetViewportSize(effects, width, height);
    // Follows the depth texture of this frame: 4 samples set the bit, 1 sample clears it.
    if (depth->GetDesc().samples >= 2) {
        programEffectMask.Set(EFFECT_MSAA);
    } else {
        programEffectMask.Clear(EFFECT_MSAA);
    }
    // BlurImage leaves this bit set after its second pass, so without the clear the next frame's
    // occlusion and first blur pass would ask for the vertical variant.
    programEffectMask.Clear(kEffectBlurVertical);

    const SsaoParameters& p = renderer.Ssao();
    // Read once, so that a change from another thread cannot mix the two modes within one frame.
    // Values other than 1 and 2 draw nothing and leave the target as it is.
    const uint32_t mode = SsaoMode.load(std::memory_order_relaxed);
    if (mode == 1 || mode == 2) {
        RenderItem item;
        // Works on a copy because BlurImage copies the same template again for its own passes.
        item.CopyFrom(templateItem);
        ShaderProgram_OGL* program = nullptr;
        const uint32_t number = mode == 1 ? kNormalProgram : kHorizonProgram;
        if (Draw(renderer, item, effects, view, number, occlusionGeometry, *context, program)) {
            RenderStateSet& states = *item.GetStateSet();
            if (mode == 1) {
                const PlaneDepths planes = PlaneDepthsOf(Inverse(view.camera.projection));
                // With planes at -1 and -100 this is -99: the distance between them, with the sign
                // of view-space z.
                SetScalar(*program, "uZFar", planes.farZ - planes.nearZ);
                SetScalar(*program, "uMinSamples", 4.0f);
                SetScalar(*program, "uBaseSamples", 10.0f);
                SetUniform2fByName(*program, "uInverseNoiseTexSize", 1.0f / float(kNoiseSize), 1.0f / float(kNoiseSize));
                AddTexture(states, 2, &offsetNoiseTexture, Location(*program, "uNoiseTexture"), nullptr);
                SetUniform4fByName(*program, "uParams", p.distanceScale, p.maxDistance, p.blurSharpness,
                                   p.falloff * p.distanceScale);
            } else {
                AddTexture(states, 2, &rotationNoiseTexture, Location(*program, "uNoiseTexture"), nullptr);
                // The second component is the negative inverse square of the radius: a radius of 2
                // gives -0.25. The radius must not be 0.
                SetUniform4fByName(*program, "uParams", p.radius, -1.0f / (p.radius * p.radius), p.bias, p.power);
            }
            context->Submit(item);
            context->DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
        }
        // Runs whether or not the quad was drawn, so the copied state is dropped before the blur
        // starts.
        item.Reset();
        if (mode == 2 && p.enabled) BlurImage(renderer, templateItem, effects, view, *context);
    }
    if (lookup != nullptr) ViewportLookupScale::SetViewportSize(effects, saved[0], saved[1]);
}

// Blurs in two passes, image to temporary target and then back, so the result ends in ssaoTarget
// and its readers need not know a blur took place.
void SsaoPass::BlurImage(SceneRenderer& renderer, RenderItem& templateItem, EffectBlockSet& effects,
                         const RenderViewDesc& view, DeferredRenderContext_OGL& context) {
    Texture_OGL* image = ssaoTarget->GetColourTexture(0);
    if (image == nullptr) return;
    const TextureDesc colour = image->GetDesc();
    // Nested inside Render's own change: this saves the size Render set, and Render afterwards
    // restores the one from before it.
    auto [lookup, saved] = ViewportLookupScale::SetViewportSize(effects, float(colour.width), float(colour.height));
    // Uses the image's own description, so the temporary target matches it in size and format.
    RenderTargetHandle blur = renderer.RenderTargets().Acquire(kBlurTargetName, GL_TEXTURE_2D, &colour, 1, nullptr, 0);
    // Without the temporary target the unblurred image stays.
    if (blur && blur->GetColourTexture(0) != nullptr) {
        const PlaneDepths planes = PlaneDepthsOf(Inverse(view.camera.projection));
        const float sharpness = renderer.Ssao().minimum;
        for (int i = 0; i < 2; ++i) {
            RenderItem item;
            item.CopyFrom(templateItem);
            // Covers the whole image rather than the view's viewport, matching the lookup size set
            // above.
            SetRenderTarget(*item.GetTargetSetup(), i == 0 ? blur.get() : ssaoTarget.get(), colour.width, colour.height);
            if (i == 1) programEffectMask.Set(kEffectBlurVertical);
            ShaderProgram_OGL* program = nullptr;
            if (Draw(renderer, item, effects, view, kBlurProgram, blurGeometry, context, program)) {
                // Reads the texture that is not being written in this pass, since sampling the
                // current render target is undefined in OpenGL.
                const Texture_OGL* source = i == 0 ? image : blur->GetColourTexture(0);
                AddTexture(*item.GetStateSet(), 2, source, Location(*program, "uSSAOTexture"), nullptr);
                // With planes at -1 and -100 the first three values are 100, 99 and -100. They fit
                // z = 100 / (99 * d - 100), which turns depth d = 0 into -1 and d = 1 into -100.
                SetUniform4fByName(*program, "uGeometryAwareBlurParams", planes.nearZ * planes.farZ,
                                   planes.nearZ - planes.farZ, planes.farZ, sharpness);
                context.Submit(item);
                context.DrawArrays(item, GL_TRIANGLE_STRIP, 0, 4);
            }
            item.Reset();
        }
    }
    // Stands outside the check on the colour texture, so a target that was acquired but lacks one
    // is still given back.
    if (blur) renderer.RenderTargets().Release(blur);
    if (lookup != nullptr) ViewportLookupScale::SetViewportSize(effects, saved[0], saved[1]);
}

}  // namespace mrv
