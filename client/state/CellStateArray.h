// The player's stat cells (the local player's stat table): one per record of the definitions'
// fourth list, each its stat definition's index, the tenths flag, the experience and two levels.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

struct CellState {
    // The stat definition: the index of its level table entry.
    int32_t record = 0;
    // Non-zero: the experience counts tenths.
    int32_t flag = 0;
    // The experience, as an unsigned 32-bit value.
    int32_t value = 0;
    // The level from the experience, and the current level.
    int32_t level = 1;
    int32_t baseLevel = 1;
};

class CellStateArray {
public:
    // Cell i refers to record i and starts as {flag 0, value 0, levels 1 and 1}.
    explicit CellStateArray(uint32_t records) : cells(records) {
        for (uint32_t i = 0; i < records; ++i) {
            cells[i].record = static_cast<int32_t>(i);
        }
    }
    // Every cell: value 0, both levels 1.
    void Reset() {
        for (CellState& cell : cells) {
            cell.value = 0;
            cell.level = 1;
            cell.baseLevel = 1;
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

    std::vector<CellState> cells;
};

using PlayerStatTable = CellStateArray;

}  // namespace mrv
