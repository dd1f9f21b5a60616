// Caching mode 3: while the game starts the record of every id the index knows is fetched,
// decoded and kept, one reference per id, for the list's lifetime. The id count is the list's
// file total when the list was made.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/FileRequestStates.h"
#include "client/config/TypeProvider.h"
#include "core/container/Array.h"

namespace mrv {

// Loads every record of a list through repeated Poll calls and then serves them by id. The first
// polls wait for the archive index and note which ids have a file; later ones request and decode
// the files without blocking, until each id is settled. Get answers from the same slots
// throughout, but reports Ready only after the last id is settled and the list's OnAllLoaded has
// run. Nothing loads unless Poll is called.
template <typename T>
class TypePreloadProvider final : public TypeProvider<T> {
    using Base = TypeProvider<T>;
    using typename Base::Outcome;

public:
    using Ref = typename Base::Ref;

    explicit TypePreloadProvider(TypeListImpl<T>* list)
        : Base(list), m_count(uint32_t(list->FileTotal() > 0 ? list->FileTotal() : 0))
    {
    }

    const ArchiveStatus* Poll() override
    {
        if (m_state == 2) {
            return ArchiveStatus::Ready;
        }
        TypeList& list = *this->m_list;
        if (m_state == 0) {
            // Polls repeat this stage while the index is pending, so the slots are sized only the
            // first time.
            if (m_records.Empty() && m_count != 0) {
                (void)m_records.Resize(m_count, 0);
            }
            const ArchiveStatus* indexStatus = this->m_store->RequestIndex(*this->m_archive);
            if (indexStatus != ArchiveStatus::Ready) {
                return indexStatus;
            }
            const ArchiveIndex& index = this->m_store->GetIndex(*this->m_archive);
            m_states = std::make_unique<FileRequestStates>(int32_t(m_count), list.TicksPerSecond());
            for (uint32_t i = 0; i < m_count; ++i) {
                if (index.HasFile(uint32_t(list.GroupOf(int32_t(i))), uint32_t(list.FileOf(int32_t(i))))) {
                    m_states->MarkWanted(int32_t(i));
                } else {
                    // An id without a file is settled at once and its slot stays empty. With 5 ids
                    // of which 2 have no file, m_loaded starts at 2 and three decodes remain.
                    ++m_loaded;
                }
            }
            m_state = 1;
        }
        // Asked again on each poll, since loading may span many of them and the requests below
        // need the index.
        const ArchiveStatus* indexStatus = this->m_store->RequestIndex(*this->m_archive);
        if (indexStatus != ArchiveStatus::Ready) {
            return indexStatus;
        }
        for (uint32_t i = 0; i < m_count; ++i) {
            const int32_t id = int32_t(i);
            if (!m_states->Step(id)) {
                continue;
            }
            std::shared_ptr<PacketT> file;
            const ArchiveStatus* found = list.RequestFile(file, *this->m_archive, id, this->Class(), true);
            if (found != ArchiveStatus::Ready || !file) {
                // A file that has not arrived does not end the pass; the ids after it are still
                // tried in this poll.
                m_states->MarkWaiting(id);
                continue;
            }
            Ref record;
            const ArchiveStatus* accepted = ArchiveStatus::Ready;
            switch (this->DecodeRecordFrom(record, id, file.get(), accepted)) {
            case Outcome::Refused:
                if (accepted != ArchiveStatus::Missing) {
                    // The id is neither counted nor marked done, so loading cannot finish without
                    // it, and the ids after it wait for a later poll.
                    return ArchiveStatus::Pending;
                }
                // Refused for good, like a bad record: no record, and loading goes on.
                break;
            case Outcome::Stopped:
                return ArchiveStatus::Pending;
            case Outcome::Malformed:
                // A bad record is no record: its slot stays empty and loading goes on.
                break;
            case Outcome::Kept:
                m_records[i] = std::move(record);
                break;
            }
            // Counts settled ids, not kept records: malformed and finally refused ones are
            // included, otherwise a single bad record would hold the list at Pending.
            ++m_loaded;
            m_states->MarkDone(id);
        }
        if (m_loaded < m_count) {
            return ArchiveStatus::Pending;
        }
        // Runs before the state changes, so inside the hook IsReady is still false and Get reports
        // Pending, although it already returns the loaded records.
        this->m_list->OnAllLoaded();
        m_state = 2;
        // The request bookkeeping is no longer needed; RequestStates returns null from here on.
        m_states.reset();
        return ArchiveStatus::Ready;
    }

    // Clear, Age and SetBudget do nothing because the records stay for the list's lifetime.
    void Clear() override {}
    void Age(uint32_t) override {}
    void SetBudget(int32_t) override {}
    bool IsReady() override { return m_state == 2; }
    int32_t Progress() override { return int32_t(m_loaded); }
    Ref GetUncached(int32_t) override { return Base::Empty(); }

    const Ref* Get(int32_t id, const ArchiveStatus** status) override
    {
        if (id < 0 || uint32_t(id) >= m_count) {
            Base::Put(status, ArchiveStatus::Missing);
            return &Base::Empty();
        }
        // Before the first Poll the slots are not allocated, so indexing them here would run past
        // the array.
        if (m_state == 0) {
            Base::Put(status, ArchiveStatus::Pending);
            return &Base::Empty();
        }
        // While loading, the slot may already hold its record under a Pending status. Once Ready,
        // it can still be empty for an id without a usable record, so callers must test the
        // reference too.
        Base::Put(status, m_state == 2 ? ArchiveStatus::Ready : ArchiveStatus::Pending);
        return &m_records[size_t(id)];
    }

    int32_t State() const { return m_state; }
    uint32_t IdCount() const { return m_count; }
    const FileRequestStates* RequestStates() const { return m_states.get(); }

private:
    // 0 until the index is ready, 1 while files are fetched and decoded, 2 when finished; it never
    // goes back.
    int32_t m_state = 0;
    uint32_t m_loaded = 0;
    uint32_t m_count;
    Array<Ref> m_records;
    std::unique_ptr<FileRequestStates> m_states;
};

}  // namespace mrv
