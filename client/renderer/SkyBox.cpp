/*
 * Draws the sky as cube maps on a quad, as models centred on the camera, or as both, and
 * cross-fades between two of either. SkyBoxCache keeps one SkyBox for each id and renders it into
 * a map texture that others can read. The setters of a SkyBox fill its two slots and set one
 * shared fade window. Submit turns the time into a progress value, resolves the shader programs
 * and queues a SkyBoxDrawCallback, whose Draw relies on both, so Submit must come first.
 */
#include "client/renderer/SkyBox.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <GL/glew.h>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/TargetTextureDesc.h"
#include "client/renderer/shaders/VertexAttributes.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelDrawJobPool.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceQueries_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

namespace {

// A clock that never runs backwards, used for the cache's last-use stamps. Fades run on FrameClock
// instead, so the two kinds of time must not be compared.
uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// These are bit positions for EffectMask, not masks: they go to Set, Clear and Test as they are.
constexpr uint32_t kSunDirect = 28, kScattering = 46, kSkyScattering = 47, kFogDistance = 53, kTransition = 75;
constexpr uint32_t kAlbedoGlobal = 26, kAlphaUsage = 61, kTint = 74,
                   kPushToFarPlane = 77, kVolumetric = 48, kTextureVisible = 76;
// What a sky model's pieces never keep: lighting, shadows, fog and the other scene features.
constexpr uint32_t kModelClearedFeatures[] = {7, 15, 20, 23, 25, 27, 29, 42, 46, 49, 53, 74, 77, 97, 103};
constexpr uint32_t kLitModelProgram = 0;
constexpr uint8_t kPieceProgramFlags = 3;
constexpr uint64_t kSkyKeyBase = 0x00FF0000ull;

using Callbacks = ModelDrawJobPool<SkyBoxDrawCallback, SkyBoxDrawCallback::kPoolSize>;

// Whether a submission put anything into the set's queues.
bool AnyQueued(RenderQueueSet& queues)
{
    for (int32_t slot = 0; slot < kQueueSlotCount; ++slot) {
        for (int32_t queue = 0; queue < kQueuesPerSlot; ++queue) {
            if (!queues.Queue(slot, queue).entries.empty()) return true;
        }
    }
    return false;
}

// Whether the sky's map is known to hold this clear colour: last cleared to it, with nothing
// drawn since, on the target and colour texture it has now.
bool HoldsClear(const SkyBox& box, const float colour[4])
{
    // The null test keeps a map that has no colour texture from matching a record that names none.
    // The colours are compared exactly, so even a tiny change of brightness leads to a new clear.
    const SkyBox::MapClear& known = box.mapClear;
    return box.mapTarget && known.target == box.mapTarget.get() && known.colour != nullptr &&
           known.colour == box.mapTarget->GetColourTexture(0) && std::equal(colour, colour + 4, known.value);
}

void SetIf(EffectMask& mask, uint32_t bit, bool on)
{
    if (on) {
        mask.Set(bit);
    } else {
        mask.Clear(bit);
    }
}

// The colour formats of a sky map, best first, by the device's renderable formats.
int32_t SkyMapColourFormat()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? int32_t(GetPreferredTargetFormat(*device)) : SceneRenderer::kFormatRGB8;
}

TextureDesc Describe(int32_t width, int32_t height, int32_t format)
{
    TextureDesc desc = TargetTextureDesc(width, height, format);
    desc.levels = 1;
    return desc;
}

// Eight floats for each vertex: two for position, three for the normal and three for the view
// direction. WriteQuad fills them by fixed offsets, so a change of order or size here must be made
// there too.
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

// Gives the share of the second slot, from 0 to 1. Equal start and end times mean no fade and give
// 0, which shows the first slot. A window from 1000 to 3000 gives 500 / 2000 = 0.25 at time 1500.
// A view without transitions jumps straight to 1.
float SkyFadeProgress(const SkyBox& box, uint64_t now, const EffectMask& viewMask)
{
    if (box.fadeStart == box.fadeEnd) return 0.0f;
    if (now < box.fadeEnd && viewMask.Test(EFFECT_TRANSITIONS)) {
        // The test against the start also protects the unsigned subtraction, which would wrap for
        // a fade that has not begun.
        return now <= box.fadeStart ? 0.0f : float(now - box.fadeStart) / float(box.fadeEnd - box.fadeStart);
    }
    return 1.0f;
}

SkyBoxQuad::SkyBoxQuad()
{
    InitRenderGeometry(m_geometry);
    // The layout is known before any device: programs are asked for with it.
    m_layout.CopyFrom(kSkyAttributes, 3);
    RegisterLayout();
}

void SkyBoxQuad::RegisterLayout()
{
    // The stored program list keeps and pre-loads only programs whose layout is registered.
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Add(&m_layout);
}

void SkyBoxQuad::UnregisterLayout()
{
    // Another quad's layout of the same hash may be the registered one: leave that in place.
    VertexLayoutRegistry* registry = VertexLayoutRegistry::Get();
    if (registry != nullptr && registry->Find(m_layout.m_hash) == &m_layout) registry->Remove(&m_layout);
}

// Changes two bits and leaves the caller's other requests alone. Sunlight follows the view's
// scattering bit, not its own. The cross-fade is dropped only at a progress of 1, so it is also
// requested when no fade is set.
EffectMask SkyBoxQuad::RequestFeatures(EffectMask requested, const EffectMask& viewMask, float progress)
{
    SetIf(requested, kSunDirect, viewMask.Test(kScattering));
    SetIf(requested, kTransition, progress < 1.0f);
    return requested;
}

SkyBoxQuad::~SkyBoxQuad() { ReleaseDeviceResources(); }

// Can be called again: the buffer is made only while it has no name. Without a device it returns
// false, but the layout is registered by then, so programs can still be matched to it.
bool SkyBoxQuad::CreateDeviceResources()
{
    bool ok = m_layout.CopyFrom(kSkyAttributes, 3);
    RegisterLayout();
    m_vertices.fill(0.0f);
    if (GetRenderDevice() == nullptr) return false;
    if (m_buffer.m_name == 0) ok = m_buffer.Create(kQuadBytes, BUFFER_FLAG_DYNAMIC, m_vertices.data()) && ok;
    // A vertex array built earlier may refer to a buffer that is gone, so it is dropped and built
    // again when next needed.
    m_geometry.m_vertexArray.reset();
    return ok;
}

// Undoes CreateDeviceResources, which can bring everything back later. A main context that is
// recording is told that the layout goes, because the layout is a member of this object and not a
// GL resource.
void SkyBoxQuad::ReleaseDeviceResources()
{
    m_geometry.ResetForPool();
    UnregisterLayout();
    DeferredRenderContext_OGL* main = GetRenderDevice() != nullptr ? GetRenderDevice()->GetMainContext() : nullptr;
    if (main != nullptr && main->MustRecord()) main->MarkResourceDestroyed(&m_layout);
    m_buffer.Destroy();
}

// Fills the four strip vertices with pixel positions and with the directions from the camera to
// the far plane's corners. It has to run for each draw, as the directions turn with the camera.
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
            // The same direction goes into both the normal and the view direction. It is not
            // normalised: points on a flat far plane interpolate evenly across the quad, while
            // unit vectors would bend the directions between the corners.
            out[2 + i] = far[size_t(i)] - camera[size_t(i)];
            out[5 + i] = far[size_t(i)] - camera[size_t(i)];
        }
    }
}

// Draws the cube maps over the viewport and returns false if there is no map or no buffer. The
// buffer is created on first use, so callers need not prepare the quad.
bool SkyBoxQuad::DrawWithProgram(const SkyBox& box, float progress, const EffectMask& key, ShaderProgram_OGL& program,
                                 EffectBlockSet& effects, DeferredRenderContext_OGL& context,
                                 const RenderTarget_OGL* target, const Viewport& viewport,
                                 const float inverseViewProjection[16], const std::array<float, 3>& camera)
{
    const TextureCube_OGL* first = box.cubeMaps[0].get();
    const TextureCube_OGL* second = box.cubeMaps[1].get();
    if (first == nullptr && second == nullptr) return false;
    if (m_buffer.m_name == 0 && !CreateDeviceResources()) return false;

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
    SetRenderTarget(*setup, const_cast<RenderTarget_OGL*>(target));
    const VertexLayout& layout = program.GetVertexLayout();
    // A vertex array fits the attribute layout it was built for. When a program with another
    // layout comes along, the old array has to go before the new layout is set.
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_buffer);
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);
    effects.BindUsed(item, context, program, key);

    // x' = 2x / w - 1, y' = 2y / h - 1, z' = z, w' = 1.
    const float w = float(viewport.width), h = float(viewport.height);
    // Stored by columns, so the two -1 values at the end are the offset. For 1280 x 720 the corner
    // (1280, 720) lands on (1, 1) and (0, 0) on (-1, -1), which are the same corners that
    // WriteQuad used for the directions.
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    static const UniformName projectionName("uProjectionMatrix"), map1("uSkyBoxMap1"), map2("uSkyBoxMap2"),
        useFirst("uSkyBoxUseFirst"), useSecond("uSkyBoxUseSecond"), interpolant("uSkyBoxInterpolant"),
        exposure("uExposure");
    SetUniformMatrix4fv(&program, program.GetUniformLocation(projectionName), 1, projection, UNIFORM_FLAG_CACHED);
    SetUniform1i(&program, program.GetUniformLocation(useFirst), first != nullptr ? 1 : 0);
    SetUniform1i(&program, program.GetUniformLocation(useSecond), second != nullptr ? 1 : 0);
    // Both samplers get a texture even when one map is missing: the other map stands in for it,
    // and the two flags above tell the shader which of them is real.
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

SharedObjectPool<SkyBox>& SkyBoxPool()
{
    // Destroyed at exit; sky boxes still held keep its state until their release.
    static SharedObjectPool<SkyBox> pool("SkyBox", kSkyBoxPoolCapacity);
    return pool;
}

// Sorts the parts by the priority of their first face group. Parts without one get -1 and come
// before priorities of 0 and up; Draw skips them. Priorities 2, none and 0 give the part order 1,
// 2, 0. Equal priorities may come out in either order, since std::sort does not keep it.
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
        // An empty slot keeps its old order, which is not read, because Draw skips a slot without
        // a model.
        if (models[i]) BuildLayerOrder(*models[i], layerOrder[i]);
    }
}

// A duration of 0 shows the map at once and ends any fade, including one between models, as both
// share the window. Otherwise the newest map becomes the start of the next fade: with A and B in
// the slots, setting C leaves B and C, and A is dropped.
void SkyBox::SetCubeTexture(std::shared_ptr<TextureCube_OGL> cubeMap, uint64_t durationMs, uint64_t now)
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

// Slot 0 holds the model that leaves and slot 1 the one that arrives. Asking again for the
// arriving model retimes the fade, asking for the leaving one turns it round, and any other model
// starts a new fade. Any call also cancels a pending request.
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
    // This is 0 both for a fade that has not moved yet and for one that is over, so the cases
    // below test the end time separately.
    const float progress = fading && now < fadeEnd ? float(now - fadeStart) / float(fadeEnd - fadeStart) : 0.0f;
    // A start moved back by a part of the duration; never before time 0.
    auto startBack = [&](float part) {
        // Places the window so that the given part of it has already passed. With a part of 0.25,
        // a duration of 2000 and now at 10000, the fade runs from 9500 to 11500 and stands at 500
        // / 2000 = 0.25. A new duration therefore causes no visible jump.
        const uint64_t back = uint64_t(std::llround(part * float(durationMs)));
        fadeStart = now > back ? now - back : 0;
        fadeEnd = fadeStart + durationMs;
    };
    if (models[1] && model == models[1]) {
        if (!fading) {
            fadeStart = now;
            fadeEnd = now + durationMs;
        } else if (fadeEnd <= now) {
            // The fade to this model is over and must stay so. The window ends at now, and
            // SkyFadeProgress gives 1 from its end time on.
            fadeStart = now > durationMs ? now - durationMs : 0;
            fadeEnd = now;
        } else if (progress > 0.0f) {
            startBack(progress);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else if (!models[1]) {
        // The arriving slot is free, so the model in slot 0 stays and becomes the one that fades
        // out.
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    } else if (model == models[0]) {
        // The share that the returning model still has. At a progress of 0.3 it is 0.7, and after
        // the swap the fade goes on from 0.7. With no fade set the model is fully shown, so the
        // new fade counts as complete. After a finished fade it is hidden and starts from 0.
        const float remaining = !fading ? 1.0f : fadeEnd <= now ? 0.0f : 1.0f - progress;
        // The parameter holds its own reference, so the returning model survives while slot 0 is
        // overwritten.
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        if (remaining > 0.0f) {
            startBack(remaining);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else {
        // Two slots cannot blend three models: the one that was leaving disappears at once, and
        // the fade starts from the one that was arriving.
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    }
    lastSetTime = now;
    // The layer orders are kept by slot, so they must follow whenever models change slots.
    RebuildLayerOrders();
}

// Notes which model is wanted; the note stays until SetModel clears it. An id of -1 asks for no
// model, so nothing has to be waited for: the fade to nothing starts at once and SetModel resets
// the note.
void SkyBox::SetPending(int32_t id, uint64_t durationMs, uint64_t now)
{
    pendingId = id;
    pendingDuration = durationMs;
    if (id == -1) SetModel(nullptr, durationMs, now);
}

SkyBoxDrawState::SkyBoxDrawState()
{
    RequestDefaultFeatures();
    passMask = (1u << SkyBox::kPassSlot) | (1u << SkyBox::kCapturePassSlot);
}

// Submit builds each program key from the allowed bits that the view also has on, so a feature
// left out here stays off in the sky's programs unless it is requested again later.
void SkyBoxDrawState::RequestDefaultFeatures()
{
    for (int32_t slot : {SkyBox::kPassSlot, SkyBox::kCapturePassSlot}) {
        EffectMask& allow = programs[size_t(slot)].allow;
        for (uint32_t bit : {kSunDirect, kScattering, kSkyScattering, kFogDistance, kTransition}) allow.Set(bit);
    }
}

SkyBox::SkyBox() : Renderable(kRenderableAlwaysDraw) {}

void SkyBox::GetClearColour(const float colour[4], float out[4]) const
{
    if (cubeMaps[0]) {
        for (int i = 0; i < 4; ++i) out[i] = 0.0f;
        return;
    }
    for (int i = 0; i < 3; ++i) out[i] = colour[i] + brightnessOffset;
    out[3] = colour[3];
}

void SkyBox::ReleaseDeviceResources()
{
    // The slots' feature requests go with their programs; a submission asks only for the
    // sunlight and cross-fade features again.
    drawState.Reset();
    cubeMaps[0].reset();
    cubeMaps[1].reset();
    models[0].reset();
    mapClear = {};
}

bool SkyBox::AnyModelReady() const
{
    for (const std::shared_ptr<Model>& model : models) {
        if (model && model->IsReadyToDraw()) return true;
    }
    return false;
}

// Applies the same build state test as SubmitModel and Draw, so a model counts here as soon as
// those two would handle it. AnyModelReady asks the model itself instead.
bool SkyBox::DrawsAnything() const
{
    if (HasCubeMap()) return true;
    for (const std::shared_ptr<Model>& model : models) {
        if (model && model->buildState >= ModelBuildState::Renderable) return true;
    }
    return false;
}

void SkyBox::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects)
{
    Submit(slots, renderer, view, effects, false);
}

// Resolves the programs for one pass slot and queues a callback for each matching pass. Capture
// selects the slot used for sky maps instead of the one for the world view. A view that does not
// share a pass with the sky, or has no global albedo, gets nothing.
void SkyBox::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                    bool capture)
{
    const EffectMask viewMask = effects.EnabledMask();
    if ((drawState.passMask & view.passMask) == 0 || !viewMask.Test(kAlbedoGlobal)) return;
    if (!HasCubeMap() && !models[0] && !models[1]) return;
    // The time is read once. The progress it gives both selects the program and is stored in the
    // callback, so the program and the drawn blend agree even if the draw comes later.
    const uint64_t now = uint64_t(FrameClock::NowMs());
    const float progress = SkyFadeProgress(*this, now, viewMask);

    // Category 0x08 draws the cube maps alone, 0x01 a fade that shows models or no first map.
    int32_t mode = 1;
    const bool fading = fadeStart != fadeEnd;
    const bool inWindow = now >= fadeStart && now < fadeEnd && viewMask.Test(EFFECT_TRANSITIONS);
    if (fading && (!inWindow || progress > 0.0f)) {
        // Once a fade has moved, mode 1 needs both cube maps; with only one of them the mode is 2.
        // A model submitted below sets mode 2 in any case.
        mode = !cubeMaps[0] ? 2 : cubeMaps[1] ? 1 : 2;
    }
    for (const std::shared_ptr<Model>& model : models) {
        // The call is also needed for its effect: it resolves the programs that Draw later uses
        // for the model's parts.
        if (model && SubmitModel(*model, renderer, view, effects, capture)) mode = 2;
    }

    const int32_t slot = capture ? kCapturePassSlot : kPassSlot;
    for (RenderPass* pass : view.passes) {
        if (pass == nullptr || pass->Index() != slot) continue;
        ShaderProgramRef& ref = drawState.programs[size_t(slot)];
        // The allowed bits stay in the draw state from frame to frame, while the key is worked out
        // anew for each view. The program has to be resolved before its id goes into the sort key
        // below.
        ref.allow = SkyBoxQuad::RequestFeatures(ref.allow, viewMask, progress);
        ref.key = ref.allow & viewMask;
        ref.Resolve(effects, renderer.Shaders(), SkyBoxQuad::kSkyProgram, &renderer.SkyBoxes().Quad().Layout(), -1, 0);
        const uint64_t category = mode == 2 ? 0x01u : 0x08u;
        // The category fills the top byte, and the program id is combined with the fixed sky bits
        // below. Program id 0x2A in category 0x08 gives 0x0800000000FF002A. The category has to be
        // a 64-bit value, as a shift by 56 does not fit into 32 bits.
        const uint64_t key = uint64_t(ref.ProgramId()) | kSkyKeyBase | category << 56;
        SkyBoxDrawCallback* callback = SkyBoxDrawCallback::Create();
        callback->skyBox = this;
        callback->progress = progress;
        callback->flags = flags;
        slots[slot].queues[kQueue].PushBackGrow(RenderQueueEntry(key, callback, this));
    }
}

// Prepares the programs of a model's parts but queues nothing itself; the sky's callback draws the
// parts. It returns false only for a model that is not yet renderable, so true does not promise
// that a part was prepared.
bool SkyBox::SubmitModel(Model& model, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                         bool capture)
{
    if (model.buildState < ModelBuildState::Renderable) return false;
    for (float& t : model.tint) t = brightnessOffset;
    const EffectMask viewMask = effects.EnabledMask();
    const int32_t slot = capture ? kCapturePassSlot : kPassSlot;
    for (PartHandle<ModelPart>& handle : model.parts) {
        ModelPart* part = handle.object;
        if (part == nullptr || (part->drawState.drawFlags & kDrawNotRendered) != 0) continue;
        for (RenderPass* pass : view.passes) {
            if (pass == nullptr || pass->Index() != slot) continue;
            ShaderProgramRef& ref = part->drawState.programs[size_t(slot)];
            // The clearing must come first: the bits for the far plane and the tint are both in
            // the cleared list and would be lost if they were set before it. It also removes the
            // tint once the brightness is back at 0.
            for (uint32_t bit : kModelClearedFeatures) ref.allow.Clear(bit);
            ref.allow.Set(kPushToFarPlane);
            if (brightnessOffset != 0.0f) ref.allow.Set(kTint);
            ref.key = ref.allow & viewMask;
            if (part->drawState.alphaMode->value != 0 || (part->drawState.drawFlags & kDrawAlphaUsage) != 0) {
                // Set on the key after the view's mask was applied, so that parts with alpha get
                // this feature even in a view that has it off. The allowed bits stay unchanged.
                ref.key.Set(kAlphaUsage);
            }
            ref.Resolve(effects, renderer.Shaders(), kLitModelProgram, &ModelVertexLayout::Get(), slot,
                        kPieceProgramFlags);
        }
    }
    // Captured, the billboards are drawn too: on the far plane, with the billboard program.
    if (!capture || view.FindPass(kCapturePassSlot) == nullptr) return true;
    for (PartHandle<ModelPiece>& handle : model.pieces) {
        ModelPiece* piece = handle.object;
        if (piece == nullptr) continue;
        ShaderProgramRef& ref = piece->drawState.programs[size_t(kCapturePassSlot)];
        ref.allow.Set(kPushToFarPlane);
        // Low precision by the piece's geometry, sunlight by the view's scattering, no HDR scale
        // without bloom: the billboards' own key.
        piece->MakeSortKey(0, ref, renderer, effects, 0.0f);
    }
    return true;
}

SkyBoxDrawCallback* SkyBoxDrawCallback::Create() { return Callbacks::Create(); }

uint32_t SkyBoxDrawCallback::PooledInUse() { return Callbacks::Live(); }

bool SkyBoxDrawCallback::InPool() const { return Callbacks::Owns(this); }

void SkyBoxDrawCallback::Release() { Callbacks::Release(this); }

SharedRenderResources* SkyBoxDrawCallback::GetSharedResources(SceneRenderer& renderer) { return &renderer.SkyBoxes(); }

// Draws the models first, then their billboards in the captured pass, and the cube maps last. It
// uses the progress and the programs that Submit left for the same pass slot; passIndex selects
// them.
void SkyBoxDrawCallback::Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
                              EffectBlockSet& effects)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (skyBox == nullptr || context == nullptr || passIndex < 0 || passIndex >= kQueueSlotCount) return;
    SkyBox& box = *skyBox;

    // Models: placed at the camera, each layer in the sky's layer order.
    const float fades[2] = {-progress, progress - 1.0f};
    for (int i = 0; i < 2; ++i) {
        Model* model = box.models[i].get();
        if (model == nullptr || model->buildState < ModelBuildState::Renderable) continue;
        model->fade = fades[i];
        Matrix4x4 world = model->worldTransform;
        // Only the translation is replaced, so the model keeps its rotation and scale. As it moves
        // with the camera, the viewer never gets closer to the sky.
        world(3, 0) = view.camera.position.x;
        world(3, 1) = view.camera.position.y;
        world(3, 2) = view.camera.position.z;
        model->SetWorldTransform(world);
        for (const SkyLayerEntry& entry : box.layerOrder[i]) {
            // The order was built when the models were set. An index that no longer fits the
            // model's parts is skipped instead of read.
            if (entry.layer < 0 || size_t(entry.layer) >= model->parts.size()) continue;
            ModelPart* part = model->parts[size_t(entry.layer)].object;
            if (part == nullptr || part->faceGroups.empty() || (part->drawState.drawFlags & kDrawNotRendered) != 0) {
                continue;
            }
            ModelPieceDrawJob job;
            // Each part carries the bounds of the whole model, not its own. They are transformed
            // after SetWorldTransform, so that they follow the new position.
            OrientedBox::FromAABB(job.bounds, model->bounds);
            job.bounds.Transform(model->finalTransform);
            job.part = part;
            job.flags = job.renderableFlags = part->flags;
            ModelPieceDrawJob::Draw(renderer.ModelGlobals(), job, *context, item, view, passIndex, effects);
        }
    }

    // Billboards of the models in the captured pass.
    if (passIndex == SkyBox::kCapturePassSlot) {
        for (int i = 0; i < 2; ++i) {
            Model* model = box.models[i].get();
            if (model == nullptr || model->buildState < ModelBuildState::Renderable) continue;
            for (PartHandle<ModelPiece>& handle : model->pieces) {
                if (handle.object == nullptr) continue;
                // The job comes from a pool and is drawn right here instead of being queued, so it
                // can be given back straight after the draw.
                BillboardDrawJob* job = BillboardDrawJob::Create(0.0f, nullptr, handle.object);
                BillboardDrawJob::Draw(renderer.ModelGlobals(), *job, *context, item, view, passIndex, effects);
                job->Release();
            }
        }
    }

    // Cube maps: on the far plane of the item's target, once program 15 is linked.
    if (!box.HasCubeMap()) return;
    ShaderProgramRef& ref = box.drawState.programs[size_t(passIndex)];
    if (!ref.program) return;
    // Polling lets a program that is still being built move on. Until it is ready the quad is left
    // out, while the models above have already been drawn.
    ref.program->PollReady(&effects);
    if (!ref.IsReady()) return;
    const RenderTargetSetup* setup = item.GetTargetSetup();
    Viewport viewport = view.viewports.Size() > 0 ? view.viewports[0] : Viewport{};
    // The viewport and target of the item win over those of the view, because the quad has to
    // match the target that is really bound.
    if (setup != nullptr && setup->m_viewports.Size() > 0) viewport = setup->m_viewports[0];
    const RenderTarget_OGL* target = setup != nullptr ? setup->m_renderTarget : view.renderTarget;
    // A copy, as the inversion works in place and the view's camera must keep its matrix.
    Matrix4x4 inverse = view.camera.viewProjection;
    Matrix4x4::Invert(inverse, nullptr);
    const std::array<float, 3> eye{view.camera.position.x, view.camera.position.y, view.camera.position.z};
    renderer.SkyBoxes().Quad().DrawWithProgram(box, progress, ref.key, ref.program->program, effects, *context, target,
                                               viewport, inverse.m, eye);
}

SkyBoxCache::SkyBoxCache() = default;

SkyBoxCache::~SkyBoxCache()
{
    // Sky boxes held elsewhere keep no programs of the renderer that owns this cache.
    for (Entry& entry : m_entries) {
        if (entry.skyBox) entry.skyBox->drawState.Reset();
    }
}

// Finds the sky for an id or creates an empty one, so a caller gets an entry even for an id not
// seen before. Adding one can move all entries in memory: no pointer or reference to an entry may
// be kept across this call.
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
    if (found == m_entries.end()) return;
    // Nobody else holds the target now: the pool may hand it out again.
    if (found->skyBox) {
        found->skyBox->mapTarget.reset();
        found->skyBox->mapClear = {};
    }
    m_entries.erase(found);
}

// Returns the colour texture of a sky's map, or null if the id is unknown or has no map yet.
// Unlike Get, it does not create an entry.
const Texture_OGL* SkyBoxCache::GetHALTexture(int32_t id) const
{
    // While the scene's own sky is rendered into its map, that map must not be sampled, since
    // reading a texture that is being drawn to gives undefined results.
    if (id == -1 && m_renderingSceneSky) return nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.id != id) continue;
        if (!entry.skyBox || !entry.skyBox->mapTarget) return nullptr;
        // The recorded frame keeps the target until it is replayed.
        if (RenderDevice_OGL* device = GetRenderDevice()) {
            if (DeferredRenderContext_OGL* context = device->GetMainContext()) context->PostTask(entry.skyBox->mapTarget);
        }
        return entry.skyBox->mapTarget->GetColourTexture(0);
    }
    return nullptr;
}

// Gives all maps back to the pool but keeps the skies. The clear records go too, as they describe
// the targets given back; RenderMaps then acquires new maps.
void SkyBoxCache::ReleaseTargets(RenderTargetManager& targets)
{
    for (Entry& entry : m_entries) {
        if (!entry.skyBox) continue;
        if (entry.skyBox->mapTarget) targets.Release(entry.skyBox->mapTarget);
        entry.skyBox->mapClear = {};
    }
}

void SkyBoxCache::SetCamera(const ViewCamera& camera) { m_camera.Assign(camera); }

// Renders each cached sky into a map of the given size, seen from the camera set by SetCamera. A
// map is kept between frames and drawn again only if its sky has something to draw or its clear
// colour is out of date.
void SkyBoxCache::RenderMaps(SceneRenderer& renderer, EffectBlockSet& effects, int32_t width, int32_t height)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || width <= 0 || height <= 0 || m_entries.empty()) return;
    if (!m_queues) m_queues = std::make_unique<RenderQueueSet>(&renderer, std::initializer_list<RenderQueueConfig>{}, 0, 0);

    RenderViewDesc view;
    view.camera.Assign(m_camera);
    view.viewports.PushBack(Viewport{0, 0, width, height, 0.0f, 1.0f});
    view.clearFlags = kClearColour | kClearDepth;
    view.renderFlags = kRenderViewNoOcclusion | kRenderViewNoVolumetrics;
    view.AddPass(&renderer.MainPass());
    // A sky's map shows that sky alone: no volumetric light and no other sky's map over it.
    EffectBlockOverride override(effects, EffectChangeList{{uint8_t(kVolumetric), false}, {uint8_t(kTextureVisible), false}});

    const TextureDesc colour = Describe(width, height, SkyMapColourFormat());
    const TextureDesc depth = Describe(width, height, SceneRenderer::kFormatDepth16);
    RenderTargetManager& targets = renderer.RenderTargets();
    // A draw may append an entry (a viewport map naming a sky not cached yet), which moves the
    // entries: each is read by index, and those appended meanwhile are rendered next frame.
    const size_t count = m_entries.size();
    // The second test covers entries removed during a draw, which would leave the first count too
    // high.
    for (size_t i = 0; i < count && i < m_entries.size(); ++i) {
        const int32_t id = m_entries[i].id;
        // A reference of its own keeps the sky alive to the end of this round, even if its entry
        // is moved or erased meanwhile.
        const std::shared_ptr<SkyBox> sky = m_entries[i].skyBox;
        if (!sky) continue;
        SkyBox& box = *sky;
        // A target given back or taken anew holds nothing known.
        const auto release = [&] {
            if (box.mapTarget) targets.Release(box.mapTarget);
            box.mapClear = {};
        };
        if (box.mapTarget) {
            const Texture_OGL* held = box.mapTarget->GetColourTexture(0);
            // A map of another size is given back here, so that a new one is acquired below at the
            // current size.
            if (held == nullptr || held->GetDesc().width != width || held->GetDesc().height != height) release();
        }

        // Makes GetHALTexture refuse the scene's map during this round. The flag is reset at the
        // end of the loop body, so an early exit added in between would have to reset it as well.
        m_renderingSceneSky = id == -1;
        box.GetClearColour(box.backgroundColour, view.clearColour);
        m_queues->Clear();
        box.Submit(m_queues->Slots(), renderer, view, effects, true);
        // Both tests are needed: a sky may have content while its programs or passes put nothing
        // into the queues.
        const bool draws = box.DrawsAnything() && AnyQueued(*m_queues);
        // The world view shows the scene's map only while its sky has something to show.
        const bool read = id != -1 || box.HasCubeMap() || box.AnyModelReady();
        if (!draws && !read) release();
        // Kept past the end of the frame, so that a map holding its clear colour is not cleared
        // again.
        if ((draws || read) && !box.mapTarget) {
            box.mapTarget = targets.Acquire("SkyBoxMap", GL_TEXTURE_2D, &colour, 1, &depth, RT_FLAG_PRESERVE_CONTENTS);
            box.mapClear = {};
        }
        // A target that came back unusable is dropped: the sky has no map this frame.
        if (box.mapTarget && box.mapTarget->GetColourTexture(0) == nullptr) release();

        // A sky with nothing to draw is cleared once: the first frame clears the map and records
        // the colour, and later frames skip it while HoldsClear stays true. A new background
        // colour makes the test fail, and the map is cleared again.
        if (box.mapTarget && (draws || !HoldsClear(box, view.clearColour))) {
            view.renderTarget = box.mapTarget.get();
            m_queues->PrepareView(view, effects, 0);
            m_queues->ExecutePasses(view, *context, effects, 0);
            // The record is dropped after each rendering and written again only when nothing was
            // drawn, because only then does the map hold the plain clear colour.
            box.mapClear = {};
            if (!draws) {
                box.mapClear.target = box.mapTarget.get();
                box.mapClear.colour = box.mapTarget->GetColourTexture(0);
                std::copy(view.clearColour, view.clearColour + 4, box.mapClear.value);
            }
        }
        // The queue set is shared by all skies, so it is emptied here and no callback of this sky
        // is left for the next one or for the next frame.
        m_queues->Clear();
        m_renderingSceneSky = false;
    }
}

}  // namespace mrv
