// Column and table indexes from the preloaded index archive, cached and aged; their pool.
#include "client/state/GroupedRecordCache.h"

#include <new>

#include "client/config/DefinitionManager.h"

namespace mrv {

namespace {

// The position of the index archive among the manager's copied archives.
size_t CopyOfIndexArchive()
{
    for (size_t i = 0; i < std::size(DefinitionManager::kGroupCopyArchives); ++i) {
        if (DefinitionManager::kGroupCopyArchives[i] == GroupedRecordCache::kIndexArchive) return i;
    }
    return 0;
}

}  // namespace

SharedObjectPool<DbColumnIndex>& GroupedRecordCache::IndexPool()
{
    static SharedObjectPool<DbColumnIndex> pool("DbColumnIndexPool", kIndexPoolUnits);
    return pool;
}

GroupedRecordCache::IndexRef GroupedRecordCache::DecodeGroup(PacketT& file, int32_t id)
{
    std::shared_ptr<DbColumnIndex> index;
    try {
        index = IndexPool().Create(file, id);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (index->Refused()) return nullptr;  // a file that did not decode is not handed out
    return index;
}

template <typename Cache>
GroupedRecordCache::IndexRef GroupedRecordCache::Lookup(Cache& cache, uint64_t key, uint32_t group, uint32_t file)
{
    if (IndexRef cached = cache.Find(key)) return cached;
    if (m_manager == nullptr || m_manager->State() != DefinitionLoadState::Ready) return nullptr;
    const GroupTable& archive = m_manager->CopiedGroups(CopyOfIndexArchive());
    if (group >= archive.groups.size() || file >= archive.groups[group].size()) return nullptr;
    const PacketT& stored = archive.groups[group][file];
    if (stored.Size() == 0) return nullptr;  // the column has no index
    PacketT bytes = stored;
    IndexRef index = DecodeGroup(bytes, int32_t(key));
    cache.Insert(key, index, 1);
    return index;
}

GroupedRecordCache::IndexRef GroupedRecordCache::Get(DbColumnRef ref)
{
    return Lookup(m_primary, ref >> 4, DbTableOf(ref), DbColumnOf(ref) + 1);
}

GroupedRecordCache::IndexRef GroupedRecordCache::GetTable(int32_t tableId)
{
    return Lookup(m_secondary, uint32_t(tableId), uint32_t(tableId), 0);
}

void GroupedRecordCache::Age()
{
    m_primary.Advance();
    m_primary.EvictIdle(kIdleTicks);
    m_secondary.Advance();
    m_secondary.EvictIdle(kIdleTicks);
}

}  // namespace mrv
