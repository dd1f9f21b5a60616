// The sky box model getter: a level-4 build on the asset workers, its job kept in the sky box
// list's pending map until a later call settles it into the list's model cache.
#include <memory>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/config/DefinitionLists.h"
#include "client/definitionmodels/DefinitionModelSupport.h"
#include "client/config/records/SkyBoxType.h"
#include "client/renderer/models/Model.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/assets/EntityPools.h"

namespace mrv {
namespace {

constexpr int32_t kSkyBoxPriority = 16384;
constexpr uint8_t kSkyBoxLevel = 4;
// Bounds the work that a single GetModel call spends on other sky boxes' jobs.
constexpr size_t kSettledPerCall = 6;

// Cancelled jobs count as finished, so a job the pool refused leaves the pending map instead of
// answering Pending for good.
bool IsFinished(const ModelAssemblyJob& job) { return job.State() == AssetJobState::Done || job.IsCancelled(); }

// A successful build that reached its level goes into the cache under the entry's key.
void CacheIfBuilt(SkyBoxTypeList& list, uint64_t key, const ModelAssemblyJob& job)
{
    const std::shared_ptr<Model>& model = job.ResultModel();
    if (!job.IsCancelled() && job.ResultCode() == AssetJobResultCode::Ok && model &&
        uint8_t(model->buildState) == job.TargetBuildState()) {
        list.Models().Insert(key, model);
    }
}

// Visits at most six entries per call, counting running ones too. With ten pending entries, six of
// them running at the front, the rest wait until one of those finishes. Failed jobs are dropped
// without a cache entry.
void SettleFinished(SkyBoxTypeList& list)
{
    SkyBoxTypeList::PendingModels& pending = list.Pending();
    size_t looked = 0;
    size_t i = 0;
    while (i < pending.Size() && looked < kSettledPerCall) {
        ++looked;
        // Key and job are copied out because Erase removes the entry they come from.
        const uint64_t key = pending[i].key;
        const std::shared_ptr<ModelAssemblyJob> job = pending[i].value;
        if (!job || IsFinished(*job)) {
            if (job) CacheIfBuilt(list, key, *job);
            pending.Erase(key);
        } else {
            // The index moves on only past an entry that stays; after an erase, position i holds
            // another entry.
            ++i;
        }
    }
}

}  // namespace

const ArchiveStatus* SkyBoxType::GetModel(SceneRenderer& context, AssetWorkerPool& pool,
                                          AssetRequestHandle& handle) const
{
    auto* list = dynamic_cast<SkyBoxTypeList*>(List());
    if (list == nullptr) return ArchiveStatus::Missing;
    SettleFinished(*list);

    const uint64_t key = SkyBoxTypeList::ModelCache::KeyOf(Id());
    // The own key is looked up directly, because SettleFinished may have stopped before reaching
    // it.
    if (ModelAssemblyJob* running = list->Pending().Find(key)) {
        if (!IsFinished(*running)) return ArchiveStatus::Pending;
        // Must come before the erase: running points at the job held by that entry.
        CacheIfBuilt(*list, key, *running);
        list->Pending().Erase(key);
    }
    // A cached model replaces whatever the handle held, and dropping the job ends its interest in
    // an older build.
    if (const SkyBoxTypeList::ModelCache::Value* cached = list->Models().Find(key); cached != nullptr && *cached) {
        handle.result = *cached;
        handle.job.reset();
    }
    const bool ready = handle.PollResult();
    if (ready) return ArchiveStatus::Ready;
    // A handle that already has a build under way must not start a second one.
    if (handle.result || handle.job) return ArchiveStatus::Pending;

    if (!Model::CanBuild(context)) return ArchiveStatus::Pending;
    const ModelArchive models = ModelArchiveOf(*this);
    // This stands after the renderer check, so even a sky box without a model answers Pending
    // until the renderer can build.
    if (models.info == nullptr || modelId < 0) return ArchiveStatus::Missing;
    const ArchiveStatus* status = models.store->GetFileStatus(*models.info, uint32_t(modelId), 0, models.cls, true);
    if (status != ArchiveStatus::Ready) return status;
    if (IsPoolFullFor(pool, kSkyBoxPriority)) return ArchiveStatus::Pending;

    std::shared_ptr<PacketT> file;
    status = models.store->GetFile(file, *models.info, uint32_t(modelId), 0, models.cls, true);
    // A fetch can still fail after a Ready status. Only Missing is passed on; anything else, or an
    // empty file pointer, is retried on a later call.
    if (status != ArchiveStatus::Ready || !file) return status == ArchiveStatus::Missing ? status : ArchiveStatus::Pending;
    std::vector<ModelRequest> inputs(1, *file);
    // The copy may carry a read position from elsewhere; parsing has to start at the front.
    inputs[0].position = 0;

    std::shared_ptr<Model> model = CreatePooledModel();
    model->sourceModelIds = {modelId};
    std::shared_ptr<ModelAssemblyJob> job =
        CreateModelAssemblyJob(kSkyBoxPriority, kSkyBoxLevel, false, &context, inputs, model);
    pool.Submit(job);  // a refused job is cancelled
    // A second reference for the pending map, since job itself is moved into the handle below.
    std::shared_ptr<ModelAssemblyJob> entry = job;
    list->Pending().Insert(key, std::move(entry));
    handle.result = std::move(model);
    handle.job = std::move(job);
    return handle.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace mrv
