// The five graphics preset tables (see PresetTables.h).
#include "client/prefs/PresetTables.h"

namespace mrv {

namespace {

// One row for each level 1 to 5, so level n sits at index n - 1. RestoreDeclaredPresetTables
// copies from here, so these values must stay unclamped.
constexpr PresetTable kDeclared[kPresetLevels] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1},
    {1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1},
    {2, 1, 2, 1, 2, 2, 1, 2, 1, 2, 0, 2, 0, 1, 1, 1, 1},
    {2, 2, 3, 1, 3, 3, 1, 3, 1, 3, 2, 3, 3, 1, 1, 1, 1},
};

PresetTable g_tables[kPresetLevels] = {kDeclared[0], kDeclared[1], kDeclared[2], kDeclared[3], kDeclared[4]};

// Out-of-range levels land on the nearest row: 0 gives index 0 and 9 gives index 4.
size_t Slot(int32_t level) { return level < 1 ? 0 : level > kPresetLevels ? size_t(kPresetLevels - 1) : size_t(level - 1); }

}  // namespace

const PresetTable& DeclaredPresetTable(int32_t level) { return kDeclared[Slot(level)]; }

PresetTable& PresetLevelTable(int32_t level) { return g_tables[Slot(level)]; }

// Assigns in place, so references from PresetLevelTable stay valid.
void RestoreDeclaredPresetTables() {
    for (size_t i = 0; i < size_t(kPresetLevels); ++i) g_tables[i] = kDeclared[i];
}

}  // namespace mrv
