// What every definition model getter shares: the build readiness test, the worker pool's
// throttle, the model file checks and copies, the job's palette tables, the submission, and
// the upkeep of a model cache's pending builds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/assets/ModelAssemblyJob.h"
#include "client/config/DefinitionCache.h"
#include "client/config/NestedArray.h"
#include "client/assets/AssetRequestHandle.h"
#include "core/container/Array.h"
#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveSource;
class AssetWorkerPool;
class Model;
class SceneRenderer;
class TypeList;
struct ArchiveInfo;

// Queue priorities of the getters' jobs.
inline constexpr int32_t kNpcModelPriority = 4096;
inline constexpr int32_t kObjModelPriority = 4096;
inline constexpr int32_t kLocModelPriority = 8192;
// Pending builds a cache sweep examines at most.
inline constexpr size_t kPendingSweepLimit = 6;

// The renderer can take model builds now: the device with its main context, no reset or loss,
// its materials and definitions in.
bool CanBuildModels(SceneRenderer* renderer);
// Whether the pool would refuse a job of this priority: full, and empty or ending with a job
// of at least that priority.
bool WouldRefuse(const AssetWorkerPool& workers, int32_t priority);

// The model files of a definition list: file 0 of group id of the models archive.
class ModelFiles {
public:
    explicit ModelFiles(TypeList* list);
    bool Valid() const { return m_models != nullptr; }
    // Asks for the file (urgently) and answers the store's status; Missing without the archive.
    const ArchiveStatus* Status(int32_t id);
    // The worst status of the ids other than -1, all of them asked: Missing as soon as one is
    // missing, else Pending when any is; Ready otherwise.
    const ArchiveStatus* StatusOfAll(const std::vector<int32_t>& ids, bool stopAtMissing);
    // Copies of the files of the ids other than -1, in order; false when one is not there.
    bool Copy(const std::vector<int32_t>& ids, std::vector<ModelRequest>& out);

private:
    ArchiveSource* m_store = nullptr;
    const ArchiveInfo* m_models = nullptr;
};

// The ids other than -1.
std::vector<int32_t> ListedModels(const std::vector<int32_t>& ids);

// A new pooled job building into a new pooled model whose source ids are ids.
std::shared_ptr<ModelAssemblyJob> CreateDefinitionModelJob(int32_t priority, uint8_t level, SceneRenderer* renderer,
                                                           std::vector<ModelRequest>& inputs,
                                                           const std::vector<int32_t>& ids);
// The recolour and retexture lists of a record into the job.
void SetJobRecolours(ModelAssemblyJob& job, const Array<uint16_t>& finds, const Array<uint16_t>& replacements);
void SetJobRetextures(ModelAssemblyJob& job, const Array<uint16_t>& finds, const Array<uint16_t>& replacements);
// The recolour and retexture pairs of a record, with the replacements of a customisation in
// place of the record's where it has any (a customised recolour is marked so on the job).
void SetReplacedColours(ModelAssemblyJob& job, const Array<uint16_t>& recolourFind,
                        const Array<uint16_t>& recolourReplace, const Array<uint16_t>* customRecolours,
                        const Array<uint16_t>& retextureFind, const Array<uint16_t>& retextureReplace,
                        const Array<uint16_t>* customRetextures);
// The lightness factor and the four colour blend bytes (hue, saturation, lightness, weight).
void SetLightnessAndBlend(ModelAssemblyJob& job, int16_t lightness, const uint8_t (&blend)[4]);
// The palette index bytes with the defaults' colour (texture) tables: one find list and one
// table of alternatives per slot.
void SetJobPalettes(ModelAssemblyJob& job, const std::vector<uint8_t>& indexes, const UInt16Lists& heads,
                    const UInt16ListTable& tables);
void SetJobTexturePalettes(ModelAssemblyJob& job, const std::vector<uint8_t>& indexes, const UInt16Lists& heads,
                           const UInt16ListTable& tables);
// Submits the job (a refused job is cancelled by the pool), puts the job and its model into
// the handle and answers Ready when the poll already has the result, else Pending.
const ArchiveStatus* SubmitModelJob(AssetWorkerPool& workers, const std::shared_ptr<ModelAssemblyJob>& job,
                                    AssetRequestHandle& handle);
// Ready when the poll has a result, Pending while the handle holds a model or a job, null
// when it holds nothing.
const ArchiveStatus* PollHandle(AssetRequestHandle& handle);

// Whether a pending build has ended (done or cancelled), and its model when it ended well at
// its target state.
bool IsBuildFinished(const ModelAssemblyJob& job);
std::shared_ptr<Model> FinishedModel(const ModelAssemblyJob& job);

// Moves the finished builds among the first six pending entries into the cache (those that
// ended well) and drops them from the pending list.
template <size_t N>
void SweepFinished(DefinitionCache<N, Model, ModelAssemblyJob>& cache)
{
    auto& pending = cache.Pending();
    size_t at = 0;
    for (size_t examined = 0; examined < kPendingSweepLimit && at < pending.Size(); ++examined) {
        const uint64_t key = pending[at].key;
        const std::shared_ptr<ModelAssemblyJob> job = pending[at].value;
        if (!IsBuildFinished(*job)) {
            ++at;
            continue;
        }
        if (std::shared_ptr<Model> model = FinishedModel(*job)) cache.Insert(key, std::move(model));
        pending.Erase(key);
    }
}

// True while the key's build runs; a finished build is moved into the cache (when it ended
// well) and dropped, and false is answered, as for a key without a build.
template <size_t N>
bool TakeIfFinished(DefinitionCache<N, Model, ModelAssemblyJob>& cache, uint64_t key)
{
    ModelAssemblyJob* job = cache.Pending().Find(key);
    if (job == nullptr) return false;
    if (!IsBuildFinished(*job)) return true;
    if (std::shared_ptr<Model> model = FinishedModel(*job)) cache.Insert(key, std::move(model));
    cache.Pending().Erase(key);
    return false;
}

// After a sweep: true while the key's build runs; else the cached model (if any) is put into
// the handle.
template <size_t N>
bool IsBuildRunning(DefinitionCache<N, Model, ModelAssemblyJob>& cache, uint64_t key, AssetRequestHandle& handle);

// A cache hit into the handle (the hit becomes the newest entry); false on a miss.
template <size_t N>
bool TakeCached(DefinitionCache<N, Model, ModelAssemblyJob>& cache, uint64_t key, AssetRequestHandle& handle)
{
    const std::shared_ptr<Model>& model = *cache.Find(key);
    if (!model) return false;
    handle.result = model;
    handle.job.reset();
    return true;
}

template <size_t N>
bool IsBuildRunning(DefinitionCache<N, Model, ModelAssemblyJob>& cache, uint64_t key, AssetRequestHandle& handle)
{
    SweepFinished(cache);
    if (TakeIfFinished(cache, key)) return true;
    TakeCached(cache, key, handle);
    return false;
}

}  // namespace mrv
