// The dynamic child instructions (create, delete, find, free indexes, index conversions, child
// order) and the active-component selection and tree queries. A created child becomes the
// active component; the selections report failure by pushing 0, the queries answer -1, 0 or an
// empty text for what is missing.
#include <string>
#include <string_view>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/ui/ComponentRefs.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentFactory.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// Raw child indexes the conversions accept: one bucket past those the pairs name.
constexpr uint32_t kRawChildIndexLimit = uint32_t(kMaxChildIndex) + 1;

// A (bucket, index within the bucket) pair the create and find instructions accept.
bool ValidPair(int32_t bucket, int32_t index)
{
    // The unsigned cast turns a negative bucket into a huge number, so one comparison rejects both
    // ends.
    if (uint32_t(bucket) > uint32_t(kChildBucketCount - 1)) return false;
    // Bucket 0 is the large one with 4096 indexes; each later bucket holds 256. So (0, 300) is
    // valid and (1, 300) is not.
    return index >= 0 && index < (bucket == 0 ? 4096 : 256);
}

// Null for an empty component as well as for one that is not a container, so callers need one
// test.
ContainerBase* AsContainer(const ComponentPtr& component)
{
    return component && component->IsContainer() ? static_cast<ContainerBase*>(component.get()) : nullptr;
}

// Makes a child of type under parent at childIndex (replacing a child of that index) and puts
// it with iface into the active slot.
ScriptStatus& CreateChildComponent(const ComponentPtr& parent, const InterfacePtr& iface, int32_t type,
                                   int32_t childIndex, ScriptState& state)
{
    // Checked here as well as in the callers, because the new child takes its client and owner
    // from the parent.
    if (!parent || !parent->IsContainer()) return Refuse(state);
    ComponentPtr child;
    ClientApp* const clientSlot = parent->client;
    // Only the low 8 bits of the type count, so 259 creates the same type as 3.
    ComponentFactory::Create(child, &clientSlot, parent->owner, uint32_t(type) & 0xFF, 0);
    if (!child) return Refuse(state);  // a type without a class
    // The narrowing loses nothing: callers let through only valid pairs or raw indexes below
    // 64256, which fit in 16 bits.
    Component::InitAsChild(*child, parent, uint16_t(childIndex));
    if (!Component::InsertChild(parent, child)) return Refuse(state);
    // The slot is written only after the insertion has succeeded, so a refused creation leaves the
    // previous selection in place. Component and interface are replaced together to keep the slot
    // consistent.
    ComponentRef& slot = ActiveSlot(state);
    slot.component = std::move(child);
    slot.interface = iface;
    return ScriptStatus::Continue;
}

ScriptStatus& CreateChildBody(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // type, bucket, index
    if (!PopInts(state, v)) return Refuse(state);
    // Lets a script name either a container or something inside one: ContainerOrParent supplies
    // the container the new child goes into.
    const ComponentPtr parent = ContainerOrParent(c);
    if (!parent || !ValidPair(v[1], v[2])) return Refuse(state);
    return CreateChildComponent(parent, iface, v[0], ChildIndexFromBucket(v[1], v[2]), state);
}

// The parent in whose child order a component moves: a static component's static parent (or,
// for a root, the component its interface hangs under), a dynamic child's container.
ScriptStatus& MoveInParentOrder(const ComponentPtr& c, const InterfacePtr& iface, ScriptState& state, bool toStart)
{
    // An empty component and a static one without a reachable parent have no order to change and
    // are passed over. A dynamic child whose container is gone is refused instead.
    if (!c) return ScriptStatus::Continue;
    ComponentPtr parent;
    if (c->IsStatic()) {
        if (c->parentIndex != kNoIndex) {
            // The parent is looked up by index in the given interface; the bounds check covers a
            // missing slot, and the parent then stays empty.
            if (iface && c->parentIndex < iface->slots.size()) parent = iface->slots[c->parentIndex].component;
        } else {
            parent = c->parentRef.lock();
        }
        if (!parent) return ScriptStatus::Continue;
    } else {
        parent = c->parentRef.lock();
        if (!parent) return Refuse(state);
    }
    Component::MoveInDrawOrder(*parent, c, toStart);
    return ScriptStatus::Continue;
}

ScriptStatus& MoveToEndBody(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient&, ScriptState& state)
{
    return MoveInParentOrder(c, iface, state, false);
}

ScriptStatus& MoveToStartBody(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient&, ScriptState& state)
{
    return MoveInParentOrder(c, iface, state, true);
}

// Builds the packed id with the interface in the upper 16 bits: interface 5 and parent index 3
// give 327683. Casting to unsigned before the shift keeps interface ids from 32768 upwards from
// overflowing a signed int. A component without a parent index answers -1.
int32_t ParentIdOf(const Component& c)
{
    return c.parentIndex == kNoIndex ? -1 : int32_t(uint32_t(c.interfaceId) << 16 | c.parentIndex);
}

// Never refuses: an empty component, no manager, a lookup that is not ready and a missing parent
// all push -1, so -1 does not tell a script which of them it met.
ScriptStatus& LayoutParentBody(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client,
                               ScriptState& state)
{
    InterfaceManager* manager = client.InterfaceRuntime();
    int32_t id = -1;
    if (c && manager != nullptr) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        const ComponentPtr parent = manager->GetLayoutParent(status, c, iface);
        if (status == ArchiveStatus::Ready && parent) id = PackedIdOf(*parent);
    }
    state.PushInt(id);
    return ScriptStatus::Continue;
}

// Rewrites the child index on top of the int stack with convert; above 64255 (unsigned) fails.
template <typename Convert>
ScriptStatus& ConvertTop(ScriptState& state, Convert convert)
{
    // The operand is consumed even when it is refused. The unsigned comparison also rejects
    // negatives, so convert sees only 0 to 64255 and may shift and mask freely.
    const int32_t value = state.PopInt();
    if (state.Faulted() || uint32_t(value) >= kRawChildIndexLimit) return Refuse(state);
    state.PushInt(convert(value));
    return ScriptStatus::Continue;
}

// Select the slot's component's weak link (parent or static ancestor) into the slot.
ScriptStatus& SelectLink(ScriptState& state, std::weak_ptr<Component> Component::*link)
{
    // The link is locked into a strong pointer before the slot changes, because overwriting the
    // slot may release the very component that holds the link. On a miss the slot keeps its
    // component.
    ComponentRef& slot = ActiveSlot(state);
    ComponentPtr next = slot.component ? ((*slot.component).*link).lock() : nullptr;
    if (!next) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    // Only the component moves; slot.interface stays as it was, even when the parent belongs to
    // another interface. Code that needs the matching interface must go by the component's
    // interfaceId.
    slot.component = std::move(next);
    state.PushInt(1);
    return ScriptStatus::Continue;
}

}  // namespace

// These bodies receive the component and its interface as arguments, so the by-id and active forms
// share them. The functions that follow fetch their own component.
MRV_COMPONENT_OP_PAIR(CreateChild, CreateChildBody)
MRV_COMPONENT_OP_PAIR(MoveToOrderEnd, MoveToEndBody)
MRV_COMPONENT_OP_PAIR(MoveToOrderStart, MoveToStartBody)
MRV_COMPONENT_OP_PAIR(GetLayoutParentId, LayoutParentBody)

ScriptStatus& OpCreateChildAt(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // packed id, type, child index
    // Takes a raw child index rather than a bucket pair, so it is checked against the raw limit
    // and not with ValidPair.
    if (!PopInts(state, v) || uint32_t(v[2]) >= kRawChildIndexLimit) return Refuse(state);
    InterfacePtr iface;
    const ComponentPtr parent = FindStaticComponent(client, v[0], &iface);
    // A missing interface is an error, but a missing or non-container component inside an existing
    // one is passed over: nothing is created, nothing is pushed and the selection stays.
    if (!iface) return Refuse(state);
    if (!parent || !parent->IsContainer()) return ScriptStatus::Continue;
    return CreateChildComponent(parent, iface, v[1], v[2], state);
}

// Finds a dynamic child through the parent pair and creates the new one in that child or, if it is
// no container, in its parent. The lookup fills a local reference, so a failure on the way leaves
// the active slot alone.
ScriptStatus& OpCreateChildUnder(ScriptClient& client, ScriptState& state)
{
    int32_t v[6];  // type, bucket, index, parent bucket, parent index, packed id
    if (!PopInts(state, v) || !ValidPair(v[3], v[4])) return Refuse(state);
    InterfaceList* list = client.Interfaces();
    if (list == nullptr) return Refuse(state);
    ComponentRef resolved;
    if (resolved.ResolveChild(*list, uint32_t(v[5]), ChildIndexFromBucket(v[3], v[4])) !=
        ArchiveStatus::Ready)
        return Refuse(state);
    const ComponentPtr parent = ContainerOrParent(resolved.component);
    if (!parent || !ValidPair(v[1], v[2])) return Refuse(state);
    ScriptStatus& status = CreateChildComponent(parent, resolved.interface, v[0], ChildIndexFromBucket(v[1], v[2]), state);
    // The helper reports failure through the status it returns, so its code must be tested before
    // the 1 is pushed; a failed creation pushes nothing.
    if (status.code != ScriptStatus::kContinue) return status;
    state.PushInt(1);
    return ScriptStatus::Continue;
}

// A missing or non-container component is not an error; the call then simply does nothing. The
// active slot is not touched.
ScriptStatus& OpDeleteChildren(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (ContainerBase* container = AsContainer(FindStaticComponent(client, packedId))) container->DeleteDynamicChildren();
    return ScriptStatus::Continue;
}

ScriptStatus& OpDeleteActiveChildren(ScriptClient&, ScriptState& state)
{
    ComponentRef& slot = ActiveSlot(state);
    if (!slot.component) return Refuse(state);
    // With a non-container selected, its parent is the target. The slot moves there before the
    // deletion, so it does not go on holding a child that is about to be removed.
    if (!slot.component->IsContainer()) {
        ComponentPtr parent = slot.component->parentRef.lock();
        if (!parent || !parent->IsContainer()) return Refuse(state);
        slot.component = std::move(parent);
    }
    // A copy: the deletion may drop the last other reference of a child the slot held.
    const ComponentPtr container = slot.component;
    // The cast holds because both ways to this point have checked IsContainer.
    static_cast<ContainerBase&>(*container).DeleteDynamicChildren();
    return ScriptStatus::Continue;
}

// An invalid pair or an empty stack is an error, while a child that cannot be resolved only
// answers 0.
ScriptStatus& OpDeleteChildrenAt(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // bucket, index, packed id
    if (!PopInts(state, v) || !ValidPair(v[0], v[1])) return Refuse(state);
    InterfaceList* list = client.Interfaces();
    ComponentRef resolved;
    if (list == nullptr ||
        resolved.ResolveChild(*list, uint32_t(v[2]), ChildIndexFromBucket(v[0], v[1])) !=
            ArchiveStatus::Ready) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    const ComponentPtr container = ContainerOrParent(resolved.component);
    if (!container) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    static_cast<ContainerBase&>(*container).DeleteDynamicChildren();
    // Selects the container without its interface; slot.interface keeps its earlier value.
    // HiddenFlagsOf in the property instructions allows for this case.
    ActiveSlot(state).component = container;
    state.PushInt(1);
    return ScriptStatus::Continue;
}

// Removes the selected dynamic child by its child index from the static component at its
// componentIndex. The slot itself is not cleared, so it keeps the removed child alive and selected
// until another selection replaces it.
ScriptStatus& OpDeleteActiveChild(ScriptClient&, ScriptState& state)
{
    const ComponentRef& slot = ActiveSlot(state);
    if (!slot.component || slot.component->IsStatic() || !slot.interface) return Refuse(state);
    const Component& child = *slot.component;
    const Interface& iface = *slot.interface;
    // A componentIndex outside the interface has no container to remove from, so the call ends
    // without an error.
    if (child.componentIndex >= iface.slots.size()) return ScriptStatus::Continue;
    const ComponentPtr ancestor = iface.slots[child.componentIndex].component;
    if (ancestor && ancestor->IsContainer()) Component::RemoveChild(ancestor, child.childIndex);
    return ScriptStatus::Continue;
}

// Pushes 0 only for a child that is missing from an existing container. A missing container is
// refused, so a script cannot use this to test for the container itself.
ScriptStatus& OpHasChild(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // bucket, index, packed id
    if (!PopInts(state, v) || !ValidPair(v[0], v[1])) return Refuse(state);
    const ComponentPtr container = FindStaticComponent(client, v[2]);
    if (!container || !container->IsContainer()) return Refuse(state);
    state.PushInt(Component::FindChild(*container, ChildIndexFromBucket(v[0], v[1])) ? 1 : 0);
    return ScriptStatus::Continue;
}

// On a miss it pushes 0 and leaves the earlier selection in place, unlike OpSelectComponent, which
// clears the slot. On a hit component and interface are replaced together.
ScriptStatus& OpSelectChild(ScriptClient& client, ScriptState& state)
{
    int32_t v[3];  // packed id, bucket, index
    if (!PopInts(state, v) || !ValidPair(v[1], v[2])) return Refuse(state);
    InterfacePtr iface;
    const ComponentPtr container = FindStaticComponent(client, v[0], &iface);
    if (!container || !container->IsContainer()) return Refuse(state);
    ComponentPtr child = Component::FindChild(*container, ChildIndexFromBucket(v[1], v[2]));
    if (!child) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    ComponentRef& slot = ActiveSlot(state);
    slot.component = std::move(child);
    slot.interface = std::move(iface);
    state.PushInt(1);
    return ScriptStatus::Continue;
}

// Searches bucket 0. A missing or non-container component answers 0 here, while the form with a
// bucket refuses it.
ScriptStatus& OpGetFreeChildIndex(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ComponentPtr container = FindStaticComponent(client, packedId);
    if (!container || !container->IsContainer()) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    const int32_t index = Component::NextFreeChildIndex(*container, 0);
    // A negative result means no index was found; it is refused rather than handed to the script
    // as an index.
    if (index < 0) return Refuse(state);
    state.PushInt(index);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetFreeChildIndexInBucket(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // bucket, packed id
    // The same bucket range as in ValidPair; the unsigned cast rejects negative buckets too.
    if (!PopInts(state, v) || uint32_t(v[0]) >= uint32_t(kChildBucketCount)) return Refuse(state);
    const ComponentPtr container = FindStaticComponent(client, v[1]);
    if (!container || !container->IsContainer()) return Refuse(state);
    const int32_t index = Component::NextFreeChildIndex(*container, v[0]);
    if (index < 0) return Refuse(state);
    state.PushInt(index);
    return ScriptStatus::Continue;
}

ScriptStatus& OpChildIndexToIndexInBucket(ScriptClient&, ScriptState& state)
{
    // Masking is enough because 4096 is a multiple of 256, so each later bucket starts with its
    // low 8 bits at zero. Raw index 4660 gives 52, while 100 lies in bucket 0 and stays 100.
    return ConvertTop(state, [](int32_t value) { return value >= 4096 ? value & 0xFF : value; });
}

ScriptStatus& OpChildIndexToBucket(ScriptClient&, ScriptState& state)
{
    // The counterpart for the bucket: 4660 - 4096 = 564, and 564 >> 8 is 2, plus 1 makes bucket 3.
    // Anything below 4096 is bucket 0.
    return ConvertTop(state, [](int32_t value) { return value >= 4096 ? ((value - 4096) >> 8) + 1 : 0; });
}

// ---- selection and queries ----

ScriptStatus& OpSelectComponent(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    ComponentRef& slot = ActiveSlot(state);
    InterfaceList* list = client.Interfaces();
    // Resolves straight into the active slot, so a failure has to clear it; otherwise later active
    // instructions could act on a stale or half-filled selection.
    if (list == nullptr || slot.Resolve(*list, uint32_t(packedId)) != ArchiveStatus::Ready) {
        slot.Clear();
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    state.PushInt(1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSelectComponentChild(ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // packed id, child index
    if (!PopInts(state, v)) return Refuse(state);
    // An index out of range answers 0 before the slot is touched, so the old selection survives
    // it. A failed lookup further down clears the slot instead.
    if (uint32_t(v[1]) >= kRawChildIndexLimit) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    ComponentRef& slot = ActiveSlot(state);
    InterfaceList* list = client.Interfaces();
    const bool ready = list != nullptr && slot.ResolveChild(*list, uint32_t(v[0]), v[1]) == ArchiveStatus::Ready;
    if (!ready) slot.Clear();
    state.PushInt(ready ? 1 : 0);
    return ScriptStatus::Continue;
}

// Follows the direct parent link, while the next instruction follows the link to the static
// ancestor; both push 1 or 0 through SelectLink.
ScriptStatus& OpSelectActiveParent(ScriptClient&, ScriptState& state) { return SelectLink(state, &Component::parentRef); }

ScriptStatus& OpSelectActiveStaticAncestor(ScriptClient&, ScriptState& state)
{
    return SelectLink(state, &Component::rootRef);
}

// Static components have no child index, so they answer -1, just like an empty slot.
ScriptStatus& OpGetActiveChildIndex(ScriptClient&, ScriptState& state)
{
    const ComponentPtr& c = ActiveSlot(state).component;
    state.PushInt(c && !c->IsStatic() ? int32_t(c->childIndex) : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetActiveParentId(ScriptClient&, ScriptState& state)
{
    const ComponentPtr& c = ActiveSlot(state).component;
    state.PushInt(c ? ParentIdOf(*c) : -1);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetParentId(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    InterfacePtr iface;
    const ComponentPtr c = FindStaticComponent(client, packedId, &iface);
    // Separates the two misses: an interface that is not there is an error, while a missing
    // component in an existing one answers -1, as a component without a parent does.
    if (!iface) return Refuse(state);
    state.PushInt(c ? ParentIdOf(*c) : -1);
    return ScriptStatus::Continue;
}

// A missing component answers an empty text, which a script cannot tell from a component whose
// name is empty.
ScriptStatus& OpGetComponentName(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const ComponentPtr c = FindStaticComponent(client, packedId);
    state.PushString(c ? std::string_view(c->name) : std::string_view());
    return ScriptStatus::Continue;
}

// Derives the interface's name from its first component: the part of that name before the colon,
// or an empty text when the interface or the component is missing.
ScriptStatus& OpGetInterfaceName(ScriptClient& client, ScriptState& state)
{
    const int32_t interfaceId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // Keeps the low 16 bits, so this expects a plain interface id. A packed id such as 327683
    // would look up interface 3, not 5.
    const InterfacePtr iface = FindInterface(client, interfaceId & 0xFFFF);
    std::string_view name;
    if (iface && !iface->slots.empty() && iface->slots[0].component) {
        name = iface->slots[0].component->name;
        // "shop:main" gives "shop". Without a colon find returns npos, and substr then keeps the
        // whole name. The view points into the component's own string, which iface keeps alive
        // until the push.
        name = name.substr(0, name.find(':'));
    }
    state.PushString(name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetInterfaceComponentCount(ScriptClient& client, ScriptState& state)
{
    const int32_t interfaceId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const InterfacePtr iface = FindInterface(client, interfaceId & 0xFFFF);
    if (!iface) return Refuse(state);
    // Counts the slots, including any that hold no component, so an index below this count may
    // still have nothing behind it.
    state.PushInt(int32_t(iface->slots.size()));
    return ScriptStatus::Continue;
}

ScriptStatus& OpGetComponentAuxValue(ScriptClient& client, ScriptState& state)
{
    const int32_t packedId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // A missing component is not an error here and answers 0.
    const ComponentPtr c = FindStaticComponent(client, packedId);
    // The colour server packet 0 gave the component; 0 until one arrives.
    state.PushInt(c ? c->m_serverColour : 0);
    return ScriptStatus::Continue;
}

}  // namespace mrv
