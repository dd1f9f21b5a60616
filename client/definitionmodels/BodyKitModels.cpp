// The body kit part model getters: the kit's body or head model files assembled by a model
// assembly job on the asset workers, polled through the caller's request handle.
#include <memory>
#include <span>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/config/DefinitionManager.h"
#include "client/definitionmodels/CharacterAppearanceColours.h"
#include "client/definitionmodels/DefinitionModelSupport.h"
#include "client/config/records/BodyKitType.h"
#include "client/renderer/models/Model.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/assets/EntityPools.h"

namespace mrv {
namespace {

constexpr int32_t kPartPriority = 4096;
constexpr uint8_t kPartLevel = 2;

// Each value keeps its 16 bits and changes sign where the top one is set, so 40000 becomes -25536.
std::vector<int16_t> Signed(const std::vector<uint16_t>& values) { return {values.begin(), values.end()}; }

// A palette table's heads or lists as the job's vectors.
std::vector<std::vector<uint16_t>> Lists(const UInt16Lists& table)
{
    std::vector<std::vector<uint16_t>> out;
    for (const Array<uint16_t>& list : table) out.emplace_back(list.begin(), list.end());
    return out;
}

std::vector<std::vector<std::vector<uint16_t>>> Lists(const UInt16ListTable& table)
{
    std::vector<std::vector<std::vector<uint16_t>>> out;
    for (const UInt16Lists& slot : table) out.push_back(Lists(slot));
    return out;
}

// Meant to be called again with the same handle until it stops answering Pending. The handle is
// written only after the job is submitted, so an earlier Pending leaves no trace and the next call
// runs all the tests afresh.
const ArchiveStatus* GetPartModel(const BodyKitType& kit, std::span<const int32_t> ids, bool head,
                                  SceneRenderer& context, AssetWorkerPool& pool, AssetRequestHandle& handle,
                                  uint16_t lightness, const std::shared_ptr<const CharacterAppearanceColours>& appearance)
{
    // Once a build has been started, the call does nothing but poll it; without this exit each
    // call would submit another job.
    if (handle.result || handle.job) return handle.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
    if (!Model::CanBuild(context)) return ArchiveStatus::Pending;

    bool anyModel = false;
    for (int32_t id : ids) anyModel = anyModel || id != -1;
    // Head ids of -1 throughout, such as {-1, -1}, give Ready with an empty handle, so a caller
    // has to expect Ready without a model. A body in the same state goes on and gets a job with no
    // inputs.
    if (head && !anyModel) return ArchiveStatus::Ready;

    const ModelArchive models = ModelArchiveOf(kit);
    if (models.info == nullptr) return ArchiveStatus::Missing;
    bool pending = false;
    for (int32_t id : ids) {
        if (id == -1) continue;
        // A pending file does not end the loop, so the remaining files are asked for in the same
        // call rather than one after another. A missing one ends it at once, since the part cannot
        // be completed.
        const ArchiveStatus* status = models.store->GetFileStatus(*models.info, uint32_t(id), 0, models.cls, true);
        if (status == ArchiveStatus::Missing) return ArchiveStatus::Missing;
        pending = pending || status == ArchiveStatus::Pending;
    }
    if (pending) return ArchiveStatus::Pending;
    // Tested before any file is copied, so a full pool costs no copies and the caller tries again
    // later.
    if (IsPoolFullFor(pool, kPartPriority)) return ArchiveStatus::Pending;

    // The palettes come with the appearance's defaults; without them the colours cannot be
    // applied yet.
    const ClientDefaults* palettes = nullptr;
    if (appearance) {
        palettes = appearance->definitions != nullptr ? appearance->definitions->Defaults().objDefaults.get() : nullptr;
        if (palettes == nullptr) return ArchiveStatus::Pending;
    }

    std::vector<ModelRequest> inputs;
    for (int32_t id : ids) {
        if (id == -1) continue;
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = models.store->GetFile(file, *models.info, uint32_t(id), 0, models.cls, true);
        // A file found ready above can still fail to arrive here. That counts as Pending, and so
        // does an empty pointer; Missing is passed on as it is.
        if (status != ArchiveStatus::Ready || !file) return status == ArchiveStatus::Missing ? status : ArchiveStatus::Pending;
        inputs.push_back(*file);
        // The rewind is done on the job's own packet object, which leaves the position of the
        // store's shared one alone.
        inputs.back().position = 0;
    }

    std::shared_ptr<Model> model = CreatePooledModel();
    model->sourceModelIds.assign(ids.begin(), ids.end());
    std::shared_ptr<ModelAssemblyJob> job =
        CreateModelAssemblyJob(kPartPriority, kPartLevel, true, &context, inputs, model);
    // All settings go into the job before Submit, because a worker may take it up from then on.
    job->SetRecolours(Signed(kit.recolour.from), kit.recolour.to);
    job->SetRetextures(Signed(kit.retexture.from), kit.retexture.to);
    job->AssemblyState()->lightnessScale = int16_t(lightness);
    if (palettes != nullptr) {
        const std::vector<uint8_t> colours(appearance->colours.begin(), appearance->colours.end());
        const std::vector<uint8_t> secondary(appearance->secondaryColours.begin(), appearance->secondaryColours.end());
        // Lists copies the tables into vectors, so the job is not handed the bare palettes
        // pointer, which this function does not own.
        job->SetSlotRecolours(colours, Lists(palettes->appearancePaletteHeads), Lists(palettes->appearancePalettes));
        job->SetSecondaryColours(secondary, Lists(palettes->appearancePaletteHeads2),
                                 Lists(palettes->appearancePalettes2));
    }
    pool.Submit(job);  // a refused job is cancelled; the poll below drops it
    // The poll works on the handle, so the model and the job have to be in it first.
    handle.result = std::move(model);
    handle.job = std::move(job);
    return handle.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace

const ArchiveStatus* BodyKitType::GetBodyModel(SceneRenderer& context, AssetWorkerPool& pool,
                                               AssetRequestHandle& handle, uint16_t lightness,
                                               const std::shared_ptr<const CharacterAppearanceColours>& appearance) const
{
    return GetPartModel(*this, bodyModelIds, false, context, pool, handle, lightness, appearance);
}

const ArchiveStatus* BodyKitType::GetHeadModel(SceneRenderer& context, AssetWorkerPool& pool,
                                               AssetRequestHandle& handle, uint16_t lightness,
                                               const std::shared_ptr<const CharacterAppearanceColours>& appearance) const
{
    return GetPartModel(*this, headModelIds, true, context, pool, handle, lightness, appearance);
}

}  // namespace mrv
