// The quest definition record: its names, the variables and bit-variables whose values tell
// how far the player is, its points, what it requires (quests, stat levels, points, variable
// ranges with their texts), map positions and parameters.
#pragma once

#include <cstdint>
#include <string>

#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

class CellStateArray;
class RequirementDefinitions;
class VarDomain;
class VarDomainStore;

// Whether a stat's level cap applies to the level from experience.
enum class StatLevelMode : int32_t {
    Capped,
    Base,
};

// Unpacked from one int32: level bits 28-29, x bits 14-27, z bits 0-13; all bits set is none.
struct MapPosition {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const MapPosition&) const = default;
};

struct QuestVarProgress {
    int32_t varId = -1;
    int32_t startValue = 0;
    int32_t endValue = 0;
};

struct QuestVarBitProgress {
    int32_t varBitId = -1;
    int32_t startValue = 0;
    int32_t endValue = 0;
};

struct QuestStatRequirement {
    int32_t stat = -1;
    int32_t level = 0;
};

struct QuestVarRequirement {
    int32_t varId = -1;
    int32_t min = 0;
    int32_t max = 0;
    std::string text;
};

struct QuestVarBitRequirement {
    int32_t varBitId = -1;
    int32_t min = 0;
    int32_t max = 0;
    std::string text;
};

class QuestType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 320;
    static constexpr const char* kPoolName = "QuestTypePool";
    static constexpr const char* kTypeName = "QuestType";
    static constexpr int32_t kOrdinal = 35;
    static constexpr int32_t kCacheBudget = 32;

    QuestType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // Without a second name of its own the quest's second name is its name.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    static MapPosition UnpackPosition(int32_t packed);

    // The checks of the player's state (game state: defined with it). Variables are domain 0's,
    // read from domain; a variable, bit-variable or quest without a record satisfies nothing.
    // Any progress variable, then bit-variable, at or above its start (end) value.
    bool IsStarted(RequirementDefinitions& definitions, VarDomain& domain) const;
    bool IsComplete(RequirementDefinitions& definitions, VarDomain& domain) const;
    // Quest points, stat levels, prerequisite quests, variable and bit-variable ranges.
    bool MeetsRequirements(RequirementDefinitions& definitions, VarDomainStore& store, const CellStateArray& stats,
                           StatLevelMode mode) const;
    bool HasRequiredQuestPoints(RequirementDefinitions& definitions, VarDomainStore& store) const;
    // False for an index at or beyond the end of its list.
    bool MeetsStatRequirement(RequirementDefinitions& definitions, const CellStateArray& stats, int32_t index,
                              StatLevelMode mode) const;
    bool IsPrerequisiteComplete(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const;
    bool MeetsVarRequirement(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const;
    bool MeetsBitVarRequirement(RequirementDefinitions& definitions, VarDomain& domain, int32_t index) const;
    // The store's cached total of the points of the complete quests, recomputed (and cached)
    // when it is -1; 0 while the definitions or the quest list are not there.
    static int32_t SumCompletedPoints(RequirementDefinitions& definitions, VarDomainStore& store);
    // The stat's level from experience (0 beyond the table), capped in mode Capped when its
    // definition has the cap flag and an experience cap other than -1.
    static int32_t EffectiveLevel(RequirementDefinitions& definitions, const CellStateArray& stats, int32_t stat,
                                  StatLevelMode mode);

    std::string name;
    std::string secondName;
    Array<QuestVarProgress> varProgress;
    Array<QuestVarBitProgress> varBitProgress;
    // 0xFFFF stays 65535.
    int32_t auxId = -1;
    int32_t scriptValueA = 0;
    int32_t scriptValueB = 0;
    bool scriptFlag = false;
    int32_t points = 0;
    Array<MapPosition> positions;
    MapPosition position;
    Array<uint16_t> prerequisiteQuests;
    Array<QuestStatRequirement> statRequirements;
    int32_t requiredPoints = 0;
    int32_t linkedId = -1;
    Array<QuestVarRequirement> varRequirements;
    Array<QuestVarBitRequirement> varBitRequirements;
};

}  // namespace mrv
