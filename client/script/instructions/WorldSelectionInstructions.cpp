// The lobby's world selection: reading single worlds, keeping the list current, pinging, sorting
// and walking the list, and choosing the world to log in to. The list lives in the application
// (ScriptClient::Worlds); without one every world is missing and nothing is chosen.
#include <cstdint>
#include <string>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptWorlds.h"

namespace mrv {
namespace {

// flags, caption, location id, location name, player count, ping, host; the id first when asked.
ScriptStatus& PushWorld(ScriptState& state, const ScriptWorld& world, bool withId)
{
    // The id is pushed only for the list walk, where the script has no other way to learn which
    // world it got; OpGetWorld received it as its argument.
    if (withId) state.PushInt(world.id);
    state.PushInt(world.flags);
    state.PushString(world.caption);
    state.PushInt(world.locationId);
    state.PushString(world.locationName);
    state.PushInt(world.players);
    state.PushInt(world.ping);
    state.PushString(world.host);
    // The fault is checked once, after all the pushes, and decides the status for the whole
    // record.
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpGetWorld(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    ScriptWorld world;
    // Without a list the record keeps its default values, so the script still receives the full
    // seven values and its stack use does not depend on the outcome.
    if (IScriptWorlds* worlds = client.Worlds()) worlds->Find(id, world);
    return PushWorld(state, world, false);
}

ScriptStatus& OpGetCurrentWorldFlags(ScriptClient& client, ScriptState& state)
{
    IScriptWorlds* worlds = client.Worlds();
    state.PushInt(worlds != nullptr ? worlds->CurrentWorldFlags() : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetWorldPinging(ScriptClient& client, ScriptState& state)
{
    const int32_t on = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Only 1 turns pinging on; any other value, such as 2 or -1, turns it off.
    if (IScriptWorlds* worlds = client.Worlds()) worlds->SetPinging(on == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpKeepWorldListCurrent(ScriptClient& client, ScriptState& state)
{
    IScriptWorlds* worlds = client.Worlds();
    // The conditional applies to the whole "or" expression, so a missing list answers 1, the same
    // as a list that is current.
    state.PushInt(worlds == nullptr || worlds->KeepListCurrent() ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSortWorldList(ScriptClient& client, ScriptState& state)
{
    // Arguments come off in reverse: a script that pushes 2, 1, 0, 0 sorts by key 2 descending,
    // then by key 0 ascending.
    const int32_t secondaryDescending = state.PopInt();
    const int32_t secondary = state.PopInt();
    const int32_t primaryDescending = state.PopInt();
    const int32_t primary = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (IScriptWorlds* worlds = client.Worlds())
        worlds->Sort(primary, primaryDescending == 1, secondary, secondaryDescending == 1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpFirstWorld(ScriptClient& client, ScriptState& state)
{
    ScriptWorld world;
    // The record is reset when the call fails, so values left in it by an unsuccessful First
    // cannot reach the script.
    if (IScriptWorlds* worlds = client.Worlds(); worlds == nullptr || !worlds->First(world)) world = ScriptWorld{};
    return PushWorld(state, world, true);
}

ScriptStatus& OpNextWorld(ScriptClient& client, ScriptState& state)
{
    ScriptWorld world;
    // Nothing here remembers the position between calls; the list itself has to, so OpFirstWorld
    // should start each walk.
    if (IScriptWorlds* worlds = client.Worlds(); worlds == nullptr || !worlds->Next(world)) world = ScriptWorld{};
    return PushWorld(state, world, true);
}

ScriptStatus& OpRestoreDefaultWorld(ScriptClient& client, ScriptState&)
{
    if (IScriptWorlds* worlds = client.Worlds()) worlds->RestoreDefaultWorld();
    return ScriptStatus::Continue;
}

ScriptStatus& OpChooseWorld(ScriptClient& client, ScriptState& state)
{
    // The host is copied into its own string before the next pop, so later stack changes cannot
    // alter it.
    const std::string host(state.PopString().AsString());
    const int32_t node = state.PopInt();
    // Checking before the call keeps a script with bad arguments from changing the chosen world.
    if (state.Faulted()) return ScriptStatus::Failed;
    IScriptWorlds* worlds = client.Worlds();
    state.PushInt(worlds != nullptr && worlds->ChooseWorld(node, host) ? 1 : 0);
    return ScriptStatus::Continue;
}

}  // namespace mrv
