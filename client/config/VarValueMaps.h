// The id-keyed maps of a variable domain store: entries and buckets live inside the map up to
// a fixed size and come from the heap only beyond it. Buckets are chosen by the id as a
// signed 64-bit number divided, as unsigned, by a prime bucket count; the growth rule is the
// chained map's. The in-map bucket array holds the first growth, so a map filled to its
// in-map entry count allocates nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "client/config/InlineVector.h"
#include "client/values/PrimeTable.h"
#include "client/values/Variant.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename Value, size_t InMapEntries, size_t InitialBuckets, size_t InMapBuckets>
class InMapIdTable {
public:
    struct Entry {
        int32_t id;
        Value value;
        Entry* next;
    };
    struct Found {
        Entry* entry;
        bool inserted;
    };
    static constexpr size_t kInMapEntries = InMapEntries;
    static constexpr size_t kInitialBuckets = InitialBuckets;

    InMapIdTable() { std::memset(m_inMapBuckets, 0, sizeof(m_inMapBuckets)); }
    ~InMapIdTable() { Clear(); }
    InMapIdTable(const InMapIdTable&) = delete;
    InMapIdTable& operator=(const InMapIdTable&) = delete;

    size_t Count() const { return m_count; }
    size_t BucketCount() const { return m_bucketCount; }

    Entry* Find(int32_t id) const
    {
        for (Entry* e = m_buckets[BucketOf(id, m_bucketCount)]; e != nullptr; e = e->next) {
            if (e->id == id) return e;
        }
        return nullptr;
    }

    // The id's entry; a new one holds a default value.
    Found FindOrInsert(int32_t id)
    {
        if (Entry* e = Find(id)) {
            return {e, false};
        }
        const size_t n = m_count + 1;
        size_t newBuckets = 0;
        if (n > m_threshold) {
            const double m = double(n);  // maximum load factor 1.0
            if (m > double(m_bucketCount)) {
                const double grown = double(m_bucketCount) * 2.0;
                newBuckets = SmallestBucketPrime(uint64_t(std::ceil(m > grown ? m : grown)));
                m_threshold = newBuckets;
            } else {
                m_threshold = m_bucketCount;
            }
        }
        Entry* entry = TakeEntry();
        new (entry) Entry{id, Value(), nullptr};
        if (newBuckets != 0) {
            Rehash(newBuckets);
        }
        const size_t bucket = BucketOf(id, m_bucketCount);
        entry->next = m_buckets[bucket];
        m_buckets[bucket] = entry;
        ++m_count;
        return {entry, true};
    }

    bool Erase(int32_t id)
    {
        Entry** link = &m_buckets[BucketOf(id, m_bucketCount)];
        for (Entry* e = *link; e != nullptr; link = &e->next, e = e->next) {
            if (e->id == id) {
                *link = e->next;
                GiveBack(e);
                --m_count;
                return true;
            }
        }
        return false;
    }

    // Every entry goes; the bucket count stays.
    void Clear()
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Entry* e = m_buckets[b]; e != nullptr;) {
                Entry* next = e->next;
                GiveBack(e);
                e = next;
            }
            m_buckets[b] = nullptr;
        }
        m_count = 0;
    }

    template <typename F>
    void ForEach(F&& f)
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Entry* e = m_buckets[b]; e != nullptr; e = e->next) f(*e);
        }
    }

    bool InMap(const Entry* e) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(e);
        return p >= m_entryStorage && p < m_entryStorage + sizeof(m_entryStorage);
    }

private:
    static size_t BucketOf(int32_t id, size_t buckets) { return size_t(uint64_t(int64_t(id)) % buckets); }

    Entry* InMapEntry(size_t i) { return reinterpret_cast<Entry*>(m_entryStorage + i * sizeof(Entry)); }

    Entry* TakeEntry()
    {
        if (m_free != nullptr) {
            Entry* e = m_free;
            m_free = *reinterpret_cast<Entry**>(e);
            return e;
        }
        if (m_handedOut < InMapEntries) {
            return InMapEntry(m_handedOut++);
        }
        return static_cast<Entry*>(AllocateSequence(sizeof(Entry), alignof(Entry) > 16 ? alignof(Entry) : 16));
    }

    void GiveBack(Entry* e)
    {
        e->~Entry();
        if (InMap(e)) {
            *reinterpret_cast<Entry**>(e) = m_free;
            m_free = e;
        } else {
            ReleaseSequence(e);
        }
    }

    void Rehash(size_t count)
    {
        Entry* all = nullptr;
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Entry* e = m_buckets[b]; e != nullptr;) {
                Entry* next = e->next;
                e->next = all;
                all = e;
                e = next;
            }
        }
        Entry** const old = m_buckets;
        Entry** buckets = count <= InMapBuckets ? m_inMapBuckets
                                                : static_cast<Entry**>(AllocateSequence(count * sizeof(Entry*), 8));
        std::memset(buckets, 0, count * sizeof(Entry*));
        for (Entry* e = all; e != nullptr;) {
            Entry* next = e->next;
            const size_t to = BucketOf(e->id, count);
            e->next = buckets[to];
            buckets[to] = e;
            e = next;
        }
        if (old != m_inMapBuckets && old != buckets) {
            ReleaseSequence(old);
        }
        m_buckets = buckets;
        m_bucketCount = count;
    }

    alignas(Entry) unsigned char m_entryStorage[InMapEntries * sizeof(Entry)];
    Entry* m_inMapBuckets[InMapBuckets];
    Entry** m_buckets = m_inMapBuckets;
    size_t m_bucketCount = InitialBuckets;
    size_t m_count = 0;
    size_t m_threshold = 0;
    size_t m_handedOut = 0;
    Entry* m_free = nullptr;
};

// When a variable last changed and whether the server changed it.
struct VarChange {
    int64_t changeTime = 0;  // frame clock, milliseconds
    uint8_t fromServer = 0;
};

// The values of one domain: 2048 entries in the map; 2029 buckets, growing to 4349.
using VarValueMap = InMapIdTable<Variant, 2048, 2029, 4349>;
// The pending changes of one domain: 128 entries; 127 buckets, growing to 257.
class VarChangeMap : public InMapIdTable<VarChange, 128, 127, 257> {
public:
    // Ids the change processing has handled: 64 in place, more on the heap.
    using CollectedIds = InlineVector<int32_t, 64>;

    // Removes every listed id's entry in list order (absent ids and repeats are skipped),
    // then releases the list.
    void EraseCollectedChanges(CollectedIds& ids)
    {
        for (int32_t id : ids) {
            (void)Erase(id);
        }
        ids.Release();
    }
};

}  // namespace mrv
