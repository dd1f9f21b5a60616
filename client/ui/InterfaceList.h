// The interfaces by id: each decoded from its archive group on the first request and handed
// out as a shared reference, components looked up by packed id (with a dynamic child index),
// and interfaces unloaded when the runtime closes them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/ui/components/ComponentRecord.h"
#include "client/ui/components/Interface.h"
#include "core/config/ProductTables.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class ClientApp;
class TextureManager;
struct GroupTable;

class InterfaceList {
public:
    static constexpr int32_t kPoolCapacity = 128;

    // groups: the definition manager's preloaded copy of the interface archive (per interface
    // id the files of its group); textures: the renderer's texture manager, whose entries are
    // kept by packed component id. Either may be null (no interfaces, no entries to drop).
    InterfaceList(ClientApp* client, const GroupTable* groups, TextureManager* textures, ComponentCreator creator);
    ~InterfaceList();
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    // Ready with the interface (decoded on the first request; detached counts only then),
    // Pending while the preload has still to copy its group, or Missing with an empty reference
    // when the id has no group or a group without files.
    std::shared_ptr<Interface> GetInterface(const ArchiveStatus*& status, int32_t interfaceId, bool detached);
    // childIndex -1: the component of the slot (Ready even for an empty slot); else the dynamic
    // child of that container (Missing when there is none).
    std::shared_ptr<Component> GetComponent(const ArchiveStatus*& status, int32_t packedId, int32_t childIndex);
    std::shared_ptr<Component> GetComponentDirect(const ArchiveStatus*& status, int32_t packedId);
    std::shared_ptr<Component> GetChildComponent(const ArchiveStatus*& status, int32_t packedId, int32_t childIndex);

    // Drops the texture entries under the interface's component ids, then the interface.
    void UnloadInterface(int32_t interfaceId);
    void UnloadAll();

    size_t EntryCount() const { return m_entries.size(); }
    ClientApp* Client() const { return m_client; }
    // The memory of decoded interfaces.
    static SharedObjectPool<Interface>& Pool();

private:
    ClientApp* m_client;
    const GroupTable* m_groups;
    TextureManager* m_textures;
    ComponentCreator m_creator;
    std::vector<std::shared_ptr<Interface>> m_entries;
};

}  // namespace mrv
