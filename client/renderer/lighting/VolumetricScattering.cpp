/*
 * Draws sunlight scattered in fog by marching through the scene's depth, either at full resolution
 * straight into the scene, or at half resolution with a depth downsample before it and an optional
 * blur and a composite after it. PrepareFrame evaluates the animated parameters, obtains the
 * targets, rebuilds the programs when their defines change and derives the matrices; Render draws
 * from that state and so has to follow it. Render reads colour and depth from the resolved target
 * without writing them, so they have to be in place by then. The parameters live in transition
 * tracks, which the setters retarget and Evaluate samples.
 */
#include "client/renderer/lighting/VolumetricScattering.h"

#include <GL/glew.h>

#include <cmath>
#include <sstream>

#include "client/camera/SceneCamera.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/post/PostFilters.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;  // GL_TEXTURE_2D
constexpr int32_t kDitherFormat = 23;     // one 8-bit channel
constexpr int32_t kMultisampleTextureText = 72;
constexpr int32_t kViewportLookupScaleText = 89;

const UniformName kViewMatrix("uViewMatrix"), kInvViewProj("uInvViewProjMatrix"), kCamera("uCameraPosition"),
    kZBuffer("uZBufferParams"), kSamples("uSampleCount"), kMieG("uMieG"), kMieGSky("uMieGSky"),
    kParams("uVolumetricScatteringParameters"), kLitFog("uVolumetricLitFogColour"),
    kUnlitFog("uVolumetricUnlitFogColour"), kDitherMat("uVolumetricDitherMat"),
    kDirection("uBilateralBlurDirectionAndDepthFalloff"), kSource("sSourceTex"), kDepth("sDepthTex"),
    kDitherTex("sDitherTex"), kHalfSource("sHalfResSourceTex"), kHalfDepth("sHalfResDepthTex");

// Without a set, or with its transitions disabled, the clock is not read and the parameters are
// evaluated at kTransitionEndOfTime.
uint64_t FrameTime(const EffectBlockSet* set) {
    return set != nullptr && set->TransitionsEnabled() ? static_cast<uint64_t>(FrameClock::NowMs())
                                                       : kTransitionEndOfTime;
}

// The first of the shadow-quality bits the mask has (low, medium, high, ultra), else -1.
int32_t MaskShadowQuality(const EffectMask& mask) {
    // Relies on the four quality bits being consecutive and in rising order. The lowest one wins:
    // a mask with medium and ultra gives 1.
    for (int32_t q = 0; q < 4; ++q) {
        if (mask.Test(uint32_t(EFFECT_SHADOWS_QUALITY_LOW + q))) return q;
    }
    return -1;
}

// Indexed by the result of MaskShadowQuality, so the order here has to match the order of the mask
// bits.
const char* const kQualityDefines[4] = {"#define SHADOWS_QUALITY_LOW 1\n", "#define SHADOWS_QUALITY_MED 1\n",
                                        "#define SHADOWS_QUALITY_HIGH 1\n", "#define SHADOWS_QUALITY_ULTRA 1\n"};

// The format takes no part, so a change of format alone does not count as a difference.
bool SameSize(const TextureDesc& a, const TextureDesc& b) {
    return a.width == b.width && a.height == b.height && a.samples == b.samples;
}

// Describes a single-sample texture with one level that shares only the format with its source. A
// caller that needs more samples sets them afterwards, as AcquireTargets does for the resolved
// target.
TextureDesc TargetDesc(const TextureDesc& from, int32_t width, int32_t height) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = from.format;
    d.samples = 1;
    d.levels = 1;
    return d;
}

std::array<float, 3> Times(const std::array<float, 3>& c, float f) { return {c[0] * f, c[1] * f, c[2] * f}; }

}  // namespace

VolumetricScattering::VolumetricScattering(SceneRenderer* owner, const EffectBlockSet* set, RenderTargetManager* targets)
    : RendererEffectBlock(owner, set), m_targets(targets) {
    // Duration 0 at time 0 gives the tracks their defaults without a transition. m_current is
    // filled as well, so that Bind has parameters to work from before the first PrepareFrame.
    SetParams(VolumetricParams{}, 0, 0);
    m_current = VolumetricParams{};
}

// The target manager has to outlive this object, because held targets are handed back to it here.
VolumetricScattering::~VolumetricScattering() {
    ReleaseDeviceResources();
    m_resolved.reset();
    m_halfDepth.reset();
    for (auto& h : m_half) h.reset();
    for (auto& p : m_programs) p.reset();
    m_dither.reset();
}

bool VolumetricScattering::IsAvailable() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_videoMemoryLevel > 0 && device->m_hasDepthTextures && device->m_glslLevel > 2;
}

// The first three values are the parts of the Henyey-Greenstein phase function that depend on g
// alone, so a shader need not work them out per pixel. For g = 0.5 they are 0.75, 1.25 and 1.
std::array<float, 4> VolumetricScattering::MieConstants(float g) {
    return {1.0f - g * g, 1.0f + g * g, 2.0f * g, 0.7853982f};
}

std::array<float, 16> VolumetricScattering::DitherMatrix() {
    // Column c is the texture's row c: the shaders index it [x mod 4][y mod 4].
    std::array<float, 16> m{};
    // Dividing by 256 and not 255 keeps every value below 1: a byte of 128 gives 0.5 and 255 gives
    // about 0.996. These are the same bytes that CreateDeviceResources uploads as the dither
    // texture.
    for (size_t i = 0; i < 16; ++i) m[i] = float(kDitherBytes[i]) / 256.0f;
    return m;
}

// Gives a program the same scattering constants that Render sets on its march, taken from the last
// PrepareFrame, so that whatever is drawn with it matches the fog.
void VolumetricScattering::Bind(RenderItem&, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    const std::array<float, 4> mie = MieConstants(m_current.mieG);
    // Render repeats this scaling for the march; a change to one has to be made in the other. With
    // density 50 and a scattering ratio of 2, the first parameter is 50 * 1e-6 * 2 = 0.0001.
    const float base = m_current.density * 1e-6f;
    const float params[4] = {base * m_current.scatteringRatio, base * m_current.extinctionRatio, m_current.skyFactor,
                             m_current.litExponent};
    SetCachedVec4(program, kMieG, mie.data());
    SetCachedVec4(program, kParams, params);
    SetCachedVec3(program, kLitFog, m_litFogUniform.data());
    SetCachedVec3(program, kUnlitFog, m_unlitFogUniform.data());
    const int32_t location = program.GetUniformLocation(kDitherMat);
    // A location of -1 means the program does not use the matrix, and building it is skipped.
    if (location >= 0) {
        const std::array<float, 16> m = DitherMatrix();
        SetUniformMatrix4fv(&program, location, 1, m.data());
    }
}

// All or nothing: if the dither texture or any program is missing at the end, everything is
// released and the result is false. A repeated call keeps an existing dither texture but builds
// the programs again.
bool VolumetricScattering::CreateDeviceResources() {
    DeferredRenderContext_OGL* context = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;
    const DefaultRenderStates* states = GetDefaultRenderStates();
    if (context != nullptr && states != nullptr && !m_dither) {
        auto texture = std::make_unique<Texture2D_OGL>("DitherTexture");
        TextureDesc desc;
        desc.width = kDitherSize;
        desc.height = kDitherSize;
        desc.format = kDitherFormat;
        desc.levels = 1;
        TextureLevelData level{kDitherBytes, 0, false};
        bool created = false;
        // The lambda holds references to locals, and created is read right after it, so the call
        // has to wait for the work to finish before this scope goes on.
        context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
            created = texture->CreateGL(desc, &level, sizeof kDitherBytes);
            if (created) texture->SetSamplerState(states->m_pointClampSampler, true);
        });
        if (created) m_dither = std::move(texture);
    }
    if (m_dither) {
        // Set before BuildPrograms, because the march source has the dither size written into it
        // as a constant.
        ditherSize = kDitherSize;
        if (!m_quad) m_quad = std::make_unique<TextureBlitter>();
        m_quad->CreateDeviceResources();
        if (BuildPrograms()) return true;
    }
    ReleaseDeviceResources();
    return false;
}

// The geometry was set up over the vertex buffer of m_quad, so its vertex array is dropped before
// the quad is.
void VolumetricScattering::ReleaseDeviceResources() {
    ResetCaches();
    ReleasePrograms();
    ReleaseTargets();
    m_geometry.m_vertexArray.reset();
    m_geometry.m_vertexLayout = nullptr;
    m_quad.reset();
    m_dither.reset();
}

// An unavailable effect returns before anything changes. Level -1 releases the programs and builds
// none, so IsReady fails and Render draws nothing until they are built again; false therefore
// covers switched off as well as failed.
bool VolumetricScattering::SetQualityLevel(int32_t level) {
    if (!IsAvailable()) return false;
    ResetCaches();
    ReleasePrograms();
    m_qualityLevel = level;
    if (level == -1) return false;
    return BuildPrograms();
}

// With the layout pointer null, the next Draw drops any vertex array and sets the layout anew.
void VolumetricScattering::ResetCaches() {
    m_geometry.m_vertexArray.reset();
    m_geometry.m_vertexLayout = nullptr;
}

void VolumetricScattering::ReleasePrograms() {
    for (auto& p : m_programs) ReleasePostProgram(p);
}

void VolumetricScattering::ReleaseTargets() {
    for (RenderTargetHandle* h : {&m_resolved, &m_halfDepth, &m_half[0], &m_half[1]}) {
        // Without a manager the handles are only emptied. With one, the target is handed back
        // first, while the handle still refers to it.
        if (*h && m_targets != nullptr) m_targets->Release(*h);
        h->reset();
    }
}

bool VolumetricScattering::BuildPrograms() {
    ReleasePrograms();
    // Remembered because the march and its defines depend on the resolution; PrepareFrame compares
    // against it to notice a switch.
    m_builtHalfResolution = halfResolution;
    m_programs[kRayMarch] = BuildRayMarchProgram();
    m_programs[kDownsample] = BuildDownsampleProgram();
    m_programs[kBlur] = BuildBlurProgram();
    m_programs[kComposite] = BuildCompositeProgram();
    ++m_programBuilds;
    for (auto& p : m_programs) {
        // Stops at the first program that failed, so the ones after it stay unconnected to their
        // uniform blocks. IsReady refuses such an incomplete set.
        if (!p) return false;
        if (m_set == nullptr) continue;
        // Connects each program to the uniform blocks that Render binds for its draws. Without a
        // set the programs are still built, only without these blocks.
        for (uint8_t block : {EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_SUNLIGHT_SHADOWS, EFFECT_VIEWPORTLOOKUPSCALE}) {
            m_set->GetBlock(block).BindUniformBlock(*p);
        }
    }
    return true;
}

ShaderProgramHandle VolumetricScattering::BuildRayMarchProgram() const {
    std::ostringstream s;
    // A quality of -1, meaning no shadow-quality bit in the mask, is compiled as low.
    s << kQualityDefines[m_shadowQuality < 0 ? 0 : m_shadowQuality];
    // At half resolution the march reads the downsampled depth, which has one sample, so it must
    // not be compiled for multisampled input even if the scene is multisampled.
    if (m_msaa && !halfResolution) s << "#define MSAA 1\n";
    // Goes with Render, which gives the march no scene colour at half resolution; the composite
    // brings the two together later.
    if (halfResolution) s << "#define OUTPUT_SCATTERING_ONLY 1\n";
    // The shadow library reads the multisample helpers and the viewport block.
    for (int32_t text : {kMultisampleTextureText, kViewportLookupScaleText}) {
        if (const char* source = ShaderSourceStore::GetSource(text)) s << source;
    }
    // GLSL needs a name declared before its use, so the helper texts above have to come ahead of
    // the shadow code. A ditherSize of 4 is written as vec2(4.0) and vec2(0.25).
    s << "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform highp mat4 uSunlightViewMatrix;\nUNIFORM_BUFFER_END\n"
      << ShaderSnippets::WriteSunlightShadows() << ShaderSnippets::WriteMaxAtlasCascades()
      << ShaderSnippets::SunlightBlock() << "vec2 DITHER_SIZE = vec2(" << ditherSize << ".0);\n"
      << "vec2 INV_DITHER_SIZE = vec2(" << 1.0f / float(ditherSize) << ");\n";
    return BuildPostProgram(StoredFragmentText(kRayMarchText, s.str().c_str()));
}

ShaderProgramHandle VolumetricScattering::BuildDownsampleProgram() const {
    // This pass reads the resolved depth, which keeps the scene's sample count.
    std::string defines = m_msaa ? "#define MSAA 1\n" : "";
    defines += "#define VIEWPORTLOOKUPSCALE 1\n";
    return BuildPostProgram(StoredFragmentText(kDownsampleText, defines.c_str()));
}

ShaderProgramHandle VolumetricScattering::BuildBlurProgram() const {
    return BuildPostProgram(StoredFragmentText(kBlurText, ""));
}

ShaderProgramHandle VolumetricScattering::BuildCompositeProgram() const {
    std::string defines = ShaderSnippets::SunlightBlock();
    // The composite reads the full-resolution colour and depth, so it needs the multisample define
    // that the half-resolution march goes without.
    if (m_msaa) defines += "#define MSAA 1\n";
    defines += "#define USE_TEXTURE_GATHER 1\n";
    return BuildPostProgram(StoredFragmentText(kCompositeText, defines.c_str()));
}

// The order of the values is a contract: Evaluate reads the tracks back in the same order, and
// IsInactive takes tracks 0, 1 and 2 as density, scattering ratio and extinction ratio. A new
// parameter has to be added in all the places that use this order.
void VolumetricScattering::SetParams(const VolumetricParams& p, int64_t durationMs, uint64_t now) {
    const float values[8] = {p.density, p.scatteringRatio, p.extinctionRatio, p.skyFactor,
                             p.litExponent, p.mieG, p.skyMieG, p.blurDepthFalloff};
    for (size_t i = 0; i < 8; ++i) scalars[i].SetTarget({values[i]}, durationMs, now);
    colours[0].SetTarget(p.litFogColour, durationMs, now);
    colours[1].SetTarget(p.unlitFogColour, durationMs, now);
}

// Takes the eight scalars in the order SetParams uses and leaves the two fog colours as they are.
void VolumetricScattering::SetCurveValues(const std::array<float, 8>& values, int64_t durationMs, uint64_t now) {
    for (size_t i = 0; i < 8; ++i) scalars[i].SetTarget({values[i]}, durationMs, now);
}

VolumetricParams VolumetricScattering::Evaluate(uint64_t t) const {
    VolumetricParams p;
    float* out[8] = {&p.density, &p.scatteringRatio, &p.extinctionRatio, &p.skyFactor,
                     &p.litExponent, &p.mieG, &p.skyMieG, &p.blurDepthFalloff};
    for (size_t i = 0; i < 8; ++i) *out[i] = scalars[i].Evaluate(t)[0];
    p.litFogColour = colours[0].Evaluate(t);
    p.unlitFogColour = colours[1].Evaluate(t);
    return p;
}

// True when drawing would change nothing: no sunlight or no sunlight shadows, zero density, or
// both ratios zero. One non-zero ratio is enough to keep the effect on: density 10, scattering 0
// and extinction 0.5 is still active, since such fog dims the scene without adding light.
bool VolumetricScattering::IsInactive(const EffectBlockSet& effects) const {
    const EffectMask mask = effects.ActiveMask();
    if (!mask.Test(EFFECT_SUNLIGHT_DIRECT_LIGHTING) || !mask.Test(EFFECT_SUNLIGHT_SHADOWS)) return true;
    const uint64_t t = static_cast<uint64_t>(FrameClock::NowMs());
    if (scalars[0].Evaluate(t)[0] == 0.0f) return true;
    if (scalars[1].Evaluate(t)[0] != 0.0f) return false;
    return scalars[2].Evaluate(t)[0] == 0.0f;
}

// Asks for all four programs even at full resolution, where only the march is drawn, so that a
// switch to half resolution finds the others there.
bool VolumetricScattering::IsReady() const {
    for (const auto& p : m_programs) {
        if (!p) return false;
    }
    return m_dither != nullptr;
}

// Keeps the targets from frame to frame and replaces them only when the scene's size or sample
// count changes or one is missing. False means that the frame cannot be drawn; a later call tries
// again.
bool VolumetricScattering::AcquireTargets(const RenderTarget_OGL& scene) {
    const Texture_OGL* colour = scene.GetColourTexture(0);
    const Texture_OGL* depth = scene.GetDepthTexture();
    if (colour == nullptr || depth == nullptr || m_targets == nullptr) return false;
    const TextureDesc& c = colour->GetDesc();
    bool recreated = false;
    const Texture_OGL* resolvedColour = m_resolved ? m_resolved->GetColourTexture(0) : nullptr;
    if (!m_resolved || resolvedColour == nullptr || !SameSize(resolvedColour->GetDesc(), c)) {
        if (m_resolved) m_targets->Release(m_resolved);
        TextureDesc rc = TargetDesc(c, c.width, c.height);
        // TargetDesc has set one sample; the resolved target takes the scene's count instead, so
        // that the shaders can read the separate samples.
        rc.samples = c.samples;
        // The depth takes its size from the colour texture, so both attachments match.
        TextureDesc rd = TargetDesc(depth->GetDesc(), c.width, c.height);
        rd.samples = depth->GetDesc().samples;
        m_resolved = m_targets->Acquire(kResolvedName, c.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : kTexture2D, &rc, 1,
                                        &rd, 0);
        if (!m_resolved) return false;
        const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
        // Point sampling hands the shaders stored values; blended depths across an edge would
        // belong to no surface.
        if (Texture_OGL* t = m_resolved->GetColourTexture(0)) t->SetSamplerState(states.m_pointClampSampler, false);
        if (Texture_OGL* t = m_resolved->GetDepthTexture()) t->SetSamplerState(states.m_pointClampSampler, false);
        recreated = true;
    }
    // The half-size targets are of no use at full resolution, so their memory goes back to the
    // manager.
    if (!halfResolution) {
        for (RenderTargetHandle* h : {&m_halfDepth, &m_half[0], &m_half[1]}) {
            if (*h) m_targets->Release(*h);
        }
        return true;
    }
    // The half sizes follow from the resolved target, so they are renewed along with it. If one of
    // the three is missing, all are replaced, which keeps their sizes equal.
    if (recreated || !m_halfDepth || !m_half[0] || !m_half[1]) {
        for (RenderTargetHandle* h : {&m_halfDepth, &m_half[0], &m_half[1]}) {
            if (*h) m_targets->Release(*h);
        }
        // Odd sizes round down: 1921 gives 960. Render works out the same halves for its viewport,
        // so the two calculations have to agree.
        const int32_t w = c.width / 2, h = c.height / 2;
        TextureDesc d = TargetDesc(depth->GetDesc(), w, h);
        m_halfDepth = m_targets->Acquire(kHalfDepthName, kTexture2D, nullptr, 0, &d, 0);
        TextureDesc hc = TargetDesc(c, w, h);
        // Two colour targets, because the blur has to read one while it writes the other.
        for (size_t i = 0; i < 2; ++i) m_half[i] = m_targets->Acquire(kHalfTargetNames[i], kTexture2D, &hc, 1, nullptr, 0);
    }
    return m_halfDepth && m_half[0] && m_half[1];
}

bool VolumetricScattering::PrepareFrame(const EffectBlockSet& effects, const ViewConstants& view,
                                        const RenderTarget_OGL& scene) {
    // Evaluated before the targets are checked, so Bind gets this frame's values even when this
    // method returns false.
    m_current = Evaluate(FrameTime(&effects));
    m_litFogUniform = Times(m_current.litFogColour, litIntensity);
    m_unlitFogUniform = Times(m_current.unlitFogColour, unlitIntensity);
    if (!AcquireTargets(scene)) return false;
    const Texture_OGL* resolved = m_resolved->GetColourTexture(0);
    const bool msaa = resolved != nullptr && resolved->GetDesc().samples > 1;
    const int32_t quality = MaskShadowQuality(effects.ActiveMask());
    // The march program also differs between the two resolutions.
    if (msaa != m_msaa || quality != m_shadowQuality || halfResolution != m_builtHalfResolution) {
        m_msaa = msaa;
        m_shadowQuality = quality;
        BuildPrograms();
    }
    m_viewMatrix = view.uViewMatrix;
    // Copied and then inverted in place. The determinant is not looked at, so the view and
    // projection passed in have to be invertible.
    m_invViewProj = view.uViewProjMatrix;
    float determinant = 0.0f;
    Matrix4x4::Invert(m_invViewProj, &determinant);
    Matrix4x4 invProjection = view.uProjectionMatrix;
    Matrix4x4::Invert(invProjection, &determinant);
    // The view depth of the points at clip depth -1 and +1.
    auto depthAt = [&](float z) {
        // Multiplies the inverse projection by (0, 0, z, 1) and divides by w; x and y drop out.
        // For a standard OpenGL projection with near 1 and far 100, the four elements are 0, -1,
        // -0.495 and 0.505, so z = -1 gives -1 / 1 = -1 and z = 1 gives -1 / 0.01 = -100.
        const float* m = invProjection.m;
        return (m[10] * z + m[14]) / (m[11] * z + m[15]);
    };
    const float n = depthAt(-1.0f), f = depthAt(1.0f);
    // The depths -1 and -100 from above give (100, 99, -100, -0.01). The fourth value is 1 / far,
    // where the ViewTransforms block has near, so the two sets are not interchangeable.
    m_zBufferParams = {n * f, n - f, f, 1.0f / f};
    for (int i = 0; i < 3; ++i) m_cameraPosition[size_t(i)] = view.uCameraPosition[i];
    return true;
}

// Draws one full-viewport pass. The caller has already put the textures, any clear settings and
// any special states into the item; this adds the rest and empties the item afterwards.
void VolumetricScattering::Draw(DeferredRenderContext_OGL& context, RenderItem& item, ShaderProgram_OGL& program,
                                RenderTarget_OGL* target, const Viewport& viewport) {
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(viewport);
    SetRenderTarget(*setup, target);
    RenderStateSet* states = item.GetStateSet();
    states->m_program = &program;
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    // Depth and blend states are filled in only where the caller chose none, which lets the
    // downsample pass keep its own. The rasterizer state is the same for every pass.
    if (states->m_depthStencil == nullptr) states->m_depthStencil = &defaults.m_depthDisabledDepthStencil;
    if (states->m_blend == nullptr) states->m_blend = &defaults.m_opaqueBlend;
    states->m_rasterizer = &defaults.m_noCullNoMultisampleRasterizer;
    const VertexLayout& layout = program.GetVertexLayout();
    // All passes share one geometry, and a vertex array fits only the layout it was made for, so
    // it is dropped when the next program's layout differs.
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_quad->GetPlainBuffer());
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);
    m_quad->DrawQuad(context, item);
    // The geometry is a member that outlives the item, so the item lets go of it before it is
    // reset.
    item.SetGeometry(nullptr);
    item.Reset();
}

void VolumetricScattering::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL& scene, const Viewport& viewport) {
    // Covers the pointers used below; the half-size targets count only at half resolution, since
    // AcquireTargets gives them up otherwise.
    if (!IsReady() || !m_resolved || !m_quad || (halfResolution && (!m_halfDepth || !m_half[0] || !m_half[1]))) return;
    const Texture_OGL* resolvedColour = m_resolved->GetColourTexture(0);
    const Texture_OGL* resolvedDepth = m_resolved->GetDepthTexture();
    if (resolvedColour == nullptr || resolvedDepth == nullptr) return;
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    // The set is held as const, but binding its blocks and changing the viewport size need a
    // mutable one.
    EffectBlockSet* set = const_cast<EffectBlockSet*>(m_set);
    EffectBlock* sunlight = set != nullptr ? &set->GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING) : nullptr;
    EffectBlock* shadows = set != nullptr ? &set->GetBlock(EFFECT_SUNLIGHT_SHADOWS) : nullptr;
    EffectBlock* lookup = set != nullptr ? &set->GetBlock(EFFECT_VIEWPORTLOOKUPSCALE) : nullptr;
    const int32_t fullW = resolvedColour->GetDesc().width, fullH = resolvedColour->GetDesc().height;
    const int32_t halfW = fullW / 2, halfH = fullH / 2;
    const Viewport half{0, 0, halfW, halfH, 0.0f, 1.0f};
    // The march reads the full-size depth unless the downsample below replaces it.
    const Texture_OGL* marchDepth = resolvedDepth;

    // 1. The nearest of each 2 x 2 depths.
    if (halfResolution) {
        ShaderProgram_OGL& program = *m_programs[kDownsample];
        RenderItem item;
        item.GetTargetSetup()->m_clearFlags = 2 | 4;
        item.GetTargetSetup()->m_clearDepth = 1.0f;
        // The shader's depth is the result of this pass and the target has no colour, so the depth
        // test lets every fragment through and colour writes are off.
        item.GetStateSet()->m_depthStencil = &defaults.m_depthAlwaysDepthStencil;
        item.GetStateSet()->m_blend = &defaults.m_noColourWriteBlend;
        if (lookup != nullptr) lookup->Bind(item, context, program);
        AddTexture(*item.GetStateSet(), 0, resolvedDepth, program.GetUniformLocation(kDepth), &defaults.m_pointClampSampler);
        Draw(context, item, program, m_halfDepth.get(), half);
        // The passes that follow look things up at half size, so the block changes after the
        // downsample is drawn and not before. Step 5 puts the viewport's size back; a return added
        // in between would leave the half size for later draws.
        if (set != nullptr) ViewportLookupScale::SetViewportSize(*set, float(halfW), float(halfH));
        marchDepth = m_halfDepth->GetDepthTexture();
    }
    const float base = m_current.density * 1e-6f;
    const float params[4] = {base * m_current.scatteringRatio, base * m_current.extinctionRatio, m_current.skyFactor,
                             m_current.litExponent};
    // 2. The march.
    {
        ShaderProgram_OGL& program = *m_programs[kRayMarch];
        RenderItem item;
        RenderStateSet& states = *item.GetStateSet();
        SetUniformMatrix4fv(&program, program.GetUniformLocation(kViewMatrix), 1, m_viewMatrix.m);
        SetUniformMatrix4fv(&program, program.GetUniformLocation(kInvViewProj), 1, m_invViewProj.m);
        SetUniformVec3(&program, program.GetUniformLocation(kCamera), m_cameraPosition.data());
        SetUniformVec4(&program, program.GetUniformLocation(kZBuffer), m_zBufferParams.data());
        SetUniform1i(&program, program.GetUniformLocation(kSamples), sampleCount);
        SetUniformVec4(&program, program.GetUniformLocation(kMieGSky), MieConstants(m_current.skyMieG).data());
        SetUniformVec4(&program, program.GetUniformLocation(kMieG), MieConstants(m_current.mieG).data());
        SetUniformVec4(&program, program.GetUniformLocation(kParams), params);
        SetUniformVec3(&program, program.GetUniformLocation(kLitFog), m_litFogUniform.data());
        SetUniformVec3(&program, program.GetUniformLocation(kUnlitFog), m_unlitFogUniform.data());
        // Units are handed out in sequence: at full resolution colour, depth and dither get 0, 1
        // and 2; at half resolution depth and dither get 0 and 1.
        int32_t unit = 0;
        if (!halfResolution) {
            AddTexture(states, unit++, resolvedColour, program.GetUniformLocation(kSource), &defaults.m_pointClampSampler);
        }
        AddTexture(states, unit++, marchDepth, program.GetUniformLocation(kDepth), &defaults.m_pointClampSampler);
        AddTexture(states, unit++, m_dither.get(), program.GetUniformLocation(kDitherTex), &defaults.m_pointClampSampler);
        if (lookup != nullptr) lookup->Bind(item, context, program);
        if (shadows != nullptr) shadows->Bind(item, context, program);
        if (sunlight != nullptr) sunlight->Bind(item, context, program);
        // At full resolution this writes into the scene itself, which is why the colour is read
        // from the resolved target: OpenGL leaves reading a texture that is being rendered to
        // undefined.
        Draw(context, item, program, halfResolution ? m_half[0].get() : &scene, halfResolution ? half : viewport);
    }
    if (halfResolution) {
        // 3. The two blur passes.
        if (blur) {
            ShaderProgram_OGL& program = *m_programs[kBlur];
            const Texture_OGL* depth = m_halfDepth->GetDepthTexture();
            // Pass 0 blurs across from m_half[0] into m_half[1], pass 1 blurs down and back into
            // m_half[0]. The result therefore ends in m_half[0], where the march left it, and the
            // composite reads the same target with or without the blur.
            for (int pass = 0; pass < 2; ++pass) {
                RenderItem item;
                const Texture_OGL* source = m_half[size_t(pass)]->GetColourTexture(0);
                // The direction is one texel along the axis of the pass: for a half size of 960 x
                // 540 it is (1 / 960, 0) and then (0, 1 / 540).
                SetUniform4f(&program, program.GetUniformLocation(kDirection), pass == 0 ? 1.0f / float(halfW) : 0.0f,
                             pass == 0 ? 0.0f : 1.0f / float(halfH), m_current.blurDepthFalloff, 0.0f);
                // The composite's sampler: the taps fall on texel centres, and each texture
                // keeps one sampler state through the frame.
                AddTexture(*item.GetStateSet(), 0, source, program.GetUniformLocation(kSource),
                           &defaults.m_trilinearClampSampler);
                AddTexture(*item.GetStateSet(), 1, depth, program.GetUniformLocation(kDepth),
                           &defaults.m_trilinearClampSampler);
                Draw(context, item, program, m_half[size_t(1 - pass)].get(), half);
            }
        }
        // 4. Back to full resolution over the scene.
        ShaderProgram_OGL& program = *m_programs[kComposite];
        RenderItem item;
        RenderStateSet& states = *item.GetStateSet();
        const SamplerState* sampler = &defaults.m_trilinearClampSampler;
        AddTexture(states, 0, resolvedColour, program.GetUniformLocation(kSource), sampler);
        AddTexture(states, 1, resolvedDepth, program.GetUniformLocation(kDepth), sampler);
        AddTexture(states, 2, m_half[0]->GetColourTexture(0), program.GetUniformLocation(kHalfSource), sampler);
        AddTexture(states, 3, m_halfDepth->GetDepthTexture(), program.GetUniformLocation(kHalfDepth), sampler);
        SetUniformVec4(&program, program.GetUniformLocation(kZBuffer), m_zBufferParams.data());
        SetUniformVec3(&program, program.GetUniformLocation(kLitFog), m_litFogUniform.data());
        SetUniformVec3(&program, program.GetUniformLocation(kUnlitFog), m_unlitFogUniform.data());
        // The block still holds the half size here, although this draw covers the full viewport.
        if (lookup != nullptr) lookup->Bind(item, context, program);
        if (sunlight != nullptr) sunlight->Bind(item, context, program);
        Draw(context, item, program, &scene, viewport);
        // 5. The viewport's own size again.
        if (set != nullptr) ViewportLookupScale::SetViewportSize(*set, float(viewport.width), float(viewport.height));
    }
}

}  // namespace mrv
