// Particle submission and drawing: the back-to-front sort, the depth measure, the material
// binding, the per-pass programs and keys, the pooled callbacks and the batched quad draw.
#include "client/renderer/particles/ParticleDraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/RenderFade.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleQuadBuffers.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kHdrScale = 60;
constexpr uint32_t kSoftParticles = 92;
constexpr uint32_t kUnlitProgram = 12;
constexpr uint32_t kLitProgram = 11;
// The largest finite float stands for "nothing measured": Submit starts depthNearest here and
// queues nothing if it is still there after the particle loop.
constexpr float kFar = 3.4028235e38f;

void Assign(EffectMask& mask, uint32_t index, bool on)
{
    if (on) {
        mask.Set(index);
    } else {
        mask.Clear(index);
    }
}

EffectMask Allowed(std::initializer_list<uint32_t> bits)
{
    EffectMask mask;
    for (uint32_t b : bits) mask.Set(b);
    return mask;
}


// ---- The sort ----

constexpr ptrdiff_t kInsertionRange = 28;

// A larger key sorts earlier. Equal keys give false both ways, the strict ordering that
// std::make_heap and the scans in Partition rely on.
inline bool Before(const Particle& a, const Particle& b) { return a.depthKey > b.depthKey; }

// Keys 3, 9, 5 become 9, 3, 5 and then 9, 5, 3. The j > first test lets this version run on a
// range whose earliest element is not yet at the front.
void InsertionSort(Particle* first, Particle* last)
{
    for (Particle* i = first + 1; i < last; ++i) {
        Particle moving = *i;
        Particle* j = i;
        while (j > first && Before(moving, *(j - 1))) {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

// The rest of the range, knowing an element no later than any lies at its front.
void UnguardedInsertion(Particle* first, Particle* last)
{
    for (Particle* i = first; i < last; ++i) {
        Particle moving = *i;
        Particle* j = i;
        while (Before(moving, *(j - 1))) {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

// Splits a range longer than kInsertionRange and returns the cut: nothing in [first, cut) sorts
// after the pivot and nothing in [cut, last) sorts before it. The pivot itself stays at first, not
// at the cut. With keys 9, 5 and 1 at first + 1, mid and last - 1, the 5 is the median and goes to
// the front.
Particle* Partition(Particle* first, Particle* last)
{
    // Median of three into the front, then Hoare's scan around it.
    Particle* mid = first + (last - first) / 2;
    Particle* a = first + 1;
    Particle* c = last - 1;
    if (Before(*a, *mid)) {
        if (Before(*mid, *c)) std::swap(*first, *mid);
        else if (Before(*a, *c)) std::swap(*first, *c);
        else std::swap(*first, *a);
    } else if (Before(*a, *c)) {
        std::swap(*first, *a);
    } else if (Before(*mid, *c)) {
        std::swap(*first, *c);
    } else {
        std::swap(*first, *mid);
    }
    // Neither scan checks bounds. The median choice leaves an element that does not precede the
    // pivot for lo to stop on, and hi can stop on first itself; after a swap, the swapped elements
    // do that job.
    Particle* lo = first + 1;
    Particle* hi = last;
    for (;;) {
        while (Before(*lo, *first)) ++lo;
        --hi;
        while (Before(*first, *hi)) --hi;
        if (!(lo < hi)) return lo;
        std::swap(*lo, *hi);
        ++lo;
    }
}

void HeapSortRange(Particle* first, Particle* last)
{
    std::make_heap(first, last, Before);
    std::sort_heap(first, last, Before);
}

// Recurses into the part after the cut and loops on the part before it. Each split costs one unit
// of depth, and at zero the range goes to the heap sort, which bounds the work on unlucky input.
// Ranges of kInsertionRange or fewer are left unsorted here for SortParticlesBackToFront to
// finish.
void IntroLoop(Particle* first, Particle* last, int depth)
{
    while (last - first > kInsertionRange) {
        if (depth == 0) {
            HeapSortRange(first, last);
            return;
        }
        --depth;
        Particle* cut = Partition(first, last);
        IntroLoop(cut, last, depth);
        last = cut;
    }
}

}  // namespace

void SortParticlesBackToFront(Particle* first, Particle* last)
{
    const ptrdiff_t n = last - first;
    if (n < 2) return;
    // 1000 particles give a log2 of about 9.97, floored to 9, so a depth limit of 18.
    IntroLoop(first, last, 2 * int(std::floor(std::log2(double(n)))));
    // The partitions leave the earliest element within the first kInsertionRange slots. Sorting
    // those puts it at first, where it stops the scans of UnguardedInsertion; with the two calls
    // swapped, a scan could run past the front.
    if (n > kInsertionRange) {
        InsertionSort(first, first + kInsertionRange);
        UnguardedInsertion(first + kInsertionRange, last);
    } else {
        InsertionSort(first, last);
    }
}

// ---- Draw state ----

ParticleRenderBindings::ParticleRenderBindings() { Reset(); }

// Each allow mask lists the effects the program of that pass can be keyed on, and Submit
// intersects it with the enabled effects. Masks are filled for passes 0, 2 and 4, the ones Submit
// queues draws for.
void ParticleRenderBindings::Reset()
{
    RenderBindings::Reset();
    materials.reset();
    flagsWord = kSoftFlag;
    viewportMapIndex = -1;
    passMask = ParticleSystem::kInitialPassFlags;
    programs[0].allow = Allowed({EFFECT_VIEW_TRANSFORMS});
    programs[2].allow = Allowed({EFFECT_GAMMA_CORRECT_INPUTS, EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_LIGHT_SCATTERING,
                                 EFFECT_VIEWPORTMAP, EFFECT_FOG_DISTANCE, EFFECT_ETC_CHANNEL_SWIZZLE,
                                 EFFECT_VIEW_TRANSFORMS, EFFECT_CLIP_PLANE, EFFECT_VIEWPORTLOOKUPSCALE});
    programs[4].allow =
        Allowed({EFFECT_GAMMA_CORRECT_INPUTS, EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_SUNLIGHT_SHADOWS,
                 EFFECT_SHADOWS_QUALITY_LOW, EFFECT_SHADOWS_QUALITY_MED, EFFECT_SHADOWS_QUALITY_HIGH,
                 EFFECT_SHADOWS_QUALITY_ULTRA, EFFECT_LIGHT_SCATTERING, EFFECT_VOLUMETRIC_SCATTERING,
                 EFFECT_VIEWPORTMAP, EFFECT_FOG_DISTANCE, kHdrScale, EFFECT_ETC_CHANNEL_SWIZZLE,
                 EFFECT_VIEW_TRANSFORMS, kSoftParticles, EFFECT_VIEWPORTLOOKUPSCALE, EFFECT_REFRACTION});
}

ParticleRenderBindings::~ParticleRenderBindings() { materials.reset(); }

// ---- Callbacks ----

ParticleDrawCallback* ParticleDrawCallback::Create(ParticleSystem& system, const OrientedBox& box, float depth,
                                                   RenderGeometry* geometry)
{
    // The callback keeps a bare pointer to the system, so the system has to outlive the queued
    // draw. The callback goes back to the pool through Release.
    ParticleDrawCallback* callback = ParticleDrawCallbackPool::Make();
    callback->bounds = box;
    callback->flags = int32_t(system.passFlags);
    callback->viewDepth = depth;
    callback->geometry = geometry;
    callback->system = &system;
    return callback;
}

void ParticleDrawCallback::Release()
{
    ParticleDrawCallbackPool::Free(this);
}

ParticleQuadBuffers& ParticleDrawCallback::GetBufferSet(SceneRenderer& renderer) { return renderer.Particles().QuadBuffers(); }

float ParticleDrawCallback::AnimationTime(float seconds)
{
    while (seconds >= 65535.0f) seconds -= 65535.0f;
    while (seconds < 0.0f) seconds += 65535.0f;
    return seconds;
}

// Draws one system for one pass with the program and key Submit stored in programs[passIndex]. It
// works on a local render item that ReadyCopy fills from baseItem, puts uniforms, effects, atlas
// and states in place, and only then lets Fill issue the quads. If the program is not ready or
// there is no context, nothing is drawn.
void ParticleDrawCallback::Draw(SceneRenderer& renderer, RenderItem& baseItem, RenderViewDesc& view,
                                int32_t passIndex, EffectBlockSet& effects)
{
    if (system == nullptr || passIndex < 0 || passIndex >= kQueueSlotCount) return;
    ParticleSystem& s = *system;
    ShaderProgramRef& ref = s.drawState.programs[size_t(passIndex)];
    RenderItem local;
    ShaderProgram_OGL* ready = ref.ReadyCopy(view.renderFlags, effects, baseItem, local);
    if (ready == nullptr) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    ShaderProgram_OGL& program = *ready;
    const EffectMask key = ref.key;
    const EffectMask set = effects.EnabledMask();
    auto setFloat = [&](const char* name, float value) {
        const int32_t at = program.GetUniformLocation(UniformName(name));
        if (at >= 0) SetUniform1fv(&program, at, 1, &value);
    };

    if (key.Test(EFFECT_VIEWPORTMAP)) {
        setFloat("uTextureAnimationTime", AnimationTime(GetHalFrameTime()));
        // The block is reached through effects and not owned by the system, so each draw puts in
        // its own map index before BindUsed runs.
        if (auto* block = dynamic_cast<ViewportMap*>(&effects.GetBlock(EFFECT_VIEWPORTMAP))) {
            block->SetTexture(s.drawState.viewportMapIndex);
        }
    }
    effects.BindUsed(local, *context, program, key);
    ParticleQuadBuffers& buffers = GetBufferSet(renderer);
    if (s.drawState.materials && s.drawState.materials->Atlas()) {
        TextureAtlasBinding::Apply(local, *context, program, ModelAtlasView(*s.drawState.materials->Atlas()),
                                   buffers.atlasUnit, buffers.atlasSettingsUnit);
    }
    // The shader gets the reciprocal: a softParticleScale of 4 is sent as 0.25.
    if (key.Test(kSoftParticles)) setFloat("uParticleInvSoftScale", 1.0f / s.softParticleScale);
    if (const DefaultRenderStates* states = GetDefaultRenderStates()) {
        RenderStateSet* state = local.GetStateSet();
        if (passIndex == 0) {
            if (set.Test(EFFECT_TRANSLUCENT_SHADOWS)) {
                // The program writes the particle's transmittance to red: each multiplies the map's.
                state->m_blend = &states->m_multiplyRedBlend;
                state->m_depthStencil = &states->m_depthReadOnlyLessEqualDepthStencil;
            }
        } else {
            // Tested, not written: blended quads must not hide what is drawn after them.
            state->m_depthStencil = &states->m_depthReadOnlyDepthStencil;
        }
    }
    buffers.Fill(s, [&](const ParticleVertex*, size_t particles) { buffers.DrawBatch(local, *context, particles); });
    local.Reset();
}

// ---- Submission ----

namespace {

// The record an emitter's material index stands for; the table's default one for -1, an index
// past the table or a record that is not present.
const MaterialRecord* RecordOf(const MaterialTable& table, int32_t index)
{
    return &table.Get(index);
}

// The first loop gathers each usable record once, the set is built from those, and the second loop
// asks the finished atlas for each emitter's slot, so the two loops cannot be merged.
void RebuildMaterials(ParticleSystem& system, SceneRenderer& renderer)
{
    ParticleRenderBindings& state = system.drawState;
    const MaterialTable& table = renderer.Materials();
    std::vector<const MaterialRecord*> collected;
    collected.reserve(1);
    bool layered = false;
    int32_t viewportMap = -1;
    for (const ParticleEmitter& e : system.emitters) {
        const int32_t n = e.definition != nullptr ? e.definition->materialIndex : -1;
        bool seen = false;
        for (const MaterialRecord* r : collected) seen = seen || r->id == n;
        if (seen) continue;
        const MaterialRecord* record = RecordOf(table, n);
        if (record->valid == 0) continue;
        // Assigned, not merged: the last record collected decides the layered flag, and the last
        // one with a viewport map decides the system's single map index.
        layered = record->Layered();
        if (record->ViewportMapIndex() != -1) viewportMap = record->ViewportMapIndex();
        collected.push_back(record);
    }
    if (layered) {
        state.flagsWord |= ParticleRenderBindings::kLayeredFlag;
    } else {
        state.flagsWord &= ~ParticleRenderBindings::kLayeredFlag;
    }
    state.materials.reset();
    const AtlasKind* kind = &AtlasKind::kValues[0];
    if (!collected.empty()) state.materials = MaterialSet::CreateFromRecords(renderer.Atlases(), kind, collected, 0);
    // Reached when no usable record was collected or when no set came back for those that were.
    if (!state.materials) state.materials = MaterialSet::CreateDefault(renderer.Atlases(), kind);
    state.viewportMapIndex = viewportMap;
    for (ParticleEmitter& e : system.emitters) {
        const int32_t n = e.definition != nullptr ? e.definition->materialIndex : -1;
        e.slotCode = 0;
        if (n == -1 || RecordOf(table, n)->valid == 0) continue;
        uint16_t xy = 0;
        if (state.materials && state.materials->Atlas() && state.materials->Atlas()->GetSettingsSlotXY(n, xy)) {
            e.slotCode = xy;
        }
    }
    system.materialsChanged = 0;
}

// Rounds to the nearest whole unit for the queue key: 12.5 gives 13 and 12.4 gives 12. Zero,
// negative and NaN depths give 0, as converting them to unsigned directly would not be reliable.
uint32_t DepthKey(float depth) { return depth > 0.0f ? uint32_t(depth + 0.5f) : 0u; }

}  // namespace

// Sorts the particles, measures their depth range, refreshes the materials if needed and queues
// one callback for each pass of the view that takes this system. The whole system is queued at a
// single depth, so particles are sorted against each other only within their emitter.
void ParticleSystem::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                            EffectBlockSet& effects)
{
    if ((drawState.passMask & view.passMask) == 0) return;
    if (emitters.Empty()) {
        depthNearest = kFar;
        depthFarthest = -kFar;
        return;
    }
    // The sort uses the keys already stored in the particles; the keys for the current camera are
    // written by the loop further down and serve the next call.
    for (ParticleEmitter& e : emitters) {
        if (e.excluded != 0 || e.particles.Empty()) continue;
        SortParticlesBackToFront(e.particles.begin(), e.particles.end());
    }
    depthNearest = kFar;
    depthFarthest = -kFar;
    const Matrix4x4& v = view.camera.view;
    for (ParticleEmitter& e : emitters) {
        if (e.excluded != 0) continue;
        for (size_t i = e.particles.Size(); i-- > 0;) {
            Particle& p = e.particles[i];
            // Depth is the position times the third column of the row-vector view matrix, with
            // v(3, 2) as the translation. The sign is dropped below, so a particle behind the
            // camera counts by its distance too.
            const float d = p.position[0] * v(0, 2) + p.position[1] * v(1, 2) + p.position[2] * v(2, 2) + v(3, 2);
            const float a = std::fabs(d);
            p.depthKey = a;
            // A particle exactly in the camera plane has its key stored but does not widen the
            // range.
            if (d == 0.0f || a == kFar) continue;
            depthNearest = std::min(depthNearest, a);
            depthFarthest = std::max(depthFarthest, a);
        }
    }
    if (depthNearest == kFar) return;
    // Has to come before the pass loop, which reads viewportMapIndex to choose the allowed
    // effects.
    if (materialsChanged != 0) RebuildMaterials(*this, renderer);

    // One depth stands for the whole system: a range of 10 to 20 is queued at 15.
    const float mid = (depthNearest + depthFarthest) * 0.5f;
    OrientedBox box;
    for (int i = 0; i < 3; ++i) {
        box.centre[i] = (boundsMin[i] + boundsMax[i]) * 0.5f;
        box.halfExtents[i] = (boundsMax[i] - boundsMin[i]) * 0.5f;
    }
    box.axes = Matrix3x3::Identity();
    const EffectMask set = effects.EnabledMask();
    RenderGeometry* geometry = &renderer.Particles().QuadBuffers().Geometry();
    const VertexLayout* layout = &ParticleVertexLayout::Get();
    auto queueDraw = [&](int32_t passIndex, uint64_t key) {
        ParticleDrawCallback* callback = ParticleDrawCallback::Create(*this, box, mid, geometry);
        slots[passIndex].queues[2].PushBackGrow(RenderQueueEntry(key, callback, this));
    };

    for (size_t i = 0; i < view.passes.Size(); ++i) {
        const int32_t passIndex = view.passes[i]->Index();
        if (passIndex < 0 || passIndex >= kQueueSlotCount) continue;
        ShaderProgramRef& ref = drawState.programs[size_t(passIndex)];
        RenderQueue& queue = slots[passIndex].queues[2];
        if (passIndex == 0) {
            if ((passFlags & 1u) == 0 || !set.Test(EFFECT_TRANSLUCENT_SHADOWS)) continue;
            ref.key = ref.allow & set;
            ref.Resolve(effects, renderer.Shaders(), kUnlitProgram, layout, 0, 3);
            queueDraw(0, PackQueueKey(1, 2, ref.ProgramId(), DepthKey(mid), 0));
        } else if (passIndex == 2 || passIndex == 4) {
            const bool soft = (drawState.flagsWord & ParticleRenderBindings::kSoftFlag) != 0 &&
                              set.Test(kSoftParticles) && set.Test(EFFECT_REFRACTION);
            // Seen through the scattering's fade, the particles take the sun's light and shadows.
            const bool volumetricHidden =
                set.Test(EFFECT_VOLUMETRIC_SCATTERING) &&
                !RenderFade::IsVisible(&effects.GetBlock(EFFECT_VOLUMETRIC_SCATTERING), effects);
            EffectMask& allow = ref.allow;
            // allow keeps its bits from one Submit to the next, so Assign writes the off state as
            // well as the on state.
            Assign(allow, EFFECT_SUNLIGHT_DIRECT_LIGHTING, volumetricHidden || set.Test(EFFECT_LIGHT_SCATTERING));
            Assign(allow, EFFECT_SUNLIGHT_SHADOWS, volumetricHidden);
            if (drawState.viewportMapIndex == -1) {
                allow.Clear(EFFECT_VIEWPORTMAP);
            } else {
                allow.Set(EFFECT_VIEWPORTMAP);
                // -1 means no map; at -2 and below the map stays allowed while light scattering
                // and distance fog are taken out.
                if (drawState.viewportMapIndex <= -2) {
                    allow.Clear(EFFECT_LIGHT_SCATTERING);
                    allow.Clear(EFFECT_FOG_DISTANCE);
                }
            }
            ref.key = allow & set;
            // Done on the key and not on allow, so the bit returns by itself once bloom is enabled
            // again.
            if (!renderer.BloomEnabled()) ref.key.Clear(kHdrScale);
            Assign(ref.key, kSoftParticles, soft);
            // Resolve comes before the queue key is packed because that key includes the program's
            // id.
            ref.Resolve(effects, renderer.Shaders(), kLitProgram, layout, 4, 3);
            queueDraw(passIndex, queue.PackKey(2, ref.ProgramId(), DepthKey(mid), 0));
        }
    }
}

}  // namespace mrv
