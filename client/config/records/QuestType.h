// The quest definition record: its names, the variables and bit-variables whose values tell
// how far the player is, its points, what it requires (quests, stat levels, points, variable
// ranges with their texts), map positions and parameters.
#pragma once

#include <cstdint>
#include <string>

#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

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
    static constexpr const char* kTypeName = "QuestType";
    static constexpr int32_t kOrdinal = 35;
    static constexpr int32_t kCacheBudget = 32;

    QuestType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // Without a second name of its own the quest's second name is its name.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    static MapPosition UnpackPosition(int32_t packed);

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
