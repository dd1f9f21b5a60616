// Decoding an interface's group, the hidden flags of its lists and the ids it unloads.
#include "client/ui/components/Interface.h"

#include <map>

#include "core/log/Logger.h"

namespace mrv {

namespace {

// The first entry of list whose component has the index (component index or child index).
ComponentSlot* FindEntry(std::vector<ComponentSlot>& list, uint16_t index, bool byChildIndex)
{
    // Empty slots are skipped before either index is read, so a list may hold slots without a
    // component. The search is linear and stops at the first match, and an index that nobody
    // carries gives null.
    for (ComponentSlot& entry : list) {
        if (!entry.component) continue;
        const uint16_t at = byChildIndex ? entry.component->childIndex : entry.component->componentIndex;
        if (at == index) return &entry;
    }
    return nullptr;
}

// Each list holds its own slot with its own hidden flag beside the component pointer, so changing
// the flag in one list leaves the others as they were. An index missing from the list is ignored,
// which lets callers pass an empty draw order.
void SetInList(std::vector<ComponentSlot>& list, uint16_t index, bool byChildIndex, uint8_t hidden)
{
    if (ComponentSlot* entry = FindEntry(list, index, byChildIndex)) entry->hidden = hidden;
}

// Null for a null reference as well as for a component that is no container, so callers can pass
// an empty slot straight in.
ContainerBase* AsContainer(const std::shared_ptr<Component>& component)
{
    if (!component || !component->IsContainer()) return nullptr;
    return dynamic_cast<ContainerBase*>(component.get());
}

}  // namespace

// Components are shared between these lists and the containers' child lists, so clearing the first
// two mostly drops references; a component goes with its last holder.
Interface::~Interface()
{
    rootDrawOrder.clear();
    roots.clear();
    slots.clear();
}

void Interface::Decode(Interface& iface, void* owner, int32_t interfaceId, bool detached,
                       const std::vector<PacketT>& files, const ComponentCreator& creator)
{
    iface.id = interfaceId;
    iface.detached = detached ? 1 : 0;
    iface.rootDrawOrder.clear();
    iface.roots.clear();
    // Slots start hidden and empty. A record that is skipped or fails below keeps that state, and
    // IsComponentHidden then reports its index as hidden.
    iface.slots.assign(files.size(), ComponentSlot{1, nullptr});

    const size_t count = files.size();
    for (size_t i = 0; i < count; ++i) {
        if (files[i].Size() == 0) continue;
        // The input files are const, so the read position, limit and failure state are reset on a
        // local packet.
        PacketT file = files[i];
        file.ClearLimit();
        file.ClearFailure();
        file.position = 0;
        ComponentRecordHeader header;
        if (!ReadComponentRecordHeader(file, header)) {
            Logger::Instance().Printf("Interface %d: record %zu ends in its header at %llu", int(interfaceId), i,
                                      static_cast<unsigned long long>(file.position));
            continue;
        }
        // An empty creator is treated like an unknown type: the record is logged and its slot
        // stays empty.
        std::shared_ptr<Component> component = creator ? creator(owner, header.type, header.kind) : nullptr;
        if (!component) {
            Logger::Instance().Printf("Interface %d: record %zu has no class for type %d kind %d", int(interfaceId), i,
                                      int(header.type), int(header.kind));
            continue;
        }
        // The identity is set before the body is read, so the body reader already sees it. The
        // interface id is cut to 16 bits here, while iface.id keeps the full value.
        component->interfaceId = uint16_t(interfaceId);
        component->componentIndex = uint16_t(i);
        component->name = header.name;
        if (!ReadComponentRecordBody(file, header, *component)) {
            Logger::Instance().Printf("Interface %d: record %zu ends before its fields at %llu", int(interfaceId), i,
                                      static_cast<unsigned long long>(file.position));
            continue;
        }
        // The braces evaluate left to right, so the hidden flag is read before the pointer is
        // moved out. Swapping the two would read through a null pointer.
        iface.slots[i] = ComponentSlot{component->hidden, std::move(component)};
    }

    // The links accepted so far form a forest: a link i -> p is refused when i is p or one of
    // p's ancestors.
    std::vector<int32_t> parentOf(count, -1);
    // Climbs from `of` to its root and ends because accepted links hold no cycle. With 3 -> 5
    // accepted, the later link 5 -> 3 is tested from 3: its parent is 5, the candidate, so the
    // link is refused and 5 becomes a root.
    const auto isAncestorOrSelf = [&](int32_t candidate, int32_t of) {
        for (int32_t at = of; at >= 0; at = parentOf[size_t(at)]) {
            if (at == candidate) return true;
        }
        return false;
    };
    // Links are gathered first and applied afterwards because a parent may have a higher index
    // than its child. Children are added in ascending index, which becomes the order of
    // staticChildren.
    std::map<int32_t, std::vector<size_t>> children;
    for (size_t i = 0; i < count; ++i) {
        Component* component = iface.slots[i].component.get();
        if (component == nullptr) continue;
        const uint16_t p = component->parentIndex;
        if (p == kNoIndex) continue;
        // The range test must come first, as it guards the slot access behind it.
        const bool valid = p < count && AsContainer(iface.slots[p].component) != nullptr &&
                           !isAncestorOrSelf(int32_t(i), int32_t(p));
        if (!valid) {
            Logger::Instance().Printf("Interface %d: component %zu names parent %d, made a root", int(interfaceId), i,
                                      int(p));
            // Clearing the index makes the next loop collect the component as a root, and makes
            // SetComponentHidden look for it among the roots.
            component->parentIndex = kNoIndex;
            continue;
        }
        parentOf[i] = p;
        children[p].push_back(i);
    }
    for (size_t i = 0; i < count; ++i) {
        const ComponentSlot& slot = iface.slots[i];
        if (slot.component && slot.component->parentIndex == kNoIndex) iface.roots.push_back(slot);
    }
    for (const auto& [p, list] : children) {
        const std::shared_ptr<Component>& parentRef = iface.slots[size_t(p)].component;
        ContainerBase* parent = AsContainer(parentRef);
        for (const size_t c : list) {
            const ComponentSlot& child = iface.slots[c];
            parent->staticChildren.push_back(child);
            // Both hooks run after the push, once per child, so the container already lists the
            // child when it is told. The child's link back is weak, so parent and child do not
            // keep each other alive.
            parent->OnChildAdded(child.component.get());
            parent->OnChildrenChanged();
            child.component->parentRef = parentRef;
        }
    }
}

ContainerBase* Interface::DynamicListsOf(const Component& component) const
{
    const std::shared_ptr<Component> parent = component.parentRef.lock();
    if (ContainerBase* container = AsContainer(parent)) return container;
    // Without a container parent, the component's own index is looked up among the static slots,
    // and the container found there supplies the lists.
    if (component.componentIndex >= slots.size()) return nullptr;
    return AsContainer(slots[component.componentIndex].component);
}

void Interface::SetComponentHidden(const std::shared_ptr<Component>& ref, bool hidden)
{
    if (!ref) return;
    Component& c = *ref;
    const uint8_t flag = hidden ? 1 : 0;
    // A static component's flag lives in the component, its slot, and either the root lists or its
    // parent's lists. All of them are written here so that drawing, lookup and the component
    // agree.
    if (c.IsStatic()) {
        if (c.componentIndex >= slots.size()) return;
        c.hidden = flag;
        slots[c.componentIndex].hidden = flag;
        if (c.parentIndex == kNoIndex) {
            SetInList(roots, c.componentIndex, false, flag);
            SetInList(rootDrawOrder, c.componentIndex, false, flag);
        } else if (c.parentIndex < slots.size()) {
            if (ContainerBase* parent = AsContainer(slots[c.parentIndex].component)) {
                SetInList(parent->staticChildren, c.componentIndex, false, flag);
                SetInList(parent->staticDrawOrder, c.componentIndex, false, flag);
            }
        }
        return;
    }
    // Dynamic components have no slot of their own and are matched by childIndex. If no container
    // can be found, nothing is changed, not even the component's own flag.
    ContainerBase* lists = DynamicListsOf(c);
    if (lists == nullptr) return;
    c.hidden = flag;
    SetInList(lists->dynamicChildren, c.childIndex, true, flag);
    SetInList(lists->dynamicDrawOrder, c.childIndex, true, flag);
}

bool Interface::IsComponentHidden(const std::shared_ptr<Component>& ref) const
{
    if (!ref) return true;
    const Component& c = *ref;
    // The answer comes from the slot or list entry, not from the component's flag, and anything
    // that cannot be found counts as hidden. Hidden ancestors are not considered.
    if (c.IsStatic()) return c.componentIndex >= slots.size() || slots[c.componentIndex].hidden != 0;
    ContainerBase* lists = DynamicListsOf(c);
    if (lists == nullptr) return true;
    const ComponentSlot* entry = FindEntry(lists->dynamicChildren, c.childIndex, true);
    return entry == nullptr || entry->hidden != 0;
}

void Interface::CollectComponentIds(std::vector<int32_t>& out) const
{
    // A component without an index is reported as -1. The walk goes one level below the roots, so
    // children of nested containers are not listed.
    const auto idOf = [](const Component& c) { return c.componentIndex == kNoIndex ? -1 : c.PackedId(); };
    for (const ComponentSlot& root : roots) {
        if (!root.component) continue;
        out.push_back(idOf(*root.component));
        if (const ContainerBase* container = AsContainer(root.component)) {
            for (const ComponentSlot& child : container->staticChildren) {
                if (child.component) out.push_back(idOf(*child.component));
            }
        }
    }
}

}  // namespace mrv
