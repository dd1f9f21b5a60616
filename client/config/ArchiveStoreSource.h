// The definition lists' source over the archive store.
#pragma once

#include "client/config/ArchiveSource.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"

namespace mrv {

// Adapts the archive store to the interface the definition lists read through. Each request is
// handed on to the store with the caller's archive, request class and urgency, so the loading
// state stays in the store and this object keeps only a reference to it, which must remain valid
// as long as the source is used. Archive records come from the registration table instead, through
// GetArchiveInfo.
class ArchiveStoreSource final : public ArchiveSource {
public:
    explicit ArchiveStoreSource(ArchiveStore& store) : m_store(store) {}

    const ArchiveStatus* RequestIndex(const ArchiveInfo& archive) override
    {
        // A loaded index is answered here, so the store gets a request only while the index is not
        // ready.
        if (m_store.IsIndexReady(archive)) {
            return ArchiveStatus::Ready;
        }
        return m_store.RequestIndex(archive.number, archive);
    }
    bool IsIndexReady(const ArchiveInfo& archive) override { return m_store.IsIndexReady(archive); }
    const ArchiveIndex& GetIndex(const ArchiveInfo& archive) override { return m_store.GetIndex(archive.number); }
    const ArchiveStatus* GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                 uint32_t file, const RequestClass* cls, bool urgent) override
    {
        return m_store.GetFile(out, archive, group, file, cls, urgent, false, false);
    }
    const ArchiveInfo* FindArchive(uint32_t number) override { return GetArchiveInfo(number); }
    const ArchiveStatus* GetFileStatus(const ArchiveInfo& archive, uint32_t group, uint32_t file,
                                       const RequestClass* cls, bool urgent) override
    {
        return m_store.GetFileStatus(archive, group, file, cls, urgent);
    }
    const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& archive, uint32_t group,
                                  const RequestClass* cls, bool urgent, bool take) override
    {
        return m_store.GetGroup(out, archive, group, cls, urgent, take);
    }

    void RemoveCachedGroup(const ArchiveInfo& archive, uint32_t group) override
    {
        // The store may have no group cache, and then there is nothing to drop. The key joins
        // archive number and group, since group numbers repeat between archives.
        if (GroupCache* cache = m_store.GetGroupCache()) {
            cache->Remove(GroupCache::MakeKey(archive.number, group));
        }
    }
    bool HasMasterIndex() override { return m_store.GetMasterIndex() != nullptr; }
    uint32_t MasterIndexArchiveCount() override
    {
        const MasterIndex* master = m_store.GetMasterIndex();
        // lastArchive is the highest number, not a count: 40 gives 41 archives. Without a master
        // index the answer is 0.
        return master != nullptr ? uint32_t(master->lastArchive + 1) : 0;
    }
    ArchiveStore& Store() { return m_store; }

private:
    ArchiveStore& m_store;
};

}  // namespace mrv
