// The quest checks and the requirement-list evaluation over record-packer quests and lists served
// by the loopback content server (tools/recordpack/tables/questcheck.table describes them and
// the player they are checked against), the real domain-0 variable and bit-variable lists and
// the player variable store; the expected values are worked out by hand in the table's comments.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionTable.h"
#include "client/config/TypeListSearch.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/tests/DefinitionArchives.h"
#include "client/state/CellStateArray.h"
#include "client/state/RequirementDefinitions.h"
#include "client/state/tests/ServedVarDefinitions.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

using test::Int;

// Serves packed quests and requirement lists over the loopback server, decodes them afresh for
// each test and runs the quest and list checks against one starting player. Manifest() names the
// record files on offer; SetUp waits for the records, keeps them in Definitions and sets the
// player's variables and levels. The checks then read records through Definitions, values through
// the store and levels through stats, so a test alters the player by writing to the store or the
// cells. Definitions counts its lookups, which lets the caching tests tell a stored answer from a
// new one.
constexpr int32_t kQuests = 11;
// Ids 18 and 19 have no record, so Definitions answers null and Missing for them.
constexpr int32_t kLists[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27};
// Variables 5 to 7: 64 bits, a vector and a text.
constexpr int32_t kLongVar = 5, kVectorVar = 6, kTextVar = 7;
// The index is the stat number: stat 1 is at 12 and stat 2 at 30, the two levels the quest tests
// lower or cap.
constexpr int32_t kLevels[] = {5, 12, 30, 1, 3, 7};
// List 4 opens on day 5000, so on this day it is still not yet available.
constexpr int32_t kDay = 100;

std::string Files(const std::vector<std::pair<int32_t, std::string>>& files)
{
    std::string out;
    for (const auto& [id, name] : files) {
        // The separator goes before every entry but the first, so a single entry or none still
        // gives valid JSON inside the brackets.
        out += (out.empty() ? "" : ", ") + std::string("{\"id\": ") + std::to_string(id) + ", \"path\": \"" +
               MRV_RECORD_FIXTURES + "/" + name + ".dat\"}";
    }
    return out;
}

// Archive 2: variables 1 to 7 (group 60), bit-variables 1 (bits 0-7 of variable 1) and 2 (all of
// variable 4) (group 69), the quests (group 35); archive 57: the requirement lists (group 0).
std::string Manifest()
{
    std::vector<std::pair<int32_t, std::string>> vars, quests, lists;
    // These four variables share one record file, so they differ only by id and by the value the
    // player holds.
    for (int32_t id = 1; id <= 4; ++id) vars.push_back({id, "var_type1"});
    vars.push_back({kLongVar, "var_long"});
    vars.push_back({kVectorVar, "var_vector"});
    vars.push_back({kTextVar, "var_string"});
    for (int32_t id = 0; id < kQuests; ++id) quests.push_back({id, "qc_quest" + std::to_string(id)});
    for (int32_t id : kLists) lists.push_back({id, "qc_req" + std::to_string(id)});
    return "{\"archiveCount\": 61, \"archives\": [" +
           test::ArchiveJson(2, {"{\"id\": 35, \"files\": [" + Files(quests) + "]}",
                                 "{\"id\": 60, \"files\": [" + Files(vars) + "]}",
                                 "{\"id\": 69, \"files\": [" +
                                     Files({{1, "bit_base_d0_1"}, {2, "bit_full_word"}}) + "]}"}) +
           ", " + test::ArchiveJson(57, {"{\"id\": 0, \"files\": [" + Files(lists) + "]}"}) + "]}";
}

// The records, loaded before the checks run; lookups are counted per id.
struct Definitions final : RequirementDefinitions {
    // Only reports the flag. The lookups below keep answering while it is false, so a result that
    // changes then comes from the checked code asking Ready().
    bool Ready() override { return ready; }
    // The count test keeps operator[] from adding a null entry for an unknown id.
    VarTypeRef PlayerVarType(int32_t id) override { return vars.count(id) ? vars[id] : nullptr; }
    VarBitTypeRef VarBitType(int32_t id) override { return bits.count(id) ? bits[id] : nullptr; }
    std::shared_ptr<QuestType> Quest(int32_t id) override
    {
        // Counted before the lookup, so a request for an unknown id counts too.
        ++questGets;
        return quests.count(id) ? quests[id] : nullptr;
    }
    int32_t QuestCount() override { return questCount; }
    std::shared_ptr<RequirementListType> RequirementList(int32_t id, const ArchiveStatus** status) override
    {
        ++listGets[id];
        const bool known = lists.count(id) != 0;
        // The status is optional; an unknown id reports Missing along with the null pointer.
        if (status != nullptr) *status = known ? ArchiveStatus::Ready : ArchiveStatus::Missing;
        return known ? lists[id] : nullptr;
    }
    int32_t RequirementListCount() override { return listCount; }
    const LevelTableEntry* StatDefinition(int32_t record) override
    {
        // The pointer goes into levels, so resizing that vector would invalidate it. SetUp sizes
        // it once and the tests only overwrite entries.
        return record >= 0 && size_t(record) < levels.size() ? &levels[size_t(record)] : nullptr;
    }

    bool ready = true;
    std::map<int32_t, VarTypeRef> vars;
    std::map<int32_t, VarBitTypeRef> bits;
    std::map<int32_t, std::shared_ptr<QuestType>> quests;
    std::map<int32_t, std::shared_ptr<RequirementListType>> lists;
    int32_t questCount = 0;
    int32_t listCount = 0;
    std::vector<LevelTableEntry> levels;
    int32_t questGets = 0;
    std::map<int32_t, int32_t> listGets;
};

class QuestRequirementTest : public test::ServedVarDefinitions {
protected:
    void SetUp() override
    {
        Serve(Manifest(), {1, 2, 3, 4, kLongVar, kVectorVar, kTextVar});
        // A failed ASSERT inside Serve returns from Serve alone, so the failure has to be checked
        // here before the harness and the source are used.
        if (HasFatalFailure()) return;
        const ArchiveInfo& listArchive = *harness->archives->Get(57);
        // The requirement lists sit in an archive of their own, whose index is awaited before the
        // type list below is built over it.
        ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(listArchive) == ArchiveStatus::Ready; }));
        questList = std::make_unique<QuestTypeList>(context, GetTypeLocation(QuestType::kOrdinal), CachingMode::Cache,
                                                    QuestType::kCacheBudget);
        // A copy of the quests' context with only the archive replaced. It points to listArchive,
        // which belongs to the harness, so requirementList must go first.
        TypeListContext listContext = context;
        listContext.archive = &listArchive;
        requirementList = std::make_unique<RequirementListTypeList>(
            listContext, GetTypeLocation(RequirementListType::kOrdinal), CachingMode::Cache,
            RequirementListType::kCacheBudget);
        for (int32_t id = 1; id <= kTextVar; ++id) definitions.vars[id] = types[id];
        definitions.bits[1] = bit1;
        definitions.bits[2] = Await(*bits, 2);
        for (int32_t id = 0; id < kQuests; ++id) definitions.quests[id] = Await(*questList, id);
        for (int32_t id : kLists) definitions.lists[id] = Await(*requirementList, id);
        definitions.questCount = questList->IdEnd();
        definitions.listCount = requirementList->IdEnd();
        ASSERT_EQ(definitions.questCount, kQuests);
        // One past the highest id, 27; the gap at 18 and 19 is counted in.
        ASSERT_EQ(definitions.listCount, 28);
        for (size_t i = 0; i < std::size(kLevels); ++i) stats.cells[i].level = kLevels[i];
        definitions.levels.resize(std::size(kLevels));
        // The player of the table.
        Set(1, 5);
        Set(2, -3);
        // At 10 this variable completes quests 0 and 2, which gives the player 4 + 6 = 10 quest
        // points; at 9 the total is 0.
        Set(3, 10);
        Set(4, 7);
    }
    // Both type lists were built over the base fixture's archives, so they are released before the
    // base class tears down.
    void TearDown() override
    {
        requirementList.reset();
        questList.reset();
        test::ServedVarDefinitions::TearDown();
    }

    // at() throws for an id that SetUp did not load, where operator[] would add a null entry and
    // dereference it.
    const QuestType& Q(int32_t id) { return *definitions.quests.at(id); }
    const RequirementListType& L(int32_t id) { return *definitions.lists.at(id); }
    // Reads the player's state at the time of the call, so a test can write a variable and
    // evaluate the same list again.
    int32_t Evaluate(int32_t id) { return L(id).Evaluate(definitions, stats, store, kDay); }

    std::unique_ptr<QuestTypeList> questList;
    std::unique_ptr<RequirementListTypeList> requirementList;
    Definitions definitions;
    // Six cells, one per entry of kLevels; the tests rely on stat 99 being outside them.
    CellStateArray stats{uint32_t(std::size(kLevels))};
};

// The rows share one store and each writes a single variable, so the others keep the player's
// values: quest 2 is complete at variable 1 = 5 because variable 3 still holds 10.
TEST_F(QuestRequirementTest, AQuestIsStartedAndCompleteByAnyOfItsProgressEntries)
{
    // In the last row 0x10A is 266. Its low eight bits are 0x0A, so bit-variable 1 reads 10, the
    // end of its range, and the higher bit is ignored.
    const struct {
        int32_t quest, var, value;
        bool started, complete;
    } cases[] = {
        {1, 2, 0, false, false},  // no progress entries
        {3, 2, 5, true, false},   // 1 .. 10 at 5
        {3, 2, 10, true, true},
        {3, 2, 0, false, false},
        {2, 1, 5, true, true},    // only the second entry at its end
        {8, 1, 5, true, false},   // bit-variable 1 at 5 of 1 .. 10
        {8, 1, 0x10A, true, true},  // bits 0-7 only: 10
    };
    for (const auto& c : cases) {
        Set(c.var, c.value);
        EXPECT_EQ(Q(c.quest).IsStarted(definitions, store), c.started) << c.quest << " at " << c.value;
        EXPECT_EQ(Q(c.quest).IsComplete(definitions, store), c.complete) << c.quest << " at " << c.value;
    }
    // The records and variable types can still be looked up and variable 3 still has the value
    // that completes quest 2; only the unready state turns the answer to false.
    definitions.ready = false;
    EXPECT_FALSE(Q(2).IsComplete(definitions, store)) << "no variable types: nothing is satisfied";
}

TEST_F(QuestRequirementTest, TheRequirementsPassInOrderAndEachCanFail)
{
    EXPECT_TRUE(Q(4).MeetsRequirements(definitions, store, stats, StatLevelMode::Capped));
    EXPECT_TRUE(Q(1).MeetsRequirements(definitions, store, stats, StatLevelMode::Capped)) << "0 points required";
    EXPECT_FALSE(Q(5).MeetsRequirements(definitions, store, stats, StatLevelMode::Capped)) << "11 of 10 points";
    // Each row writes one variable and one level, and one of the two is what the player has
    // already, such as level 12 in the first row. The failure therefore has a single cause.
    const struct {
        const char* what;
        int32_t var, value, stat, level;
    } breaks[] = {
        {"variable 1 out of 5..5, bit-variable 1 out of 0..5", 1, 6, 1, 12},
        {"stat 1 at 11", 3, 10, 1, 11},
        {"quests 0 and 2 incomplete: 0 points", 3, 9, 1, 12},
    };
    for (const auto& b : breaks) {
        Set(b.var, b.value);
        stats.cells[size_t(b.stat)].level = b.level;
        EXPECT_FALSE(Q(4).MeetsRequirements(definitions, store, stats, StatLevelMode::Capped)) << b.what;
        // Puts the player back before the next row. Otherwise the 6 in variable 1 from the first
        // row would still fail quest 4 and hide whether the second row does.
        Set(1, 5);
        Set(3, 10);
        stats.cells[1].level = 12;
    }
    // Variable 2 in 0..0.
    for (const auto& [value, met] : {std::pair{0, true}, {1, false}, {-1, false}}) {
        // A range of 0..0 is a real requirement: the value must be exactly 0, and its neighbours
        // on both sides are refused.
        Set(2, value);
        EXPECT_EQ(Q(6).MeetsVarRequirement(definitions, store, 0), met) << value;
    }
    // Single requirements asked by index. An index of -1 gives false and is not used to read
    // before the first entry.
    const struct {
        bool met;
        // Runs in the loop below, not while the table is built, so it sees the store as the
        // previous loop left it, with variable 2 at -1.
        std::function<bool()> check;
    } indexed[] = {
        {false, [this] { return Q(6).MeetsVarRequirement(definitions, store, 1); }},
        {false, [this] { return Q(6).MeetsVarRequirement(definitions, store, -1); }},
        {true, [this] { return Q(4).MeetsBitVarRequirement(definitions, store, 0); }},
        {false, [this] { return Q(4).MeetsBitVarRequirement(definitions, store, 1); }},
        {false, [this] {
             return Q(4).MeetsStatRequirement(definitions, stats, 1, StatLevelMode::Base);
         }},
        {false, [this] { return Q(9).IsPrerequisiteComplete(definitions, store, 0); }},
        {false, [this] { return Q(9).IsPrerequisiteComplete(definitions, store, 1); }},
        {false, [this] { return Q(9).IsPrerequisiteComplete(definitions, store, 2); }},
        {true, [this] { return Q(10).IsPrerequisiteComplete(definitions, store, 0); }},
    };
    // The lambdas have no name to print, so a failure is reported by its position in the table.
    for (size_t i = 0; i < std::size(indexed); ++i) EXPECT_EQ(indexed[i].check(), indexed[i].met) << "case " << i;
    EXPECT_EQ(QuestType::EffectiveLevel(definitions, stats, 99, StatLevelMode::Capped), 0) << "beyond the table";
}

TEST_F(QuestRequirementTest, CappedAppliesTheLevelCapOnlyWithTheFlagAndAnExperienceCap)
{
    // Quest 7 needs stat 2 (level 30 from experience) at 30.
    const struct {
        // The cap needs both the flag and a capPoints other than -1; the lower of the stat's level
        // and capLevel then counts. Level 30 under capLevel 20 becomes 20 and falls short of 30,
        // while capLevel 30 leaves 30 and passes. As an unsigned number a capLevel of -1 is
        // 4294967295, so 30 stays the lower one.
        bool capped;
        int32_t capPoints, capLevel;
        bool cappedMet;
    } cases[] = {
        {true, 1000, 20, false}, {false, 1000, 20, true}, {true, -1, 20, true},
        {true, 1000, 30, true},  {true, 1000, -1, true},  // -1 is no cap below 30 (unsigned)
    };
    for (const auto& c : cases) {
        // Starts from a default entry so that nothing written by the previous row remains.
        definitions.levels[2] = LevelTableEntry{};
        definitions.levels[2].capped = c.capped;
        definitions.levels[2].capPoints = c.capPoints;
        definitions.levels[2].capLevel = c.capLevel;
        EXPECT_EQ(Q(7).MeetsStatRequirement(definitions, stats, 0, StatLevelMode::Capped), c.cappedMet)
            << c.capped << " " << c.capPoints << " " << c.capLevel;
        // Base leaves the cap out, so level 30 meets the requirement in every row.
        EXPECT_TRUE(Q(7).MeetsStatRequirement(definitions, stats, 0, StatLevelMode::Base));
    }
}

TEST_F(QuestRequirementTest, TheQuestPointsTotalIsCachedUntilTheNextVariableChange)
{
    // -1 means that no total is stored, which keeps it apart from a stored total of 0.
    EXPECT_EQ(store.CachedQuestPoints(), -1);
    EXPECT_TRUE(Q(4).HasRequiredQuestPoints(definitions, store));
    EXPECT_EQ(store.CachedQuestPoints(), 4 + 6);
    // Working out the total asks for each of the 11 quests once, complete or not.
    EXPECT_EQ(definitions.questGets, kQuests);
    EXPECT_TRUE(Q(4).HasRequiredQuestPoints(definitions, store));
    EXPECT_EQ(definitions.questGets, kQuests) << "the cached total";
    Set(4, 8);  // any variable of domain 0
    EXPECT_EQ(store.CachedQuestPoints(), -1);
    EXPECT_TRUE(Q(4).HasRequiredQuestPoints(definitions, store));
    EXPECT_EQ(definitions.questGets, 2 * kQuests) << "the quest list is asked again";

    // An unready manager: 0, cached until the next change.
    Set(4, 7);
    // The write to variable 4 just above has dropped the stored 10, so the next call has to work
    // out a total while unready.
    definitions.ready = false;
    EXPECT_FALSE(Q(4).HasRequiredQuestPoints(definitions, store));
    EXPECT_EQ(store.CachedQuestPoints(), 0);
    definitions.ready = true;
    // The manager is ready again, but the stored 0 is used until a variable is written, so the
    // requirement still fails.
    EXPECT_FALSE(Q(4).HasRequiredQuestPoints(definitions, store));
    // Quest 1 requires 0 points, so the stored 0 is enough for it.
    EXPECT_TRUE(Q(1).MeetsRequirements(definitions, store, stats, StatLevelMode::Capped));
    // Variable 4 holds 7 already: writing an equal value drops the stored total as well.
    Set(4, 7);
    EXPECT_TRUE(Q(4).HasRequiredQuestPoints(definitions, store));
}

TEST_F(QuestRequirementTest, EveryChangeOfTheStoresValuesDropsTheCachedPoints)
{
    // Gives the frame clock a fixed time, the same in each run, before any change is collected.
    FrameClock::UpdateAt(uint64_t(1000) * 1000000u);
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"SetValue", [this] { Set(2, 1); }},
        {"a server change CollectChanges applies",
         [this] {
             store.Clear();
             store.SetFromServer(types[3], Int(4));
             // Clear has dropped the total already, so 5 is stored again after the server change.
             // The loss seen by the loop can then only come from CollectChanges, which returns 3,
             // the id of the changed variable.
             store.SetCachedQuestPoints(5);
             EXPECT_EQ(store.CollectChanges(), 3);
         }},
        {"Clear", [this] { store.Clear(); }},
    };
    for (const auto& c : changes) {
        // Stored anew for each row, since the change before it has reset the total to -1.
        store.SetCachedQuestPoints(5);
        c.change();
        EXPECT_EQ(store.CachedQuestPoints(), -1) << c.what;
    }
}

TEST_F(QuestRequirementTest, RequirementListsEvaluateToTheirTableValues)
{
    const struct {
        // Either a named state or the progress in ten-thousandths: 7500 is three quarters.
        int32_t list, result;
        // Asked apart from Evaluate, as the answers can differ. List 15 fails group 0 yet passes
        // as a whole because group 1 is met; list 3 fails its prerequisites and is still Complete.
        bool prerequisites, group0;
    } cases[] = {
        {0, RequirementListType::kDisabled, false, false},
        {1, 7500, true, true},
        {2, 7000, true, true},
        {3, RequirementListType::kComplete, false, false},  // completion comes first
        {4, RequirementListType::kNotYetAvailable, true, true},
        {5, RequirementListType::kLocked, false, false},
        {6, RequirementListType::kNotYetAvailable, true, true},
        {7, RequirementListType::kComplete, false, false},
        {8, 7500, true, true},
        {9, RequirementListType::kComplete, true, true},
        {10, RequirementListType::kComplete, true, true},
        {12, RequirementListType::kLocked, false, false},  // a group needing 0 is never met
        {13, 0, true, true},
        {14, 6750, true, true},
        {15, 5000, true, false},
        {16, 999 + 2333, true, true},  // more groups needed than there are: all of them
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Evaluate(c.list), c.result) << "list " << c.list;
        EXPECT_EQ(L(c.list).MeetsPrerequisites(definitions, stats, store, kDay), c.prerequisites) << "list " << c.list;
        EXPECT_EQ(L(c.list).MeetsPrerequisiteGroup(definitions, stats, store, kDay, 0), c.group0) << "list " << c.list;
    }
    EXPECT_TRUE(L(15).MeetsPrerequisiteGroup(definitions, stats, store, kDay, 1));
    EXPECT_FALSE(L(15).MeetsPrerequisiteGroup(definitions, stats, store, kDay, 2)) << "outside the groups";
    EXPECT_EQ(L(15).PrerequisiteRowCount(), 2);
    // With no rows at all the prerequisites count as met, and so does group 0, as the table above
    // expects for list 1.
    EXPECT_EQ(L(1).PrerequisiteRowCount(), 0);
    // The first 5000 is the day, the second the progress: the list is half done, but on day 100
    // its date hides that behind kNotYetAvailable.
    EXPECT_EQ(L(4).Evaluate(definitions, stats, store, 5000), 5000) << "on its first day";

    // Without definitions: no variable, quest or sub-list is had.
    definitions.ready = false;
    EXPECT_EQ(Evaluate(9), 0) << "its sub-list is Locked";
    // An unmet prerequisite replaces the 6750 of partial progress by Locked.
    EXPECT_EQ(Evaluate(14), RequirementListType::kLocked) << "its prerequisite quest is not complete";
    EXPECT_EQ(RequirementListType::TotalCompletedPoints(definitions, stats, store), 0);
}

TEST_F(QuestRequirementTest, SingleEntriesTextsAndTheTrackedCounter)
{
    // List 27 asks for bits beyond 31, which wrap around: 34 - 32 = 2, 33 - 32 = 1 and 32 - 32 =
    // 0.
    const struct {
        // For a progress row the group matters only to EntryText; CheckProgressEntry takes just
        // the kind and the index.
        int32_t list, kind, group, index;
        // prerequisite picks both the check and the set the text is read from. The same kind and
        // index can differ between them: entry 0 of list 7 is met as a prerequisite but not as
        // progress.
        bool prerequisite, satisfied;
        const char* text;
    } entries[] = {
        {7, kVariableBitRequirement, 0, 0, true, true, "Bit one clear"},  // bit 1 clear, threshold 0
        {7, kVariableBitRequirement, 0, 1, true, false, ""},              // bit 0 set
        {7, kVariableBitRequirement, 0, 0, false, false, ""},             // progress entry: equality here
        {7, kVariableBitRequirement, 0, 2, true, false, ""},
        {1, kStatRequirement, 0, 0, false, false, ""},
        {1, kStatRequirement, 0, 1, false, true, "Level twelve"},
        {1, kStatRequirement, 0, 2, false, false, ""},
        {1, 9, 0, 0, false, false, ""},
        {6, kNestedListRequirement, 0, 0, false, true, ""},  // list 4: not yet available
        {14, kQuestRequirement, 0, 0, false, true, ""},
        {14, kQuestRequirement, 0, 1, false, false, ""},
        {14, kQuestRequirement, 0, 0, true, true, ""},
        {14, kQuestRequirement, 1, 0, true, false, ""},
        {14, kBitVariableBitRequirement, 0, 0, false, true, ""},
        {27, kVariableBitRequirement, 0, 0, false, true, ""},   // bit 34: bit 2 set
        {27, kVariableBitRequirement, 0, 1, false, false, ""},  // bit 33: bit 1 clear
        {27, kVariableBitRequirement, 0, 2, false, true, ""},   // bit 32: bit 0 set
    };
    for (const auto& e : entries) {
        const RequirementListType& list = L(e.list);
        const bool satisfied =
            e.prerequisite ? list.CheckPrerequisiteEntry(definitions, stats, store, kDay, e.kind, e.group, e.index)
                           : list.CheckProgressEntry(definitions, stats, store, kDay, e.kind, e.index);
        EXPECT_EQ(satisfied, e.satisfied) << e.list << " kind " << e.kind << " " << e.group << " " << e.index;
        const RequirementSet set = e.prerequisite ? RequirementSet::Prerequisite : RequirementSet::Progress;
        EXPECT_EQ(list.EntryText(set, e.kind, e.group, e.index), e.text) << e.list << " " << e.index;
    }
    // The value is not held down to the target: list 1 counts 12 of 10. List 2 has no counter to
    // show and gives -1 for both.
    const struct {
        int32_t list, value, target;
    } counters[] = {{1, 12, 10}, {14, 15, 40}, {2, -1, -1}};
    for (const auto& c : counters) {
        EXPECT_EQ(L(c.list).GetTrackedCounterValue(definitions, stats, store), c.value) << c.list;
        EXPECT_EQ(L(c.list).GetTrackedCounterTarget(), c.target) << c.list;
    }
}

// A variable of any kind reads as the first four bytes its value keeps inline (list 17 sums
// variables 5 to 7): a 64-bit value's low half, a vector's tag; a text reads 0.
TEST_F(QuestRequirementTest, VariablesOfEveryKindReadAsTheirFirstFourBytes)
{
    const auto longValue = [](int64_t v) {
        Variant value;
        value.SetInt64(v);
        return value;
    };
    const auto vectorValue = [](int32_t tag) {
        Variant value;
        // The tag is the integer in front; the three floats after it must not reach the sum.
        value.AssignVector({tag, 1.5f, -2.0f, 3.0f});
        return value;
    };
    const auto textValue = [](const char* text) {
        Variant value;
        value.AssignCString(text);
        return value;
    };
    EXPECT_EQ(L(17).GetTrackedCounterValue(definitions, stats, store), -2) << "the defaults -1, -1 and the empty text";
    // -2 of the 10 needed: a negative sum gives negative progress and is not raised to 0.
    EXPECT_EQ(Evaluate(17), -2000);
    // In the first row the 12 in the high half is dropped, so 7 + 2 + 0 = 9 of 10 gives 9000. The
    // second is -5 + 4 + 0 = -1, or -1000. The third, 10 + 0 + 0, reaches the target and is
    // Complete.
    const struct {
        int64_t longValue;
        int32_t tag;
        const char* text;
        int32_t sum, result;
    } cases[] = {
        {int64_t(12) << 32 | 7, 2, "abc", 9, 9000},
        {-5, 4, "", -1, -1000},
        {int64_t(1) << 32 | 10, 0, "0123456789", 10, RequirementListType::kComplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longValue);
        // All three variables are written in each row, so no value of an earlier row is left in
        // the sum.
        store.SetValue(types[kLongVar], longValue(c.longValue));
        store.SetValue(types[kVectorVar], vectorValue(c.tag));
        store.SetValue(types[kTextVar], textValue(c.text));
        EXPECT_EQ(L(17).GetTrackedCounterValue(definitions, stats, store), c.sum);
        EXPECT_EQ(Evaluate(17), c.result);
    }
}

TEST_F(QuestRequirementTest, SubListsAreFetchedOncePerEvaluationAndThePointsTotalStoresThem)
{
    EXPECT_EQ(Evaluate(8), 7500);
    EXPECT_EQ(definitions.listGets[1], 1) << "the second reference reads the memo";
    // Drops the counts of the evaluation above, so those checked below belong to the points total
    // alone.
    definitions.listGets.clear();
    // Lists 3 (7 points, Complete on any day), 4 (3, not yet available on day 0) and 9 (20,
    // through list 10 of 0 points).
    EXPECT_EQ(RequirementListType::TotalCompletedPoints(definitions, stats, store), 7 + 20);
    // List 9 needs list 10 before the total gets to id 10 itself; if the result were not stored,
    // list 10 would be fetched twice.
    EXPECT_EQ(definitions.listGets[10], 1) << "stored when reached as a sub-list";
    EXPECT_EQ(definitions.listGets[11], 1);
    // List 26 names itself as its prerequisite, and even that does not fetch it again.
    EXPECT_EQ(definitions.listGets[26], 1);
}

TEST_F(QuestRequirementTest, TheDayNumberCountsFromTheTwentySeventhOfFebruary2002)
{
    // The argument is in milliseconds, and this one is midnight UTC at the start of that day. The
    // next line adds one day in seconds, hence its factor of 1000.
    EXPECT_EQ(TypeListSearch::GameDay(1014768000000LL), 0);
    EXPECT_EQ(TypeListSearch::GameDay((1014768000LL + 86400) * 1000), 1);
}

// Lines that name the list.
size_t LinesOf(const std::string& log, int32_t list)
{
    // The colon ends the number, so a search for list 2 does not match a line about list 20.
    const std::string line = "Requirement list " + std::to_string(list) + ":";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

TEST_F(QuestRequirementTest, MalformedListsAreLockedWithOneLogLineEach)
{
    // Output must be on before the lists are evaluated, or there would be no lines to count; it
    // goes off again once the capture is read.
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    // Lists 20 and 21 refer to each other. Whichever is evaluated first finds itself again through
    // the other, which is Locked at that point, so the recursion ends and the outer list has a
    // progress of 0.
    const struct {
        int32_t list, result;
    } cases[] = {
        {20, 0},  // through 21, which meets 20 again: Locked there
        {21, 0},
        {22, RequirementListType::kLocked},  // progress groups needed 0
        {23, RequirementListType::kLocked},  // a group without entries
        {24, RequirementListType::kLocked},  // threshold 0, sum -3
        {25, RequirementListType::kLocked},  // no progress entries
        {26, RequirementListType::kLocked},  // its own prerequisite
    };
    // The second round must give the same results without logging again, since one line per list
    // is expected after both.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) EXPECT_EQ(Evaluate(c.list), c.result) << c.list;
    }
    // This call and the next also run inside the capture, so an extra line from either would upset
    // the count.
    EXPECT_FALSE(L(26).MeetsPrerequisites(definitions, stats, store, kDay));
    // List 25 is Locked for its lack of progress entries, not for its prerequisites, which are
    // met.
    EXPECT_TRUE(L(25).MeetsPrerequisites(definitions, stats, store, kDay));
    const std::string log = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    for (const auto& c : cases) EXPECT_EQ(LinesOf(log, c.list), 1u) << c.list << "\n" << log;
}

}  // namespace
}  // namespace mrv
