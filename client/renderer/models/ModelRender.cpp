// A built model each frame: its animator attached to the parts that need it, its submission to
// a view, the readiness checks that gate drawing and the keep-alive of its GPU data.
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelQuerySet.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

enum Define : uint32_t { kAnimationColourHsl = 69, kAnimationColourRgb = 70 };

constexpr int32_t kRenderableOverride = 0x10;
// Indices into a part's drawState.programs whose masks carry the colour animation; pieces use
// entry 4 alone.
constexpr int32_t kLitPasses[2] = {2, 4};

// Mode 0 colour animation in HSL, 1 in RGB, anything else none.
void SetColourAnimation(EffectMask& allow, uint8_t mode)
{
    // Each branch writes both bits, so changing from one mode to the other cannot leave the two
    // enabled together.
    if (mode == 0) {
        allow.Set(kAnimationColourHsl);
        allow.Clear(kAnimationColourRgb);
    } else if (mode == 1) {
        allow.Set(kAnimationColourRgb);
        allow.Clear(kAnimationColourHsl);
    } else {
        allow.Clear(kAnimationColourHsl);
        allow.Clear(kAnimationColourRgb);
    }
}

// Evaluation is requested only when the piece had no record before, so attaching again leaves
// m_needsEvaluation as it was. The piece stores plain addresses of the record, which must stay
// valid until Detach or another Attach replaces them.
template <typename Piece>
void Attach(Piece& piece, AnimatorState& record)
{
    if (piece.override == nullptr) record.m_needsEvaluation = 1;
    piece.override = &record;
    piece.pose.m_source = &record;
    piece.flags |= kRenderableOverride;
}

// The override pointer decides whether there is anything to undo. Without one, the pose source and
// the flags are left untouched.
template <typename Piece>
void Detach(Piece& piece)
{
    if (piece.override == nullptr) return;
    piece.override = nullptr;
    piece.pose.m_source = nullptr;
    piece.flags &= ~kRenderableOverride;
}

bool IsCurrent(const RenderResource& resource, uint64_t generation) { return resource.m_generation == generation; }

}  // namespace

bool ModelPart::HasOverrideFlag() const { return override != nullptr && override->m_partFlag != 0; }

// True for a part with more than one bone, or one whose attached record sets m_partFlag or a blend
// mode other than 2, the value this code uses for no colour animation. Reads geometry unchecked,
// so the part must have one.
bool ModelPart::IsAnimated() const
{
    return geometry->boneIdCount > 1 ||
           (override != nullptr && (override->m_partFlag != 0 || override->m_partBlendMode != 2));
}

// Holds null until a pool is stored through the returned reference; IsBuildContextReady refuses
// until then.
std::atomic<AssetWorkerPool*>& ProcessAssetWorkerPool()
{
    static std::atomic<AssetWorkerPool*> pool{nullptr};
    return pool;
}

// Does nothing until the build has reached Renderable. Pieces are submitted before parts, and
// empty handles in either list are skipped.
void Model::Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                   const RunVisibilityList* visibility)
{
    if (buildState != ModelBuildState::Renderable) return;
    for (PartHandle<ModelPiece>& piece : pieces) {
        if (piece) piece->Submit(slots, renderer, view, effects, visibility);
    }
    // The set only grows here, and before the first part is submitted. An empty handle still uses
    // up its index, so part i keeps matching query i.
    if (querySet && querySet->queries.size() < parts.size()) querySet->Resize(uint32_t(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i]) SubmitPart(*parts[i], slots, renderer, view, effects, visibility, uint8_t(i));
    }
}

// Attaches one record across the model, or with null undoes it. The colour masks are rewritten on
// every call, so a changed m_partBlendMode takes effect only when this runs again.
void Model::SetPartOverride(AnimatorState* record)
{
    if (record == nullptr) {
        for (PartHandle<ModelPart>& part : parts) {
            if (!part) continue;
            Detach(*part);
            // Mode 2 clears both colour bits, even on a part that had no record attached.
            for (int32_t k : kLitPasses) SetColourAnimation(part->drawState.programs[size_t(k)].allow, 2);
        }
        for (PartHandle<ModelPiece>& piece : pieces) {
            if (!piece) continue;
            Detach(*piece);
            SetColourAnimation(piece->drawState.programs[4].allow, 2);
        }
        return;
    }
    const uint8_t mode = record->m_partBlendMode;
    for (PartHandle<ModelPart>& part : parts) {
        if (!part) continue;
        // Skinned parts, or every part when the first flag byte is set; a colour animation mode
        // alone attaches nothing.
        const bool attach = part->geometry->boneIdCount >= 2 || record->m_partFlag != 0;
        if (attach) Attach(*part, *record);
        // A part that fails the test gets mode 2 whatever the record asks for: with one bone,
        // m_partFlag 0 and mode 1, it ends up with no colour animation.
        for (int32_t k : kLitPasses) SetColourAnimation(part->drawState.programs[size_t(k)].allow, attach ? mode : 2);
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        if (!piece) continue;
        // Pieces attach by bone count alone and ignore m_partFlag. Their colour mode follows the
        // record whether or not they attach.
        if (piece->geometry->boneCount >= 2) Attach(*piece, *record);
        SetColourAnimation(piece->drawState.programs[4].allow, mode);
    }
}

// Blocks until the records attached to this model have been evaluated, and returns at once when
// asynchronous building is off. Parts sharing a record each wait on it in turn.
void Model::WaitForOverrides()
{
    if (AsynchronousBuilding().load(std::memory_order_relaxed) == 0) return;
    for (PartHandle<ModelPart>& part : parts) {
        if (part && part->override != nullptr) part->override->WaitForEvaluation();
    }
    for (PartHandle<ModelPiece>& piece : pieces) {
        if (piece && piece->override != nullptr) piece->override->WaitForEvaluation();
    }
}

// A model with nothing to draw is ready, while one with drawn parts but no program at all is not.
// held covers the whole model, so one part with a ready program and another with none still gives
// true.
bool Model::ArePartProgramsReady() const
{
    bool looked = false;
    bool held = false;
    for (const PartHandle<ModelPart>& part : parts) {
        if (!part || (part->drawState.drawFlags & kDrawNotRendered) != 0) continue;
        looked = true;
        for (const ShaderProgramRef& ref : part->drawState.programs) {
            if (!ref.program) continue;
            held = true;
            if (!ref.IsReady()) return false;
        }
    }
    return !looked || held;
}

// Empty slots count as ready, so a list holding no sets at all gives true.
bool Model::AreMaterialSetsReady()
{
    bool ready = true;
    for (std::shared_ptr<MaterialSet>& set : materialSets) {
        if (set && !set->IsReady()) ready = false;  // every set is tested
    }
    return ready;
}

// Decides from the build state and the material sets; shader programs are checked separately by
// ArePartProgramsReady. A model without parts, pieces or emitter points has nothing to wait for.
bool Model::IsReadyToDraw()
{
    if (buildState != ModelBuildState::Renderable) return false;
    if (parts.empty() && pieces.empty() && emitterPoints.empty()) return true;
    if (materialSets.Empty()) return true;
    return AreMaterialSetsReady();
}

// Null both for an empty list and for an empty first slot. The model keeps ownership of the set.
MaterialSet* Model::FirstMaterialSet() const { return materialSets.Empty() ? nullptr : materialSets[0].get(); }

// Compares the generation stamped on each GPU buffer with the current context's, so one buffer
// from an earlier context makes the whole model outdated. Without parts and pieces the answer is
// true, even with no device.
bool Model::IsCurrentForDevice(const SceneRenderer* renderer) const
{
    const bool present = renderer != nullptr && GetRenderDevice() != nullptr;
    const uint64_t generation = GetContextGeneration();
    if (!parts.empty()) {
        if (!present) return false;
        for (const PartHandle<ModelPart>& part : parts) {
            if (!part) continue;
            const ModelPartGeometry& g = *part->geometry;
            if (!IsCurrent(g.attributeBuffer, generation) || !IsCurrent(g.positionBuffer, generation)) return false;
            // The clamp keeps the loop within kModelLodLevels if lodCount is larger; levels past
            // lodCount are not examined.
            const uint32_t levels = std::min<uint32_t>(g.lodCount, kModelLodLevels);
            for (uint32_t l = 0; l < levels; ++l) {
                if (!IsCurrent(g.indexBuffers[l], generation)) return false;
            }
        }
    }
    if (!pieces.empty()) {
        if (!present) return false;
        for (const PartHandle<ModelPiece>& piece : pieces) {
            if (!piece) continue;
            const BillboardGeometry& g = *piece->geometry;
            if (!IsCurrent(g.vertexBuffer, generation) || !IsCurrent(g.indexBuffer, generation)) return false;
        }
    }
    return true;
}

// Registers the model, its geometry and its buffers with the main context. Returns without doing
// so on the render thread, or when there is no device, context or model. Takes the shared pointer
// itself because the context is given a share of the model.
void Model::KeepAliveForFrame(const std::shared_ptr<Model>& model)
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || !model || context->IsRenderThread()) return;
    context->AddKeepAlive(model, 0);
    for (const PartHandle<ModelPart>& part : model->parts) {
        if (!part || !part->geometry) continue;
        ModelPartGeometry& g = *part->geometry;
        // The buffers are members of the geometry and are passed by address, so the geometry is
        // registered along with them.
        context->AddKeepAlive(part->geometry, 0);
        context->FreeAfterReplay(&g.attributeBuffer);
        context->FreeAfterReplay(&g.positionBuffer);
        const uint32_t levels = std::min<uint32_t>(g.lodCount, kModelLodLevels);
        for (uint32_t l = 0; l < levels; ++l) context->FreeAfterReplay(&g.indexBuffers[l]);
    }
    for (const PartHandle<ModelPiece>& piece : model->pieces) {
        if (!piece || !piece->geometry) continue;
        context->AddKeepAlive(piece->geometry, 0);
        context->FreeAfterReplay(&piece->geometry->vertexBuffer);
        context->FreeAfterReplay(&piece->geometry->indexBuffer);
    }
}

// Snaps the model's area to the 512-unit tile grid, with w and l in tiles and position at the
// centre. For x = 1000 and w = 1 the corner is 744, tx is 1, and the footprint runs from 512 to
// 1023. The division truncates, so a corner at -156 gives tile 0.
void Model::SetFootprint(const Vector3& position, int32_t w, int32_t l)
{
    const int64_t x0 = int64_t(std::floor(double(position.x) - 256.0 * w));
    const int64_t z0 = int64_t(std::floor(double(position.z) - 256.0 * l));
    const int64_t tx = x0 / 512;  // toward zero
    const int64_t tz = z0 / 512;
    footprint[0] = float(512 * tx);
    footprint[1] = float(512 * tz);
    // The maximum is inclusive, one unit short of the next tile's start.
    footprint[2] = float(512 * (w + tx) - 1);
    footprint[3] = float(512 * (l + tz) - 1);
}

// Needs a device that is not being reset, a worker in the context and a published process-wide
// pool. The answer describes this moment only, as each condition can change after the call.
bool Model::IsBuildContextReady(const ModelBuildContext& context)
{
    return GetRenderDevice() != nullptr && !IsDeviceResetInProgress() && context.worker != nullptr &&
           ProcessAssetWorkerPool().load() != nullptr;
}

}  // namespace mrv
