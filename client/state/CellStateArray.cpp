// The skill table's experience step and its capped getters.
#include "client/state/CellStateArray.h"

namespace mrv {

namespace {

// The caps of a definition count only in the restricted mode, with its restricted flag and an
// experience cap.
bool CapsApply(const LevelTableEntry* definition, SkillWorldMode mode)
{
    return mode == SkillWorldMode::Capped && definition != nullptr && definition->capped &&
           definition->capPoints != -1;
}

}  // namespace

void CellStateArray::Init(const LevelTableDefaults& skills)
{
    const uint32_t count = uint32_t(skills.entries.Count());
    // Flag 1 lets a table that already has cells take a different count; without it Resize would
    // keep the old size and the loop below could write past the end.
    Resize(count, 1);
    for (uint32_t i = 0; i < count; ++i) cells[i] = CellState{int32_t(i), 0, 0, 1, 1};
}

const LevelTableEntry* CellStateArray::DefinitionOf(const CellState& cell, const LevelTableDefaults& skills)
{
    // The index is checked against the list passed in, which need not be the one Init sized the
    // table from.
    if (cell.record < 0 || size_t(cell.record) >= skills.entries.Count()) return nullptr;
    return &skills.entries[size_t(cell.record)];
}

uint32_t CellStateArray::SetExperience(CellState& cell, uint32_t experience, const LevelTableDefaults& skills)
{
    const bool tenths = cell.flag != 0;
    const uint32_t cap = tenths ? kTenthsExperienceCap : kExperienceCap;
    // Both caps fit a signed 32-bit value, so the cast below never makes the stored experience
    // negative.
    if (experience > cap) experience = cap;
    cell.value = int32_t(experience);
    const LevelTableEntry* definition = DefinitionOf(cell, skills);
    // The experience is already stored here, so a cell without a definition still takes the new
    // value.
    if (definition == nullptr) return uint32_t(cell.level);
    // The lookup is in whole points: 12,345 tenths look up 1,234. currentLevel is not touched, so
    // a boost or drain survives.
    cell.level = definition->LevelForPoints(tenths ? experience / 10 : experience);
    return uint32_t(cell.level);
}

uint32_t CellStateArray::SetExperience(uint32_t index, uint32_t experience, const LevelTableDefaults& skills)
{
    return index < cells.size() ? SetExperience(cells[index], experience, skills) : 0;
}

uint32_t CellStateArray::GetExperience(uint32_t index) const
{
    return index < cells.size() ? uint32_t(cells[index].value) : 0;
}

uint32_t CellStateArray::GetLevel(uint32_t index) const
{
    return index < cells.size() ? uint32_t(cells[index].level) : 0;
}

uint32_t CellStateArray::GetCurrentLevel(uint32_t index) const
{
    return index < cells.size() ? uint32_t(cells[index].currentLevel) : 0;
}

uint32_t CellStateArray::CappedExperience(const CellState& cell, const LevelTableEntry* definition, SkillWorldMode mode)
{
    const uint32_t experience = uint32_t(cell.value);
    if (!CapsApply(definition, mode)) return experience;
    uint32_t cap = uint32_t(definition->capPoints);
    // capPoints counts tenths, so a cell in whole points is held to a tenth of it: capPoints 5,000
    // caps such a cell at 500.
    if (cell.flag == 0) cap /= 10;
    return cap < experience ? cap : experience;
}

// A level cap has no effect while capPoints is -1, since CapsApply tests that for both getters.
// With capLevel 20, level 35 reads as 20 and level 12 stays; the cell itself is not changed.
uint32_t CellStateArray::CappedLevel(const CellState& cell, const LevelTableEntry* definition, SkillWorldMode mode)
{
    const uint32_t level = uint32_t(cell.level);
    // A negative level cap caps nothing.
    if (!CapsApply(definition, mode) || definition->capLevel < 0) return level;
    const uint32_t cap = uint32_t(definition->capLevel);
    return cap < level ? cap : level;
}

uint32_t CellStateArray::GetCappedExperience(uint32_t index, SkillWorldMode mode, const LevelTableDefaults& skills) const
{
    if (index >= cells.size()) return 0;
    return CappedExperience(cells[index], DefinitionOf(cells[index], skills), mode);
}

uint32_t CellStateArray::GetCappedLevel(uint32_t index, SkillWorldMode mode, const LevelTableDefaults& skills) const
{
    if (index >= cells.size()) return 0;
    return CappedLevel(cells[index], DefinitionOf(cells[index], skills), mode);
}

}  // namespace mrv
