// The requirement-list definition record: a named set of conditions with texts, category
// keys and a release day, prerequisite groups that make it available and completion steps
// whose progress is measured, each over seven kinds of condition.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

// One condition. index is its prerequisite group or its completion step.
struct RequirementEntry {
    int32_t index = 0;
    // u16 values widened without sign.
    Array<int32_t> ids;
    int32_t value = -1;
    std::string text;
    int32_t bit = -1;
};

// The seven kinds in the order both families keep them.
enum RequirementKind : int32_t {
    kStatRequirement = 0,
    kVariableRequirement = 1,
    kBitVariableRequirement = 2,
    kVariableBitRequirement = 3,
    kBitVariableBitRequirement = 4,
    kNestedListRequirement = 5,
    kQuestRequirement = 6,
    kRequirementKinds = 7,
};

using RequirementGroup = std::vector<RequirementEntry>;

class CellStateArray;
class RequirementDefinitions;
class RequirementMemo;
class VarDomainStore;

// The two entry sets of a list.
enum class RequirementSet : int32_t {
    Prerequisite,
    Progress,
};

class RequirementListType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 256;
    static constexpr const char* kPoolName = "RequirementListTypePool";
    static constexpr const char* kTypeName = "RequirementListType";
    static constexpr int32_t kOrdinal = 85;
    static constexpr int32_t kCacheBudget = 256;

    RequirementListType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Every opcode answers Ready; one outside 1 to 32 reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // The required counts the file leaves out, and the entries per step.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    // Entries over every group of the seven prerequisite lists.
    uint64_t CountPrerequisiteEntries() const;
    // Entries of the seven completion-step lists.
    uint64_t CountStepEntries() const;
    // The text of a key, empty when there is none.
    const std::string& Text(int32_t key) const;

    // Result codes of the full evaluation; 0 to 10000 is the progress in hundredths of a percent.
    static constexpr int32_t kDisabled = -4;
    static constexpr int32_t kNotYetAvailable = -3;
    static constexpr int32_t kComplete = -2;
    static constexpr int32_t kLocked = -1;

    // The evaluation over the local player's stats and domain-0 variables (game state: defined
    // with it). day counts days from 27 February 2002. Kinds are the RequirementKind values. A
    // sub-list that is met again on its own evaluation path, or a list the evaluation would
    // divide by zero for, gives Locked (logged once per list).
    int32_t Evaluate(RequirementDefinitions& definitions, const CellStateArray& stats, VarDomainStore& vars,
                     int32_t day) const;
    int32_t EvaluateMemo(RequirementDefinitions& definitions, const CellStateArray& stats, VarDomainStore& vars,
                         int32_t day, RequirementMemo& memo) const;
    bool MeetsPrerequisites(RequirementDefinitions& definitions, const CellStateArray& stats, VarDomainStore& vars,
                            int32_t day) const;
    bool MeetsPrerequisitesMemo(RequirementDefinitions& definitions, const CellStateArray& stats,
                                VarDomainStore& vars, int32_t day, RequirementMemo& memo) const;
    // False for a group outside the prerequisite groups.
    bool MeetsPrerequisiteGroup(RequirementDefinitions& definitions, const CellStateArray& stats,
                                VarDomainStore& vars, int32_t day, int32_t group) const;
    // The points of every Complete list of the definitions' requirement-list list (day 0).
    static int32_t TotalCompletedPoints(RequirementDefinitions& definitions, const CellStateArray& stats,
                                        VarDomainStore& vars);
    // The most group rows of any of the seven prerequisite tables.
    int32_t PrerequisiteRowCount() const;
    // One entry's test (bit entries by equality); false for an index outside its table.
    bool CheckPrerequisiteEntry(RequirementDefinitions& definitions, const CellStateArray& stats,
                                VarDomainStore& vars, int32_t day, int32_t kind, int32_t group, int32_t index) const;
    bool CheckProgressEntry(RequirementDefinitions& definitions, const CellStateArray& stats, VarDomainStore& vars,
                            int32_t day, int32_t kind, int32_t index) const;
    // Empty for an index outside its table; group is not read for the progress set.
    const std::string& EntryText(RequirementSet set, int32_t kind, int32_t group, int32_t index) const;
    // The current sum and the threshold of the tracked progress entry; -1 without one.
    int32_t GetTrackedCounterValue(RequirementDefinitions& definitions, const CellStateArray& stats,
                                   VarDomainStore& vars) const;
    int32_t GetTrackedCounterTarget() const;

    std::string name;
    // Ascending keys.
    std::vector<std::pair<int32_t, std::string>> texts;
    bool disabled = false;
    int32_t category = -1;
    int32_t subcategory = -1;
    int32_t id4 = -1;
    int32_t points = 0;
    int32_t value18 = 0;
    bool flag19 = true;
    int32_t trackedKind = -1;
    int32_t trackedStep = -1;
    int32_t trackedIndex = -1;
    int32_t value26 = -1;
    bool flag27 = false;
    // Days from 27 February 2002.
    int32_t releaseDay = -1;
    std::string description;
    // Per kind, the groups by group index.
    std::array<std::vector<RequirementGroup>, kRequirementKinds> prerequisites;
    Array<int32_t> groupRequiredCounts;
    int32_t requiredGroupCount = -1;
    // Per kind, the entries in file order.
    std::array<Array<RequirementEntry>, kRequirementKinds> steps;
    Array<int32_t> stepRequiredCounts;
    int32_t requiredStepCount = -1;
    Array<int32_t> stepEntryCounts;

private:
    // The tracked progress entry, or null.
    const RequirementEntry* TrackedEntry() const;
    void ReadPrerequisites(PacketT& buffer, int32_t kind);
    void ReadSteps(PacketT& buffer, int32_t kind);
    void ReadTexts(PacketT& buffer);
    int32_t StepEntriesAt(int32_t step) const;
};

}  // namespace mrv
