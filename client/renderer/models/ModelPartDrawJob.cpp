// Mesh part draws: the job pool, the per-pass uniforms and the face-run ranges.
#include "client/renderer/models/ModelPartDrawJob.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelDrawJobPool.h"
#include "client/renderer/models/ModelPart.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GpuQuery_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {
namespace {

// Bit positions in an EffectMask, most of them tested below on one of two masks: ref.key, which
// belongs to the part's program for the pass, and the view's mask from EnabledMask. The
// environment cube needs its bit in both. Two of the values also serve as the index that GetBlock
// takes, so the numbers must match the block numbering as well as the mask.
enum Define : uint32_t {
    kIrradianceLighting = 20,
    kPointLighting = 25,
    kTextureAtlas = 59,
    kPointLightShadowsPass = 36,
    kSoftDisableIrradiance = 39,
    kAlphaEnabled = 62,
    kTextureAlphaUsage = 61,
    kGlobalEnvironmentMapping = 49,
    kViewportMap = 50,
    kVertexColour = 73,
    kTint = 74,
    kTransitions = 83,
    kRefraction = 95,
    kStippleClipPlaneFade = 102,
};

using Jobs = ModelDrawJobPool<ModelPieceDrawJob, ModelPieceDrawJob::kPoolSize>;

// Binary search, so the list must be sorted by ascending key; on an unsorted list an entry can be
// missed. The pointer returned points into the list and is null when the key is absent.
const RunVisibilityEntry* Find(const RunVisibilityList& list, int32_t key)
{
    const auto at = std::lower_bound(list.begin(), list.end(), key,
                                     [](const RunVisibilityEntry& e, int32_t k) { return e.key < k; });
    return at != list.end() && at->key == key ? &*at : nullptr;
}

// A missing entry means opposite things by mode. With mode 0 a run is drawn unless its entry hides
// it, so a run without an entry is drawn. With another mode the run needs an entry that is not
// hidden and shares a bit with the mode: mask 2 is skipped for mode 1 and drawn for modes 2 and 3.
bool RunDrawn(const RunVisibilityList& list, int32_t key, uint32_t mode)
{
    const RunVisibilityEntry* entry = Find(list, key);
    if (mode == 0) return entry == nullptr || entry->hidden == 0;
    return entry != nullptr && entry->hidden == 0 && (entry->mask & mode) != 0;
}

// The bone or label map as the animator's remap list: each label's pose entry goes to the
// part's local id. The list lives in the calling thread's storage until its next use.
thread_local std::vector<RemapPair> t_boneRemap;
// Separate from the bone list because both remaps are passed to one GatherFromMaps call; with
// shared storage the second would overwrite the first.
thread_local std::vector<RemapPair> t_labelRemap;

// The square's point lights for the model: its draw level (0 at least) and its footprint clamped
// to the square's own rectangle. The block is the square's, shared with its ground draws, so the
// model's values go to its own binding only.
void BindSquareLights(const Model& model, RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program)
{
    // The square is looked up by the x and z of the world transform's translation, which sits in
    // row 3.
    const MapSquareLightGridBlock* grid =
        MapSquareLightGrids::FindAt(model.worldTransform(3, 0), model.worldTransform(3, 2)).block;
    if (grid == nullptr || grid->lights.empty()) return;
    const float footprint[4] = {model.footprint[0], model.footprint[1], model.footprint[2], model.footprint[3]};
    grid->BindWith(item, program, model.drawLevel, footprint);
}

Vector4 Colour(const float (&c)[4]) { return Vector4{c[0], c[1], c[2], c[3]}; }

bool IsOpaque(const ModelPartDrawState& d) { return d.alphaMode->value == 0; }
bool IsBlended(const ModelPartDrawState& d) { return d.alphaMode->value == 2; }

// -1 turns the test off.
int32_t AlphaThreshold(const ModelPart& part, const EffectMask& key, const EffectMask& viewMask, int32_t passIndex)
{
    // The part's own threshold counts only if something makes alpha matter: the program's alpha
    // bit, a negative fade while the view has transitions on, an alpha mode other than opaque, or
    // the animator's flag. In the two shadow passes and the occlusion depth pass, a blended part
    // takes 90 whatever its own value: a threshold of 10 gives 10 in the other passes and 90
    // there.
    const ModelPartDrawState& d = part.drawState;
    const Model* model = part.owner;
    const bool fading = model != nullptr && model->fade < 0.0f && viewMask.Test(kTransitions);
    const bool alphaUsing = key.Test(kAlphaEnabled) || fading || !IsOpaque(d) || part.HasOverrideFlag();
    const int32_t own = alphaUsing ? int32_t(d.alphaThreshold) : -1;
    if (passIndex == kPassSunShadowCascade || passIndex == kPassPointLightShadow || passIndex == kPassOcclusionDepth) {
        return IsBlended(d) ? 90 : own;
    }
    return own;
}

void Set1f(ShaderProgram_OGL& program, const char* name, float value)
{
    // A negative location means the linked program has no such active uniform, so callers can set
    // values without first checking which variant of the program they hold.
    const int32_t at = program.GetUniformLocation(UniformName(name));
    if (at >= 0) SetUniform1f(&program, at, value);
}

void Set4fv(ShaderProgram_OGL& program, const char* name, uint32_t count, const float* values)
{
    const int32_t at = program.GetUniformLocation(UniformName(name));
    if (at >= 0) SetUniform4fv(&program, at, count, values);
}

void SetMatrix(ShaderProgram_OGL& program, const char* name, const Matrix4x4& m)
{
    const int32_t at = program.GetUniformLocation(UniformName(name));
    if (at >= 0) SetUniformMatrix4fv(&program, at, 1, m.m, 0);
}

}  // namespace

ModelPieceDrawJob* ModelPieceDrawJob::Create() { return Jobs::Create(); }

uint32_t ModelPieceDrawJob::PooledInUse() { return Jobs::Live(); }

bool ModelPieceDrawJob::InPool() const { return Jobs::Owns(this); }

void ModelPieceDrawJob::Release() { Jobs::Release(this); }

ModelRenderGlobals& ModelPieceDrawJob::GetDrawContext(SceneRenderer& renderer) { return renderer.ModelGlobals(); }

void ModelPieceDrawJob::Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
                             EffectBlockSet& effects)
{
    // Draws go through the device's main context; without a device or context the call does
    // nothing. The item passed in serves only as the template for the overload below.
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    Draw(GetDrawContext(renderer), *this, *context, item, view, passIndex, effects);
}

// The count is held between 1 and kModelLodLevels before the level is limited, so the result is a
// valid index into the per-level arrays. A lodCount of 0 gives level 0, and a lodCount of 2 turns
// a request for level 5 into 1.
uint32_t ModelPieceDrawJob::ClampLod(const ModelPartGeometry& geometry, uint32_t lod)
{
    const uint32_t count = std::max<uint32_t>(1, std::min<uint32_t>(geometry.lodCount, kModelLodLevels));
    return std::min(lod, count - 1);
}

float ModelPieceDrawJob::WrapAnimationTime(double seconds)
{
    // The wrap is done in double, before narrowing to float, so that a long uptime does not cost
    // the fraction its precision. fmod keeps the sign of its input, so a negative time is moved up
    // by one period.
    double t = std::fmod(seconds, double(kAnimationTimeWrap));
    if (t < 0.0) t += double(kAnimationTimeWrap);
    return float(t);
}

// Joins neighbouring drawn runs into as few ranges as possible. Runs must be in index order and
// adjoining, since whatever lies between two joined runs is drawn too. With runs 0-30, 30-60,
// 60-90 and 90-120 and the second hidden, the result is 30 indices from 0 and 60 indices from 60.
// False means there is nothing to filter by and the whole level is to be drawn; true with empty
// counts means no run is visible.
bool ModelPieceDrawJob::CollectRanges(const ModelPartGeometry& geometry, uint32_t lod, const std::vector<FaceRun>& runs,
                                      const RunVisibilityList* visibility, uint32_t mode,
                                      BillboardDrawJob::Counts& counts, BillboardDrawJob::Offsets& offsets)
{
    if (visibility == nullptr || runs.empty()) return false;
    const uint32_t l = ClampLod(geometry, lod);
    const int32_t type = geometry.indexBuffers[l].m_indexType;
    uint32_t start = 0;
    bool pending = false;
    for (size_t i = 0; i < runs.size(); ++i) {
        const IndexRange& range = runs[i].lodRange[l];
        // A hidden run closes the open range at its own start, and the next range can begin no
        // earlier than its end. Without a drawn run before it there is nothing to close.
        if (!RunDrawn(*visibility, runs[i].tilePosition, mode)) {
            if (pending && range.start > start) {
                BillboardDrawJob::AddDrawRange(counts, offsets, range.start - start, start, type);
            }
            start = range.end;
            pending = false;
        } else if (i + 1 == runs.size()) {
            // No later hidden run can close the range that reaches the last run, so it is emitted
            // here, with the last run included.
            if (range.end > start) BillboardDrawJob::AddDrawRange(counts, offsets, range.end - start, start, type);
        } else {
            pending = true;
        }
    }
    return true;
}

void ModelPieceDrawJob::DrawRanges(DeferredRenderContext_OGL& device, RenderItem& item, ModelPartGeometry& geometry,
                                   uint32_t lod, const std::vector<FaceRun>& runs, const RunVisibilityList* visibility,
                                   uint32_t mode, GpuQuery_OGL* query)
{
    BillboardDrawJob::Counts counts;
    BillboardDrawJob::Offsets offsets;
    // When filtering applies, the ranges go out as one multi-draw, or as no call at all if every
    // run is hidden. The query is used only on the unfiltered path below, around the draw of the
    // whole level.
    if (CollectRanges(geometry, lod, runs, visibility, mode, counts, offsets)) {
        if (counts.Size() > 0) device.MultiDrawIndexed(item, GL_TRIANGLES, uint32_t(counts.Size()), counts.begin(),
                                                       offsets.begin());
        return;
    }
    const uint32_t n = geometry.indexBuffers[ClampLod(geometry, lod)].m_indexCount;
    // Tested before the query begins, so an empty level neither draws nor starts a query.
    if (n == 0) return;
    if (query != nullptr) {
        query->KeepAliveForFrame();
        query->Begin();
        device.DrawIndexed(item, GL_TRIANGLES, n, 0);
        query->End();
        return;
    }
    device.DrawIndexed(item, GL_TRIANGLES, n, 0);
}

// The job's part and its geometry must be set, and passIndex must be a valid index into the part's
// programs. The order matters: the program copy comes first, then the shared blocks are adjusted
// and bound, then the part's and model's uniforms are written, and the draws come last because
// they use all of it.
void ModelPieceDrawJob::Draw(ModelRenderGlobals& globals, ModelPieceDrawJob& job, DeferredRenderContext_OGL& device,
                             const RenderItem& templateItem, const RenderViewDesc& view, int32_t passIndex,
                             EffectBlockSet& effects)
{
    ModelPart& part = *job.part;
    ModelPartGeometry& g = *part.geometry;
    ShaderProgramRef& ref = part.drawState.programs[size_t(passIndex)];
    RenderItem item;
    // The template is left as it is; the copy in item is what the rest of this function binds to
    // and draws with. A null result ends the draw before any shared block has been changed.
    ShaderProgram_OGL* prepared = ref.ReadyCopy(view.renderFlags, effects, templateItem, item);
    if (prepared == nullptr) return;
    ShaderProgram_OGL& program = *prepared;

    const EffectMask viewMask = effects.EnabledMask();
    const Model* model = part.owner;
    // The part's viewport map, and its material's own environment cube in place of the world's
    // while this part is bound.
    if (ref.key.Test(kViewportMap)) {
        // Has to happen before BindUsed, which binds the block for this draw. The block is shared,
        // so the index is set again for each part whose program uses it.
        if (auto* map = dynamic_cast<ViewportMap*>(&effects.GetBlock(kViewportMap))) {
            map->SetTexture(part.drawState.viewportMapIndex);
        }
    }
    EnvironmentMapBlend* environment = nullptr;
    std::shared_ptr<TextureCube_OGL> worldOverride;
    if ((ref.key & viewMask).Test(kGlobalEnvironmentMapping) && part.drawState.cachedTexture) {
        environment = dynamic_cast<EnvironmentMapBlend*>(&effects.GetBlock(kGlobalEnvironmentMapping));
        if (environment != nullptr) {
            // The environment block is shared by other draws, so the override it had is kept here
            // and put back straight after BindUsed. Leaving the part's cube in place would give it
            // to whatever is drawn next.
            worldOverride = environment->Override();
            environment->SetOverride(std::static_pointer_cast<TextureCube_OGL>(part.drawState.cachedTexture));
        }
    }
    effects.BindUsed(item, device, program, ref.key);
    if (environment != nullptr) environment->SetOverride(std::move(worldOverride));
    // Written as 0 when there is no fade, because a uniform keeps its value in the program and
    // would otherwise carry over from an earlier draw.
    Set1f(program, "uFade", model != nullptr && viewMask.Test(kTransitions) ? model->fade : 0.0f);
    // Undoes the scale used when positions were squeezed into 16 bits. With a scale of 0.5, a
    // coordinate of 40000 is stored as 20000, and an inverse scale of 2 restores it.
    Set1f(program, "uVertexScale", g.inverseScale);

    if (part.IsAnimated()) {
        // Sized from the geometry's id counts before anything is gathered, with four entries for
        // each extra id. Gathering is then done only when the pose is dirty and an animator is
        // attached; otherwise the buffers are used as they stand.
        part.pose.Reserve(g.boneIdCount, 4u * g.extraIdCount, 0);
        if (part.pose.m_dirty && part.override != nullptr) {
            part.pose.GatherFromMaps(LabelRemap(g.boneLabelMap, t_boneRemap), LabelRemap(g.extraLabelMap, t_labelRemap),
                                     RemapList{});
        }
        PoseBuffers pose = part.pose.Buffers();
        pose.animator = part.override;
        SkinningUniforms::Apply(pose, device, program);
    }

    if (ref.key.Test(kTextureAtlas)) {
        const auto* set = static_cast<const MaterialSet*>(part.drawState.modelResource.get());
        if (set != nullptr && set->Atlas() != nullptr) {
            TextureAtlasBinding::Apply(item, device, program, ModelAtlasView(*set->Atlas()), globals.atlasSlot,
                                       globals.settingsSlot);
        }
    }

    if (ref.key.Test(kTextureAlphaUsage) || ref.key.Test(kVertexColour)) {
        AlphaTestUniform::Apply(program, AlphaThreshold(part, ref.key, viewMask, passIndex));
    }

    if (model != nullptr) {
        const Vector4 tint{model->tint[0], model->tint[1], model->tint[2], model->tint[3]};
        // An alpha above 0 in the highlight colour marks the model as highlighted. Its highlight
        // draw then takes that colour, while its other draws take the tint or, without the tint
        // bit, explicit zeros, so that a highlight colour set earlier in the same program does not
        // linger.
        if (model->highlightColour[3] > 0.0f) {
            if (job.highlightDraw != 0) {
                TintUniforms::Apply(program, Colour(model->highlightColour), model->highlightScale);
            } else if (ref.key.Test(kTint)) {
                TintUniforms::Apply(program, tint, -0.5f);
            } else {
                TintUniforms::Apply(program, Vector4{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
            }
        } else if (ref.key.Test(kTint)) {
            TintUniforms::Apply(program, tint);
        }
    }

    if (ref.key.Test(kPointLighting) && model != nullptr) BindSquareLights(*model, item, device, program);

    if (ref.key.Test(kIrradianceLighting)) {
        if (viewMask.Test(kSoftDisableIrradiance)) {
            // Seven vectors of four floats. The first three are 0, 0, 0, 1 and the remaining
            // sixteen floats are zero by aggregate initialisation, so every model gets the same
            // lighting regardless of its own terms.
            static const float kConstant[28] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
            Set4fv(program, "uIrradianceSHCoefs", 7, kConstant);
        } else if (model != nullptr) {
            Set4fv(program, "uIrradianceSHCoefs", 7, &model->irradiance.terms[0][0]);
        }
    }

    Set1f(program, "uTextureAnimationTime", WrapAnimationTime(double(FrameClock::SecondsSinceStart())));

    if (model != nullptr) {
        if (passIndex == kPassSunShadowCascade || passIndex == kPassPointLightShadow) {
            // The shadow pass's own view-projection, as it set it for its draws (a narrowed
            // cascade's is not its camera's).
            const auto* transforms = dynamic_cast<const ViewTransforms*>(&effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
            const Matrix4x4& viewProjection =
                transforms != nullptr ? transforms->Image().uViewProjMatrix : view.camera.viewProjection;
            // In the two shadow passes uModelMatrix carries the whole model-to-clip product, while
            // in the other passes it holds the model transform alone. Matrices multiply with the
            // model's on the left, so swapping the operands would give a wrong result.
            SetMatrix(program, "uModelMatrix", model->finalTransform * viewProjection);
            if (viewMask.Test(kPointLightShadowsPass)) SetMatrix(program, "uWorldMatrix", model->finalTransform);
        } else {
            SetMatrix(program, "uModelMatrix", model->finalTransform);
        }
    }
    if (ref.key.Test(kRefraction)) Set4fv(program, "uRefractionParams", 1, part.materialScalars);
    if (ref.key.Test(kStippleClipPlaneFade)) {
        const int32_t nearAt = program.GetUniformLocation(UniformName("uStippleTransparencyClipNearParams"));
        const int32_t farAt = program.GetUniformLocation(UniformName("uStippleTransparencyClipFarParams"));
        if (nearAt >= 0) SetUniform2fv(&program, nearAt, 1, view.stippleClipNearParams);
        if (farAt >= 0) SetUniform2fv(&program, farAt, 1, view.stippleClipFarParams);
    }

    const uint32_t l = ClampLod(g, job.lod);
    // The geometry bound here and the index ranges below must be of the same level, which is why
    // both use l.
    item.SetGeometry(&g.renderGeometry[l]);
    if (passIndex == kPassObjectHighlight) {
        // Two highlight colours need two draws with a tint change between them: runs with mask bit
        // 1 first, then those with bit 2. A run whose mask has both bits is drawn twice, and the
        // second colour is applied after the first. Otherwise mode 3 takes both groups in one go,
        // and a part without runs or a visibility list is drawn whole.
        if (model != nullptr && model->secondHighlightColour[3] > 0.0f && !part.faceRuns.empty() &&
            job.visibility != nullptr) {
            DrawRanges(device, item, g, l, part.faceRuns, job.visibility, 1, nullptr);
            if (job.highlightDraw != 0) {
                TintUniforms::Apply(program, Colour(model->secondHighlightColour), model->secondHighlightScale);
            } else {
                TintUniforms::Apply(program, Vector4{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
            }
            DrawRanges(device, item, g, l, part.faceRuns, job.visibility, 2, nullptr);
        } else {
            DrawRanges(device, item, g, l, part.faceRuns, job.visibility, 3, nullptr);
        }
    } else {
        // A point light inside the part's box sees its inner faces: those are drawn instead.
        if ((passIndex == kPassSunShadowCascade || passIndex == kPassPointLightShadow) &&
            viewMask.Test(kPointLightShadowsPass) &&
            job.bounds.Contains(Vector3{view.lightPosition[0], view.lightPosition[1], view.lightPosition[2]})) {
            // Only this draw's state set gets the front-culling rasterizer, and only if the
            // default states exist; otherwise the usual culling stays.
            if (const DefaultRenderStates* states = GetDefaultRenderStates()) {
                item.GetStateSet()->m_rasterizer = &states->m_cullFrontNoMultisampleRasterizer;
            }
        }
        // Mode 0 ignores the highlight masks, so only the hidden flags remove runs here, and this
        // is the one call that passes on the job's query.
        DrawRanges(device, item, g, l, part.faceRuns, job.visibility, 0, job.query);
    }
    item.Reset();
}

}  // namespace mrv
