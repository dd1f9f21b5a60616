// The in-memory group cache: lookups, inserts under the budget, removal and ageing.
#include "client/content/GroupCache.h"

#include "client/content/ArchiveIndex.h"

namespace mrv {

namespace {

// Keeps every cached group in two structures at once: bucket chains find an entry by key, and a
// doubly linked list orders the same entries by last use. Insert and Find put an entry at the
// newest end with the current frame as its stamp, so the list is also sorted by stamp, and
// eviction and Age need only look at the oldest end. Erase takes an entry out of both structures
// and returns its size to the budget. Insert calls Grow when the entries would outnumber the
// buckets.
bool IsPrime(uint32_t n)
{
    if (n < 2) {
        return false;
    }
    for (uint32_t d = 2; uint64_t(d) * d <= n; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

// The group's pair in an index, -1 where the index has none.
void GroupPair(const ArchiveIndex& index, uint32_t group, uint32_t& crc, uint32_t& version)
{
    if (!index.GetGroupCrc(group, crc)) {
        crc = 0xFFFFFFFFu;
    }
    if (!index.GetGroupVersion(group, version)) {
        version = 0xFFFFFFFFu;
    }
}

}  // namespace

GroupCache::GroupCache(uint32_t budget, uint32_t ageLimit)
    : m_budget(budget), m_ageLimit(ageLimit), m_remaining(int32_t(budget))
{
    // Points into the object itself, one reason the class cannot be copied; Grow later redirects
    // it to a heap array.
    m_buckets = m_inlineBuckets.data();
    for (uint32_t i = 0; i < kInlineEntries; ++i) {
        m_inlineEntries[i].inlineEntry = true;
        m_inlineEntries[i].chain = i + 1 < kInlineEntries ? &m_inlineEntries[i + 1] : nullptr;
    }
    m_freeInline = &m_inlineEntries[0];
}

// Clear is needed here because entries past the inline ones are held by raw pointers and would
// otherwise leak.
GroupCache::~GroupCache() { Clear(); }

GroupCache::Entry* GroupCache::NewEntry()
{
    if (m_freeInline != nullptr) {
        Entry* entry = m_freeInline;
        m_freeInline = entry->chain;
        entry->chain = nullptr;
        return entry;
    }
    return new Entry();
}

void GroupCache::FreeEntry(Entry* entry)
{
    // An inline entry is not destroyed, so its reference to the group must be dropped by hand;
    // other holders of the shared pointer keep the group alive.
    entry->group.reset();
    entry->older = entry->newer = nullptr;
    if (entry->inlineEntry) {
        entry->chain = m_freeInline;
        m_freeInline = entry;
    } else {
        delete entry;
    }
}

void GroupCache::Unlink(Entry* entry)
{
    (entry->older != nullptr ? entry->older->newer : m_oldest) = entry->newer;
    (entry->newer != nullptr ? entry->newer->older : m_newest) = entry->older;
    entry->older = entry->newer = nullptr;
}

void GroupCache::AppendNewest(Entry* entry)
{
    entry->older = m_newest;
    entry->newer = nullptr;
    (m_newest != nullptr ? m_newest->newer : m_oldest) = entry;
    m_newest = entry;
}

void GroupCache::Erase(Entry* entry)
{
    // Walks the address of each link rather than the entries, so the head of a bucket and a later
    // link are unhooked the same way.
    for (Entry** at = BucketOf(entry->key); *at != nullptr; at = &(*at)->chain) {
        if (*at == entry) {
            *at = entry->chain;
            break;
        }
    }
    Unlink(entry);
    if (m_budget != 0) {
        m_remaining += int32_t(entry->size);
    }
    --m_count;
    FreeEntry(entry);
}

const GroupCache::Entry* GroupCache::Peek(uint32_t key) const
{
    for (Entry* e = *BucketOf(key); e != nullptr; e = e->chain) {
        if (e->key == key) {
            return e;
        }
    }
    return nullptr;
}

// The returned pointer lasts only until the entry is erased: a later Insert, Remove, Age or Clear
// may free it or put it back on the free list. Copy the shared group to keep the data longer.
GroupCache::Entry* GroupCache::Find(uint32_t archive, uint32_t group, const ArchiveIndex& index)
{
    Entry* entry = const_cast<Entry*>(Peek(MakeKey(archive, group)));
    if (entry == nullptr) {
        return nullptr;
    }
    Unlink(entry);
    AppendNewest(entry);
    entry->stamp = m_frame;
    uint32_t crc = 0;
    uint32_t version = 0;
    GroupPair(index, group, crc, version);
    if (entry->group->version != version || entry->group->crc != crc) {
        Erase(entry);
        return nullptr;
    }
    return entry;
}

void GroupCache::Grow()
{
    // From 4027 buckets this starts at 8055 and stops at the prime 8059.
    uint32_t count = m_bucketCount * 2 + 1;
    while (!IsPrime(count)) {
        ++count;
    }
    std::unique_ptr<Entry*[]> buckets(new Entry*[count]());
    // The recency list reaches every entry, so the old chains can be overwritten while the new
    // ones are built.
    for (Entry* e = m_oldest; e != nullptr; e = e->newer) {
        Entry*& head = buckets[e->key % count];
        e->chain = head;
        head = e;
    }
    m_heapBuckets = std::move(buckets);
    m_buckets = m_heapBuckets.get();
    m_bucketCount = count;
}

void GroupCache::Insert(uint32_t archive, uint32_t group, uint32_t version, uint32_t crc,
                        std::shared_ptr<PacketT> data)
{
    auto cached = std::make_shared<ArchiveGroup>();
    cached->version = version;
    cached->crc = crc;
    const uint32_t size = data != nullptr ? uint32_t(data->Size()) : 0;
    cached->data = std::move(data);

    const uint32_t key = MakeKey(archive, group);
    // Comes before the budget is charged, so a replaced entry gives its size back first and does
    // not force others out.
    Remove(key);
    if (m_budget != 0) {
        // The new entry is charged before it is linked, so it cannot evict itself. With 10 bytes
        // left, a 30-byte group gives -20; dropping an oldest entry of 25 bytes brings it to 5.
        m_remaining -= int32_t(size);
        // Stops when nothing is left to drop: an oversized group stays alone.
        while (m_remaining < 0 && m_oldest != nullptr) {
            Erase(m_oldest);
        }
    }
    // Must run before BucketOf below, since growing replaces the bucket array and would leave the
    // head pointer dangling.
    if (m_count + 1 > m_bucketCount) {
        Grow();
    }
    Entry* entry = NewEntry();
    entry->key = key;
    entry->size = size;
    entry->stamp = m_frame;
    entry->group = std::move(cached);
    Entry** head = BucketOf(key);
    entry->chain = *head;
    *head = entry;
    AppendNewest(entry);
    ++m_count;
}

void GroupCache::Remove(uint32_t key)
{
    if (Entry* entry = const_cast<Entry*>(Peek(key))) {
        Erase(entry);
    }
}

void GroupCache::Clear()
{
    while (m_oldest != nullptr) {
        Erase(m_oldest);
    }
    m_remaining = int32_t(m_budget);
}

void GroupCache::Age()
{
    ++m_frame;
    // Stops at the first entry young enough, as all newer ones have equal or later stamps. With a
    // limit of 1024, an entry stamped 5 goes at frame 1029.
    while (m_oldest != nullptr && m_frame - m_oldest->stamp >= m_ageLimit) {
        Erase(m_oldest);
    }
}

}  // namespace mrv
