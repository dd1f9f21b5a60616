// What the quest and requirement-list checks read of the definitions: domain-0 variable types,
// bit-variables, quests, requirement lists and the stats' level table entries; and the memo one
// requirement-list evaluation shares over its sub-lists.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/config/records/QuestType.h"
#include "client/config/records/RequirementListType.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "core/config/ProductTables.h"

namespace mrv {

class DefinitionManager;
struct LevelTableEntry;

class RequirementDefinitions {
public:
    virtual ~RequirementDefinitions() = default;
    // False while the definitions are not ready: every lookup then gives none.
    virtual bool Ready() = 0;
    virtual VarTypeRef PlayerVarType(int32_t id) = 0;
    virtual VarBitTypeRef VarBitType(int32_t id) = 0;
    virtual std::shared_ptr<QuestType> Quest(int32_t id) = 0;
    // The quest list's ids are 0 .. count - 1; -1 without a list.
    virtual int32_t QuestCount() = 0;
    virtual std::shared_ptr<RequirementListType> RequirementList(int32_t id, const ArchiveStatus** status) = 0;
    virtual int32_t RequirementListCount() = 0;
    // The level table entry a stat's record names; null without one.
    virtual const LevelTableEntry* StatDefinition(int32_t record) = 0;
};

// The lookups through the definition manager.
class ManagerRequirementDefinitions final : public RequirementDefinitions {
public:
    explicit ManagerRequirementDefinitions(DefinitionManager* manager) : m_manager(manager) {}

    bool Ready() override;
    VarTypeRef PlayerVarType(int32_t id) override;
    VarBitTypeRef VarBitType(int32_t id) override;
    std::shared_ptr<QuestType> Quest(int32_t id) override;
    int32_t QuestCount() override;
    std::shared_ptr<RequirementListType> RequirementList(int32_t id, const ArchiveStatus** status) override;
    int32_t RequirementListCount() override;
    const LevelTableEntry* StatDefinition(int32_t record) override;

private:
    DefinitionManager* m_manager;
};

// The results of the lists one evaluation has finished (with their points, for the points
// total) and the lists on the current evaluation path.
class RequirementMemo {
public:
    struct Result {
        int32_t code = 0;
        int32_t points = 0;
    };
    // buckets 0: as small as the map starts.
    explicit RequirementMemo(size_t buckets = 0);

    const Result* Find(int32_t id) const;
    void Store(int32_t id, int32_t code, int32_t points) { m_results[id] = Result{code, points}; }
    const std::unordered_map<int32_t, Result>& Results() const { return m_results; }

    // False (and nothing entered) when the id is already on the path.
    bool Enter(int32_t id) { return m_path.insert(id).second; }
    void Leave(int32_t id) { m_path.erase(id); }
    bool OnPath(int32_t id) const { return m_path.count(id) != 0; }

private:
    std::unordered_map<int32_t, Result> m_results;
    std::unordered_set<int32_t> m_path;
};

}  // namespace mrv
