// Run start: the run's stacks emptied and its variable domains bound.
#include "client/script/ScriptSystem.h"

#include "client/scene/entities/CharacterEntity.h"
#include "client/state/GroupChannel.h"

namespace mrv {

// Gives a run its starting point and hands it to the interpreter. BindRun empties the stacks and
// frames, takes the script and maps domain numbers to variable stores; Execute then runs the
// script within the budget. Locals are not sized here, so the state must already have been
// prepared for this script.
void ScriptSystem::StartRun(std::shared_ptr<Script> script, uint32_t budget, PooledScriptState& state)
{
    BindRun(std::move(script), state);
    Execute(state, budget);
}

void ScriptSystem::BindRun(std::shared_ptr<Script> script, PooledScriptState& state)
{
    state.ClearStacks();
    // Each fetch advances the counter first, so -1 makes instruction 0 the first one executed.
    state.SetProgramCounter(-1);
    state.SetScript(std::move(script));
    state.ClearFrames();
    state.primaryDomains.Clear();
    ScriptClient& client = Client();
    // A store that is not there is not bound: the variable instruction then fails the run.
    const auto bind = [](ScriptDomainMap& map, uint32_t domain, VarDomain* store) {
        if (store != nullptr) map.Set(domain, store);
    };
    bind(state.primaryDomains, 0, client.ClientVariables());
    bind(state.primaryDomains, 2, client.GameVariables());
    bind(state.primaryDomains, 6, client.LinkedVariables());
    bind(state.primaryDomains, 7, state.contextE.get());
    if (GroupMemberLists* groups = client.GroupChannels(); groups != nullptr && groups->Get())
        state.primaryDomains.Set(9, &groups->Get()->m_variables);
    if (state.contextA && (state.contextA->kind == kEntityPlayer || state.contextA->kind == kEntityNpc)) {
        // The kind test above is what makes this unchecked cast valid; other kinds bind neither
        // domain.
        auto* character = static_cast<CharacterEntity*>(state.contextA.get());
        if (character->kind == kEntityPlayer)
            state.secondaryDomains.Set(0, &character->variableDomain);
        else
            state.primaryDomains.Set(1, &character->variableDomain);
    }
}

}  // namespace mrv
