#include "client/renderer/SkyBox.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <GL/glew.h>

#include "client/renderer/core/VertexAttributes.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

namespace {

uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

constexpr uint32_t kSunDirect = 28, kScattering = 46, kSkyScattering = 47, kFogDistance = 53, kTransition = 75;

const VertexAttribute kSkyAttributes[] = {VertexAttributeOf(shader_params::aVertexPosition2D_F2),
                                          VertexAttributeOf(shader_params::aVertexNormal_F3),
                                          VertexAttributeOf(shader_params::aScatteringViewDirection_F3)};

// Column-major 4 x 4 times (x, y, z, 1), divided by w.
std::array<float, 3> Unproject(const float m[16], float x, float y, float z)
{
    float out[4];
    for (int r = 0; r < 4; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

}  // namespace

float SkyFadeProgress(const SkyBox& box, uint64_t now, const EffectMask& viewMask)
{
    if (box.fadeStart == box.fadeEnd) return 0.0f;
    if (now < box.fadeEnd && viewMask.Test(EFFECT_TRANSITIONS)) {
        return now <= box.fadeStart ? 0.0f : float(now - box.fadeStart) / float(box.fadeEnd - box.fadeStart);
    }
    return 1.0f;
}

SkyBoxQuad::SkyBoxQuad() { InitRenderGeometry(m_geometry); }

SkyBoxQuad::~SkyBoxQuad() { ReleaseDeviceResources(); }

bool SkyBoxQuad::CreateDeviceResources()
{
    bool ok = m_layout.CopyFrom(kSkyAttributes, 3);
    m_vertices.fill(0.0f);
    if (GetRenderDevice() == nullptr) return false;
    if (m_buffer.m_name == 0) ok = m_buffer.Create(kQuadBytes, BUFFER_FLAG_DYNAMIC, m_vertices.data()) && ok;
    m_geometry.m_vertexArray.reset();
    return ok;
}

void SkyBoxQuad::ReleaseDeviceResources()
{
    m_geometry.ResetForPool();
    m_program.reset();
    DeferredRenderContext_OGL* main = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;
    if (main != nullptr && main->MustRecord()) main->MarkResourceDestroyed(&m_layout);
    m_buffer.Destroy();
}

void SkyBoxQuad::WriteQuad(int32_t width, int32_t height, const float inverseViewProjection[16],
                               const std::array<float, 3>& camera)
{
    // (0, h), (w, h), (0, 0), (w, 0): top left, top right, bottom left, bottom right.
    const float corners[4][2] = {{0.0f, float(height)}, {float(width), float(height)}, {0.0f, 0.0f}, {float(width), 0.0f}};
    const float ndc[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    for (int v = 0; v < 4; ++v) {
        const std::array<float, 3> far = Unproject(inverseViewProjection, ndc[v][0], ndc[v][1], 1.0f);
        float* out = &m_vertices[size_t(v) * 8];
        out[0] = corners[v][0];
        out[1] = corners[v][1];
        for (int i = 0; i < 3; ++i) {
            out[2 + i] = far[size_t(i)] - camera[size_t(i)];
            out[5 + i] = far[size_t(i)] - camera[size_t(i)];
        }
    }
}

bool SkyBoxQuad::DrawCubeMaps(const SkyBox& box, float progress, const EffectMask& viewMask,
                                  ShaderManager& shaders, EffectBlockSet& effects, DeferredRenderContext_OGL& context,
                                  RenderTarget_OGL* target, const Viewport& viewport,
                                  const float inverseViewProjection[16], const std::array<float, 3>& camera)
{
    const TextureCube_OGL* first = box.cubeMaps[0].get();
    const TextureCube_OGL* second = box.cubeMaps[1].get();
    if (first == nullptr && second == nullptr) return false;
    if (m_buffer.m_name == 0 && !CreateDeviceResources()) return false;
    EffectMask requested;
    for (uint32_t bit : {kScattering, kSkyScattering, kFogDistance}) requested.Set(bit);
    if (viewMask.Test(kScattering)) requested.Set(kSunDirect);
    if (progress < 1.0f) requested.Set(kTransition);
    const EffectMask key = requested & viewMask;
    const uint64_t words[2] = {key.words[0], key.words[1]};
    if (!m_program || !(EffectMask::Of(m_program->effects[0], m_program->effects[1]) == key)) {
        m_program = shaders.GetProgram(kSkyProgram, &effects, words, &m_layout, 0, -1);
    }
    // Not linked yet: no sky this frame.
    if (!m_program || m_program->PollReady(&effects) != 6) return false;
    ShaderProgram_OGL& program = m_program->program;

    WriteQuad(int32_t(viewport.width), int32_t(viewport.height), inverseViewProjection, camera);
    m_buffer.Upload(0, kQuadBytes, m_vertices.data(), BufferUploadMode::Discard);

    RenderItem item;
    const DefaultRenderStates& defaults = GetDefaultRenderStatesOrCreate();
    RenderStateSet* states = item.GetStateSet();
    states->m_blend = &defaults.m_opaqueBlend;
    // The quad lies at depth 1: it passes where the depth buffer holds its cleared far value.
    states->m_depthStencil = &defaults.m_depthReadOnlyLessEqualDepthStencil;
    states->m_rasterizer = &defaults.m_noCullRasterizer;
    states->m_program = &program;
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    setup->m_viewports.PushBack(viewport);
    SetRenderTarget(*setup, target);
    const VertexLayout& layout = program.GetVertexLayout();
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_buffer);
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);
    effects.BindUsed(item, context, program, key);

    // x' = 2x / w - 1, y' = 2y / h - 1, z' = z, w' = 1.
    const float w = float(viewport.width), h = float(viewport.height);
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    static const UniformName projectionName("uProjectionMatrix"), map1("uSkyBoxMap1"), map2("uSkyBoxMap2"),
        useFirst("uSkyBoxUseFirst"), useSecond("uSkyBoxUseSecond"), interpolant("uSkyBoxInterpolant"),
        exposure("uExposure");
    SetUniformMatrix4fv(&program, program.GetUniformLocation(projectionName), 1, projection, UNIFORM_FLAG_CACHED);
    SetUniform1i(&program, program.GetUniformLocation(useFirst), first != nullptr ? 1 : 0);
    SetUniform1i(&program, program.GetUniformLocation(useSecond), second != nullptr ? 1 : 0);
    AddTexture(*states, 0, first != nullptr ? first : second, program.GetUniformLocation(map1), nullptr);
    AddTexture(*states, 1, second != nullptr ? second : first, program.GetUniformLocation(map2), nullptr);
    SetUniform1f(&program, program.GetUniformLocation(interpolant), progress);
    SetUniform1f(&program, program.GetUniformLocation(exposure), box.brightnessOffset);
    // The maps stay until the recorded frame is replayed.
    for (const auto& cube : box.cubeMaps) {
        if (cube) context.PostTask(cube);
    }
    context.Submit(item);
    context.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    context.UnbindGeometry();
    return true;
}

PooledShared<SkyBox>& SkyBoxPool()
{
    // Destroyed at exit; sky boxes still held keep its state until their release.
    static PooledShared<SkyBox> pool("SkyBox", kSkyBoxPoolCapacity);
    return pool;
}

void SkyBox::BuildLayerOrder(const Model& model, std::vector<SkyLayerEntry>& order)
{
    const size_t count = model.parts.size();
    if (order.size() != count) order.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const ModelPart* part = model.parts[i].object;
        const bool hasPiece = part != nullptr && !part->faceGroups.empty();
        order[i] = {int32_t(i), hasPiece ? int32_t(part->faceGroups.front().priority) : -1};
    }
    std::sort(order.begin(), order.end(),
              [](const SkyLayerEntry& a, const SkyLayerEntry& b) { return a.key < b.key; });
}

void SkyBox::RebuildLayerOrders()
{
    for (int i = 0; i < 2; ++i) {
        if (models[i]) BuildLayerOrder(*models[i], layerOrder[i]);
    }
}

void SkyBox::SetCubeMap(std::shared_ptr<TextureCube_OGL> cubeMap, uint64_t durationMs, uint64_t now)
{
    if (durationMs == 0) {
        cubeMaps[0] = std::move(cubeMap);
        cubeMaps[1].reset();
        fadeStart = fadeEnd = 0;
        return;
    }
    if (cubeMaps[1]) cubeMaps[0] = std::move(cubeMaps[1]);
    cubeMaps[1] = std::move(cubeMap);
    lastSetTime = fadeStart = now;
    fadeEnd = now + durationMs;
}

void SkyBox::SetModel(std::shared_ptr<Model> model, uint64_t durationMs, uint64_t now)
{
    pendingId = -1;
    pendingDuration = 0;
    if (durationMs == 0) {
        models[0] = std::move(model);
        models[1].reset();
        fadeStart = fadeEnd = 0;
        RebuildLayerOrders();
        return;
    }
    const bool fading = fadeStart != fadeEnd;
    const float progress = fading && now < fadeEnd ? float(now - fadeStart) / float(fadeEnd - fadeStart) : 0.0f;
    // A start moved back by a part of the duration; never before time 0.
    auto startBack = [&](float part) {
        const uint64_t back = uint64_t(std::llround(part * float(durationMs)));
        fadeStart = now > back ? now - back : 0;
        fadeEnd = fadeStart + durationMs;
    };
    if (models[1] && model == models[1]) {
        if (!fading) {
            fadeStart = now;
            fadeEnd = now + durationMs;
        } else if (fadeEnd <= now) {
            fadeStart = now > durationMs ? now - durationMs : 0;
            fadeEnd = now;
        } else if (progress > 0.0f) {
            startBack(progress);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else if (!models[1]) {
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    } else if (model == models[0]) {
        const float remaining = !fading ? 1.0f : fadeEnd <= now ? 0.0f : 1.0f - progress;
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        if (remaining > 0.0f) {
            startBack(remaining);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else {
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    }
    lastSetTime = now;
    RebuildLayerOrders();
}

void SkyBox::SetPending(int32_t id, uint64_t durationMs, uint64_t now)
{
    pendingId = id;
    pendingDuration = durationMs;
    if (id == -1) SetModel(nullptr, durationMs, now);
}

std::shared_ptr<SkyBox> SkyBoxCache::Get(int32_t id)
{
    const uint64_t now = SteadyMs();
    for (Entry& entry : m_entries) {
        if (entry.id != id) continue;
        entry.lastUse = now;
        return entry.skyBox;
    }
    m_entries.push_back({id, SkyBoxPool().Create(), now});
    return m_entries.back().skyBox;
}

void SkyBoxCache::Remove(const SkyBox* skyBox)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const Entry& entry) { return entry.skyBox.get() == skyBox; });
    if (found != m_entries.end()) m_entries.erase(found);
}

}  // namespace mrv
