/*
 * Supplies the steps a definition model getter chains together to turn model ids into a running
 * build. A getter polls its handle, tests the renderer, checks and copies the files, creates a
 * job, sets its colours and submits it. The handle links one call to the next: submission fills
 * it, and the poll at the start of a later call finds it filled and starts no second job. Job
 * settings have to be made between creation and submission. Builds kept in a cache's pending list
 * are judged by the two functions at the end, first whether they have ended and then whether they
 * left a usable model.
 */
#include "client/definitionmodels/DefinitionModelBuild.h"

#include "client/assets/AssetWorkerPool.h"
#include "client/config/ArchiveSource.h"
#include "client/config/TypeList.h"
#include "client/config/records/LocType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/assets/EntityPools.h"

namespace mrv {
namespace {

std::vector<uint16_t> Copy16(const Array<uint16_t>& values) { return std::vector<uint16_t>(values.begin(), values.end()); }

// The finds are handed over as signed values with the same 16 bits, so 65535 arrives as -1; the
// replacements stay unsigned.
std::vector<int16_t> CopyFinds(const Array<uint16_t>& values)
{
    std::vector<int16_t> out;
    out.reserve(values.Count());
    for (uint16_t v : values) out.push_back(int16_t(v));
    return out;
}

// The defaults' palette tables as the job keeps them: per slot its finds and alternatives.
struct SlotTables {
    // Entry i of finds and entry i of alternatives belong to the same slot. The two tables are
    // walked separately, so the vectors are equally long only if the tables are.
    SlotTables(const UInt16Lists& heads, const UInt16ListTable& tables)
    {
        for (const Array<uint16_t>& row : heads) finds.push_back(Copy16(row));
        for (const Array<Array<uint16_t>>& slot : tables) {
            std::vector<std::vector<uint16_t>> lists;
            for (const Array<uint16_t>& list : slot) lists.push_back(Copy16(list));
            alternatives.push_back(std::move(lists));
        }
    }
    std::vector<std::vector<uint16_t>> finds;
    std::vector<std::vector<std::vector<uint16_t>>> alternatives;
};

}  // namespace

bool CanBuildModels(SceneRenderer* renderer)
{
    // The particle definitions the builds will also need come with the particle system; until
    // then the renderer's own readiness is the whole test.
    return renderer != nullptr && Model::CanBuild(*renderer);
}

bool WouldRefuse(const AssetWorkerPool& workers, int32_t priority) { return !workers.CanAccept(priority); }

// A null list leaves both pointers null. The store can be set while the archive is not found,
// which is why the methods test m_models and not m_store.
ModelFiles::ModelFiles(TypeList* list)
{
    if (list == nullptr) return;
    m_store = &list->Store();
    m_models = m_store->FindArchive(LocType::kModelArchive);
}

const ArchiveStatus* ModelFiles::Status(int32_t id)
{
    // A negative id is stopped here because the cast below would turn it into a huge group number:
    // -2 would become 4294967294.
    if (m_models == nullptr || id < 0) return ArchiveStatus::Missing;
    return m_store->GetFileStatus(*m_models, uint32_t(id), 0, ArchiveSource::ClassOf(*m_models), true);
}

// Missing outranks Pending, and Pending outranks Ready: Pending, Missing, Pending gives Missing.
// With stopAtMissing the ids after the missing one are not asked for; without it the loop requests
// them too. An empty list, or one of -1 throughout, is Ready.
const ArchiveStatus* ModelFiles::StatusOfAll(const std::vector<int32_t>& ids, bool stopAtMissing)
{
    const ArchiveStatus* worst = ArchiveStatus::Ready;
    for (int32_t id : ids) {
        if (id == -1) continue;
        const ArchiveStatus* status = Status(id);
        if (status == ArchiveStatus::Missing) {
            if (stopAtMissing) return status;
            worst = status;
        } else if (status == ArchiveStatus::Pending && worst != ArchiveStatus::Missing) {
            worst = status;
        }
    }
    return worst;
}

// Success appends to out without emptying it first, while a file that is not there empties it
// wholly, including what the caller had put in. After that failure there is no partial set to
// build from.
bool ModelFiles::Copy(const std::vector<int32_t>& ids, std::vector<ModelRequest>& out)
{
    if (m_models == nullptr) return false;
    for (int32_t id : ids) {
        if (id == -1) continue;
        std::shared_ptr<PacketT> file;
        if (m_store->GetFile(file, *m_models, uint32_t(id), 0, ArchiveSource::ClassOf(*m_models), true) !=
                ArchiveStatus::Ready ||
            !file) {
            out.clear();
            return false;
        }
        ModelRequest copy = *file;
        copy.position = 0;
        out.push_back(std::move(copy));
    }
    return true;
}

std::vector<int32_t> ListedModels(const std::vector<int32_t>& ids)
{
    std::vector<int32_t> out;
    for (int32_t id : ids) {
        if (id != -1) out.push_back(id);
    }
    return out;
}

// The job comes back unsubmitted, so the caller can still set its colours and transform. The ids
// are recorded on the model as given, with no filtering here.
std::shared_ptr<ModelAssemblyJob> CreateDefinitionModelJob(int32_t priority, uint8_t level, SceneRenderer* renderer,
                                                           std::vector<ModelRequest>& inputs,
                                                           const std::vector<int32_t>& ids)
{
    std::shared_ptr<Model> model = CreatePooledModel();
    model->sourceModelIds = ids;
    return CreateModelAssemblyJob(priority, level, true, renderer, inputs, model);
}

void SetJobRecolours(ModelAssemblyJob& job, const Array<uint16_t>& finds, const Array<uint16_t>& replacements)
{
    job.SetRecolours(CopyFinds(finds), Copy16(replacements));
}

void SetJobRetextures(ModelAssemblyJob& job, const Array<uint16_t>& finds, const Array<uint16_t>& replacements)
{
    job.SetRetextures(CopyFinds(finds), Copy16(replacements));
}

// Only the replacements are exchanged; the finds come from the record in either case. A null list
// and an empty one both mean no customisation, and colours and textures are decided separately, so
// a loc can have one customised and not the other.
void SetReplacedColours(ModelAssemblyJob& job, const Array<uint16_t>& recolourFind,
                        const Array<uint16_t>& recolourReplace, const Array<uint16_t>* customRecolours,
                        const Array<uint16_t>& retextureFind, const Array<uint16_t>& retextureReplace,
                        const Array<uint16_t>* customRetextures)
{
    const bool customised = customRecolours != nullptr && !customRecolours->Empty();
    SetJobRecolours(job, recolourFind, customised ? *customRecolours : recolourReplace);
    if (customised) job.AssemblyState()->recolourOverride = true;
    const bool retextured = customRetextures != nullptr && !customRetextures->Empty();
    SetJobRetextures(job, retextureFind, retextured ? *customRetextures : retextureReplace);
}

void SetLightnessAndBlend(ModelAssemblyJob& job, int16_t lightness, const uint8_t (&blend)[4])
{
    ModelAssemblyState& s = *job.AssemblyState();
    s.lightnessScale = lightness;
    s.blendHue = blend[0];
    s.blendSaturation = blend[1];
    s.blendLightness = blend[2];
    s.blendWeight = blend[3];
}

void SetJobPalettes(ModelAssemblyJob& job, const std::vector<uint8_t>& indexes, const UInt16Lists& heads,
                    const UInt16ListTable& tables)
{
    SlotTables t(heads, tables);
    job.SetSlotRecolours(indexes, t.finds, t.alternatives);
}

void SetJobTexturePalettes(ModelAssemblyJob& job, const std::vector<uint8_t>& indexes, const UInt16Lists& heads,
                           const UInt16ListTable& tables)
{
    SlotTables t(heads, tables);
    job.SetSlotRetextures(indexes, t.finds, t.alternatives);
}

// Whatever the handle held before is replaced, so a getter polls it with PollHandle before coming
// here. Both members are set ahead of the poll, which reads them.
const ArchiveStatus* SubmitModelJob(AssetWorkerPool& workers, const std::shared_ptr<ModelAssemblyJob>& job,
                                    AssetRequestHandle& handle)
{
    workers.Submit(job);
    handle.result = job->ResultModel();
    handle.job = job;
    return handle.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

// The handle holds its model from submission on, so a set result does not yet mean a finished one;
// the poll is therefore asked first. Null tells the getter to go on and start a build.
const ArchiveStatus* PollHandle(AssetRequestHandle& handle)
{
    if (handle.PollResult()) return ArchiveStatus::Ready;
    if (handle.result || handle.job) return ArchiveStatus::Pending;
    return nullptr;
}

// A cancelled job counts as ended, otherwise its entry would stay in the pending list and its key
// would look busy for good.
bool IsBuildFinished(const ModelAssemblyJob& job)
{
    return job.State() == AssetJobState::Done || job.IsCancelled();
}

// Ending is not enough: a job with another result code, without a model, or with a model short of
// the target state gives an empty pointer, and the callers then cache nothing.
std::shared_ptr<Model> FinishedModel(const ModelAssemblyJob& job)
{
    if (job.ResultCode() != AssetJobResultCode::Ok) return {};
    const std::shared_ptr<Model>& model = job.BuiltModel();
    if (!model || uint8_t(model->buildState) != job.TargetBuildState()) return {};
    return model;
}

}  // namespace mrv
