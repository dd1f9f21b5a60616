// The stat reads: the player's stat table as the server sent it, and the capped forms, which
// apply the stat definitions' level and experience caps outside a members world. A stat index
// outside the table fails the script.
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/CellStateArray.h"

namespace mrv {
namespace {

// The cell of the popped stat index; null (the script fails) outside the table.
const CellState* StatOf(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    const CellStateArray* stats = client.Stats();
    if (stats == nullptr || index < 0 || size_t(index) >= stats->cells.size()) return nullptr;
    return &stats->cells[size_t(index)];
}

const LevelTableEntry* DefinitionOf(ScriptClient& client, const CellState& cell)
{
    DefinitionManager* definitions = client.Definitions();
    const LevelTableDefaults* skills = definitions != nullptr ? definitions->GetLevelTableDefaults() : nullptr;
    return skills != nullptr ? CellStateArray::DefinitionOf(cell, *skills) : nullptr;
}

SkillWorldMode ModeOf(ScriptClient& client)
{
    return client.MembersWorld() ? SkillWorldMode::Base : SkillWorldMode::Capped;
}

template <typename Read>
ScriptStatus& PushStat(ScriptClient& client, ScriptState& state, Read&& read)
{
    const CellState* cell = StatOf(client, state);
    if (cell == nullptr) return ScriptSystem::Fail();
    state.PushInt(int32_t(read(*cell)));
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetStatCurrentLevel(ScriptClient& client, ScriptState& state)
{
    return PushStat(client, state, [](const CellState& cell) { return cell.baseLevel; });
}

ScriptStatus& OpGetStatBaseLevel(ScriptClient& client, ScriptState& state)
{
    return PushStat(client, state, [](const CellState& cell) { return cell.level; });
}

ScriptStatus& OpGetStatExperience(ScriptClient& client, ScriptState& state)
{
    return PushStat(client, state, [](const CellState& cell) { return cell.value; });
}

ScriptStatus& OpGetStatCappedBaseLevel(ScriptClient& client, ScriptState& state)
{
    return PushStat(client, state, [&](const CellState& cell) {
        return CellStateArray::CappedLevel(cell, DefinitionOf(client, cell), ModeOf(client));
    });
}

ScriptStatus& OpGetStatCappedExperience(ScriptClient& client, ScriptState& state)
{
    return PushStat(client, state, [&](const CellState& cell) {
        return CellStateArray::CappedExperience(cell, DefinitionOf(client, cell), ModeOf(client));
    });
}

}  // namespace mrv
