// The archive store's in-memory cache of decoded groups, keyed group << 8 | archive: a chained
// hash table whose buckets and first 4,097 entries live inside the cache object, a recency list
// (least recently used first), a byte budget and ageing by frames unused. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/content/MultiFileGroup.h"
#include "core/container/Packet.h"

namespace mrv {

class ArchiveIndex;

class GroupCache {
public:
    static constexpr uint32_t kAgeLimit = 1024;
    static constexpr uint32_t kBudget = 64u << 20;
    static constexpr uint32_t kInitialBuckets = 4027;
    static constexpr uint32_t kInlineEntries = 4097;

    struct Entry {
        uint32_t key = 0;
        uint32_t size = 0;
        uint64_t stamp = 0;
        std::shared_ptr<ArchiveGroup> group;
        Entry* chain = nullptr;  // next in the bucket, or next free
        Entry* older = nullptr;
        Entry* newer = nullptr;
        bool inlineEntry = false;
    };

    // A budget of 0 disables budget eviction.
    explicit GroupCache(uint32_t budget = kBudget, uint32_t ageLimit = kAgeLimit);
    ~GroupCache();
    GroupCache(const GroupCache&) = delete;
    GroupCache& operator=(const GroupCache&) = delete;

    static uint32_t MakeKey(uint32_t archive, uint32_t group) { return group << 8 | (archive & 0xFF); }

    // The entry when its version and CRC still match the group in index (it becomes the most
    // recent and takes the current frame), else null; a stale entry is removed. Allocates nothing.
    Entry* Find(uint32_t archive, uint32_t group, const ArchiveIndex& index);
    // Replaces any entry of the key, then evicts least recently used entries while the budget is
    // overdrawn; an entry larger than the whole budget stays alone until the next insert.
    void Insert(uint32_t archive, uint32_t group, uint32_t version, uint32_t crc, std::shared_ptr<PacketT> data);
    void Remove(uint32_t key);
    void Clear();
    // Advances the frame counter and drops entries unused for the age limit or longer.
    void Age();

    uint32_t Count() const { return m_count; }
    int32_t RemainingBudget() const { return m_remaining; }
    uint64_t Frame() const { return m_frame; }
    uint32_t BucketCount() const { return m_bucketCount; }
    // Null when absent; touches nothing (no stamp, no recency move).
    const Entry* Peek(uint32_t key) const;
    // Oldest first; for inspection.
    const Entry* LeastRecent() const { return m_oldest; }

private:
    Entry* NewEntry();
    void FreeEntry(Entry* entry);
    void Unlink(Entry* entry);
    void AppendNewest(Entry* entry);
    void Erase(Entry* entry);  // unlinks from list and bucket, gives the size back, frees
    void Grow();
    Entry** BucketOf(uint32_t key) const { return &m_buckets[key % m_bucketCount]; }

    uint32_t m_budget;
    uint32_t m_ageLimit;
    int32_t m_remaining;
    uint64_t m_frame = 0;
    uint32_t m_count = 0;
    uint32_t m_bucketCount = kInitialBuckets;
    Entry** m_buckets = nullptr;
    std::unique_ptr<Entry*[]> m_heapBuckets;
    Entry* m_oldest = nullptr;
    Entry* m_newest = nullptr;
    Entry* m_freeInline = nullptr;
    std::array<Entry*, kInitialBuckets> m_inlineBuckets{};
    std::array<Entry, kInlineEntries> m_inlineEntries;
};

}  // namespace mrv
