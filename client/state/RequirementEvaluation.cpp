// The requirement-list evaluation: entry values over the player's stats and domain-0
// variables, the weighted progress of the progress groups, the prerequisite groups, the points
// total and the tracked counter.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "client/config/InlineVector.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/VarDomainStore.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

using List = RequirementListType;

// The memo sizes of the entry operations.
constexpr size_t kMemoBuckets = 8783;
// A list's progress is counted in parts of this number, and a sub-list's progress is scaled back
// by it when it feeds an entry of the outer list.
constexpr int32_t kFullWeight = 10000;
// Both places that detect a cycle share this one pointer, so LogOnce sees a single reason and
// prints one line per list.
constexpr const char* kCycle = "sub-list reached again on its own path (a cycle)";
// The walk order of the seven tables: the sub-lists last.
constexpr int32_t kWalkOrder[kRequirementKinds] = {kStatRequirement,         kVariableRequirement,
                                                   kBitVariableRequirement,  kVariableBitRequirement,
                                                   kBitVariableBitRequirement, kQuestRequirement,
                                                   kNestedListRequirement};

// One line per (reason, list) for the life of the process: scripts evaluate lists every frame.
void LogOnce(const char* reason, int32_t id)
{
    // The set compares the reasons by address, not by text. A reason must therefore be a string
    // that lives as long as the process, such as a literal; a temporary buffer would break the
    // key.
    static std::set<std::pair<const char*, int32_t>> logged;
    if (logged.insert({reason, id}).second) Logger::Instance().Printf("Requirement list %d: %s", id, reason);
}

bool IsSum(int32_t kind)
{
    return kind == kStatRequirement || kind == kVariableRequirement || kind == kBitVariableRequirement;
}

bool IsBit(int32_t kind) { return kind == kVariableBitRequirement || kind == kBitVariableBitRequirement; }

// Everything one evaluation reads.
struct Inputs {
    RequirementDefinitions& definitions;
    const CellStateArray& stats;
    VarDomainStore& vars;
    int32_t day;
};

// A variable's value as a 32-bit int: the first four bytes its storage holds inline, whatever
// its kind (a 64-bit value's low half, a vector's tag). A text holds only where its bytes lie,
// which no sum may read: it reads 0.
int32_t VarInt(Inputs& in, int32_t id)
{
    const VarTypeRef type = in.definitions.Ready() ? in.definitions.PlayerVarType(id) : VarTypeRef();
    if (!type) return 0;
    const VariantStorage& storage = in.vars.GetValue(type).Storage();
    if (storage.Holds<VariantText>()) return 0;
    int32_t value = 0;
    // Copying the bytes avoids reading the storage through an int pointer, which the aliasing
    // rules may forbid for another stored type.
    std::memcpy(&value, storage.Bytes(), sizeof value);
    return value;
}

int32_t VarBits(Inputs& in, int32_t id)
{
    const VarBitTypeRef bits = in.definitions.Ready() ? in.definitions.VarBitType(id) : VarBitTypeRef();
    return bits ? in.vars.GetBits(bits) : 0;
}

// The sum of a sum entry, wrapping like 32-bit ints; stat ids beyond the table read level 0.
int32_t Sum(Inputs& in, int32_t kind, const RequirementEntry& entry)
{
    // The addition is done unsigned because signed overflow is undefined: 2147483647 + 1 becomes
    // -2147483648 here. An entry without ids sums to 0 and so meets a threshold of 0 or less.
    uint32_t sum = 0;
    for (int32_t id : entry.ids) {
        int32_t value = 0;
        if (kind == kStatRequirement) {
            // The sign is tested before the cast, so a negative id also reads level 0 instead of
            // indexing far outside the cells.
            value = id >= 0 && size_t(id) < in.stats.cells.size() ? in.stats.cells[size_t(id)].level : 0;
        } else if (kind == kVariableRequirement) {
            value = VarInt(in, id);
        } else {
            value = VarBits(in, id);
        }
        sum += uint32_t(value);
    }
    return int32_t(sum);
}

// Bit `bit` (taken modulo 32) of the first id's value; 0 without an id.
int32_t Bit(Inputs& in, int32_t kind, const RequirementEntry& entry)
{
    // As the result is then 0, an entry without ids still satisfies a wanted value of 0.
    if (entry.ids.Count() == 0) return 0;
    const int32_t value = kind == kVariableBitRequirement ? VarInt(in, entry.ids[0]) : VarBits(in, entry.ids[0]);
    // The mask keeps the shift below 32, where it is defined: bit 33 reads bit 1. The unsigned
    // shift brings bit 31 down as 1, not -1. For value 5, bit 2 gives 1 and bit 1 gives 0.
    return int32_t((uint32_t(value) >> (uint32_t(entry.bit) & 31u)) & 1u);
}

bool QuestComplete(Inputs& in, const RequirementEntry& entry)
{
    // Only the first id counts; an entry without ids, or definitions that are not ready, leave the
    // quest incomplete.
    if (entry.ids.Count() == 0 || !in.definitions.Ready()) return false;
    const std::shared_ptr<QuestType> quest = in.definitions.Quest(entry.ids[0]);
    return quest && quest->IsComplete(in.definitions, in.vars);
}

// A sub-list that is not yet available counts as passed in prerequisites and single-entry checks.
// EvaluateMemo does not use this rule for progress entries: there such a sub-list is merely
// pending.
bool Passes(int32_t result) { return result == List::kComplete || result == List::kNotYetAvailable; }

// The sub-list's result: the memo's, else its evaluation on memo (stored when store is set).
// A list without a record is Locked; one on the current path is Locked and not stored.
int32_t SubListResult(Inputs& in, const RequirementEntry& entry, RequirementMemo& memo, bool store)
{
    if (entry.ids.Count() == 0) return List::kLocked;
    const int32_t id = entry.ids[0];
    // The memo is asked before the definitions, so a sub-list that several entries share is
    // evaluated once when its result was stored.
    if (const RequirementMemo::Result* known = memo.Find(id)) return known->code;
    const std::shared_ptr<RequirementListType> list =
        in.definitions.Ready() ? in.definitions.RequirementList(id, nullptr) : nullptr;
    if (!list) {
        if (store) memo.Store(id, List::kLocked, 0);
        return List::kLocked;
    }
    // EvaluateMemo would refuse the id too, but its Locked would then be stored below as the
    // list's result while the outer evaluation of that same list is still running.
    if (memo.OnPath(id)) {
        LogOnce(kCycle, id);
        return List::kLocked;
    }
    // The shared memo carries both the finished results and the path down the recursion; a fresh
    // one here would let a cycle recurse without end.
    const int32_t result = list->EvaluateMemo(in.definitions, in.stats, in.vars, in.day, memo);
    if (store) memo.Store(id, result, list->points);
    return result;
}

// The checks' test of one entry (bit entries by equality); sub-lists through lookUp.
template <typename LookUp>
bool Satisfied(Inputs& in, int32_t kind, const RequirementEntry& entry, LookUp&& lookUp)
{
    // The order of the tests matters: whatever is neither sum, bit nor quest is handed to lookUp
    // as a sub-list, so kind must be one of the seven.
    if (IsSum(kind)) return Sum(in, kind, entry) >= entry.value;
    if (IsBit(kind)) return Bit(in, kind, entry) == entry.value;
    if (kind == kQuestRequirement) return QuestComplete(in, entry);
    return Passes(lookUp(entry));
}

// Row g of the prerequisite tables, in walk order, until visit answers true.
template <typename Visit>
bool WalkPrerequisiteRow(const List& list, int32_t group, Visit&& visit)
{
    for (int32_t kind : kWalkOrder) {
        const std::vector<RequirementGroup>& rows = list.prerequisites[size_t(kind)];
        // The tables may differ in length. A kind without this row adds no entries, and the walk
        // goes on with the next kind.
        if (size_t(group) >= rows.size()) continue;
        for (const RequirementEntry& entry : rows[size_t(group)]) {
            if (visit(kind, entry)) return true;
        }
    }
    return false;
}

// True once the row's satisfied count reaches the group's needed count.
bool GroupMet(Inputs& in, const List& list, int32_t group, RequirementMemo& memo)
{
    const int32_t needed = list.groupRequiredCounts[size_t(group)];
    int32_t count = 0;
    return WalkPrerequisiteRow(list, group, [&](int32_t kind, const RequirementEntry& entry) {
        const bool satisfied = Satisfied(in, kind, entry, [&](const RequirementEntry& e) {
            // Results found through prerequisites are not stored by this call, so the same
            // sub-list may be evaluated again for another entry.
            return SubListResult(in, e, memo, false);
        });
        return satisfied && ++count == needed;
    });
}

// A group is done when enough entries are met, and blocked when it would be enough if its not yet
// available sub-lists counted as well. Progress is kept for both, as it is summed only if the list
// turns out to be neither complete nor unavailable.
struct GroupState {
    bool done = false;
    bool blocked = false;
    int64_t progress = 0;
};

}  // namespace

int32_t RequirementListType::Evaluate(RequirementDefinitions& definitions, const CellStateArray& stats,
                                      VarDomainStore& vars, int32_t day) const
{
    // Each call starts with an empty memo, since stats and variables may have changed since the
    // last one.
    RequirementMemo memo(kMemoBuckets);
    return EvaluateMemo(definitions, stats, vars, day, memo);
}

// The result is a state code or, for an open list, its progress. The progress groups are walked
// first and can answer kComplete at once; blocked groups, the release day and the prerequisites
// follow in that order. A finished list is therefore complete even if its release day lies ahead
// or its prerequisites are not met.
int32_t RequirementListType::EvaluateMemo(RequirementDefinitions& definitions, const CellStateArray& stats,
                                          VarDomainStore& vars, int32_t day, RequirementMemo& memo) const
{
    if (disabled) return kDisabled;
    const int32_t groups = int32_t(stepRequiredCounts.Count());
    // requiredStepCount divides kFullWeight below, so 0 must not get past this point.
    if (requiredStepCount < 1) {
        LogOnce("progress groups needed below 1", Id());
        return kLocked;
    }
    // The entry counts are divisors too, and one is read for each group. A shorter array would be
    // read past its end, and a 0 would divide by zero.
    if (stepEntryCounts.Count() < size_t(groups) ||
        std::find(stepEntryCounts.begin(), stepEntryCounts.end(), 0) != stepEntryCounts.end()) {
        LogOnce("a progress group without entries", Id());
        return kLocked;
    }
    // Entering comes after the early returns above, which therefore have nothing to undo.
    if (!memo.Enter(Id())) {
        LogOnce(kCycle, Id());
        return kLocked;
    }
    // The destructor takes the id off the path on every later return, including those inside the
    // loops. It is built only after Enter succeeded, so a refused inner call cannot remove the
    // mark of the outer one.
    struct Leave {
        RequirementMemo& memo;
        int32_t id;
        ~Leave() { memo.Leave(id); }
    } leave{memo, Id()};

    Inputs in{definitions, stats, vars, day};
    // The weights are split by integer division and lose the remainder. With 3 groups required a
    // group weighs 3333, and with 2 entries in it each entry weighs 1666, so both together give
    // 3332.
    const int32_t groupWeight = kFullWeight / requiredStepCount;
    InlineVector<GroupState, 127> state;
    state.Reserve(size_t(groups));
    for (int32_t g = 0; g < groups; ++g) state.PushBack(GroupState{});
    int32_t doneGroups = 0;
    // Marks a group at most once, however often it is reported, and answers whether enough groups
    // are done to complete the list.
    const auto markDone = [&](int32_t g) {
        if (!state[size_t(g)].done) {
            state[size_t(g)].done = true;
            ++doneGroups;
        }
        return doneGroups >= requiredStepCount;
    };

    for (int32_t g = 0; g < groups; ++g) {
        const int32_t needed = stepRequiredCounts[size_t(g)];
        const int32_t entryWeight = groupWeight / stepEntryCounts[size_t(g)];
        int32_t satisfied = 0;
        int32_t pending = 0;
        GroupState& group = state[size_t(g)];
        for (int32_t kind : kWalkOrder) {
            for (const RequirementEntry& entry : steps[size_t(kind)]) {
                // The entries of all groups share one table per kind, and index names the group,
                // so each table is scanned once for every group.
                if (entry.index != g) continue;
                if (kind == kNestedListRequirement) {
                    const int32_t result = SubListResult(in, entry, memo, true);
                    // The entry adds no progress, but it counts when the group is tested for being
                    // blocked.
                    if (result == kNotYetAvailable) {
                        ++pending;
                    } else if (result == kComplete) {
                        ++satisfied;
                        // Reaching the last required group ends the whole evaluation; release day
                        // and prerequisites are not looked at.
                        if (satisfied >= needed && markDone(g)) return kComplete;
                        group.progress += entryWeight;
                    } else if (result > 0) {
                        // A sub-list's progress is a share of 10000 itself. With result 5000 and
                        // entry weight 1666 the entry adds 5000 * 1666 / 10000 = 833. The product
                        // is formed in 64 bits so that it cannot overflow.
                        group.progress += int64_t(result) * entryWeight / kFullWeight;
                    }
                    continue;
                }
                bool met = false;
                if (IsSum(kind)) {
                    const int32_t sum = Sum(in, kind, entry);
                    if (sum < entry.value) {
                        // Only a negative sum can miss a threshold of 0, and the division below
                        // would then be by zero.
                        if (entry.value == 0) {
                            LogOnce("a sum entry of threshold 0 with a negative sum", Id());
                            return kLocked;
                        }
                        // An unmet sum earns its share of the weight: 30 of 40 at entry weight
                        // 3333 gives 99990 / 40 = 2499. It is not counted as satisfied.
                        group.progress += int64_t(sum) * entryWeight / entry.value;
                        continue;
                    }
                    met = true;
                } else if (IsBit(kind)) {
                    // Here a set bit also meets an entry of value 0, while the checks through
                    // Satisfied want the bit to equal the value.
                    met = Bit(in, kind, entry) >= entry.value;
                } else {
                    met = QuestComplete(in, entry);
                }
                if (!met) continue;
                // The count is compared before it is raised, so the group is marked exactly when
                // this entry is the needed one. Further met entries still add their weight to a
                // group that is already done.
                if (satisfied + 1 == needed && markDone(g)) return kComplete;
                ++satisfied;
                group.progress += entryWeight;
            }
        }
        // With 3 needed, 2 satisfied and 1 pending the group is blocked: only the unavailable
        // sub-list holds it back. Without a pending entry a group is never blocked.
        if (pending > 0 && satisfied + pending >= needed) group.blocked = true;
    }

    int32_t closed = 0;
    // The condition groups as (done || blocked) ? 1 : 0, so a group that is both counts once.
    for (const GroupState& group : state) closed += group.done || group.blocked ? 1 : 0;
    // Enough done groups alone would have returned kComplete above, so at least one blocked group
    // is among those counted here.
    if (closed >= requiredStepCount) return kNotYetAvailable;
    if (releaseDay > day) return kNotYetAvailable;
    // The prerequisites come last because they may recurse into further lists; this list is still
    // on the path, so one that leads back here ends as a cycle.
    if (!MeetsPrerequisitesMemo(definitions, stats, vars, day, memo)) {
        // This is stored even when the caller asked SubListResult not to store, so a later lookup
        // of this list in the same evaluation finds it Locked.
        memo.Store(Id(), kLocked, points);
        return kLocked;
    }
    InlineVector<int64_t, 127> values;
    values.Reserve(size_t(groups));
    for (const GroupState& group : state) values.PushBack(group.progress);
    size_t taken = values.Size();
    // If fewer groups are required than exist, only the ones furthest along count. With 2 required
    // and progress 2500, 0 and 1200, the total is 3700. Otherwise all of them are added and no
    // order is needed.
    if (requiredStepCount < groups) {
        std::sort(values.begin(), values.end(), [](int64_t a, int64_t b) { return a > b; });
        taken = size_t(requiredStepCount);
    }
    int64_t total = 0;
    for (size_t i = 0; i < taken; ++i) total += values[i];
    return int32_t(total);
}

bool RequirementListType::MeetsPrerequisites(RequirementDefinitions& definitions, const CellStateArray& stats,
                                             VarDomainStore& vars, int32_t day) const
{
    // This list is not entered on the path here. A sub-list that leads back to it evaluates it
    // once more, and the cycle is caught on the next return.
    RequirementMemo memo;
    return MeetsPrerequisitesMemo(definitions, stats, vars, day, memo);
}

bool RequirementListType::MeetsPrerequisitesMemo(RequirementDefinitions& definitions, const CellStateArray& stats,
                                                 VarDomainStore& vars, int32_t day, RequirementMemo& memo) const
{
    if (disabled) return false;
    // A list that requires no groups has no prerequisites to fail.
    if (requiredGroupCount < 1) return true;
    Inputs in{definitions, stats, vars, day};
    int32_t met = 0;
    for (size_t g = 0; g < groupRequiredCounts.Count(); ++g) {
        // The walk stops at the last required group, so later groups and their sub-lists are not
        // evaluated.
        if (GroupMet(in, *this, int32_t(g), memo) && ++met == requiredGroupCount) return true;
    }
    return false;
}

bool RequirementListType::MeetsPrerequisiteGroup(RequirementDefinitions& definitions, const CellStateArray& stats,
                                                 VarDomainStore& vars, int32_t day, int32_t group) const
{
    if (disabled) return false;
    // This answer comes before the range test: in a list that requires no groups, any group number
    // is met, even one that does not exist.
    if (requiredGroupCount < 1) return true;
    if (group < 0 || size_t(group) >= groupRequiredCounts.Count()) return false;
    Inputs in{definitions, stats, vars, day};
    RequirementMemo memo;
    return GroupMet(in, *this, group, memo);
}

// Evaluates the lists by ascending id on one shared memo, then adds the points of the complete
// ones. Since sub-lists store their results as well, the total is taken from the memo, where each
// id occurs once.
int32_t RequirementListType::TotalCompletedPoints(RequirementDefinitions& definitions, const CellStateArray& stats,
                                                  VarDomainStore& vars)
{
    RequirementMemo memo(kMemoBuckets);
    const int32_t count = definitions.Ready() ? definitions.RequirementListCount() : 0;
    for (int32_t id = 0; id < count; ++id) {
        // An earlier list has already evaluated this one as its sub-list, or stored it as Locked.
        if (memo.Find(id) != nullptr) continue;
        // Starting from Missing makes a lookup that leaves the status untouched count as a missing
        // list.
        const ArchiveStatus* status = ArchiveStatus::Missing;
        const std::shared_ptr<RequirementListType> list = definitions.RequirementList(id, &status);
        // Lists worth 0 points cannot change the total, so they are evaluated only where another
        // list needs them.
        if (status != ArchiveStatus::Ready || !list || list->points == 0) continue;
        // Day 0 does not keep a finished list from counting, because the release day is compared
        // after the loop that returns kComplete. The evaluation runs before Store, which replaces
        // any Locked it stored for itself.
        memo.Store(id, list->EvaluateMemo(definitions, stats, vars, 0, memo), list->points);
    }
    uint32_t total = 0;
    for (const auto& [id, result] : memo.Results()) {
        // The sum wraps like 32-bit ints, so the map's unspecified order cannot affect it.
        if (result.code == kComplete) total += uint32_t(result.points);
    }
    return int32_t(total);
}

int32_t RequirementListType::PrerequisiteRowCount() const
{
    size_t rows = 0;
    // The tables can differ in length, and the longest decides: lengths 2, 0 and 3 give 3 rows, of
    // which some exist in one table only.
    for (const std::vector<RequirementGroup>& table : prerequisites) rows = std::max(rows, table.size());
    return int32_t(rows);
}

namespace {

// Every index is checked, the signs before the casts, because callers pass kind, group and index
// on as they got them. The pointer leads into the list's own table and is good only while the list
// lives.
const RequirementEntry* PrerequisiteEntry(const List& list, int32_t kind, int32_t group, int32_t index)
{
    if (kind < 0 || kind >= kRequirementKinds || group < 0 || index < 0) return nullptr;
    const std::vector<RequirementGroup>& rows = list.prerequisites[size_t(kind)];
    if (size_t(group) >= rows.size() || size_t(index) >= rows[size_t(group)].size()) return nullptr;
    return &rows[size_t(group)][size_t(index)];
}

// The index counts through the kind's whole table across all progress groups, not within one group
// as TrackedEntry counts.
const RequirementEntry* ProgressEntry(const List& list, int32_t kind, int32_t index)
{
    if (kind < 0 || kind >= kRequirementKinds || index < 0) return nullptr;
    const Array<RequirementEntry>& entries = list.steps[size_t(kind)];
    return size_t(index) < entries.Count() ? &entries[size_t(index)] : nullptr;
}

bool CheckEntry(RequirementDefinitions& definitions, const CellStateArray& stats, VarDomainStore& vars, int32_t day,
                int32_t kind, const RequirementEntry* entry)
{
    // An entry outside the tables fails its check instead of being an error.
    if (entry == nullptr) return false;
    Inputs in{definitions, stats, vars, day};
    return Satisfied(in, kind, *entry, [&](const RequirementEntry& e) {
        const std::shared_ptr<RequirementListType> list =
            e.ids.Count() != 0 && definitions.Ready() ? definitions.RequirementList(e.ids[0], nullptr) : nullptr;
        // The sub-list is evaluated with a memo of its own, and partial progress does not pass. A
        // list that cannot be found is Locked and fails.
        return list ? list->Evaluate(definitions, stats, vars, day) : List::kLocked;
    });
}

}  // namespace

bool RequirementListType::CheckPrerequisiteEntry(RequirementDefinitions& definitions, const CellStateArray& stats,
                                                 VarDomainStore& vars, int32_t day, int32_t kind, int32_t group,
                                                 int32_t index) const
{
    return CheckEntry(definitions, stats, vars, day, kind, PrerequisiteEntry(*this, kind, group, index));
}

bool RequirementListType::CheckProgressEntry(RequirementDefinitions& definitions, const CellStateArray& stats,
                                             VarDomainStore& vars, int32_t day, int32_t kind, int32_t index) const
{
    return CheckEntry(definitions, stats, vars, day, kind, ProgressEntry(*this, kind, index));
}

const std::string& RequirementListType::EntryText(RequirementSet set, int32_t kind, int32_t group, int32_t index) const
{
    // The result is a reference, so the empty text has to outlive the call. An entry's text
    // belongs to the list and lives no longer than it does.
    static const std::string empty;
    const RequirementEntry* entry =
        set == RequirementSet::Prerequisite ? PrerequisiteEntry(*this, kind, group, index) : ProgressEntry(*this, kind, index);
    return entry != nullptr ? entry->text : empty;
}

const RequirementEntry* RequirementListType::TrackedEntry() const
{
    // Besides limiting the counter to sums, this keeps trackedKind within the tables before it is
    // used as an index.
    if (!IsSum(trackedKind)) return nullptr;
    int32_t ordinal = 0;
    for (const RequirementEntry& entry : steps[size_t(trackedKind)]) {
        if (entry.index != trackedStep) continue;
        // Only the tracked step's entries are counted. With entry steps 0, 1, 1, trackedStep 1 and
        // trackedIndex 1, the third entry is returned.
        if (ordinal++ == trackedIndex) return &entry;
    }
    return nullptr;
}

int32_t RequirementListType::GetTrackedCounterValue(RequirementDefinitions& definitions, const CellStateArray& stats,
                                                    VarDomainStore& vars) const
{
    const RequirementEntry* entry = TrackedEntry();
    if (entry == nullptr) return -1;
    // The day is a filler, as Sum does not read it.
    Inputs in{definitions, stats, vars, 0};
    return entry->ids.Count() == 0 ? 0 : Sum(in, trackedKind, *entry);
}

int32_t RequirementListType::GetTrackedCounterTarget() const
{
    // This finds the same entry as GetTrackedCounterValue, so both answer -1 together when nothing
    // is tracked.
    const RequirementEntry* entry = TrackedEntry();
    return entry != nullptr ? entry->value : -1;
}

}  // namespace mrv
