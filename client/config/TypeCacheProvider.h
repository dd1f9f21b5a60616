// Caching mode 1: a record is decoded the first time its id is asked for and kept in an
// id-ordered cache with least-recently-used order, an entry budget and an age clock. The
// first 32 entries come from storage inside the provider, later ones from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/config/OrderedDefinitionCache.h"
#include "client/config/TypeProvider.h"

namespace mrv {

// Decodes records on demand: Get looks in the cache, asks the list for the file on a miss, decodes
// it and stores the result. Only a kept record enters the cache, so after a pending file, a
// stopped or malformed decode or a refusal the next Get for that id tries again. In those cases
// the caller gets the address of the shared empty reference, not null, and the status tells why.
// Nothing is loaded ahead, so Poll answers Ready at once.
template <typename T>
class TypeCacheProvider final : public TypeProvider<T> {
    using Base = TypeProvider<T>;
    using typename Base::Outcome;

public:
    using Ref = typename Base::Ref;
    static constexpr size_t kPooledEntries = OrderedDefinitionCache<T>::kPooledEntries;

    TypeCacheProvider(TypeListImpl<T>* list, int32_t budget) : Base(list), m_cache(budget) {}

    const ArchiveStatus* Poll() override { return ArchiveStatus::Ready; }
    bool IsReady() override { return true; }
    int32_t Progress() override { return 0; }
    // Decodes nothing and answers an empty reference for every id; records come from Get alone.
    Ref GetUncached(int32_t) override { return Base::Empty(); }

    const Ref* Get(int32_t id, const ArchiveStatus** status) override
    {
        const uint64_t key = Cache::KeyOf(id);
        // An entry holding an empty reference counts as a miss and is decoded again.
        if (Ref* existing = m_cache.Find(key); existing != nullptr && *existing) {
            Base::Put(status, ArchiveStatus::Ready);
            return existing;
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
        // A file that is neither pending nor there is passed on as null, so the outcome of the
        // decode step, not the file status, settles what the caller is told.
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
            // The list's own status is handed on unchanged.
            Base::Put(status, accepted);
            return &Base::Empty();
        case Outcome::Kept:
            break;
        }
        Base::Put(status, ArchiveStatus::Ready);
        return m_cache.Insert(key, std::move(record));
    }

    void Age(uint32_t maxAge) override { m_cache.Age(maxAge); }
    void SetBudget(int32_t budget) override { m_cache.SetBudget(budget); }
    void Clear() override { m_cache.Clear(); }

    // Introspection for the list's owner.
    size_t Count() const { return m_cache.Count(); }
    int32_t Budget() const { return m_cache.Budget(); }
    int32_t Remaining() const { return m_cache.Remaining(); }
    uint64_t Clock() const { return m_cache.Clock(); }
    bool Holds(int32_t id) const { return m_cache.Holds(Cache::KeyOf(id)); }

private:
    using Cache = OrderedDefinitionCache<T>;
    Cache m_cache;
};

}  // namespace mrv
