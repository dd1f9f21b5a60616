// A cache of N entries held in place: an in-place hash table keyed by a 64-bit key, a use list
// from the least to the most recently used entry, a weight budget and a tick clock. Holding
// all N entries needs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/container/InPlaceHashMap.h"

namespace mrv {

template <typename V, size_t N, size_t Buckets>
class LruCache {
public:
    // One cached object with its weight, the tick of its last use and its use-list links.
    struct Entry {
        std::shared_ptr<V> object;
        uint64_t key = 0;
        uint32_t weight = 0;
        uint64_t lastUse = 0;
        Entry* previous = nullptr;
        Entry* next = nullptr;
    };

    LruCache() : m_limit(uint32_t(N)), m_remaining(int32_t(N))
    {
        m_anchor.previous = m_anchor.next = &m_anchor;
    }
    ~LruCache() { Clear(); }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    // The cached object, moved to the most recent end; none when absent.
    std::shared_ptr<V> Find(uint64_t key)
    {
        Entry* e = FindEntry(key);
        return e != nullptr ? e->object : nullptr;
    }
    // The entry itself, moved to the most recent end; null when absent.
    Entry* FindEntry(uint64_t key)
    {
        typename Map::Node* node = m_map.Find(key);
        if (node == nullptr) return nullptr;
        Touch(node->value);
        return &node->value;
    }

    // Inserts (or replaces) an entry at the most recent end. While the limit is not 0 the
    // weight comes off the remaining budget, and least recently used entries go while the
    // budget is below 0.
    Entry& Insert(uint64_t key, std::shared_ptr<V> object, uint32_t weight)
    {
        if (typename Map::Node* old = m_map.Find(key)) Evict(old->value);
        if (m_map.Full()) Evict(*m_anchor.next);
        typename Map::Node* node = m_map.Insert(key);
        Entry& e = node->value;
        e.object = std::move(object);
        e.key = key;
        e.weight = weight;
        Link(e);
        e.lastUse = m_tick;
        if (m_limit != 0) {
            m_remaining -= int32_t(weight);
            while (m_remaining < 0 && m_anchor.next != &e) Evict(*m_anchor.next);
        }
        return e;
    }

    void Advance() { ++m_tick; }

    // From the least recently used end: drops every entry unused for maxAge ticks or more
    // that only the cache holds; stops at the first entry used more recently.
    size_t EvictIdle(uint64_t maxAge)
    {
        size_t dropped = 0;
        for (Entry* e = m_anchor.next; e != &m_anchor;) {
            Entry* next = e->next;
            if (m_tick - e->lastUse < maxAge) break;
            if (e->object.use_count() == 1) {
                Evict(*e);
                ++dropped;
            }
            e = next;
        }
        return dropped;
    }

    // Releases every entry bucket by bucket, then restores the budget and empties the use list.
    void Clear()
    {
        m_map.Clear();
        m_remaining = int32_t(m_limit);
        m_anchor.previous = m_anchor.next = &m_anchor;
        m_anchor.object.reset();
    }

    size_t Count() const { return m_map.Count(); }
    static constexpr size_t Capacity() { return N; }
    static constexpr size_t BucketCount() { return Buckets; }
    uint32_t BudgetLimit() const { return m_limit; }
    int32_t BudgetRemaining() const { return m_remaining; }
    uint64_t Tick() const { return m_tick; }
    // Keys from the least to the most recently used.
    template <typename F>
    void ForEachByUse(F&& f) const
    {
        for (const Entry* e = m_anchor.next; e != &m_anchor; e = e->next) f(e->key, e->object);
    }

private:
    using Map = InPlaceHashMap<Entry, N, Buckets>;

    void Link(Entry& e)
    {
        e.previous = m_anchor.previous;
        e.next = &m_anchor;
        m_anchor.previous->next = &e;
        m_anchor.previous = &e;
    }
    void Unlink(Entry& e)
    {
        e.previous->next = e.next;
        e.next->previous = e.previous;
        e.previous = e.next = nullptr;
    }
    void Touch(Entry& e)
    {
        Unlink(e);
        Link(e);
        e.lastUse = m_tick;
    }
    void Evict(Entry& e)
    {
        Unlink(e);
        if (m_limit != 0) m_remaining += int32_t(e.weight);
        m_map.Erase(e.key);
    }

    uint32_t m_limit;
    int32_t m_remaining;
    Map m_map;
    Entry m_anchor;
    uint64_t m_tick = 0;
};

}  // namespace mrv
