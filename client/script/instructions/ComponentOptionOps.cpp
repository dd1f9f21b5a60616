// Performing a component's option from a script, as if the player had chosen it: by packed id
// and child index, or on the active component.
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;

// Option n (1..10) of the component through the interface manager, with an empty op base.
ScriptStatus& PerformComponentOpChecked(int32_t n, const ComponentPtr& component, InterfaceManager* manager)
{
    if (n < 1 || n > 10 || !component) return ScriptSystem::Fail();
    static const std::string kNoOpBase;
    if (manager != nullptr) {
        manager->SelectComponentOp(component, PackedIdOf(*component),
                                   component->childIndex == kNoIndex ? -1 : int32_t(component->childIndex), n,
                                   &kNoOpBase);
    }
    return ScriptStatus::Continue;
}

}  // namespace

ScriptStatus& OpPerformComponentOp(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const auto [packedId, childIndex, n] = v;
    ComponentPtr component;
    if (InterfaceList* list = client.Interfaces(); list != nullptr && packedId != -1) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        component = list->GetComponent(status, packedId, childIndex);
        if (status != ArchiveStatus::Ready) component.reset();
    }
    return PerformComponentOpChecked(n, component, client.InterfaceRuntime());
}

ScriptStatus& OpPerformActiveComponentOp(ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const ComponentPtr component = ActiveSlot(state).component;
    return PerformComponentOpChecked(v[0], component, client.InterfaceRuntime());
}

}  // namespace mrv
