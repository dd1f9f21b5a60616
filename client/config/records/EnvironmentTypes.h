// The two environment definitions: the environment record (thirty tunable values the map-square
// geometry build copies by position) and the placement record (a 24-bit zone key, square copies
// and zone references by packed world position, and the squares those keys lie in). Read-only
// once decoded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "client/config/DefinitionType.h"

namespace mrv {

class EnvironmentType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 16;
    static constexpr const char* kPoolName = "EnvironmentTypePool";
    static constexpr const char* kTypeName = "EnvironmentType";
    static constexpr int32_t kOrdinal = 76;

    EnvironmentType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    int32_t idA = -1;
    int32_t idB = -1;
    float scaleA = 1.0f;
    int32_t idC = -1;
    int32_t idD = -1;
    float scaleB = 1.0f;
    int32_t valueA = 0;
    int32_t idE = -1;
    float factorA = 1.0f;
    float percentA = 0.0f;
    int32_t idF = -1;
    float scaleC = 1.0f;
    float scaleD = 0.7f;
    float eighthA = 0.9f;
    float eighthB = 0.9f;
    float scaleE = 0.17f;
    int32_t colour = 0xFFFFFF;  // 0xRRGGBB
    int32_t pairFirst = 0;
    int32_t pairSecond = 0;
    int32_t valueB = 0;
    int32_t valueC = 1;
    int32_t valueD = 0;
    int32_t valueE = 128;
    int32_t valueF = 256;
    uint32_t wordA = 0x5168CCDDu;
    int32_t valueG = 32;
    uint32_t wordB = 0xFFFFFF03u;
    int32_t signedValue = 0;
    float scaleF = 0.5f;
    std::array<float, 3> vector{0.0f, 0.0f, 0.0f};
    int32_t valueH = 800;
};

// A packed zone reference: bits 24-25 level, 14-23 zone x, 3-13 zone z, 1-2 rotation; -1 none.
using ZoneRef = int32_t;
constexpr ZoneRef kNoZoneRef = -1;
constexpr int32_t ZoneRefLevel(ZoneRef r) { return int32_t(uint32_t(r) >> 24 & 3u); }
constexpr int32_t ZoneRefX(ZoneRef r) { return int32_t(uint32_t(r) >> 14 & 0x3FFu); }
constexpr int32_t ZoneRefZ(ZoneRef r) { return int32_t(uint32_t(r) >> 3 & 0x7FFu); }
constexpr int32_t ZoneRefRotation(ZoneRef r) { return int32_t(uint32_t(r) >> 1 & 3u); }

// (level, tile x, tile z); the packed position 0xFFFFFFFF is (-1, 0, 0).
struct EnvironmentPosition {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    static EnvironmentPosition Unpack(uint32_t packed);
    friend auto operator<=>(const EnvironmentPosition&, const EnvironmentPosition&) = default;
};

class EnvironmentPlacementType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 1024;
    static constexpr const char* kPoolName = "EnvironmentPlacementTypePool";
    static constexpr const char* kTypeName = "EnvironmentPlacementType";
    static constexpr int32_t kOrdinal = 83;

    EnvironmentPlacementType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    bool HasSquare(int32_t sx, int32_t sz) const { return touchedSquares.count({sx, sz}) != 0; }
    void AddSquare(int32_t sx, int32_t sz) { touchedSquares.insert({sx, sz}); }

    uint32_t zoneKey = 0;  // 24 bits
    std::map<EnvironmentPosition, ZoneRef> zoneReferences;
    std::map<EnvironmentPosition, EnvironmentPosition> squareCopies;
    std::set<std::pair<int32_t, int32_t>> touchedSquares;
};

}  // namespace mrv
