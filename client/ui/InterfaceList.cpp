// Decoding on first use, lookups by packed id and unloading.
#include "client/ui/InterfaceList.h"

#include "client/config/DefinitionLists.h"
#include "client/renderer/materials/TextureManager.h"

namespace mrv {

InterfaceList::InterfaceList(ClientApp* client, const GroupTable* groups, TextureManager* textures,
                             ComponentCreator creator)
    : m_client(client), m_groups(groups), m_textures(textures), m_creator(std::move(creator))
{
}

InterfaceList::~InterfaceList() { UnloadAll(); }

SharedObjectPool<Interface>& InterfaceList::Pool()
{
    // Left to the last interface released after exit.
    static auto* pool = new SharedObjectPool<Interface>("InterfacePool", kPoolCapacity);
    return *pool;
}

std::shared_ptr<Interface> InterfaceList::GetInterface(const ArchiveStatus*& status, int32_t interfaceId,
                                                       bool detached)
{
    status = ArchiveStatus::Ready;
    if (interfaceId >= 0 && size_t(interfaceId) < m_entries.size() && m_entries[size_t(interfaceId)]) {
        return m_entries[size_t(interfaceId)];
    }
    if (interfaceId < 0 || m_groups == nullptr) {
        status = ArchiveStatus::Missing;
        return nullptr;
    }
    if (size_t(interfaceId) >= m_groups->groups.size() || m_groups->groups[size_t(interfaceId)].empty()) {
        // A group the preload has still to copy is not there yet.
        status = m_groups->IsLoading(size_t(interfaceId)) ? ArchiveStatus::Pending : ArchiveStatus::Missing;
        return nullptr;
    }
    std::shared_ptr<Interface> made = Pool().Create();
    const ComponentCreator creator = m_creator;
    Interface::Decode(*made, this, interfaceId, detached, m_groups->groups[size_t(interfaceId)], creator);
    if (size_t(interfaceId) >= m_entries.size()) m_entries.resize(size_t(interfaceId) + 1);
    m_entries[size_t(interfaceId)] = made;
    return made;
}

std::shared_ptr<Component> InterfaceList::GetComponent(const ArchiveStatus*& status, int32_t packedId,
                                                       int32_t childIndex)
{
    return childIndex == -1 ? GetComponentDirect(status, packedId) : GetChildComponent(status, packedId, childIndex);
}

std::shared_ptr<Component> InterfaceList::GetComponentDirect(const ArchiveStatus*& status, int32_t packedId)
{
    if (packedId == -1) {
        status = ArchiveStatus::Missing;
        return nullptr;
    }
    const std::shared_ptr<Interface> iface = GetInterface(status, packedId >> 16, false);
    if (!iface) return nullptr;
    const size_t index = size_t(packedId & 0xFFFF);
    if (index >= iface->slots.size()) {
        status = ArchiveStatus::Missing;
        return nullptr;
    }
    return iface->slots[index].component;
}

std::shared_ptr<Component> InterfaceList::GetChildComponent(const ArchiveStatus*& status, int32_t packedId,
                                                            int32_t childIndex)
{
    status = ArchiveStatus::Missing;
    if (packedId == -1) return nullptr;
    const ArchiveStatus* found = nullptr;
    const std::shared_ptr<Interface> iface = GetInterface(found, packedId >> 16, false);
    if (!iface) return nullptr;
    const size_t index = size_t(packedId & 0xFFFF);
    if (index >= iface->slots.size()) return nullptr;
    const std::shared_ptr<Component>& container = iface->slots[index].component;
    if (!container || !container->IsContainer()) return nullptr;
    std::shared_ptr<Component> child = Component::FindChild(*container, childIndex);
    if (child) status = ArchiveStatus::Ready;
    return child;
}

void InterfaceList::UnloadInterface(int32_t interfaceId)
{
    if (interfaceId < 0 || size_t(interfaceId) >= m_entries.size() || !m_entries[size_t(interfaceId)]) return;
    std::shared_ptr<Interface> iface = std::move(m_entries[size_t(interfaceId)]);
    m_entries[size_t(interfaceId)].reset();
    std::vector<int32_t> ids;
    iface->CollectComponentIds(ids);
    if (m_textures != nullptr) {
        for (const int32_t id : ids) m_textures->ReleaseOwner(uint32_t(id));
    }
}

void InterfaceList::UnloadAll()
{
    for (auto& entry : m_entries) entry.reset();
    m_entries.clear();
}

}  // namespace mrv
