// The table index cache: decoded column indexes (64, keyed by table << 8 | column) and table
// indexes (32, keyed by table id) in two in-place caches, decoded on a miss from the index
// files the definition manager preloaded from archive 49, aged once per tick. Not a module.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/records/DbColumnIndex.h"
#include "client/config/records/DbRecords.h"
#include "client/state/LruCache.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class DefinitionManager;

// The grouped-record cache as the client tick sees it: one ageing step of both caches.
class IGroupedRecords {
public:
    virtual void Age() = 0;

protected:
    ~IGroupedRecords() = default;
};

class GroupedRecordCache final : public IGroupedRecords {
public:
    using Primary = LruCache<const DbColumnIndex, 64, 61>;
    using Secondary = LruCache<const DbColumnIndex, 32, 31>;
    using IndexRef = std::shared_ptr<const DbColumnIndex>;
    static constexpr uint32_t kIndexArchive = 49;
    // Ticks without use after which an index only the cache holds is released.
    static constexpr uint64_t kIdleTicks = 500;

    // Index files come from the manager's preloaded copy of archive 49; none while the
    // manager is missing or not ready.
    explicit GroupedRecordCache(const DefinitionManager* manager) : m_manager(manager) {}

    // The index of the column of ref (file column + 1 of group table); empty when the column
    // has no index (a file of size 0), lies outside the preloaded archive or the manager is not
    // ready. Refs that differ only in the tuple element share one entry.
    IndexRef Get(DbColumnRef ref);
    // The index of the whole table (file 0 of its group), the same way.
    IndexRef GetTable(int32_t tableId);

    // One tick of both caches, then the release of their idle entries.
    void Age() override;

    // A new index decoded from file in a block of the index pool (the heap once all 64 are in
    // use); empty when the file is refused or memory runs out.
    static IndexRef DecodeGroup(PacketT& file, int32_t id = 0);
    // The pool, made on first use, torn down at process exit.
    static SharedObjectPool<DbColumnIndex>& IndexPool();
    static constexpr int32_t kIndexPoolUnits = 64;

    Primary& First() { return m_primary; }
    Secondary& Second() { return m_secondary; }

private:
    // The cached index of key, or the decoded file of group / file stored under key.
    template <typename Cache>
    IndexRef Lookup(Cache& cache, uint64_t key, uint32_t group, uint32_t file);

    const DefinitionManager* m_manager;
    Primary m_primary;
    Secondary m_secondary;
};

}  // namespace mrv
