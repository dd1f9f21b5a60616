// The defaults records: one record per group of the defaults archive, each a plain structure
// decoded by its own opcode loop. Decode runs on a freshly constructed record; a record whose
// bytes end before opcode 0, inside a field, or that is malformed is refused with an error
// (the caller then drops it). An opcode a record does not know consumes nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/NestedArray.h"
#include "client/config/records/RecordDecodeError.h"
#include "client/config/records/TaggedCondition.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

// Group 1: the environment pair.
struct ShortPairDefaults {
    static constexpr int32_t kGroup = 1;
    // The environment map the world scene falls back to.
    int32_t first = -1;
    // The environment record whose fields the map-square build gives every square's ground.
    int32_t second = -1;
    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// Group 4.
struct LobbyMusicDefaults {
    static constexpr int32_t kGroup = 4;
    int32_t musicTrack = -1;
    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// Group 12.
struct IdPairDefaults {
    static constexpr int32_t kGroup = 12;
    int32_t first = -1;
    int32_t second = -1;
    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// Group 3.
struct ClientDefaults {
    static constexpr int32_t kGroup = 3;
    static constexpr size_t kPaletteSlots = 10;
    static constexpr size_t kPaletteGroups = 4;

    int32_t markerSlotCount = 4;
    Array<int32_t> markerOffsetX;
    Array<int32_t> markerOffsetY;
    int32_t timedListCount = 4;
    int32_t op13Value = 4;
    int32_t op15Value = 7;
    int32_t op2Id = -1;
    int32_t loginRootInterface = -1;
    int32_t lobbyRootInterface = -1;
    bool menuShowsSingleEntry = true;
    int32_t op20Id = -1;
    int32_t op20Value = 0;
    // Per palette slot: four head values, and four lists.
    UInt16Lists appearancePaletteHeads;
    UInt16ListTable appearancePalettes;
    UInt16Lists appearancePaletteHeads2;
    UInt16ListTable appearancePalettes2;
    bool op8Flag = true;
    int32_t npcTextSeconds = 2;
    bool op10Flag = true;
    int32_t playerTextSeconds = 3;
    bool cameraFlag = false;
    uint32_t stackColourSmall = 0xFFFF00;
    uint32_t stackColourThousands = 0xFFFFFF;
    uint32_t stackColourMillions = 0x00FF80;
    int32_t op12First = -1;
    int32_t op12Second = -1;
    int32_t overviewParameter = 100;
    int32_t op22Ids[6] = {-1, -1, -1, -1, -1, -1};
    int32_t op22Offsets[2] = {0, 0};
    int32_t op22MoreIds[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t op24Value = -1;

    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// The chat durations characters read (npcTextSeconds, playerTextSeconds) are the client defaults'.
using ChatDefaults = ClientDefaults;

// Group 6.
struct BodySlotDefaults {
    static constexpr int32_t kGroup = 6;
    Array<int32_t> slotKinds;
    Array<int32_t> slotIndexMinusOne;
    int32_t kindZeroCount = 0;
    int32_t kindTwoCount = 0;
    int32_t op3Value = -1;
    int32_t op4Value = -1;
    Array<int32_t> op5List;
    Array<int32_t> op6List;

    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// Group 7.
struct TaggedValueDefaults {
    static constexpr int32_t kGroup = 7;
    std::unique_ptr<TaggedCondition> condition1;
    std::unique_ptr<TaggedCondition> condition2;
    std::unique_ptr<TaggedCondition> condition3;
    std::unique_ptr<TaggedCondition> condition4;
    std::unique_ptr<FlagListCondition> listCondition5;
    std::unique_ptr<FlagListCondition> listCondition6;
    std::unique_ptr<FlagListCondition> listCondition7;
    int32_t objectValueIfFlagSet = 0;
    int32_t objectValueIfFlagClear = 0;
    bool op11Flag = false;

    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// The 120 point thresholds of levels 2 to 121.
struct LevelThresholdTable {
    static constexpr size_t kLevels = 120;
    static void Build(Array<int32_t>& table);
    // The table shared by every entry that names none; built on first use.
    static const Array<int32_t>& Default();
};

struct LevelTableEntry {
    int32_t index = -1;
    int32_t maxLevel = 0;
    bool capped = false;
    bool trailingFlag = false;
    int32_t capPoints = -1;
    int32_t capLevel = -1;
    // The threshold table: the shared default one, or the record's table tableIndex.
    const Array<int32_t>* table = &LevelThresholdTable::Default();
    int32_t tableIndex = -1;
    int32_t baseLevel = 1;

    int32_t LevelForPoints(uint32_t points) const;
    int32_t LevelForPointsTenths(uint32_t tenths) const { return LevelForPoints(tenths / 10); }
};

// Group 9. Entries point into the record's own tables: the record is neither copied nor moved.
struct LevelTableDefaults {
    static constexpr int32_t kGroup = 9;
    LevelTableDefaults() = default;
    LevelTableDefaults(const LevelTableDefaults&) = delete;
    LevelTableDefaults& operator=(const LevelTableDefaults&) = delete;

    Array<LevelTableEntry> entries;
    Array<Array<int32_t>> tables;

    bool Decode(PacketT& packet, RecordDecodeError* error);
};

// Group 10: 22 cells, cells 7-21 a 3 x 5 table. Cells no opcode sets are 0.
struct WorldMapDefaults {
    static constexpr int32_t kGroup = 10;
    static constexpr size_t kCells = 22;
    int32_t cells[kCells] = {};

    int32_t GetCell(int row, int column) const { return cells[7 + row * 5 + column]; }
    bool Decode(PacketT& packet, RecordDecodeError* error);
};

}  // namespace mrv
