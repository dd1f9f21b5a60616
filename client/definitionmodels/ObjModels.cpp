// The object's own model and its worn body and head models.
#include "client/definitionmodels/ObjModels.h"

#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/renderer/models/Model.h"

namespace mrv {
namespace {

// Key kinds above the 32 id bits: the own model and a worn body model per body type never
// share an entry. Under the object's id alone, the list's cache would hand a ground model to a
// character wearing the object, or one body type's worn model to the other.
constexpr uint64_t kOwnModelKind = 0;
// The body type is added to this value, so worn bodies take kinds 1 and 2. A further kind has to
// start at 3.
constexpr uint64_t kWornBodyKind = 1;

// Runs use with the character's own cache, else the object list's; Missing without either.
template <typename Use>
const ArchiveStatus* WithCache(ObjType& object, ObjModelCharacter* character, Use&& use)
{
    // use is called with one of two caches, so callers pass a lambda with an auto& parameter. A
    // character's models are kept apart because they are built with its palettes.
    if (character != nullptr) return use(character->models);
    auto* list = dynamic_cast<ObjTypeList*>(object.List());
    return list != nullptr ? use(list->Models()) : ArchiveStatus::Missing;
}

// Without a character or its defaults the job keeps its colours as they are. Otherwise both sets
// of index bytes are applied, each with its own pair of tables from the defaults.
void SetCharacterPalettes(ModelAssemblyJob& job, const ObjModelCharacter* character)
{
    if (character == nullptr || character->defaults == nullptr) return;
    const ClientDefaults& d = *character->defaults;
    SetJobPalettes(job, character->paletteIndexes, d.appearancePaletteHeads, d.appearancePalettes);
    SetJobTexturePalettes(job, character->texturePaletteIndexes, d.appearancePaletteHeads2, d.appearancePalettes2);
}

// The worn getters' shared build: the listed models of the set, each moved by its offset.
const ArchiveStatus* BuildWorn(ObjType& object, SceneRenderer* renderer, AssetWorkerPool& workers,
                               AssetRequestHandle& handle, const ObjWornSet& set, const std::vector<int32_t>& ids,
                               const WornObjOverride* override, int32_t lightnessDelta,
                               ObjModelCharacter* character, std::shared_ptr<ModelAssemblyJob>& built)
{
    // The order matters for the caller: each return before built is assigned leaves it null, which
    // says that no job exists and nothing is to be filed.
    ModelFiles files(object.List());
    const ArchiveStatus* status = files.StatusOfAll(ids, true);
    if (status != ArchiveStatus::Ready) return status;
    if (WouldRefuse(workers, kObjModelPriority)) return ArchiveStatus::Pending;
    std::vector<ModelRequest> inputs;
    if (!files.Copy(ids, inputs)) return ArchiveStatus::Pending;
    std::shared_ptr<ModelAssemblyJob> job = CreateDefinitionModelJob(kObjModelPriority, 2, renderer, inputs, ids);
    ModelAssemblyState& s = *job->AssemblyState();
    // Each part gets the same offset, that of the body type's set; the list needs one entry per
    // model id.
    s.partOffsets.assign(ids.size(), {set.offset[0], set.offset[1], set.offset[2]});
    // The object supplies the colours and textures to find, also under an override, which replaces
    // only what they turn into.
    SetReplacedColours(*job, object.recolourFind, object.recolourReplace,
                       override ? &override->recolourReplace : nullptr, object.retextureFind,
                       object.retextureReplace, override ? &override->retextureReplace : nullptr);
    SetCharacterPalettes(*job, character);
    // The delta comes from the caller, unlike in GetModel, where it is fixed at 64. An object
    // offset of -10 with a delta of 64 gives 54.
    s.lightnessScale = int16_t(object.lightnessOffset + lightnessDelta);
    // Assigned before the submission, so the caller can file the job whatever status the
    // submission returns.
    built = job;
    return SubmitModelJob(workers, job, handle);
}

// Body type 1 selects the second set and any other value the first. ObjWornBodyModelKey maps the
// type the same way; if the two differed, one body type would be answered with the other's model.
// The reference points into the object or the override, so both must outlive its use.
const ObjWornSet& WornSetOf(const ObjType& object, const WornObjOverride* override, int32_t bodyType)
{
    const size_t set = bodyType == 1 ? 1 : 0;
    return override != nullptr ? override->worn[set] : object.worn[set];
}

}  // namespace

// The own kind is 0, so the key is the id as an unsigned value: id 5 gives 5.
uint64_t ObjModelKey(int32_t id) { return kOwnModelKind << 32 | uint64_t(uint32_t(id)); }

// For id 5 the key is 0x100000005 with body type 0 and 0x200000005 with body type 1.
uint64_t ObjWornBodyModelKey(int32_t id, int32_t bodyType)
{
    return (kWornBodyKind + uint64_t(bodyType == 1 ? 1 : 0)) << 32 | uint64_t(uint32_t(id));
}

// Builds the object's own model, in the character's palettes if one is given. The handle is judged
// before the renderer, so a finished model is still answered while no new one can be built.
const ArchiveStatus* ObjType::GetModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                       ObjModelCharacter* character)
{
    return WithCache(*this, character, [&](auto& cache) -> const ArchiveStatus* {
        const uint64_t key = ObjModelKey(Id());
        if (IsBuildRunning(cache, key, handle)) return ArchiveStatus::Pending;
        if (handle.PollResult()) {
            // A finished model whose materials are no longer current is not answered: control
            // falls through and a new build is started for the same handle.
            if (handle.result->AreMaterialsCurrent()) return ArchiveStatus::Ready;
        } else if (handle.result || handle.job) {
            return ArchiveStatus::Pending;
        }
        if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;
        // An object without a model answers Ready with no job, so callers must cope with a handle
        // that has no model.
        if (model == -1) return ArchiveStatus::Ready;
        ModelFiles files(List());
        const ArchiveStatus* status = files.Status(model);
        if (status != ArchiveStatus::Ready) return status;
        if (WouldRefuse(workers, kObjModelPriority)) return ArchiveStatus::Pending;
        const std::vector<int32_t> ids{model};
        std::vector<ModelRequest> inputs;
        if (!files.Copy(ids, inputs)) return ArchiveStatus::Pending;

        std::shared_ptr<ModelAssemblyJob> job = CreateDefinitionModelJob(kObjModelPriority, 4, renderer, inputs, ids);
        ModelAssemblyState& s = *job->AssemblyState();
        // Without a given scale the job keeps the scale it was created with.
        if (scaleGiven) s.scale = Vector3(scale[0], scale[1], scale[2]);
        SetJobRecolours(*job, recolourFind, recolourReplace);
        SetJobRetextures(*job, retextureFind, retextureReplace);
        SetCharacterPalettes(*job, character);
        s.lightnessScale = int16_t(lightnessOffset + 64);
        // Set for the object's own model only; the worn build leaves the flag as the job was
        // created.
        s.standaloneModel = true;
        const ArchiveStatus* answer = SubmitModelJob(workers, job, handle);
        cache.Pending().Insert(key, std::move(job));
        return answer;
    });
}

const ArchiveStatus* ObjType::GetWornBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers,
                                               AssetRequestHandle& handle, int32_t bodyType,
                                               const std::shared_ptr<WornObjOverride>& override,
                                               int32_t lightnessDelta,
                                               const std::shared_ptr<ObjModelCharacter>& character)
{
    return WithCache(*this, character.get(), [&](auto& cache) -> const ArchiveStatus* {
        // This key must differ from the one in GetModel, since both getters may work on the same
        // cache.
        const uint64_t key = ObjWornBodyModelKey(Id(), bodyType);
        if (IsBuildRunning(cache, key, handle)) return ArchiveStatus::Pending;
        if (const ArchiveStatus* status = PollHandle(handle)) return status;
        if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;
        const ObjWornSet& set = WornSetOf(*this, override.get(), bodyType);
        // The first body model decides whether anything is worn: if it is -1 the later slots are
        // not looked at.
        if (set.models[0] == -1) return ArchiveStatus::Ready;
        std::vector<int32_t> ids{set.models[0]};
        // The third model counts only when the second is present: {100, 102, 104} lists three
        // models, {100, -1, 104} only the first.
        if (set.models[1] != -1) {
            ids.push_back(set.models[1]);
            if (set.models[2] != -1) ids.push_back(set.models[2]);
        }
        std::shared_ptr<ModelAssemblyJob> job;
        const ArchiveStatus* answer = BuildWorn(*this, renderer, workers, handle, set, ids, override.get(),
                                                lightnessDelta, character.get(), job);
        // job is null when BuildWorn stopped early, and then there is no build to file.
        if (job) cache.Pending().Insert(key, std::move(job));
        return answer;
    });
}

const ArchiveStatus* ObjType::GetWornHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers,
                                               AssetRequestHandle& handle, int32_t bodyType,
                                               const std::shared_ptr<WornObjOverride>& override,
                                               int32_t lightnessDelta,
                                               const std::shared_ptr<ObjModelCharacter>& character)
{
    // Heads go through no cache and no pending map: the handle alone leads back to the build, so
    // two handles asking for the same head each start their own job.
    if (const ArchiveStatus* status = PollHandle(handle)) return status;
    if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;
    const ObjWornSet& set = WornSetOf(*this, override.get(), bodyType);
    // Slots 3 and 4 of a worn set are the head models. As with the body, the second counts only if
    // the first is there.
    if (set.models[3] == -1) return ArchiveStatus::Ready;
    std::vector<int32_t> ids{set.models[3]};
    if (set.models[4] != -1) ids.push_back(set.models[4]);
    std::shared_ptr<ModelAssemblyJob> job;
    return BuildWorn(*this, renderer, workers, handle, set, ids, override.get(), lightnessDelta, character.get(),
                     job);
}

}  // namespace mrv
