/*
 * Fits one orthographic light projection to each slice of the camera frustum and gives each a cell
 * in a 2 by 2 shadow atlas. The constructor makes no atlas, so Apply has to succeed first. After
 * that Update rebuilds the light view and split depths and passes due slices to FitCascade, which
 * leaves matrices and bounds in the cascade's pass, where FillUniforms picks them up for the
 * shaders. Viewports, texture matrices and the inner cell rectangles inset a cell by the same
 * texel, so they have to change together.
 */
#include "client/renderer/lighting/SunShadowCascades.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/lighting/MainContextSampler.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "core/math/BoundsBox.h"
#include "core/math/DoubleVector.h"
#include "core/math/ReciprocalSqrt.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

constexpr float kUpTolerance = 1.1920929e-7f;
// Atlas coordinates of the cell centres, numbered as in SetViewports: column from the index modulo
// 2, row from the index divided by 2.
constexpr float kCellCentres[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};

// Takes the root as d2 times its reciprocal root (25 x 0.2 = 5), so the result is only as exact as
// FastReciprocalSqrt.
float Distance(const Vector3& a, const Vector3& b) {
    const float d2 = LengthSq(a - b);
    return d2 * FastReciprocalSqrt(d2);
}


// 0 stands for a bit count without a format; CreateAtlas then makes no atlas on a device with
// depth textures.
int32_t DepthFormat(int32_t bits) {
    switch (bits) {
        case 16: return SunShadowCascades::kFormatDepth16;
        case 24: return SunShadowCascades::kFormatDepth24;
        case 32: return SunShadowCascades::kFormatDepth32;
        default: return 0;
    }
}

}  // namespace

SunShadowCascades::SunShadowCascades(RenderTargetManager* targets, SceneRenderer* renderer, ThreadPool* pool)
    : m_targets(targets), m_renderer(renderer) {
    Register(kDeviceGroupCompileTasks);
    InitRasterStates();
    SetSamplers();
    RebuildTextureMatrices();
    for (int32_t i = 0; i < kMaxCascades; ++i) {
        m_passes[i] = std::make_unique<SunShadowCascadePass>(i, this, targets, pool);
    }
    // Writes into the passes, so it has to follow the loop that creates them.
    SetViewports();
}

// The atlas goes back to m_targets here, so the manager has to outlive this object.
SunShadowCascades::~SunShadowCascades() {
    ReleaseDeviceObjects();
    for (int32_t i = kMaxCascades - 1; i >= 0; --i) m_passes[i].reset();
    Unregister();
}

void SunShadowCascades::InitRasterStates() {
    // The four records differ only in their cull face, so the index picks a culling choice.
    constexpr uint32_t kCull[kMaxCascades] = {0, GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    for (int32_t i = 0; i < kMaxCascades; ++i) {
        RasterizerDesc desc(GL_FILL, kCull[i]);
        desc.m_depthBiasFactor = 0.0f;
        desc.m_depthBiasUnits = 0.0f;
        desc.m_lineWidth = 1.0f;
        desc.m_rasterizerDiscard = false;
        m_rasterStates[i] = desc;
    }
}

void SunShadowCascades::SetSamplers() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool compare = device != nullptr && device->m_hasShadowSamplers;
    const bool depthTextures = device != nullptr && device->m_hasDepthTextures;
    SamplerState shadow;
    shadow.m_filter = compare ? 16u : (depthTextures ? 7u : 0u);
    shadow.m_wrapS = shadow.m_wrapT = shadow.m_wrapR = GL_CLAMP_TO_EDGE;
    shadow.m_anisotropy = 1.0f;
    shadow.m_compareFunc = compare ? GL_LEQUAL : GL_NEVER;
    shadow.m_lodBias = 0.0f;
    shadow.m_minLod = shadow.m_maxLod = 0.0f;
    m_compareSampler = shadow;
    SamplerState plain = shadow;
    plain.m_filter = 7;
    plain.m_compareFunc = GL_NEVER;
    m_plainSampler = plain;
}

// Maps clip x and y from -1..1 to the cascade's cell less its border, for row vectors. With a 2048
// atlas, cell 0 runs from 0.25 - s = 1/2048 to 0.25 + s = 1023/2048, the edges of its viewport.
// Depth passes through with the bias added, so a negative bias lowers the depth to be compared.
void SunShadowCascades::RebuildTextureMatrices() {
    const float s = 0.25f - m_texelSize;
    for (int32_t i = 0; i < kMaxCascades; ++i) {
        Matrix4x4& m = m_textureMatrices[i];
        m = Matrix4x4::FromRows({s, 0.0f, 0.0f, 0.0f}, {0.0f, s, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                {kCellCentres[i][0], kCellCentres[i][1], m_settings.depthBiases[i], 1.0f});
    }
}

// An atlas of 2048 has cells of 1024, so cascade 3 starts at 1025, 1025 and is 1022 wide. The
// spare texel on each side keeps filtering at the edge of a map from reaching its neighbour's
// depths.
void SunShadowCascades::SetViewports() {
    const int32_t m = m_atlasSize / 2;
    for (int32_t k = 0; k < kMaxCascades; ++k) {
        Viewport& v = m_passes[k]->viewport;
        v.x = 1 + (k % 2) * m;
        v.y = 1 + (k / 2) * m;
        v.width = v.height = m - 2;
        v.nearDepth = 0.0f;
        v.farDepth = 1.0f;
    }
}

bool SunShadowCascades::Apply(const SunShadowSettings& settings) {
    InitRasterStates();
    SetSamplers();
    SetMapSize(settings.mapSize, settings.depthBits);
    // By now the new atlas size and depth bits are stored, while the other settings are still the
    // old ones and stay so on failure.
    if (!m_atlas) {
        ReleaseDeviceObjects();
        return false;
    }
    Configure(settings);
    InitRasterStates();
    // Configure has clamped these two, and copying the whole record would bring the raw values
    // back, so they are carried across the copy.
    const uint32_t count = m_settings.cascadeCount;
    const float strength = m_settings.strength;
    m_settings = settings;
    m_settings.cascadeCount = count;
    m_settings.strength = strength;
    RebuildTextureMatrices();
    return true;
}

// A request of 1024 gives a 2048 atlas; 100 is raised to 256 and gives 512. The texel size has to
// be set before the matrices are rebuilt, because their scale derives from it.
void SunShadowCascades::SetMapSize(uint32_t mapSize, int32_t depthBits) {
    const int32_t m = int32_t(std::clamp<uint32_t>(mapSize, kMinMapSize, kMaxMapSize));
    m_atlasSize = 2 * m;
    m_texelSize = 1.0f / float(m_atlasSize);
    RebuildTextureMatrices();
    CreateAtlas(m_atlasSize, depthBits);
    SetViewports();
}

// With depth textures the depth texture is the shadow map. Otherwise the colour texture is, with a
// 16-bit depth buffer beside it whatever depthBits says. The samplers below and
// GetShadowMapTexture follow the same split.
bool SunShadowCascades::CreateAtlas(int32_t atlasSize, int32_t depthBits) {
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool depthTextures = device != nullptr && device->m_hasDepthTextures;
    TextureDesc depth;
    depth.width = depth.height = atlasSize;
    TextureDesc colour = depth;
    colour.format = kFormatRGBA8;
    // The old target goes back first so that one of the same description can be handed out again.
    if (m_atlas && m_targets != nullptr) m_targets->Release(m_atlas);
    m_atlas.reset();
    m_atlasStencil = false;
    if (m_targets != nullptr) {
        if (depthTextures) {
            depth.format = DepthFormat(depthBits);
            // The translucency map sits beside the depth texture wherever a colour target may go
            // with one; any OpenGL 3 or later device allows it.
            const bool withColour = device->m_glMajorVersion >= 3;
            // An unsupported depth, say 8 bits, leaves m_atlas empty and the result false.
            if (depth.format != 0) {
                m_atlas = m_targets->Acquire(kAtlasName, GL_TEXTURE_2D, withColour ? &colour : nullptr,
                                             withColour ? 1 : 0, &depth, 0);
            }
        } else {
            depth.format = kFormatDepth16;
            m_atlas = m_targets->Acquire(kAtlasName, GL_TEXTURE_2D, &colour, 1, &depth, 0);
        }
    }
    if (m_atlas) {
        if (depthTextures) {
            ApplySamplerOnMainContext(m_atlas->GetDepthTexture(), m_compareSampler, true);
            ApplySamplerOnMainContext(m_atlas->GetColourTexture(0), m_plainSampler, true);
        } else {
            ApplySamplerOnMainContext(m_atlas->GetColourTexture(0), m_compareSampler, true);
        }
    }
    SetViewports();
    // Stored even when no atlas came out, because OnDeviceReset tries again with this value.
    m_settings.depthBits = depthBits;
    return bool(m_atlas);
}

// Map size, depth bits, update intervals, the low-quality fraction and the clip depth flag are not
// taken over here; the record copy in Apply brings those.
void SunShadowCascades::Configure(const SunShadowSettings& s) {
    m_settings.cascadeCount = std::clamp<uint32_t>(s.cascadeCount, 1, kMaxCascades);
    m_settings.splitBlend = s.splitBlend;
    m_settings.nearDistance = s.nearDistance;
    m_settings.farDistance = s.farDistance;
    m_settings.fadeFraction = s.fadeFraction;
    m_settings.casterExtension = s.casterExtension;
    for (int32_t i = 0; i < kMaxCascades; ++i) {
        m_settings.depthBiases[i] = s.depthBiases[i];
        // The biases sit in the last row of these matrices, so a new bias has no effect until they
        // are rebuilt.
        RebuildTextureMatrices();
    }
    for (int32_t i = 0; i < kMaxCascades; ++i) m_settings.fitModes[i] = s.fitModes[i];
    m_settings.strength = std::clamp(s.strength, 0.0f, 1.0f);
}

// Leaves m_atlasSize and the depth bits alone, which lets OnDeviceReset ask for the same atlas
// again.
void SunShadowCascades::ReleaseDeviceObjects() {
    InitRasterStates();
    if (m_atlas && m_targets != nullptr) m_targets->Release(m_atlas);
    m_atlas.reset();
}

void SunShadowCascades::OnDeviceLost() { ReleaseDeviceObjects(); }

void SunShadowCascades::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        InitRasterStates();
        SetSamplers();
        CreateAtlas(m_atlasSize, m_settings.depthBits);
    } else if (phase == 0) {
        OnDeviceLost();
    }
}

Texture_OGL* SunShadowCascades::GetShadowMapTexture() const {
    if (!m_atlas) return nullptr;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device != nullptr && device->m_hasDepthTextures) return m_atlas->GetDepthTexture();
    return m_atlas->GetColourTexture(0);
}

// Without depth textures the colour texture is the shadow map itself, so it is not handed out as
// translucency.
Texture_OGL* SunShadowCascades::GetTranslucencyTexture() const {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!m_atlas || device == nullptr || !device->m_hasDepthTextures || m_atlas->GetColourCount() == 0) return nullptr;
    return m_atlas->GetColourTexture(0);
}

// Blends even and logarithmic spacing. With the default settings split 1 of 4 is 0.35 x 37.575 +
// 0.65 x 0.622, about 13.56, and the others are about 28.78, 55.05 and 150. A larger blend pulls
// the inner splits towards the camera.
void SunShadowCascades::ComputeSplits(uint32_t count, float nearDistance, float farDistance, float blend,
                                      float out[4]) {
    const uint32_t n = std::clamp<uint32_t>(count, 1, kMaxCascades);
    for (uint32_t k = 1; k <= n; ++k) {
        const float f = float(k) / float(n);
        // At a near distance of 0 or less the logarithmic part takes its limit (0, and F at the
        // last split) instead of 0 x infinity.
        const float logarithmic = nearDistance > 0.0f ? nearDistance * powf(farDistance / nearDistance, f)
                                                      : (k == n ? farDistance : 0.0f);
        out[k - 1] = (1.0f - blend) * (nearDistance + (farDistance - nearDistance) * f) + blend * logarithmic;
    }
    for (uint32_t k = n; k < uint32_t(kMaxCascades); ++k) out[k] = out[n - 1];
}

void SunShadowCascades::Update(const ViewConstants& view, const Vector3& lightDirection,
                               uint32_t counters[kMaxCascades], bool staggered) {
    // Takes lightDirection as a unit vector. For a vertical light the y axis would be parallel to
    // the viewing direction and give no usable basis, so x serves as up.
    const Vector3 up = std::fabs(Dot(lightDirection, Vector3{0.0f, 1.0f, 0.0f})) + kUpTolerance > 1.0f
                           ? Vector3{1.0f, 0.0f, 0.0f}
                           : Vector3{0.0f, 1.0f, 0.0f};
    const Vector3 eye{view.uCameraPosition[0], view.uCameraPosition[1], view.uCameraPosition[2]};
    BuildLookAtMatrix(m_lightView, eye, eye + lightDirection * 500.0f, up, 500.0f);
    // Settings() hands out a writable record, so the biases may have changed since the last frame.
    RebuildTextureMatrices();
    m_cameraView = view.uViewMatrix;
    ComputeSplits(m_settings.cascadeCount, m_settings.nearDistance, m_settings.farDistance, m_settings.splitBlend,
                  m_splits);
    // The stored count indexes the passes directly and has to be 1..4; Configure and Apply keep it
    // there.
    for (uint32_t i = 0; i < m_settings.cascadeCount; ++i) {
        SunShadowCascadePass& pass = *m_passes[i];
        // The first slice starts at the eye and not at nearDistance, so the space in front of that
        // distance is covered too.
        const float a = i == 0 ? 0.0f : m_splits[i - 1];
        const float b = m_splits[i];
        if (staggered) {
            counters[i] += 1;
            // An interval of 3 skips at counts 1 and 2 and fits at 3; intervals of 0 and 1 fit
            // each time. A skipped pass keeps the matrices of its last fit, though m_splits
            // already holds the new depths.
            if (counters[i] < m_settings.updateIntervals[i]) {
                pass.fittedThisFrame = false;
                continue;
            }
        }
        FitCascade(pass, view, m_lightView, a, b);
        pass.fittedThisFrame = true;
        // Reset without staggering as well, so that switching it on counts from this fit.
        counters[i] = 0;
    }
}

void SunShadowCascades::FitCascade(SunShadowCascadePass& pass, const ViewConstants& view, const Matrix4x4& V,
                                   float a, float b) {
    pass.nearDepth = a;
    pass.farDepth = b;

    // The slice's corners in camera view space, near depth first.
    Matrix4x4 inverseProjection = view.uProjectionMatrix;
    Matrix4x4::Invert(inverseProjection, nullptr);
    // Unprojects a point on a clip edge and returns its slope x/z or y/z, in which w cancels out.
    // A slope of 0.5 puts the corner at depth 10 at 5. Each edge is taken by itself, so an
    // off-centre projection works too.
    const auto ratio = [&](const Vector4& clip, bool y) {
        const Vector4 p = Transform(clip, inverseProjection);
        return (y ? p.y : p.x) / p.z;
    };
    const float xr = ratio({1.0f, 0.0f, 1.0f, 1.0f}, false);
    const float xl = ratio({-1.0f, 0.0f, 1.0f, 1.0f}, false);
    const float yb = ratio({0.0f, -1.0f, 1.0f, 1.0f}, true);
    const float yt = ratio({0.0f, 1.0f, 1.0f, 1.0f}, true);
    Vector3 corners[8];
    const float depths[2] = {a, b};
    for (int d = 0; d < 2; ++d) {
        const float z = depths[d];
        corners[4 * d + 0] = {xr * z, yt * z, z};
        corners[4 * d + 1] = {xl * z, yt * z, z};
        corners[4 * d + 2] = {xl * z, yb * z, z};
        corners[4 * d + 3] = {xr * z, yb * z, z};
    }

    // Bounding sphere: the box centre, the mean, or the grown extreme pair, whichever is smallest.
    BoundsBox bounds;
    for (const Vector3& c : corners) bounds.AddPoint(c);
    bounds.UpdateCentreExtent();
    Sphere candidates[3] = {bounds.spheres[0], bounds.spheres[1], bounds.spheres[2]};
    // The first two spheres keep their centres and only grow until the farthest corner is inside.
    for (int s = 0; s < 2; ++s) {
        for (const Vector3& c : corners) candidates[s].radius = std::max(candidates[s].radius, Distance(c, candidates[s].centre));
    }
    Sphere& grown = candidates[2];
    for (const Vector3& c : corners) {
        const float e = Distance(c, grown.centre);
        if (e > grown.radius) {
            // Moves the centre by half the overshoot. With e = 10 and a radius of 6 it moves by 2
            // and the radius becomes 8: the corner is then 10 - 2 = 8 away, and the old sphere
            // reaches 2 + 6 = 8, so both are still enclosed.
            const float move = (e - grown.radius) * 0.5f;
            grown.centre = grown.centre + (c - grown.centre) * (move / e);
            grown.radius = (e + grown.radius) * 0.5f;
        }
    }
    Sphere sphere = candidates[0];
    if (candidates[1].radius < sphere.radius) sphere = candidates[1];
    if (candidates[2].radius < sphere.radius) sphere = candidates[2];
    Matrix4x4 inverseView = view.uViewMatrix;
    Matrix4x4::Invert(inverseView, nullptr);
    // Only the centre is transformed; keeping the radius relies on a view matrix without scale.
    pass.sphere = {TransformPointAffine(sphere.centre, inverseView), sphere.radius};

    // The slice's box in light space.
    const Matrix4x4 toLight = inverseView * V;
    AABB box;
    for (const Vector3& c : corners) box.AddPoint(TransformPointAffine(c, toLight));

    // The radius depends on the projection and the slice depths but not on where the camera
    // points, so this volume keeps its size while the camera turns. The light-space box used
    // otherwise changes size with the turn.
    if (m_settings.fitModes[pass.CascadeIndex()] == kCascadeFitSphere) {
        const Vector3d forward{V(0, 2), V(1, 2), V(2, 2)};
        const Vector3d up = std::fabs(Dot(forward, Vector3d{0.0, 1.0, 0.0})) + 1.192092896e-7 > 1.0
                                ? Vector3d{1.0, 0.0, 0.0}
                                : Vector3d{0.0, 1.0, 0.0};
        const Vector3d centre(pass.sphere.centre);
        ComputeLookAtRotation(pass.view, centre, centre + forward, up);
        const float r = sphere.radius;
        pass.volumeMin = {-r, -r, -r, 1.0f};
        pass.volumeMax = {r, r, r, 1.0f};
        pass.fixedHalfSize = r;
    } else {
        pass.view = V;
        pass.volumeMin = {box.min.x, box.min.y, box.min.z, 1.0f};
        pass.volumeMax = {box.max.x, box.max.y, box.max.z, 1.0f};
    }

    // The orthographic projection over the volume, reaching back towards the sun.
    const Vector4& lo = pass.volumeMin;
    const Vector4& hi = pass.volumeMax;
    // The default extension of -150 moves the near plane back by 150: lo.z = 20 gives zn = -130.
    // Casters between the sun and the slice would otherwise be clipped and leave no shadow in it.
    const float zn = lo.z + m_settings.casterExtension;
    Matrix4x4 p = Matrix4x4::Zero();
    p(0, 0) = 2.0f / (hi.x - lo.x);
    p(1, 1) = 2.0f / (hi.y - lo.y);
    p(3, 0) = -(lo.x + hi.x) / (hi.x - lo.x);
    p(3, 1) = -(lo.y + hi.y) / (hi.y - lo.y);
    if (m_settings.clipDepthFlag == 0) {
        // Depth is 0 at zn and 1 at hi.z: with zn = -130 and hi.z = 70, z = 70 gives 70 / 200 +
        // 130 / 200 = 1.
        p(2, 2) = 1.0f / (hi.z - zn);
        p(3, 2) = zn / (zn - hi.z);
    } else {
        // Depth is -1 at zn and 1 at hi.z: the same numbers give -130 x 0.01 + 0.3 = -1 at the
        // near plane.
        p(2, 2) = 2.0f / (hi.z - zn);
        p(3, 2) = -(zn + hi.z) / (hi.z - zn);
    }
    p(3, 3) = 1.0f;
    pass.fitProjection = p;
    Frustum::SetFromMatrix(pass.frustum, pass.view, p);
    pass.constants.Build(pass.view, p);

    // The culling box: the light-space box in world space.
    OrientedBox culling;
    // Built from the slice's own box in each fit mode, so it leaves out the caster extension and,
    // in sphere mode, the rest of the cube.
    culling.centre = box.Centre();
    culling.halfExtents = (box.max - box.min) * 0.5f;
    culling.axes = Matrix3x3::Identity();
    Matrix4x4 lightToWorld = V;
    Matrix4x4::Invert(lightToWorld, nullptr);
    culling.Transform(lightToWorld);
    pass.cullingBox = culling;

    // The final projection without queued items; fit mode 1 narrows it again when the pass runs.
    pass.FitProjection(nullptr, nullptr);
}

// Reads what the last fit left in the passes, so Update has to run first. The float offsets have
// to match the layout the shaders declare.
void SunShadowCascades::FillUniforms(float* block) const {
    const float t = m_texelSize;
    const uint32_t n = m_settings.cascadeCount;
    const SunShadowSettings& s = m_settings;
    for (int i = 0; i < 4; ++i) block[i] = m_splits[i];
    block[4] = t;
    block[5] = 1.0f / (float(MapSize()) - 2.0f * t);
    block[6] = s.strength;
    block[7] = float(n);
    // The fade starts inside the last slice: with the default settings at 55.05 + 94.95 x 0.8,
    // about 131. A single slice begins at 0, hence the plain product. fadeFraction has to stay
    // below 1, because at 1 the start meets farDistance and block[10] divides by zero.
    const float fadeStart = n == 1 ? s.fadeFraction * m_splits[0]
                                   : m_splits[n - 2] + (m_splits[n - 1] - m_splits[n - 2]) * s.fadeFraction;
    block[8] = fadeStart;
    block[9] = s.farDistance;
    block[10] = 1.0f / (s.farDistance - fadeStart);
    block[11] = t;
    for (uint32_t i = 0; i < n; ++i) {
        const SunShadowCascadePass& pass = *m_passes[i];
        const Matrix4x4 m = pass.projection * m_textureMatrices[i];
        float* scale = block + 12 + 4 * i;
        // The diagonal and the last row are enough as long as the projection only scales and
        // shifts, as the one built in FitCascade does.
        scale[0] = m(0, 0);
        scale[1] = m(1, 1);
        scale[2] = m(2, 2);
        scale[3] = m(3, 3);
        float* offset = block + 28 + 4 * i;
        offset[0] = m(3, 0);
        offset[1] = m(3, 1);
        offset[2] = m(3, 2);
        offset[3] = 0.0f;
        const Matrix4x4 vp = pass.viewProjection * m_textureMatrices[i];
        std::copy(vp.m, vp.m + 16, block + 44 + 16 * i);
        float* sphere = block + 108 + 4 * i;
        sphere[0] = pass.sphere.centre.x;
        sphere[1] = pass.sphere.centre.y;
        sphere[2] = pass.sphere.centre.z;
        // Squared, so that a point can be tested by its squared distance without a root.
        sphere[3] = pass.sphere.radius * pass.sphere.radius;
        // The cell's corner: cascade 3 gives 0.5, 0.5, and with a 2048 atlas its inner rectangle
        // runs from 1025/2048 to 2047/2048.
        const float cu = float(i % 2) * 0.5f;
        const float cv = float(i / 2) * 0.5f;
        float* inner = block + 124 + 4 * i;
        inner[0] = cu + t;
        inner[1] = cv + t;
        inner[2] = cu + 0.5f - t;
        inner[3] = cv + 0.5f - t;
        float* whole = block + 140 + 4 * i;
        whole[0] = cu;
        whole[1] = cv;
        whole[2] = cu + 0.5f;
        whole[3] = cv + 0.5f;
    }
    // Written for all four cascades, since the entries of unused ones may date from a larger
    // count. Three cascades give 1, 1, 1, 0.
    for (uint32_t k = 0; k < 4; ++k) block[156 + k] = n >= k + 1 ? 1.0f : 0.0f;
    // The defaults give 0.1 + 149.9 x 0.7 = 105.03. Floats 160 to 162 are not written here.
    block[163] = s.nearDistance + (s.farDistance - s.nearDistance) * s.lowQualityFraction;
}

}  // namespace mrv
