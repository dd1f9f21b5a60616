// Billboard pieces from submission to draw: sort keys and queue entries, the pooled draw jobs
// with their index ranges, and the renderer-wide billboard state.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelDrawJobPool.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {
namespace {

// The draw thread's label-map storage, reused from draw to draw.
thread_local std::vector<RemapPair> t_boneRemap;
thread_local std::vector<RemapPair> t_labelRemap;
thread_local std::vector<RemapPair> t_billboardLabelRemap;

constexpr uint32_t kBillboardProgram = 5;
constexpr uint8_t kBillboardKeyClass = 2;
// These are bit indexes for the Set, Clear and Test calls on an effect mask, not ready-shifted
// mask values.
enum Define : uint32_t {
    kIrradianceLighting = 20,
    kLowPrecision = 19,
    kSunlightDirect = 28,
    kSoftDisableIrradiance = 39,
    kLightScattering = 46,
    kHdrScale = 60,
};

bool BloomOn(const SceneRenderer& renderer) { return renderer.BloomEnabled(); }

using Jobs = ModelDrawJobPool<BillboardDrawJob, BillboardDrawJob::kPoolSize>;

// The binary search needs the list sorted by ascending key. A key the list lacks counts as
// visible, and if a key occurs twice the first entry decides.
bool Hidden(const RunVisibilityList& list, int32_t key)
{
    const auto at = std::lower_bound(list.begin(), list.end(), key,
                                     [](const RunVisibilityEntry& e, int32_t k) { return e.key < k; });
    return at != list.end() && at->key == key && at->hidden != 0;
}

}  // namespace

// The returned list points into storage, so it is valid only until that vector is resized or
// destroyed. Draw has three such lists alive in one call, which is why each label kind has its own
// thread-local vector.
RemapList LabelRemap(const std::vector<LabelMapEntry>& map, std::vector<RemapPair>& storage)
{
    storage.resize(map.size());
    for (size_t i = 0; i < map.size(); ++i) storage[i] = RemapPair{map[i].label, map[i].localId};
    return RemapList{storage.data(), storage.data() + storage.size()};
}

// Returns null when ReadyCopy yields no program, and then binds no effects; the caller has to drop
// the draw. ref.key must already hold the key chosen at submission, since it selects the effects
// to bind.
ShaderProgram_OGL* PrepareDrawProgram(ShaderProgramRef& ref, const RenderViewDesc& view, EffectBlockSet& effects,
                                      const RenderItem& templateItem, RenderItem& item,
                                      DeferredRenderContext_OGL& device)
{
    ShaderProgram_OGL* program = ref.ReadyCopy(view.renderFlags, effects, templateItem, item);
    if (program != nullptr) effects.BindUsed(item, device, *program, ref.key);
    return program;
}

TextureAtlasView ModelAtlasView(TextureAtlas& atlas) { return TextureAtlasView::Of(atlas); }

// The 64-bit queue key of the model sort-key table: the queue layouts of PackQueueKey with
// 255 - p in the layer byte, and p itself where the far-first modes keep it.
uint64_t ModelSortKey(int32_t mode, uint8_t k, uint8_t p, uint16_t program, uint32_t d)
{
    // The layer byte falls as p rises: p = 10 gives 245 and p = 255 gives 0. The cases below OR p
    // in unchanged, in bits 16 to 23 or in the lowest byte, so p = 10 in mode 1 adds 0xA0000. This
    // works only while PackQueueKey leaves those bits zero in these modes.
    const uint64_t key = PackQueueKey(mode, k, program, d, uint8_t(255 - p));
    switch (mode) {
        case 1:
        case 5: return key | uint64_t(p) << 16;
        case 3: return key | p;
        default: return key;
    }
}

// --- renderer-wide state ---

ModelRenderGlobals::~ModelRenderGlobals() { Reset(); }

// Acquires the two texture units that Draw later passes to the atlas binding, so it has to run
// before the first billboard is drawn. The result of BillboardVertexLayout::Get is dropped because
// the call is made for its effect alone.
bool ModelRenderGlobals::Initialise(SceneRenderer& renderer)
{
    atlasSlot = renderer.TextureUnits().Acquire(kBindingAtlas);
    settingsSlot = renderer.TextureUnits().Acquire(kBindingAtlasSettings);
    ModelVertexLayout::Register();
    BillboardVertexLayout::Get();
    return true;
}

void ModelRenderGlobals::Reset()
{
    ModelVertexLayout::Reset();
    BillboardVertexLayout::Reset();
}

// --- submission ---

uint64_t ModelPiece::MakeSortKey(int32_t sortMode, ShaderProgramRef& ref, SceneRenderer& renderer,
                                 EffectBlockSet& effects, float viewDepth)
{
    const EffectMask active = effects.EnabledMask();
    // Compact geometry stores its positions as 16-bit integers, so the program variant has to
    // follow the vertex format. The bit is set or cleared on each call because the reference
    // outlives the frame and the geometry may change in between.
    if (geometry->compact != 0) {
        ref.allow.Set(kLowPrecision);
    } else {
        ref.allow.Clear(kLowPrecision);
    }
    // Direct sunlight is allowed only while light scattering is enabled; the key below then also
    // needs the sunlight bit itself to be enabled.
    if (active.Test(kLightScattering)) {
        ref.allow.Set(kSunlightDirect);
    } else {
        ref.allow.Clear(kSunlightDirect);
    }
    ref.key = ref.allow & active;
    // HDR scale is removed from this key only, not from the allow mask, so it comes back by itself
    // once bloom is on again.
    if (!BloomOn(renderer)) ref.key.Clear(kHdrScale);
    // Resolve must follow the key changes above and precede ProgramId below, because the sort key
    // contains the id of the program resolved here.
    ref.Resolve(effects, renderer.Shaders(), kBillboardProgram, &BillboardVertexLayout::Full(), 4, 3);
    // The first face group speaks for the whole piece, so after SortFaces this is the priority
    // that sorts first. A piece without groups uses 255, which turns into layer byte 0.
    const uint8_t priority = faceGroups.empty() ? uint8_t(255) : faceGroups.front().priority;
    // Rounds to the nearest whole unit, so 12.4 becomes 12 and 12.5 becomes 13. Zero, negative and
    // NaN depths all take the 0 branch, which keeps them away from the unsigned conversion.
    const uint32_t d = viewDepth > 0.0f ? uint32_t(std::floor(viewDepth + 0.5f)) : 0u;
    return ModelSortKey(sortMode, kBillboardKeyClass, priority, ref.ProgramId(), d);
}

void ModelPiece::Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                        const std::vector<RunVisibilityEntry>* visibility)
{
    ModelPieceDrawState& d = drawState;
    if ((d.passMask & view.passMask) == 0) return;
    // Works on a copy because Transform changes the box in place, and the geometry block may be
    // shared with other pieces. A piece without an owner keeps its local bounds as world bounds.
    AABB box(geometry->bounds.min, geometry->bounds.max);
    if (owner != nullptr) box.Transform(owner->finalTransform);
    const Vector3 c = (box.min + box.max) * 0.5f;
    const Matrix4x4& v = view.camera.view;
    // Only the z component of the centre in view space is needed. Vectors are rows here, so the
    // translation is read from row 3 of the matrix.
    const float z = c.x * v(0, 2) + c.y * v(1, 2) + c.z * v(2, 2) + v(3, 2);
    const float viewDepth = std::max(0.0f, z);
    const int32_t mode = d.alphaMode->value;
    for (RenderPass* pass : view.passes) {
        const int32_t k = pass->Index();
        int32_t queueIndex = 0;
        // The two occlusion passes take alpha mode 0 only; blended and other non-opaque pieces
        // appear in the main pass alone.
        if (k == kPassGeometryOcclusion || k == kPassOcclusionDepth) {
            if (mode != 0) continue;
        } else if (k == kPassMainGeometry) {
            queueIndex = mode == 2 ? 2 : 0;
        } else {
            continue;
        }
        RenderQueue& queue = slots[k].queues[queueIndex];
        // Each pass has its own program reference. The key MakeSortKey leaves in it is what Draw
        // reads later through the same pass index, so a piece must be submitted to a pass before
        // it is drawn there.
        const uint64_t key = MakeSortKey(queue.sortMode, d.programs[size_t(k)], renderer, effects, viewDepth);
        // The job keeps plain pointers to the piece and the visibility list and owns neither, so
        // both must stay alive and in place until the queue has been drawn.
        BillboardDrawJob* job = BillboardDrawJob::Create(viewDepth, visibility, this);
        job->flags = flags;
        job->viewDepth = viewDepth;
        job->bounds.centre = c;
        job->bounds.halfExtents = (box.max - box.min) * 0.5f;
        // The box was refitted to the world axes by the transform, so identity axes describe it
        // exactly.
        job->bounds.axes = Matrix3x3::Identity();
        queue.PushBackGrow(RenderQueueEntry(key, job, this));
    }
}

// --- draw jobs ---

BillboardDrawJob* BillboardDrawJob::Create(float depth, const RunVisibilityList* visibility, ModelPiece* piece)
{
    BillboardDrawJob* job = Jobs::Create();
    job->depth = depth;
    job->visibility = visibility;
    job->piece = piece;
    return job;
}

uint32_t BillboardDrawJob::PooledInUse() { return Jobs::Live(); }

bool BillboardDrawJob::InPool() const { return Jobs::Owns(this); }

void BillboardDrawJob::Release() { Jobs::Release(this); }

ModelRenderGlobals& BillboardDrawJob::GetDrawContext(SceneRenderer& renderer) { return renderer.ModelGlobals(); }

void BillboardDrawJob::Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
                            EffectBlockSet& effects)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    // Without a device or a main context the job draws nothing and reports nothing.
    if (context == nullptr) return;
    Draw(GetDrawContext(renderer), *this, *context, item, view, passIndex, effects);
}

// Records one sub-draw as an index count and a byte offset into the index buffer. With 16-bit
// indices first = 12 gives offset 24, with 32-bit indices 48. Type -1 gives offset 0 whatever
// first is, and an unlisted type is treated as two bytes wide.
void BillboardDrawJob::AddDrawRange(Counts& counts, Offsets& offsets, uint32_t count, uint32_t first,
                                    int32_t indexType)
{
    uint64_t size = 2;
    if (indexType == GL_UNSIGNED_BYTE) {
        size = 1;
    } else if (indexType == GL_UNSIGNED_INT) {
        size = 4;
    } else if (indexType == -1) {
        size = 0;
    }
    counts.PushBack(int32_t(count));
    offsets.PushBack(uint64_t(first) * size);
}

// Joins neighbouring visible groups into one range and breaks the range at hidden ones. This
// relies on the groups covering the index array in order and without gaps, as SortFaces lays them
// out. For groups 0-6, 6-12 and 12-18 with the middle one hidden, the result is 6 indices from 0
// and 6 from 12.
void BillboardDrawJob::CollectRanges(const ModelPiece& piece, const RunVisibilityList* visibility, Counts& counts,
                                     Offsets& offsets)
{
    const BillboardGeometry& g = *piece.geometry;
    const int32_t type = g.indexBuffer.m_indexType;
    const std::vector<FaceGroup>& groups = piece.faceGroups;
    // With no list, or no groups to test against it, the whole index array is drawn as one range.
    if (visibility == nullptr || groups.empty()) {
        AddDrawRange(counts, offsets, uint32_t(g.indices.size()), 0, type);
        return;
    }
    uint32_t start = 0;
    uint32_t pending = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        const IndexRange& range = groups[i].lodRange[0];
        if (Hidden(*visibility, groups[i].tilePosition)) {
            // pending counts the visible groups since start, so consecutive hidden groups, or a
            // hidden first group, add no empty range.
            if (pending > 0) AddDrawRange(counts, offsets, range.start - start, start, type);
            start = range.end;
            pending = 0;
        } else if (i + 1 == groups.size()) {
            // The last group has no successor to close the open range, so a visible one closes it
            // here, together with any groups still pending.
            AddDrawRange(counts, offsets, range.end - start, start, type);
        } else {
            ++pending;
        }
    }
}

void BillboardDrawJob::Draw(ModelRenderGlobals& globals, BillboardDrawJob& job, DeferredRenderContext_OGL& context,
                            const RenderItem& templateItem, const RenderViewDesc& view, int32_t passIndex,
                            EffectBlockSet& effects)
{
    ModelPiece& piece = *job.piece;
    BillboardGeometry& g = *piece.geometry;
    ShaderProgramRef& ref = piece.drawState.programs[size_t(passIndex)];
    RenderItem item;
    ShaderProgram_OGL* prepared = PrepareDrawProgram(ref, view, effects, templateItem, item, context);
    if (prepared == nullptr) return;
    ShaderProgram_OGL& program = *prepared;

    static const UniformName fadeName("uFade"), irradianceName("uIrradianceSHCoefs"), modelName("uModelMatrix");
    const Model* model = piece.owner;
    const int32_t fade = program.GetUniformLocation(fadeName);
    if (fade >= 0 && model != nullptr) SetUniform1f(&program, fade, model->fade);

    // The counter starts at 1 for a piece without bones, so only a larger value means there is a
    // pose to apply.
    if (g.boneCount > 1) {
        // The pose is sized before NeedsGather is asked, and the gather runs only when the pose
        // calls for it; otherwise the earlier remapping is reused.
        piece.pose.Reserve(g.boneCount, 4u * g.labelCount, 8u * g.billboardLabelCount);
        if (piece.pose.NeedsGather()) {
            piece.pose.GatherFromMaps(LabelRemap(g.boneMap, t_boneRemap), LabelRemap(g.labelMap, t_labelRemap),
                                      LabelRemap(g.billboardLabelMap, t_billboardLabelRemap));
        }
        PoseBuffers pose = piece.pose.Buffers();
        pose.animator = piece.override;
        SkinningUniforms::Apply(pose, context, program);
    }

    // The binding is held as void, so the cast is valid only if whatever fills atlasBinding stores
    // a MaterialSet there. An empty binding or a set without an atlas skips the step.
    const auto* set = static_cast<const MaterialSet*>(piece.drawState.atlasBinding.get());
    if (set != nullptr && set->Atlas() != nullptr) {
        TextureAtlasBinding::Apply(item, context, program, ModelAtlasView(*set->Atlas()), globals.atlasSlot,
                                   globals.settingsSlot);
    }
    // Opacity is tested by the address of the shared mode entry, so alphaMode must point into
    // kValues and not at a copy. Opaque pieces send -1 in place of a threshold.
    const bool opaque = piece.drawState.alphaMode == &MaterialAlphaMode::kValues[0];
    AlphaTestUniform::Apply(program, opaque ? -1 : int32_t(piece.drawState.alphaThreshold));

    const int32_t irradiance = program.GetUniformLocation(irradianceName);
    if (ref.key.Test(kIrradianceLighting) && irradiance >= 0) {
        if (effects.EnabledMask().Test(kSoftDisableIrradiance)) {
            // Seven vectors of four floats: the first three are (0, 0, 0, 1) and the 16 values not
            // listed are zero. This replaces the model's own terms with the same fixed lighting
            // for every piece.
            static const float kConstant[28] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
            SetUniform4fv(&program, irradiance, 7, kConstant);
        } else if (model != nullptr) {
            SetUniformVec4Array(&program, irradiance, 7, &model->irradiance.terms[0][0]);
        }
    }
    const int32_t matrix = program.GetUniformLocation(modelName);
    if (matrix >= 0 && model != nullptr) SetUniformMatrix4fv(&program, matrix, 1, model->finalTransform.m, 0);

    if (const DefaultRenderStates* states = GetDefaultRenderStates()) {
        item.GetStateSet()->m_depthStencil = &states->m_defaultDepthStencil;  // GL_LESS
    }
    item.SetGeometry(&g.renderGeometry);

    Counts counts;
    Offsets offsets;
    CollectRanges(piece, job.visibility, counts, offsets);
    context.Submit(item);
    // The index type must be the one CollectRanges used for its byte offsets, or the ranges would
    // start at the wrong indices. When every group is hidden the draw count is 0.
    context.MultiDrawIndexed(GL_TRIANGLES, uint32_t(counts.Size()), counts.begin(), offsets.begin(),
                             uint32_t(g.indexBuffer.m_indexType));
    item.Reset();
}

}  // namespace mrv
