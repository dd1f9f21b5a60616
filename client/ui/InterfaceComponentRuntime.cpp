// The interface manager as the runtime the components draw and take input through.
#include "client/ui/InterfaceManager.h"

#include <algorithm>

namespace mrv {

void InterfaceManager::DrawChildList(const SlotList& slots, int32_t offsetX, int32_t offsetY, int32_t clipX,
                                     int32_t clipY, float seconds, int32_t clipWidth, int32_t clipHeight)
{
    DrawComponentList(slots, offsetX, offsetY, clipX, clipY, seconds, clipWidth, clipHeight);
}

const InterfaceManager::SlotList* InterfaceManager::AttachedRootList(int32_t packedId)
{
    const auto found = m_attachments.find(uint32_t(packedId));
    if (found == m_attachments.end() || !found->second || found->second->m_state == 2 || !m_interfaces) {
        return nullptr;
    }
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<Interface> iface = m_interfaces->GetInterface(status, found->second->m_interfaceId, false);
    if (status != ArchiveStatus::Ready || !iface) return nullptr;
    return iface->rootDrawOrder.empty() ? &iface->roots : &iface->rootDrawOrder;
}

bool InterfaceManager::IsPendingComponent(const Component& component) const
{
    return m_pendingClickComponent.get() == &component;
}

bool InterfaceManager::IsDragDrawn(const Component& component) const
{
    return m_dragStarted && m_dragSource.lock().get() == &component;
}

int32_t InterfaceManager::ComponentLanguage() const { return m_host != nullptr ? m_host->LanguageIndex() : 0; }

// A button's abandoned press: its deferred selections go unrun, the others keep their order.
void InterfaceManager::DropDeferredOps(const Component& component)
{
    std::erase_if(m_deferredButtonOps,
                  [&](const PendingButtonOp& op) { return op.component.lock().get() == &component; });
}

}  // namespace mrv
