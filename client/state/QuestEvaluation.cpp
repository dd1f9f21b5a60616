// The quest checks over the player's domain-0 variables, the stat table and the cached quest
// points of the variable store.
#include "client/config/records/DefaultsRecords.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/VarDomainStore.h"

namespace mrv {

namespace {

// The value of a variable, false when its type cannot be had.
bool VarValue(RequirementDefinitions& definitions, VarDomain& domain, int32_t id, int32_t& value)
{
    // Definitions that are not ready are never asked for a type; the empty reference then takes
    // the same path as an unknown id, and value is left untouched.
    const VarTypeRef type = definitions.Ready() ? definitions.PlayerVarType(id) : VarTypeRef();
    if (!type) return false;
    value = domain.GetValue(type).AsInt();
    return true;
}

bool VarBitValue(RequirementDefinitions& definitions, VarDomain& domain, int32_t id, int32_t& value)
{
    const VarBitTypeRef bits = definitions.Ready() ? definitions.VarBitType(id) : VarBitTypeRef();
    if (!bits) return false;
    value = domain.GetBits(bits);
    return true;
}

// One entry at or past its bound is enough, in either list, and an entry whose type cannot be had
// is passed over. A quest with no progress entries is therefore neither started nor complete. The
// bound is a generic callable because the two lists hold different record types.
template <typename Progress>
bool AnyAt(RequirementDefinitions& definitions, VarDomain& domain, const QuestType& quest, Progress&& bound)
{
    int32_t value = 0;
    for (const QuestVarProgress& p : quest.varProgress) {
        if (VarValue(definitions, domain, p.varId, value) && value >= bound(p)) return true;
    }
    for (const QuestVarBitProgress& p : quest.varBitProgress) {
        if (VarBitValue(definitions, domain, p.varBitId, value) && value >= bound(p)) return true;
    }
    return false;
}

std::shared_ptr<QuestType> QuestOf(RequirementDefinitions& definitions, int32_t id)
{
    return definitions.Ready() ? definitions.Quest(id) : nullptr;
}

}  // namespace

bool QuestType::IsStarted(RequirementDefinitions& definitions, VarDomain& domain) const
{
    // Start and end are separate thresholds on the same variable: with start 1 and end 10, value 4
    // is started but not complete, and value 10 is both.
    return AnyAt(definitions, domain, *this, [](const auto& p) { return p.startValue; });
}

bool QuestType::IsComplete(RequirementDefinitions& definitions, VarDomain& domain) const
{
    return AnyAt(definitions, domain, *this, [](const auto& p) { return p.endValue; });
}

int32_t QuestType::SumCompletedPoints(RequirementDefinitions& definitions, VarDomainStore& store)
{
    int32_t total = store.CachedQuestPoints();
    // -1 marks an empty cache. Any other total is returned without looking at the quests, so a
    // quest completed later counts only once the cache holds -1 again.
    if (total != -1) return total;
    // Summed unsigned so that an overflow wraps instead of being undefined behaviour.
    uint32_t sum = 0;
    const int32_t count = definitions.Ready() ? definitions.QuestCount() : 0;
    for (int32_t id = 0; id < count; ++id) {
        const std::shared_ptr<QuestType> quest = definitions.Quest(id);
        if (quest && quest->IsComplete(definitions, store)) sum += uint32_t(quest->points);
    }
    total = int32_t(sum);
    store.SetCachedQuestPoints(total);
    return total;
}

int32_t QuestType::EffectiveLevel(RequirementDefinitions& definitions, const CellStateArray& stats, int32_t stat,
                                  StatLevelMode mode)
{
    if (stat < 0 || size_t(stat) >= stats.cells.size()) return 0;
    const CellState& cell = stats.cells[size_t(stat)];
    // Only the Capped mode needs the stat's definition; the other modes return the cell's level as
    // it stands.
    if (mode != StatLevelMode::Capped) return cell.level;
    return int32_t(CellStateArray::CappedLevel(cell, definitions.StatDefinition(cell.record), mode));
}

bool QuestType::HasRequiredQuestPoints(RequirementDefinitions& definitions, VarDomainStore& store) const
{
    // Both sides compare as unsigned: a requirement of 0 is met by every total, while -1 would
    // count as 4294967295.
    return uint32_t(SumCompletedPoints(definitions, store)) >= uint32_t(requiredPoints);
}

bool QuestType::MeetsStatRequirement(RequirementDefinitions& definitions, const CellStateArray& stats, int32_t index,
                                     StatLevelMode mode) const
{
    if (index < 0 || size_t(index) >= statRequirements.Count()) return false;
    const QuestStatRequirement& r = statRequirements[size_t(index)];
    // A stat outside the table has level 0, so it meets only a requirement of 0. The comparison is
    // unsigned, as for the quest points.
    return uint32_t(EffectiveLevel(definitions, stats, r.stat, mode)) >= uint32_t(r.level);
}

bool QuestType::IsPrerequisiteComplete(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const
{
    if (index < 0 || size_t(index) >= prerequisiteQuests.Count()) return false;
    // Only the prerequisite's own progress counts; its requirements are not followed further, so
    // quests that name each other cannot cause endless recursion. A quest that cannot be had
    // counts as not complete.
    const std::shared_ptr<QuestType> quest = QuestOf(definitions, prerequisiteQuests[size_t(index)]);
    return quest && quest->IsComplete(definitions, domain);
}

bool QuestType::MeetsVarRequirement(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const
{
    if (index < 0 || size_t(index) >= varRequirements.Count()) return false;
    const QuestVarRequirement& r = varRequirements[size_t(index)];
    int32_t value = 0;
    // The read comes first, so an unreadable variable fails the requirement even when 0 lies in
    // the range. Both bounds are included: 3 to 5 accepts 3, 4 and 5.
    return VarValue(definitions, domain, r.varId, value) && value >= r.min && value <= r.max;
}

bool QuestType::MeetsBitVarRequirement(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const
{
    if (index < 0 || size_t(index) >= varBitRequirements.Count()) return false;
    const QuestVarBitRequirement& r = varBitRequirements[size_t(index)];
    int32_t value = 0;
    return VarBitValue(definitions, domain, r.varBitId, value) && value >= r.min && value <= r.max;
}

bool QuestType::MeetsRequirements(RequirementDefinitions& definitions, VarDomainStore& store,
                                  const CellStateArray& stats, StatLevelMode mode) const
{
    // Runs even when no points are required, so the first call may walk all quests to fill the
    // cache; after that the test is a plain comparison.
    if (!HasRequiredQuestPoints(definitions, store)) return false;
    // The indices come from the list's own count, so the bounds checks in the single tests matter
    // only to other callers. The first unmet requirement ends the whole check.
    for (size_t i = 0; i < statRequirements.Count(); ++i) {
        if (!MeetsStatRequirement(definitions, stats, int32_t(i), mode)) return false;
    }
    for (size_t i = 0; i < prerequisiteQuests.Count(); ++i) {
        if (!IsPrerequisiteComplete(definitions, store, int32_t(i))) return false;
    }
    for (size_t i = 0; i < varRequirements.Count(); ++i) {
        if (!MeetsVarRequirement(definitions, store, int32_t(i))) return false;
    }
    for (size_t i = 0; i < varBitRequirements.Count(); ++i) {
        if (!MeetsBitVarRequirement(definitions, store, int32_t(i))) return false;
    }
    // Empty lists pass, so a quest with no requirements besides its points is decided by the
    // points alone.
    return true;
}

}  // namespace mrv
