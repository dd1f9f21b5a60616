// The player's skill table: one cell per record of the skill definition list (the level-table
// entries of defaults group 9), each with its definition's index, the tenths flag, the
// experience, the level from the experience and the current (boosted or drained) level. The
// experience and level caps apply only in the restricted world mode. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/QuestType.h"

namespace mrv {

struct CellState {
    // The skill definition: the index of its level table entry.
    int32_t record = 0;
    // Non-zero: the experience counts tenths.
    int32_t flag = 0;
    // The experience, as an unsigned 32-bit value.
    int32_t value = 0;
    // The level from the experience (the unboosted one).
    int32_t level = 1;
    // The current level: boosted or drained, as the server last sent it.
    int32_t currentLevel = 1;
};

// The world mode the callers pass: Capped is the restricted mode, in which the definitions'
// caps apply.
using SkillWorldMode = StatLevelMode;

class CellStateArray {
public:
    static constexpr uint32_t kExperienceCap = 200000000u;
    static constexpr uint32_t kTenthsExperienceCap = 2000000000u;

    // The two status values the server sets beside the stats (stamp 2 on each change).
    int32_t statusValue1 = 0;
    int32_t statusValue2 = 0;

    // Cell i refers to record i and starts as {flag 0, value 0, levels 1 and 1}.
    explicit CellStateArray(uint32_t records) : cells(records) {
        for (uint32_t i = 0; i < records; ++i) {
            cells[i].record = static_cast<int32_t>(i);
        }
    }
    // One cell per entry of the skill list, fresh.
    void Init(const LevelTableDefaults& skills);
    // Every cell: value 0, both levels 1 (definition and flag kept).
    void Reset() {
        for (CellState& cell : cells) {
            cell.value = 0;
            cell.level = 1;
            cell.currentLevel = 1;
        }
    }

    // Resize flags: 1 lets the cells be replaced when there are some, 4 leaves cells as they
    // are. The same count makes every cell fresh ({0, 0, 0, 1, 1}) unless 4 is set; another
    // count without 1 changes nothing while cells exist, else replaces them by fresh ones
    // (count 0 leaves no storage).
    void Resize(uint32_t count, uint32_t flags) {
        if (count == cells.size()) {
            if (count != 0 && (flags & 4u) == 0) {
                for (CellState& cell : cells) cell = CellState{};
            }
            return;
        }
        if (count != 0 && !cells.empty() && (flags & 1u) == 0) {
            return;
        }
        std::vector<CellState> fresh(count);
        cells.swap(fresh);
    }

    // Stores the experience (at most 200,000,000, or 2,000,000,000 with the tenths flag) and
    // the level the definition's table gives for it (tenths divided by 10), at most the
    // definition's maximum; the new level. A cell without a definition keeps its level.
    static uint32_t SetExperience(CellState& cell, uint32_t experience, const LevelTableDefaults& skills);
    // The same by index; 0 for an index beyond the table.
    uint32_t SetExperience(uint32_t index, uint32_t experience, const LevelTableDefaults& skills);

    // 0 for an index beyond the table.
    uint32_t GetExperience(uint32_t index) const;
    uint32_t GetLevel(uint32_t index) const;
    uint32_t GetCurrentLevel(uint32_t index) const;
    uint32_t GetCappedExperience(uint32_t index, SkillWorldMode mode, const LevelTableDefaults& skills) const;
    uint32_t GetCappedLevel(uint32_t index, SkillWorldMode mode, const LevelTableDefaults& skills) const;
    // The caps over one cell and its definition (null: none).
    static uint32_t CappedExperience(const CellState& cell, const LevelTableEntry* definition, SkillWorldMode mode);
    static uint32_t CappedLevel(const CellState& cell, const LevelTableEntry* definition, SkillWorldMode mode);
    // The definition of a cell in the list, or null.
    static const LevelTableEntry* DefinitionOf(const CellState& cell, const LevelTableDefaults& skills);

    std::vector<CellState> cells;
};

using PlayerStatTable = CellStateArray;

}  // namespace mrv
