// An interface in memory: one slot per file of its group, its root components and the static
// parent/child links between its components, decoded from the group's component records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentRecord.h"
#include "core/container/Packet.h"

namespace mrv {

class Interface {
public:
    Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    // The draw order, the roots, then the slots.
    ~Interface();

    // Fills a fresh interface from the group's files, one component per non-empty file; owner
    // goes to the creator unchanged. A record cut short, or a (type, kind) the creator cannot
    // make, leaves its slot empty (logged). A parent index that names no container of the
    // group, the component itself or one of its descendants makes the component a root.
    static void Decode(Interface& iface, void* owner, int32_t interfaceId, bool detached,
                       const std::vector<PacketT>& files, const ComponentCreator& creator);

    bool IsComponentHidden(const std::shared_ptr<Component>& component) const;
    void SetComponentHidden(const std::shared_ptr<Component>& component, bool hidden);
    // The roots in order, each container root followed by its static children.
    void CollectComponentIds(std::vector<int32_t>& out) const;

    int32_t id = -1;
    std::vector<ComponentSlot> slots;
    std::vector<ComponentSlot> roots;
    // Empty: the roots draw in roots order.
    std::vector<ComponentSlot> rootDrawOrder;
    uint8_t detached = 0;

private:
    // The dynamic child lists that hold component: its parent's, or its root's when the parent
    // is gone or no container. Null when there are none.
    ContainerBase* DynamicListsOf(const Component& component) const;
};

}  // namespace mrv
