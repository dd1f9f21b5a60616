// The component instruction frames, the change mark and the re-layout.
#include "client/script/instructions/ComponentFrame.h"

#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

// The interface of the list entry for interfaceId, decoding it (with detached set) when absent.
std::shared_ptr<Interface> LookUp(InterfaceList* list, int32_t interfaceId, bool detached)
{
    if (list == nullptr) return nullptr;
    // Starts as Missing and is replaced through the call. The interface is handed on only when the
    // status is Ready; with any other status the caller sees null, whatever the list returned.
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = list->GetInterface(status, interfaceId, detached);
    return status == ArchiveStatus::Ready ? iface : nullptr;
}

std::shared_ptr<Component> SlotOf(const std::shared_ptr<Interface>& iface, int32_t packedId)
{
    // The low 16 bits of a packed id are the slot index: 0x00120003 selects slot 3. The result can
    // still be null when the slot exists but is empty.
    const size_t index = uint32_t(packedId) & 0xFFFF;
    if (!iface || index >= iface->slots.size()) return nullptr;
    return iface->slots[index].component;
}

// Creates the table on first use, so a component without hooks carries only an empty pointer. The
// reference belongs to the component and is valid while the component keeps that table.
ComponentHooks& HooksOf(Component& component)
{
    if (!component.hooks) component.hooks = std::make_unique<ComponentHooks>();
    return *component.hooks;
}

}  // namespace

std::shared_ptr<Interface> FindInterface(ScriptClient& client, int32_t interfaceId)
{
    return LookUp(client.Interfaces(), interfaceId, false);
}

// The high 16 bits name the interface and the low 16 the slot: 0x00120003 is slot 3 of interface
// 18. The shift is unsigned, so an id with its top bit set still gives a positive interface
// number. For -1 the function returns early and leaves the iface argument unwritten.
std::shared_ptr<Component> FindStaticComponent(ScriptClient& client, int32_t packedId, std::shared_ptr<Interface>* iface)
{
    if (packedId == -1) return nullptr;
    std::shared_ptr<Interface> found = LookUp(client.Interfaces(), int32_t(uint32_t(packedId) >> 16), false);
    std::shared_ptr<Component> component = SlotOf(found, packedId);
    // Moved out only after SlotOf has read it, and written even when the slot turned out empty.
    if (iface != nullptr) *iface = std::move(found);
    return component;
}

ScriptStatus& RunComponentOpById(ScriptClient& client, ScriptState& state, ComponentOpBody body)
{
    const int32_t packedId = state.PopInt();
    // A fault marked by the pop ends the run before its value is used for a lookup.
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<Component> component = FindStaticComponent(client, packedId);
    const int32_t interfaceId = packedId == -1 ? 0xFFFF : int32_t(uint32_t(packedId) >> 16);
    // The second lookup decodes the interface detached only when the first did not find it.
    const std::shared_ptr<Interface> iface = LookUp(client.Interfaces(), interfaceId, true);
    ScriptStatus& status = body(component, iface, client, state);
    // Only the id is restored here, and it goes on top, where the resumed run pops it first.
    // Operands the body popped itself are not put back by this frame.
    if (status.code == ScriptStatus::kSuspend) state.PushInt(packedId);
    return status;
}

ScriptStatus& RunComponentOpOnActive(ScriptClient& client, ScriptState& state, ComponentOpBody body)
{
    const ComponentRef& slot = ActiveSlot(state);
    // Copies: a body that overwrites the slot keeps its references until it returns.
    const std::shared_ptr<Component> component = slot.component;
    const std::shared_ptr<Interface> iface = slot.interface;
    return body(component, iface, client, state);
}

ScriptStatus& RunHookOpById(ScriptClient& client, ScriptState& state, HookOpBody body)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<Component> component = FindStaticComponent(client, packedId);
    // Refused before the body runs, which is why a hook body may use the component without a null
    // test.
    if (!component) return Refuse(state);
    ScriptStatus& status = body(component, HooksOf(*component), client, state);
    if (status.code == ScriptStatus::kSuspend) state.PushInt(packedId);
    return status;
}

// No id was popped here, so a Suspend needs nothing put back and the status passes straight
// through.
ScriptStatus& RunHookOpOnActive(ScriptClient& client, ScriptState& state, HookOpBody body)
{
    const std::shared_ptr<Component> component = ActiveSlot(state).component;
    if (!component) return Refuse(state);
    return body(component, HooksOf(*component), client, state);
}

void MarkLocalChange(const Component& component, const Interface* iface, ScriptClient& client, KeyedKind kind)
{
    // Dynamic components and detached interfaces get no mark, nor does a call without an
    // interface; the function then returns silently.
    if (!component.IsStatic() || iface == nullptr || iface->detached != 0) return;
    KeyedValueStore* store = client.KeyedValues();
    if (store == nullptr) return;
    store->Release(store->GetOrCreate(int32_t(kind), PackedIdOf(component)));
}

void RelayoutComponent(ScriptClient& client, const std::shared_ptr<Component>& component,
                       const std::shared_ptr<Interface>& iface)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    if (manager == nullptr || !component) return;
    // The component is laid out before its children, so their pass starts from the container's
    // updated geometry.
    manager->LayoutComponent(component, iface);
    if (component->IsContainer()) {
        const std::shared_ptr<Component> copy = component;
        manager->LayoutChildren(copy, false, true);
    }
}

std::shared_ptr<Component> ContainerOrParent(const std::shared_ptr<Component>& component)
{
    if (!component) return nullptr;
    if (component->IsContainer()) return component;
    // The parent link is weak, so the lock yields null once the parent is gone. Only this one
    // level is tried: a parent that is not a container gives null and the search does not climb
    // further.
    std::shared_ptr<Component> parent = component->parentRef.lock();
    return parent && parent->IsContainer() ? parent : nullptr;
}

}  // namespace mrv
