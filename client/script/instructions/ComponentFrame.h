// What the component instructions share: the by-id and active frames that find the component a
// body acts on, the two hook frames, the change mark that holds the server's value of a
// property back after a script changed it, and the re-layout after a change of geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptStatus.h"
#include "client/script/ScriptSystem.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/Interface.h"

namespace mrv {

class InterfaceList;

// One body behind the by-id and active forms of an instruction. Either reference may be empty;
// the body keeps neither after it returns.
using ComponentOpBody = ScriptStatus& (*)(const std::shared_ptr<Component>& component,
                                          const std::shared_ptr<Interface>& iface, ScriptClient& client,
                                          ScriptState& state);
// One body behind a pair of hook instructions: the component (never empty) and its hook table.
using HookOpBody = ScriptStatus& (*)(const std::shared_ptr<Component>& component, ComponentHooks& hooks,
                                     ScriptClient& client, ScriptState& state);

// Pops the packed id and runs body on that static component (empty for -1, an unknown
// interface, an index past the slots or an empty slot) and its interface; a Suspend puts the
// id back for the resumed run.
ScriptStatus& RunComponentOpById(ScriptClient& client, ScriptState& state, ComponentOpBody body);
// Runs body on counted copies of the active slot the operand chooses (1 the second slot).
ScriptStatus& RunComponentOpOnActive(ScriptClient& client, ScriptState& state, ComponentOpBody body);
// The hook frames: as above, with the component's hook table (an empty one attached when it has
// none) in place of the interface. Without a component the run fails.
ScriptStatus& RunHookOpById(ScriptClient& client, ScriptState& state, HookOpBody body);
ScriptStatus& RunHookOpOnActive(ScriptClient& client, ScriptState& state, HookOpBody body);

// The failure of a body: the fault an operand access already marked, else a new script error
// with its backtrace.
inline ScriptStatus& Refuse(ScriptState& state)
{
    return state.Faulted() ? ScriptStatus::Failed : ScriptSystem::Fail();
}

// Pops N ints in one step into values (the first pushed first); false, with the fault marked and
// nothing popped, when the stack holds fewer.
template <size_t N>
bool PopInts(ScriptState& state, int32_t (&values)[N])
{
    if (state.IntCount() < N) {
        state.MarkFault("int stack empty");
        return false;
    }
    for (size_t i = N; i-- > 0;) values[i] = state.PopInt();
    return true;
}

// The active slot the current instruction's operand chooses.
inline ComponentRef& ActiveSlot(ScriptState& state)
{
    return state.secondary ? state.secondaryComponent : state.primaryComponent;
}

// The loaded interface of the id (decoded by the lookup when absent, marks allowed), or null.
std::shared_ptr<Interface> FindInterface(ScriptClient& client, int32_t interfaceId);

// The static component at packedId: its interface decoded by the lookup when not loaded yet;
// empty for -1, a missing interface, an index past the slots or an empty slot. iface (when
// given) receives the interface.
std::shared_ptr<Component> FindStaticComponent(ScriptClient& client, int32_t packedId,
                                               std::shared_ptr<Interface>* iface = nullptr);

// The change mark of a static component of an interface that allows marks: the server's values
// of (kind, component) wait until 500 ms after the last mark.
void MarkLocalChange(const Component& component, const Interface* iface, ScriptClient& client, KeyedKind kind);

// The component laid out against its layout parent, then a container's children.
void RelayoutComponent(ScriptClient& client, const std::shared_ptr<Component>& component,
                       const std::shared_ptr<Interface>& iface);

// The packed id of a component as the queries push it: -1 for component index 0xFFFF.
inline int32_t PackedIdOf(const Component& component)
{
    return component.componentIndex == kNoIndex ? -1 : component.PackedId();
}

// The container a create or delete acts on: the component when it is a container, else its
// living parent when that is one; null otherwise.
std::shared_ptr<Component> ContainerOrParent(const std::shared_ptr<Component>& component);

// The two forms of one body: Op<Name> (by id) and Op<Name>OnActive.
#define MRV_COMPONENT_OP_PAIR(Name, Body)                                                                 \
    ScriptStatus& Op##Name(ScriptClient& client, ScriptState& state)                                      \
    {                                                                                                      \
        return RunComponentOpById(client, state, Body);                                                   \
    }                                                                                                      \
    ScriptStatus& Op##Name##OnActive(ScriptClient& client, ScriptState& state)                            \
    {                                                                                                      \
        return RunComponentOpOnActive(client, state, Body);                                               \
    }

}  // namespace mrv
