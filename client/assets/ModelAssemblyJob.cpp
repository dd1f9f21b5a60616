/*
 * Builds one model from several encoded parts, split between an asset worker and the main thread.
 * The job's constructor and setters fill a shared state, Update publishes it once the renderer can
 * build models, and the worker task decodes, edits and absorbs each input into the result model.
 * TakeResult then carries out the steps for levels 3 and 4. The state's mutex settles the race
 * between Run and Cancel: whichever takes it first decides whether the model is assembled or given
 * up.
 */
#include "client/assets/ModelAssemblyJob.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"

namespace mrv {
namespace {

constexpr int32_t kPoolCapacity = 2048;

// Relaxed order is enough, as the counter guards no other data.
std::atomic<int32_t> g_offMainDestructions{0};

// Counts and logs only; the destruction itself goes ahead on whatever thread it is on.
void CheckMainThread(const char* what)
{
    if (!IsMainThread()) {
        g_offMainDestructions.fetch_add(1, std::memory_order_relaxed);
        Logger::Instance().Printf("%s destroyed off the main thread", what);
    }
}

// An exact test, used to skip edits that would change nothing; -0.0f counts as zero too.
bool IsZero(const std::array<float, 3>& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// qY(a) qX(b) qZ(c) from the half angles.
Quaternion TurnYXZ(const std::array<float, 3>& r)
{
    // The angles are ordered y, x, z, not x, y, z. For r = {pi/2, 0, 0}, sA and cA are about 0.707
    // and the result is (0, 0.707, 0, 0.707), a quarter turn about y.
    const float sA = std::sin(r[0] * 0.5f), cA = std::cos(r[0] * 0.5f);
    const float sB = std::sin(r[1] * 0.5f), cB = std::cos(r[1] * 0.5f);
    const float sC = std::sin(r[2] * 0.5f), cC = std::cos(r[2] * 0.5f);
    return Quaternion(sA * cB * sC + cA * sB * cC, sA * cB * cC - cA * sB * sC, cA * cB * sC - sA * sB * cC,
                      cA * cB * cC + sA * sB * sC);
}

// The selection's slots: at most ten, and no more than every array holds.
size_t SlotCount(size_t selection, size_t finds, size_t alternatives)
{
    // Sizes 12, 8 and 9 give 8 slots; 12, 12 and 12 give 10.
    return std::min({selection, finds, alternatives, ModelAssemblyState::kSlots});
}

// One selection byte picks the same alternative index for every find of its slot, and a find with
// too few alternatives is left alone. With selection {2}, finds {{5, 7}} and alternatives {{{10,
// 11, 12}, {20}}}, 5 is replaced by 12 while 7 stays, since its list has no index 2.
template <typename Replace>
void ApplySlots(const std::vector<uint8_t>& selection, const std::vector<std::vector<uint16_t>>& finds,
                const std::vector<std::vector<std::vector<uint16_t>>>& alternatives, Replace&& replace)
{
    if (selection.empty()) return;
    const size_t slots = SlotCount(selection.size(), finds.size(), alternatives.size());
    for (size_t p = 0; p < slots; ++p) {
        const uint8_t k = selection[p];
        for (size_t f = 0; f < finds[p].size() && f < alternatives[p].size(); ++f) {
            if (k < alternatives[p][f].size()) replace(finds[p][f], alternatives[p][f][k]);
        }
    }
}

// Views the same storage without copying, which the language allows between the signed and
// unsigned forms of one type; a stored -1 reads as 65535. The span is valid only while the vector
// lives and is not resized.
std::span<const uint16_t> AsColours(const std::vector<int16_t>& values)
{
    return {reinterpret_cast<const uint16_t*>(values.data()), values.size()};
}

// The edits of one decoded input, in their fixed order.
void EditInput(Model& working, const ModelAssemblyState& s, size_t i)
{
    // The per-part lists may be shorter than the inputs; a part without an entry gets no such
    // edit.
    if (i < s.partScales.size() && s.partScales[i] != 1.0f) {
        const float f = s.partScales[i];
        working.Scale(Vector3(f, f, f));
    }
    // The turn follows the part's scale and precedes its translation, so neither of them acts on
    // the translation.
    if (i < s.partRotations.size() && !IsZero(s.partRotations[i])) working.Rotate(TurnYXZ(s.partRotations[i]), true);
    if (i < s.partTranslations.size() && !IsZero(s.partTranslations[i])) {
        const auto& t = s.partTranslations[i];
        working.Translate(Vector3(t[0], t[1], t[2]));
    }
    if (i < s.partRecolours.size()) {
        // Pairs run in list order on the model as edited so far, so a later pair can match a
        // colour that an earlier one put in.
        for (const auto& [find, replace] : s.partRecolours[i]) {
            if (find != -1 && replace != -1) working.ReplaceColour(uint16_t(find), uint16_t(replace));
        }
    }
    if (i < s.partRetextures.size()) {
        for (const auto& [find, replace] : s.partRetextures[i]) {
            // The test is on the 32-bit value, so only a real -1 skips. A replacement of 65535
            // passes and arrives as 0xFFFF, the value for no texture.
            if (find != -1 && replace != -1) working.ReplaceTexture(uint16_t(find), uint16_t(replace));
        }
    }
    // The mirror sits between the two moves: partTranslations are mirrored with the geometry,
    // partOffsets are not.
    if (s.mirror) working.MirrorZ();
    if (i < s.partOffsets.size() && !IsZero(s.partOffsets[i])) {
        const auto& t = s.partOffsets[i];
        working.Translate(Vector3(t[0], t[1], t[2]));
    }
    // The whole-model scale follows every per-part move, so it acts on those offsets as well.
    if (s.scale.x != 1.0f || s.scale.y != 1.0f || s.scale.z != 1.0f) working.Scale(s.scale);
    // A non-empty palette list suppresses these recolours unless recolourOverride is set.
    if (!s.recolourFinds.empty() && !s.recolourReplacements.empty() && (s.recolourOverride || s.paletteList.empty())) {
        working.Recolour(AsColours(s.recolourFinds), s.recolourReplacements);
    }
    if (!s.retextureFinds.empty()) working.Retexture(AsColours(s.retextureFinds), s.retextureReplacements);
    // Slot edits come after the definition's, so their finds must name the colours and textures as
    // those edits left them.
    ApplySlots(s.slotRecolourSelection, s.slotRecolourFinds, s.slotRecolourAlternatives,
               [&](uint16_t find, uint16_t replace) { working.ReplaceColour(find, replace); });
    ApplySlots(s.secondarySlotSelection, s.secondarySlotFinds, s.secondarySlotAlternatives,
               [&](uint16_t find, uint16_t replace) { working.ReplaceColour(find, replace); });
    ApplySlots(s.slotRetextureSelection, s.slotRetextureFinds, s.slotRetextureAlternatives,
               [&](uint16_t find, uint16_t replace) { working.ReplaceTexture(find, replace); });
    // The casts turn the default 255 into -1, the value that keeps a component.
    if (s.blendWeight != 0) {
        working.BlendColours(int8_t(s.blendHue), int8_t(s.blendSaturation), int8_t(s.blendLightness), s.blendWeight);
    }
    if (s.lightnessScale != 0) working.ScaleLightness(uint16_t(s.lightnessScale));
    // Bounds are computed last, because the scales, turns and moves above change the geometry.
    working.SetModified(0);
    working.ComputeBounds();
}

using SlotFinds = std::vector<std::vector<uint16_t>>;
using SlotAlternatives = std::vector<std::vector<std::vector<uint16_t>>>;

// Copies a slot set into the state's fields; a source that is the field itself stays.
void AssignSlots(std::vector<uint8_t>& selection, SlotFinds& finds, SlotAlternatives& alternatives,
                 const std::vector<uint8_t>& fromSelection, const SlotFinds& fromFinds,
                 const SlotAlternatives& fromAlternatives)
{
    // Each list is tested on its own, so a caller can pass back one of the state's lists and
    // replace the others.
    if (&fromSelection != &selection) selection = fromSelection;
    if (&fromFinds != &finds) finds = fromFinds;
    if (&fromAlternatives != &alternatives) alternatives = fromAlternatives;
}

}  // namespace

int32_t ModelAssemblyOffMainDestructions() { return g_offMainDestructions.load(std::memory_order_relaxed); }

SharedObjectPool<ModelAssemblyJob>& ModelAssemblyJobPool()
{
    static SharedObjectPool<ModelAssemblyJob> pool("ModelAssemblyJob", kPoolCapacity);
    return pool;
}

SharedObjectPool<ModelAssemblyState>& ModelAssemblyStatePool()
{
    static SharedObjectPool<ModelAssemblyState> pool("ModelAssemblyInput", kPoolCapacity);
    return pool;
}

SharedObjectPool<ModelAssemblyWorkerTask>& ModelAssemblyWorkerTaskPool()
{
    static SharedObjectPool<ModelAssemblyWorkerTask> pool("ModelAssemblyTask", kPoolCapacity);
    return pool;
}

SharedObjectPool<ModelAssemblyResult>& ModelAssemblyResultPool()
{
    static SharedObjectPool<ModelAssemblyResult> pool("ModelAssemblyResult", kPoolCapacity);
    return pool;
}

// Takes the list by non-const reference because the job's constructor moves the inputs out of it;
// the caller's list ends up empty.
std::shared_ptr<ModelAssemblyJob> CreateModelAssemblyJob(int32_t priority, uint8_t level, bool merge,
                                                         SceneRenderer* renderer, std::vector<ModelRequest>& inputs,
                                                         const std::shared_ptr<Model>& resultModel)
{
    return ModelAssemblyJobPool().Create(priority, level, merge, renderer, inputs, resultModel);
}

// --- worker task ---

ModelAssemblyWorkerTask::ModelAssemblyWorkerTask() = default;

// The last reference to a task has to be released on the main thread, or the destruction is
// counted and logged.
ModelAssemblyWorkerTask::~ModelAssemblyWorkerTask() { CheckMainThread("ModelAssemblyWorkerTask"); }

const ArchiveStatus* ModelAssemblyWorkerTask::Run(void*)
{
    if (!m_input) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    ModelAssemblyState& s = *static_cast<ModelAssemblyState*>(m_input.get());
    // Held until Run returns, so a Cancel in the meantime fails its try_lock and leaves the state
    // alone.
    std::lock_guard<std::mutex> lock(s.mutex);
    // Empty when Cancel got the mutex first, or when the job was created without a model.
    if (!s.resultModel) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    Model& result = *s.resultModel;
    {
        // One scratch model serves all inputs in turn; the inner scope frees it before the result
        // is processed further.
        Model working;
        for (size_t i = 0; i < s.inputs.size(); ++i) {
            working.BuildParts(s.inputs[i]);
            EditInput(working, s, i);
            result.Absorb(working);
        }
    }
    // Only needed where separate inputs may meet; a single input has nothing to be joined to.
    if (s.inputs.size() >= 2) result.MergeCoincidentVertices();
    // Below level 2 the result gets no material, merging or sorting work, only the closing steps.
    if (s.level >= 2) {
        result.SetWeldNormals(s.partTag);
        result.atlasSelector = s.atlasFlags[0];
        result.materialOption = s.atlasFlags[1];
        if (s.materialTable != nullptr) result.ApplyMaterials(*s.materialTable);
        // Merging needs the atlas set, so without a texture manager the parts stay separate even
        // when merge is set.
        if (s.merge && s.textureManager != nullptr) {
            MaterialContext context;
            context.atlases = &s.textureManager->AtlasSet();
            result.MergeCompatibleParts(context);
        }
        // Sorting follows the merge, so it works on the parts that remain.
        result.SortAllFaces();
        if (s.materialTable != nullptr) result.BuildColoursOnly(*s.materialTable);
    }
    // Applied once to the assembled model, after every part's edits, so s.scale does not act on
    // it.
    result.Translate(s.translation);
    result.SetModified(0);
    result.PrepareBones();
    result.SetTilePosition(s.faceTag, false);
    auto output = ModelAssemblyResultPool().Create();
    // The output shares the model that the state holds; nothing is copied.
    output->model = s.resultModel;
    m_output = std::move(output);
    return ArchiveStatus::Ready;
}

// --- job ---

ModelAssemblyJob::ModelAssemblyJob(int32_t priority, uint8_t level, bool merge, SceneRenderer* renderer,
                                   std::vector<ModelRequest>& inputs, const std::shared_ptr<Model>& resultModel)
    : ModelBuildJob(kModelAssemblyJobKind, priority),
      m_level(level),
      m_renderer(renderer),
      m_resultModel(resultModel),
      m_assembly(ModelAssemblyStatePool().Create())
{
    // No lock is needed here, since the new state has not been handed to a worker yet.
    ModelAssemblyState& s = *m_assembly;
    // Without a renderer both pointers stay null and Update keeps answering Pending.
    if (renderer != nullptr) {
        s.textureManager = &renderer->Textures();
        s.materialTable = &renderer->Materials();
    }
    if (&inputs != &s.inputs) {
        s.inputs = std::move(inputs);
        // A moved-from vector has unspecified contents, so the clear is what guarantees the caller
        // an empty list.
        inputs.clear();
    }
    s.merge = merge;
    s.level = level;
    s.resultModel = resultModel;
}

ModelAssemblyJob::~ModelAssemblyJob()
{
    CheckMainThread("ModelAssemblyJob");
    m_assembly.reset();
    m_resultModel.reset();
}

void ModelAssemblyJob::Cancel()
{
    if (m_assembly) {
        // This local reference keeps the mutex alive after m_assembly is reset. It is declared
        // before the lock, so the lock is released first and the state can go only after that.
        std::shared_ptr<ModelAssemblyState> state = m_assembly;
        std::unique_lock<std::mutex> lock(state->mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            m_resultModel.reset();
            m_assembly.reset();
            // The shared state must lose the model too: a task that still holds the state then
            // finds none and gives no output.
            state->resultModel.reset();
        }
    }
    // Runs whether or not the lock was won; if the worker had it, TakeResult drops the job's
    // references later.
    AssetJob::Cancel();
}

const ArchiveStatus* ModelAssemblyJob::Update(ArchiveStore*, DefinitionManager*)
{
    // The state is gone once Cancel has released it.
    if (!m_assembly) return ArchiveStatus::Missing;
    if (m_renderer == nullptr || !Model::CanBuild(*m_renderer)) return ArchiveStatus::Pending;
    m_input = m_assembly;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> ModelAssemblyJob::CreateWorkerTask() { return ModelAssemblyWorkerTaskPool().Create(); }

std::shared_ptr<void> ModelAssemblyJob::TakeResult(const std::shared_ptr<void>& workerOutput)
{
    if (!workerOutput) return {};
    // Reached when Cancel could not get the lock and the worker finished anyway; no render pieces
    // are built or uploaded.
    if (IsCancelled()) {
        m_resultModel.reset();
        m_assembly.reset();
        return workerOutput;
    }
    m_resultModel = static_cast<const ModelAssemblyResult*>(workerOutput.get())->model;
    // Level 2 and below are complete as the worker left them. Level 3 adds render pieces, and
    // level 4 also quantises positions and finishes the upload, in that order.
    if (m_resultModel && m_renderer != nullptr && m_level >= 3) {
        MaterialContext context;
        context.atlases = &m_renderer->Textures().AtlasSet();
        m_resultModel->BuildRenderPieces(m_renderer->Materials(), context, false);
        if (m_level >= 4) {
            m_resultModel->QuantisePartPositions();
            m_resultModel->FinishUpload();
        }
    }
    return workerOutput;
}

// --- setters ---

void ModelAssemblyJob::SetRecolours(const std::vector<int16_t>& finds, const std::vector<uint16_t>& replacements)
{
    // Needs the state, so it must not be called after a Cancel that released it. This setter and
    // those below take no lock, which is why they belong before submission.
    if (&finds != &m_assembly->recolourFinds) m_assembly->recolourFinds = finds;
    if (&replacements != &m_assembly->recolourReplacements) m_assembly->recolourReplacements = replacements;
}

void ModelAssemblyJob::SetRetextures(const std::vector<int16_t>& finds, const std::vector<uint16_t>& replacements)
{
    if (&finds != &m_assembly->retextureFinds) m_assembly->retextureFinds = finds;
    if (&replacements != &m_assembly->retextureReplacements) m_assembly->retextureReplacements = replacements;
}

void ModelAssemblyJob::SetSlotRecolours(const std::vector<uint8_t>& selection,
                                        const std::vector<std::vector<uint16_t>>& finds,
                                        const std::vector<std::vector<std::vector<uint16_t>>>& alternatives)
{
    ModelAssemblyState& s = *m_assembly;
    // These lists are applied first of the slot edits, ahead of the secondary colours.
    AssignSlots(s.slotRecolourSelection, s.slotRecolourFinds, s.slotRecolourAlternatives, selection, finds, alternatives);
}

void ModelAssemblyJob::SetSlotRetextures(const std::vector<uint8_t>& selection,
                                         const std::vector<std::vector<uint16_t>>& finds,
                                         const std::vector<std::vector<std::vector<uint16_t>>>& alternatives)
{
    ModelAssemblyState& s = *m_assembly;
    // Chosen like the colour slots, but the replacements go to textures.
    AssignSlots(s.slotRetextureSelection, s.slotRetextureFinds, s.slotRetextureAlternatives, selection, finds,
                alternatives);
}

void ModelAssemblyJob::SetSecondaryColours(const std::vector<uint8_t>& selection,
                                           const std::vector<std::vector<uint16_t>>& finds,
                                           const std::vector<std::vector<std::vector<uint16_t>>>& alternatives)
{
    ModelAssemblyState& s = *m_assembly;
    // Runs on colours the first slot set has already changed, so where both touch a colour this
    // set has the last word.
    AssignSlots(s.secondarySlotSelection, s.secondarySlotFinds, s.secondarySlotAlternatives, selection, finds,
                alternatives);
}

}  // namespace mrv
