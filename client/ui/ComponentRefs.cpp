// Resolving a run's active component.
#include "client/ui/ComponentRefs.h"

#include "client/ui/InterfaceList.h"

namespace mrv {

// Turns a packed id into shared ownership of a component and its interface. The high 16 bits pick
// the interface and the low 16 the slot: 0x00050003 is slot 3 of interface 5. Both lookups go
// through the interface list and set or clear the two pointers as a pair.
const ArchiveStatus* ComponentRef::Resolve(InterfaceList& interfaces, uint32_t packedId)
{
    if (packedId == 0xFFFFFFFFu) {
        Clear();
        return ArchiveStatus::Missing;
    }
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = interfaces.GetInterface(status, int32_t(packedId >> 16), false);
    // Tested before the failure branch below, which would otherwise clear the reference while the
    // interface loads.
    if (status == ArchiveStatus::Pending) return status;
    const size_t index = packedId & 0xFFFF;
    if (status != ArchiveStatus::Ready || !iface || index >= iface->slots.size()) {
        Clear();
        return ArchiveStatus::Missing;
    }
    component = iface->slots[index].component;
    interface = std::move(iface);
    return ArchiveStatus::Ready;
}

const ArchiveStatus* ComponentRef::ResolveChild(InterfaceList& interfaces, uint32_t packedId, int32_t childIndex)
{
    if (packedId != 0xFFFFFFFFu) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Interface> iface = interfaces.GetInterface(status, int32_t(packedId >> 16), false);
        const size_t index = packedId & 0xFFFF;
        if (status == ArchiveStatus::Ready && iface && index < iface->slots.size()) {
            const std::shared_ptr<Component>& container = iface->slots[index].component;
            if (container && container->IsContainer()) {
                if (std::shared_ptr<Component> child = Component::FindChild(*container, childIndex)) {
                    component = std::move(child);
                    // Moved only after the child is found, because container refers into this
                    // interface's slots.
                    interface = std::move(iface);
                    return ArchiveStatus::Ready;
                }
            }
        }
    }
    Clear();
    return ArchiveStatus::Missing;
}

}  // namespace mrv
