// The key-ordered cache of shared values that the record provider keeps for its records and the
// sky-box list for its built models: entries sorted by unsigned 64-bit key, a least-recently-used
// order, an entry budget (0: no limit) and an age clock. The first 32 entries come from storage
// inside the cache, later ones from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "client/config/InlineVector.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename V>
class OrderedDefinitionCache {
public:
    using Value = std::shared_ptr<V>;
    static constexpr size_t kPooledEntries = 32;

    explicit OrderedDefinitionCache(int32_t budget) : m_budget(budget), m_remaining(budget)
    {
        m_anchor.previous = m_anchor.next = &m_anchor;
    }
    ~OrderedDefinitionCache() { Clear(); }
    OrderedDefinitionCache(const OrderedDefinitionCache&) = delete;
    OrderedDefinitionCache& operator=(const OrderedDefinitionCache&) = delete;

    // The id sign-extended and read as unsigned: -5 and 5 are different keys.
    static uint64_t KeyOf(int32_t id) { return uint64_t(int64_t(id)); }

    // The stored value of the key (which may be empty), or null when the key has no entry. A
    // hit becomes the newest entry, stamped with the clock.
    Value* Find(uint64_t key)
    {
        Entry* entry = FindEntry(key);
        if (entry == nullptr) {
            return nullptr;
        }
        Unlink(entry);
        entry->stamp = m_clock;
        LinkNewest(entry);
        return &entry->value;
    }

    // Stores value under key as the newest entry: an entry of the key goes first (giving back
    // its cost), then the oldest entries over the budget, whoever else holds them.
    Value* Insert(uint64_t key, Value value)
    {
        if (Entry* old = FindEntry(key)) {
            if (m_budget != 0) {
                m_remaining += old->cost;
            }
            Erase(old);
        }
        if (m_budget != 0) {
            --m_remaining;
            EvictOverBudget();
        }
        Entry* entry = TakeEntry();
        entry->value = std::move(value);
        entry->key = key;
        entry->cost = 1;
        entry->stamp = m_clock;
        m_sorted.Insert(LowerBound(key), std::move(entry));
        LinkNewest(entry);
        return &entry->value;
    }

    // Advances the clock and drops, oldest first, the entries not hit for maxAge ticks that
    // only the cache holds; stops at the first younger entry.
    void Age(uint32_t maxAge)
    {
        ++m_clock;
        Entry* entry = m_anchor.next;
        while (entry != &m_anchor && m_clock - entry->stamp >= maxAge) {
            Entry* next = entry->next;
            if (entry->value && entry->value.use_count() == 1) {
                if (m_budget != 0) {
                    m_remaining += entry->cost;
                }
                Erase(entry);
            }
            entry = next;
        }
    }

    // A negative budget is refused. Leaving budget 0 (where nothing was counted) measures the
    // free room from the entries held, so the new budget holds at once.
    void SetBudget(int32_t budget)
    {
        if (budget == m_budget || budget < 0) {
            return;
        }
        if (m_budget == 0) {
            m_remaining = budget - int32_t(m_sorted.Size());
        } else {
            m_remaining += budget - m_budget;
        }
        EvictOverBudget();
        m_budget = budget;
        if (m_budget == 0) {
            m_remaining = 0;
        }
    }

    // Every entry goes; the clock stays.
    void Clear()
    {
        while (m_anchor.next != &m_anchor) {
            Erase(m_anchor.next);
        }
        m_remaining = m_budget;
    }

    size_t Count() const { return m_sorted.Size(); }
    int32_t Budget() const { return m_budget; }
    int32_t Remaining() const { return m_remaining; }
    uint64_t Clock() const { return m_clock; }
    bool Holds(uint64_t key) const { return FindEntry(key) != nullptr; }
    // How many entries live on the heap rather than in the cache's own storage.
    size_t HeapEntries() const
    {
        size_t n = 0;
        for (const Entry* entry : m_sorted) {
            n += IsPooled(entry) ? 0 : 1;
        }
        return n;
    }
    // Keys from the oldest to the newest entry.
    template <typename F>
    void ForEachOldestFirst(F&& f) const
    {
        for (const Entry* entry = m_anchor.next; entry != &m_anchor; entry = entry->next) {
            f(entry->key, entry->value);
        }
    }

private:
    struct Entry {
        Value value;
        uint64_t key = 0;
        int32_t cost = 1;
        uint64_t stamp = 0;
        Entry* previous = nullptr;
        Entry* next = nullptr;
    };

    void EvictOverBudget()
    {
        while (m_remaining < 0 && m_anchor.next != &m_anchor) {
            Entry* oldest = m_anchor.next;
            m_remaining += oldest->cost;
            Erase(oldest);
        }
    }

    size_t LowerBound(uint64_t key) const
    {
        size_t low = 0;
        size_t high = m_sorted.Size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (m_sorted.Data()[mid]->key < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
    Entry* FindEntry(uint64_t key) const
    {
        const size_t at = LowerBound(key);
        return at < m_sorted.Size() && m_sorted.Data()[at]->key == key ? m_sorted.Data()[at] : nullptr;
    }

    void Unlink(Entry* entry)
    {
        entry->previous->next = entry->next;
        entry->next->previous = entry->previous;
        entry->previous = entry->next = nullptr;
    }
    void LinkNewest(Entry* entry)
    {
        entry->previous = m_anchor.previous;
        entry->next = &m_anchor;
        m_anchor.previous->next = entry;
        m_anchor.previous = entry;
    }

    // Unlinks the entry, drops it from the order and frees it (releasing its value).
    void Erase(Entry* entry)
    {
        Unlink(entry);
        m_sorted.Erase(LowerBound(entry->key));
        FreeEntry(entry);
    }

    Entry* PooledEntry(size_t i) { return reinterpret_cast<Entry*>(m_entryBytes) + i; }
    bool IsPooled(const Entry* entry) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(entry);
        return p >= m_entryBytes && p < m_entryBytes + sizeof(m_entryBytes);
    }
    Entry* TakeEntry()
    {
        void* memory;
        if (m_free != nullptr) {
            memory = m_free;
            m_free = m_free->next;
        } else if (m_fresh < kPooledEntries) {
            memory = PooledEntry(m_fresh++);
        } else {
            memory = AllocateSequence(sizeof(Entry), 16);
        }
        return new (memory) Entry();
    }
    void FreeEntry(Entry* entry)
    {
        const bool pooled = IsPooled(entry);
        entry->~Entry();
        if (pooled) {
            Entry* slot = new (entry) Entry();
            slot->next = m_free;
            m_free = slot;
        } else {
            ReleaseSequence(entry);
        }
    }

    int32_t m_budget;
    int32_t m_remaining;
    // Entries by ascending key.
    InlineVector<Entry*, kPooledEntries> m_sorted;
    alignas(Entry) unsigned char m_entryBytes[kPooledEntries * sizeof(Entry)];
    Entry* m_free = nullptr;
    size_t m_fresh = 0;
    Entry m_anchor;
    uint64_t m_clock = 0;
};

}  // namespace mrv
