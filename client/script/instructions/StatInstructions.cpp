// The stat reads: the player's stat table as the server sent it, and the capped forms, which
// apply the stat definitions' level and experience caps outside a members world; and the reads
// of the server's slot table; the pending phrase's arguments and the phrase search's rewind. A
// stat index, slot row or slot outside its table, or a phrase argument outside the pending
// phrase's list (or no pending phrase), fails the script.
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
    return PushStat(client, state, [](const CellState& cell) { return cell.currentLevel; });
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

// ---- the slot table ----

namespace {

// Pops the slot, then the row (pushed last) and pushes read(slot); outside the table fails.
template <typename Read>
ScriptStatus& PushSlot(ScriptClient& client, ScriptState& state, Read&& read)
{
    const int32_t row = state.PopInt();
    const int32_t slot = state.PopInt();
    ScriptSlotView view;
    if (!client.ServerSlot(row, slot, view)) return ScriptSystem::Fail();
    state.PushInt(int32_t(read(view)));
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpIsServerSlotEmpty(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.status == 0 ? 1 : 0; });
}

ScriptStatus& OpIsServerSlotStatus1(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.status == 1 ? 1 : 0; });
}

ScriptStatus& OpIsServerSlotStatus2(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.status == 2 ? 1 : 0; });
}

ScriptStatus& OpIsServerSlotStatus5(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.status == 5 ? 1 : 0; });
}

ScriptStatus& OpGetServerSlotValue(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.value; });
}

ScriptStatus& OpGetServerSlotId(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.id; });
}

ScriptStatus& OpGetServerSlotInt0(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.values[0]; });
}

ScriptStatus& OpGetServerSlotInt1(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.values[1]; });
}

ScriptStatus& OpGetServerSlotInt2(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.values[2]; });
}

ScriptStatus& OpGetServerSlotInt3(ScriptClient& client, ScriptState& state)
{
    return PushSlot(client, state, [](const ScriptSlotView& v) { return v.values[3]; });
}

// ---- the pending phrase ----

ScriptStatus& OpSetPhraseArgument(ScriptClient&, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t index = state.PopInt();
    if (state.pendingPhrase < 0 || index < 0 || size_t(index) >= state.phraseArguments.size())
        return ScriptSystem::Fail();
    state.phraseArguments[size_t(index)] = value;
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetPhraseArgumentAlso(ScriptClient& client, ScriptState& state)
{
    return OpSetPhraseArgument(client, state);
}

ScriptStatus& OpRewindPhraseResults(ScriptClient& client, ScriptState&)
{
    client.RewindPhraseResults();
    return ScriptStatus::Continue;
}

}  // namespace mrv
