// The NPC's variant choice and its body and head models.
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/renderer/models/Model.h"
#include "client/state/VarDomain.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// Variant records resolved in turn before the chain counts as a cycle.
constexpr int32_t kMaxVariantSteps = 8;

// The whole id, the customisation's serial and its kind: no two NPCs and no two edits share a
// key. Body and head records count apart, so the kind keeps their serials apart in one cache.
uint64_t ModelKey(int32_t id, const ModelOverride* custom)
{
    // Without an override both fields stay zero, so a plain model's key is just the id.
    const uint64_t serial = custom != nullptr ? uint64_t(custom->Serial()) : 0;
    const uint64_t head = custom != nullptr && !custom->body ? 1 : 0;
    // The serial starts at bit 33, the head flag is bit 32 and the id fills the low 32 bits.
    // Serial 3, a head record and id 7 give 0x700000007. The cast through uint32_t stops a
    // negative id from sign-extending over the serial and the flag.
    return serial << 33 | head << 32 | uint64_t(uint32_t(id));
}

std::vector<int32_t> IdsOf(const Array<int32_t>& ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

std::array<float, 3> Triple(const Float3& v) { return {v.x, v.y, v.z}; }

// Splits a flat row into consecutive pairs. A value left over at the end of an odd row is dropped:
// {5, 9, 7} gives the single pair (5, 9).
std::vector<std::pair<int32_t, int32_t>> Pairs(const IntVector& row)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    // Testing i + 1 against the size, not i against Size() - 1, keeps an empty row from
    // underflowing the unsigned bound.
    for (size_t i = 0; i + 1 < row.Size(); i += 2) out.emplace_back(row[i], row[i + 1]);
    return out;
}

// The pointer is borrowed from the manager's defaults. Null means there is no manager or the
// defaults are not there yet, and GetOrBuildModel then leaves out the override's palettes.
const ClientDefaults* DefaultsOf(DefinitionManager* manager)
{
    return manager != nullptr ? manager->Defaults().objDefaults.get() : nullptr;
}

// Follows the variants from record to a record without variants; Pending while one loads or
// a variant is -1, Missing for a chain longer than the step limit.
const ArchiveStatus* ResolveChain(NpcType& record, VarDomain* domain, MapVarDefinitions* definitions,
                                  std::shared_ptr<NpcType>& out)
{
    // Taking the owning pointer needs a record that is held by a shared_ptr. From here on, current
    // keeps each record of the chain alive while its successor is looked up.
    std::shared_ptr<NpcType> current = std::static_pointer_cast<NpcType>(record.weak_from_this().lock());
    if (!current) return ArchiveStatus::Pending;
    for (int32_t step = 0; step < kMaxVariantSteps; ++step) {
        bool notFound = false;
        std::shared_ptr<NpcType> next = current->ResolveTransform(domain, definitions, notFound);
        if (!next) return ArchiveStatus::Pending;
        // A record that picks itself as its variant ends the chain like one without variants, so
        // it is not counted as a cycle. Two records that name each other never meet this test:
        // they alternate until the eighth step and end as Missing.
        if (next->variants.Empty() || next == current) {
            out = std::move(next);
            return ArchiveStatus::Ready;
        }
        current = std::move(next);
    }
    // The message names the record the chain started from, not the one it had reached.
    Logger::Instance().Printf("NPC %d: variants lead on for more than %d steps", record.Id(), kMaxVariantSteps);
    return ArchiveStatus::Missing;
}

}  // namespace

// Makes one step along the variants. The record itself comes back when there is no domain or no
// variant list. A null return with notFound set means the chosen variant is -1; a null return with
// notFound clear means the record could not be had from the list.
std::shared_ptr<NpcType> NpcType::ResolveTransform(VarDomain* domain, MapVarDefinitions* definitions, bool& notFound)
{
    notFound = false;
    if (domain == nullptr || variants.Empty()) {
        return std::static_pointer_cast<NpcType>(weak_from_this().lock());
    }
    int32_t index = -1;
    // The var bit wins when both are given. With neither, index stays -1 and the last variant is
    // taken.
    if (variantVarBit != -1) {
        index = domain->GetBits(definitions != nullptr ? definitions->GetMapVarBitType(variantVarBit) : VarBitTypeRef());
    } else if (variantVar != -1) {
        const VarTypeRef type = definitions != nullptr ? definitions->GetMapVarType(variantVar) : VarTypeRef();
        index = domain->GetValue(type).AsInt();
    }
    const size_t n = variants.Count();
    // The last entry is the fallback and the ones before it are picked by index. With {10, 20,
    // 30}, index 0 gives 10 and 1 gives 20, while 2, 99 and -1 all give 30. The list is not empty
    // here, so n - 1 cannot wrap, and the sign is tested before the cast to size_t.
    const int32_t id = index >= 0 && size_t(index) < n - 1 ? variants[size_t(index)] : variants[n - 1];
    if (id == -1) {
        notFound = true;
        return nullptr;
    }
    auto* list = dynamic_cast<TypeListImpl<NpcType>*>(List());
    return list != nullptr ? *list->Get(id) : nullptr;
}

namespace {

// The body (kind 0) or head (kind 1) model of the record the variants lead to.
const ArchiveStatus* ModelOfKind(NpcType& npc, int32_t kind, SceneRenderer* renderer, AssetWorkerPool& workers,
                                 AssetRequestHandle& handle, const ModelOverride* custom, VarDomain* domain,
                                 MapVarDefinitions* definitions, const ClientDefaults* objDefaults)
{
    // record is a bare pointer; when it moves on to a variant, resolved is what keeps that variant
    // alive until the build call returns.
    NpcType* record = &npc;
    std::shared_ptr<NpcType> resolved;
    // Without a domain or definitions the NPC's own model lists are used, even if it has variants.
    if (!npc.variants.Empty() && domain != nullptr && definitions != nullptr) {
        const ArchiveStatus* status = ResolveChain(npc, domain, definitions, resolved);
        if (status != ArchiveStatus::Ready) return status;
        record = resolved.get();
    }
    // The build runs on the resolved record, so its id goes into the cache key and its colours,
    // offsets and scale apply. NPCs that lead to the same variant under the same override share
    // one entry.
    return record->GetOrBuildModel(kind, renderer, workers, handle, kind == 0 ? record->bodyModels : record->headModels,
                                   custom, objDefaults);
}

}  // namespace

const ArchiveStatus* NpcType::GetBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                           const ModelOverride* custom, VarDomain* domain,
                                           MapVarDefinitions* definitions, const ClientDefaults* objDefaults)
{
    return ModelOfKind(*this, 0, renderer, workers, handle, custom, domain, definitions, objDefaults);
}

const ArchiveStatus* NpcType::GetHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                           const ModelOverride* custom, VarDomain* domain,
                                           MapVarDefinitions* definitions, const ClientDefaults* objDefaults)
{
    return ModelOfKind(*this, 1, renderer, workers, handle, custom, domain, definitions, objDefaults);
}

// The manager serves twice: as the var definitions that pick the variant and as the source of the
// defaults for the palettes. With a null manager the variants are not followed and no override
// palettes are set.
const ArchiveStatus* NpcType::GetBodyModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                           const ModelOverride* custom, VarDomain* domain, DefinitionManager* manager)
{
    return GetBodyModel(renderer, workers, handle, custom, domain, manager, DefaultsOf(manager));
}

const ArchiveStatus* NpcType::GetHeadModel(SceneRenderer* renderer, AssetWorkerPool& workers, AssetRequestHandle& handle,
                                           const ModelOverride* custom, VarDomain* domain, DefinitionManager* manager)
{
    return GetHeadModel(renderer, workers, handle, custom, domain, manager, DefaultsOf(manager));
}

namespace {

// answered tells the caller whether the returned status is final. When it is false the return
// value is null and carries no meaning, and the caller goes on to build. A build already running
// under the key is looked for before the handle is polled.
template <size_t N>
const ArchiveStatus* FromCache(DefinitionCache<N, Model, ModelAssemblyJob>& cache, uint64_t key,
                               AssetRequestHandle& handle, bool& answered)
{
    answered = true;
    if (IsBuildRunning(cache, key, handle)) return ArchiveStatus::Pending;
    if (const ArchiveStatus* status = PollHandle(handle)) return status;
    answered = false;
    return nullptr;
}

}  // namespace

// Tries the cache and the handle, then checks the renderer, the files and the pool in turn, and
// starts a job only when none of them holds it back. Each Pending before that point leaves no job
// behind, so the caller repeats the call with the same handle.
const ArchiveStatus* NpcType::GetOrBuildModel(int32_t kind, SceneRenderer* renderer, AssetWorkerPool& workers,
                                              AssetRequestHandle& handle, const Array<int32_t>& ids,
                                              const ModelOverride* custom, const ClientDefaults* objDefaults)
{
    auto* list = dynamic_cast<NpcTypeList*>(List());
    if (list == nullptr) return ArchiveStatus::Missing;
    const uint64_t key = ModelKey(Id(), custom);
    bool answered = false;
    const ArchiveStatus* cached = kind == 0 ? FromCache(list->BodyModels(), key, handle, answered)
                                            : FromCache(list->HeadModels(), key, handle, answered);
    if (answered) return cached;
    if (!CanBuildModels(renderer)) return ArchiveStatus::Pending;

    // A non-empty model list in the override replaces the record's list as a whole. An override
    // with an empty list keeps the record's models and changes only how they look.
    const std::vector<int32_t> wanted =
        custom != nullptr && !custom->models.Empty() ? std::vector<int32_t>(custom->models.begin(), custom->models.end())
                                                     : IdsOf(ids);
    const std::vector<int32_t> models = ListedModels(wanted);
    // With no model listed the answer is Ready though no job was started, so callers must not take
    // Ready as proof that the handle holds a model.
    if (models.empty()) return ArchiveStatus::Ready;
    ModelFiles files(list);
    const ArchiveStatus* status = files.StatusOfAll(models, false);
    if (status != ArchiveStatus::Ready) return status;
    // Asked before the files are copied, so a full pool costs no copies on the calls that keep
    // retrying.
    if (WouldRefuse(workers, kNpcModelPriority)) return ArchiveStatus::Pending;
    std::vector<ModelRequest> inputs;
    if (!files.Copy(models, inputs)) return ArchiveStatus::Pending;

    std::shared_ptr<ModelAssemblyJob> job = CreateDefinitionModelJob(kNpcModelPriority, 4, renderer, inputs, models);
    ModelAssemblyState& s = *job->AssemblyState();
    // Per-part inputs follow the listed models: a slot without a model has no part, and its
    // entries belong to no other.
    const auto tripleAt = [](const auto& list, size_t k) {
        // Arrays shorter than the model list are allowed: slots past their end get zeros here, an
        // empty pair list below and a scale of 1.
        return k < list.Size() ? Triple(list[k]) : std::array<float, 3>{};
    };
    const auto pairsAt = [](const auto& list, size_t k) {
        return k < list.Size() ? Pairs(list[k]) : std::vector<std::pair<int32_t, int32_t>>{};
    };
    for (size_t k = 0; k < wanted.size(); ++k) {
        // k counts slots while the part lists grow by one for each model. For {100, -1, 104} the
        // second part takes the entries of slot 2, not slot 1.
        if (wanted[k] == -1) continue;
        // Scales, rotations and translations of an override apply to bodies alone; a head takes
        // only its per-part recolours and retextures.
        if (kind == 0 && custom != nullptr) {
            s.partScales.push_back(k < custom->scales.Size() ? custom->scales[k] : 1.0f);
            s.partRotations.push_back(tripleAt(custom->rotations, k));
            s.partTranslations.push_back(tripleAt(custom->translations, k));
        }
        if (custom != nullptr) {
            s.partRecolours.push_back(pairsAt(custom->recolourPairs, k));
            s.partRetextures.push_back(pairsAt(custom->retexturePairs, k));
        }
        // Offsets come from the record even when the models come from the override, matched by
        // slot.
        if (kind == 0) s.partOffsets.push_back(tripleAt(bodyModelOffsets, k));
    }
    if (kind == 0) {
        s.scale = Vector3(scale[0], scale[1], scale[2]);
    }
    // What to look for comes from the record in either case; the override supplies replacements
    // only.
    SetReplacedColours(*job, recolourFind, recolourReplace, custom ? &custom->recolourReplacements : nullptr,
                       retextureFind, retextureReplace, custom ? &custom->retextureReplacements : nullptr);
    s.paletteList.assign(byteList42.begin(), byteList42.end());
    if (custom != nullptr && custom->kind != 0 && objDefaults != nullptr) {
        SetJobPalettes(*job, std::vector<uint8_t>(custom->paletteIndexes.begin(), custom->paletteIndexes.end()),
                       objDefaults->appearancePaletteHeads, objDefaults->appearancePalettes);
    }
    SetLightnessAndBlend(*job, lightnessFactor, colourBlend);
    // This is the resolved variant's id, which can differ from the id of the NPC that was asked.
    job->ResultModel()->sourceId = Id();

    const ArchiveStatus* answer = SubmitModelJob(workers, job, handle);
    std::shared_ptr<ModelAssemblyJob> entry = job;
    // The job is filed whatever status the submission gave. The cache must be the one searched
    // above for this kind, or the next call would miss the running build and start another.
    if (kind == 0) {
        list->BodyModels().Pending().Insert(key, std::move(entry));
    } else {
        list->HeadModels().Pending().Insert(key, std::move(entry));
    }
    return answer;
}

}  // namespace mrv
