// Resolving a run's active component.
#include "client/ui/ComponentRefs.h"

#include "client/ui/InterfaceList.h"

namespace mrv {

const ArchiveStatus* ResolveComponentRef(ComponentRef& ref, InterfaceList& interfaces, uint32_t packedId)
{
    if (packedId == 0xFFFFFFFFu) {
        ref.Clear();
        return ArchiveStatus::Missing;
    }
    const ArchiveStatus* status = ArchiveStatus::Missing;
    std::shared_ptr<Interface> iface = interfaces.GetInterface(status, int32_t(packedId >> 16), false);
    if (status == ArchiveStatus::Pending) return status;
    const size_t index = packedId & 0xFFFF;
    if (status != ArchiveStatus::Ready || !iface || index >= iface->slots.size()) {
        ref.Clear();
        return ArchiveStatus::Missing;
    }
    ref.component = iface->slots[index].component;
    ref.interface = std::move(iface);
    return ArchiveStatus::Ready;
}

const ArchiveStatus* ResolveComponentRefChild(ComponentRef& ref, InterfaceList& interfaces, uint32_t packedId,
                                              int32_t childIndex)
{
    if (packedId != 0xFFFFFFFFu) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        std::shared_ptr<Interface> iface = interfaces.GetInterface(status, int32_t(packedId >> 16), false);
        const size_t index = packedId & 0xFFFF;
        if (status == ArchiveStatus::Ready && iface && index < iface->slots.size()) {
            const std::shared_ptr<Component>& container = iface->slots[index].component;
            if (container && container->IsContainer()) {
                if (std::shared_ptr<Component> child = Component::FindChild(*container, childIndex)) {
                    ref.component = std::move(child);
                    ref.interface = std::move(iface);
                    return ArchiveStatus::Ready;
                }
            }
        }
    }
    ref.Clear();
    return ArchiveStatus::Missing;
}

}  // namespace mrv
