// Caching mode 1: a record is decoded the first time its id is asked for and kept in an
// id-ordered cache with least-recently-used order, an entry budget and an age clock. The
// first 32 entries come from storage inside the provider, later ones from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "client/config/InlineVector.h"
#include "client/config/TypeProvider.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename T>
class TypeCacheProvider final : public TypeProvider<T> {
    using Base = TypeProvider<T>;
    using typename Base::Outcome;

public:
    using Ref = typename Base::Ref;
    static constexpr size_t kPooledEntries = 32;

    TypeCacheProvider(TypeListImpl<T>* list, int32_t budget) : Base(list), m_budget(budget), m_remaining(budget)
    {
        m_anchor.previous = m_anchor.next = &m_anchor;
    }
    ~TypeCacheProvider() override { Clear(); }

    const ArchiveStatus* Poll() override { return ArchiveStatus::Ready; }
    bool IsReady() override { return true; }
    int32_t Progress() override { return 0; }
    Ref GetUncached(int32_t) override { return Base::Empty(); }

    const Ref* Get(int32_t id, const ArchiveStatus** status) override
    {
        const uint64_t key = KeyOf(id);
        const size_t at = LowerBound(key);
        CacheEntry* existing = at < m_sorted.Size() && m_sorted[at]->id == key ? m_sorted[at] : nullptr;
        if (existing != nullptr) {
            Unlink(existing);
            existing->stamp = m_clock;
            LinkNewest(existing);
            if (existing->record) {
                Base::Put(status, ArchiveStatus::Ready);
                return &existing->record;
            }
        }
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* found =
            this->m_list->RequestFile(file, *this->m_archive, id, this->Class(), true);
        if (found == ArchiveStatus::Pending) {
            Base::Put(status, ArchiveStatus::Pending);
            return &Base::Empty();
        }
        Ref record;
        const ArchiveStatus* accepted = ArchiveStatus::Ready;
        const Outcome outcome = this->DecodeRecordFrom(
            record, id, found == ArchiveStatus::Ready && file ? file.get() : nullptr, accepted);
        switch (outcome) {
        case Outcome::Stopped:
            Base::Put(status, ArchiveStatus::Pending);
            return &Base::Empty();
        case Outcome::Malformed:
            Base::Put(status, ArchiveStatus::Missing);
            return &Base::Empty();
        case Outcome::Refused:
            Base::Put(status, accepted);
            return &Base::Empty();
        case Outcome::Kept:
            break;
        }
        if (CacheEntry* old = FindEntry(key)) {
            if (m_budget != 0) {
                m_remaining += old->cost;
            }
            Erase(old);
        }
        if (m_budget != 0) {
            --m_remaining;
            while (m_remaining < 0 && m_anchor.next != &m_anchor) {
                CacheEntry* oldest = m_anchor.next;
                m_remaining += oldest->cost;
                Erase(oldest);
            }
        }
        CacheEntry* entry = TakeEntry();
        entry->record = std::move(record);
        entry->id = key;
        entry->cost = 1;
        entry->stamp = m_clock;
        m_sorted.Insert(LowerBound(key), std::move(entry));
        LinkNewest(entry);
        Base::Put(status, ArchiveStatus::Ready);
        return &entry->record;
    }

    void Age(uint32_t maxAge) override
    {
        ++m_clock;
        CacheEntry* entry = m_anchor.next;
        while (entry != &m_anchor && m_clock - entry->stamp >= maxAge) {
            CacheEntry* next = entry->next;
            if (entry->record && entry->record.use_count() == 1) {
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
    void SetBudget(int32_t budget) override
    {
        if (budget == m_budget || budget < 0) {
            return;
        }
        if (m_budget == 0) {
            m_remaining = budget - int32_t(m_sorted.Size());
        } else {
            m_remaining += budget - m_budget;
        }
        while (m_remaining < 0 && m_anchor.next != &m_anchor) {
            CacheEntry* oldest = m_anchor.next;
            m_remaining += oldest->cost;
            Erase(oldest);
        }
        m_budget = budget;
        if (m_budget == 0) {
            m_remaining = 0;
        }
    }

    void Clear() override
    {
        while (m_anchor.next != &m_anchor) {
            Erase(m_anchor.next);
        }
        m_remaining = m_budget;
    }

    // Introspection for the list's owner.
    size_t Count() const { return m_sorted.Size(); }
    int32_t Budget() const { return m_budget; }
    int32_t Remaining() const { return m_remaining; }
    uint64_t Clock() const { return m_clock; }
    bool Holds(int32_t id) const { return FindEntry(KeyOf(id)) != nullptr; }

private:
    struct CacheEntry {
        Ref record;
        uint64_t id = 0;
        int32_t cost = 1;
        uint64_t stamp = 0;
        CacheEntry* previous = nullptr;
        CacheEntry* next = nullptr;
    };

    // The id sign-extended and read as unsigned: -5 and 5 are different keys.
    static uint64_t KeyOf(int32_t id) { return uint64_t(int64_t(id)); }

    size_t LowerBound(uint64_t key) const
    {
        size_t low = 0;
        size_t high = m_sorted.Size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (m_sorted[mid]->id < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
    CacheEntry* FindEntry(uint64_t key) const
    {
        const size_t at = LowerBound(key);
        return at < m_sorted.Size() && m_sorted[at]->id == key ? m_sorted[at] : nullptr;
    }

    void Unlink(CacheEntry* entry)
    {
        entry->previous->next = entry->next;
        entry->next->previous = entry->previous;
        entry->previous = entry->next = nullptr;
    }
    void LinkNewest(CacheEntry* entry)
    {
        entry->previous = m_anchor.previous;
        entry->next = &m_anchor;
        m_anchor.previous->next = entry;
        m_anchor.previous = entry;
    }

    // Unlinks the entry, drops it from the order and frees it (releasing its record).
    void Erase(CacheEntry* entry)
    {
        Unlink(entry);
        m_sorted.Erase(LowerBound(entry->id));
        FreeEntry(entry);
    }

    CacheEntry* PooledEntry(size_t i) { return reinterpret_cast<CacheEntry*>(m_entryBytes) + i; }
    bool IsPooled(const CacheEntry* entry) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(entry);
        return p >= m_entryBytes && p < m_entryBytes + sizeof(m_entryBytes);
    }
    CacheEntry* TakeEntry()
    {
        void* memory;
        if (m_free != nullptr) {
            memory = m_free;
            m_free = m_free->next;
        } else if (m_fresh < kPooledEntries) {
            memory = PooledEntry(m_fresh++);
        } else {
            memory = AllocateSequence(sizeof(CacheEntry), 16);
        }
        return new (memory) CacheEntry();
    }
    void FreeEntry(CacheEntry* entry)
    {
        const bool pooled = IsPooled(entry);
        entry->~CacheEntry();
        if (pooled) {
            CacheEntry* slot = new (entry) CacheEntry();
            slot->next = m_free;
            m_free = slot;
        } else {
            ReleaseSequence(entry);
        }
    }

    int32_t m_budget;
    int32_t m_remaining;
    // Entries by ascending key.
    InlineVector<CacheEntry*, kPooledEntries> m_sorted;
    alignas(CacheEntry) unsigned char m_entryBytes[kPooledEntries * sizeof(CacheEntry)];
    CacheEntry* m_free = nullptr;
    size_t m_fresh = 0;
    CacheEntry m_anchor;
    uint64_t m_clock = 0;
};

}  // namespace mrv
