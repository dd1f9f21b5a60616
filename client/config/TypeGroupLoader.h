// Caching mode 2: while the game starts every group of the type's archive that the index
// lists is fetched and its bytes kept; afterwards a record is decoded from them the first
// time its id is asked for and kept in a sparse table of pages (65,536 ids) of blocks (256
// ids) until ageing finds nobody else holding it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "client/config/FileRequestStates.h"
#include "client/config/OwnedBufferArray.h"
#include "client/config/TypeProvider.h"
#include "client/content/MultiFileGroup.h"
#include "core/log/Logger.h"
#include "heap/SmallBlockHeap.h"

#ifndef MRV_PLAIN_POOLS
// A nonzero value makes TakeBlock and FreeBlock use plain new and delete. It must be the same in
// every source file that includes this header, since the template's code is shared across the
// program.
#define MRV_PLAIN_POOLS 0
#endif

namespace mrv {

// The pool every group loader takes its record blocks from: one block holds 256 references,
// their count and the block's handle. All group loaders run on the Main thread, so the pool
// is unshared.
constexpr uint64_t kRecordBlockBytes = 4128;
SmallBlockPool* AcquireRecordBlockPool();

// Loads all groups first and decodes later. Poll must be called until it answers Ready: state 0
// waits for the index, state 1 fetches groups into m_groups, state 2 is loaded. Until then Get
// answers Pending. Afterwards Get looks in the page table, then at the memo of the last record,
// and only then decodes from the kept bytes and stores the result. Age and Clear take records out
// of the table; the group bytes stay, so a dropped record can be decoded again.
template <typename T>
class TypeGroupLoader final : public TypeProvider<T> {
    using Base = TypeProvider<T>;
    using typename Base::Outcome;

public:
    using Ref = typename Base::Ref;

    struct RecordBlock {
        Ref records[256];
        // The number of non-empty references in records. Store raises it and Age lowers it,
        // freeing the block at 0.
        int32_t live = 0;
        // Kept inside the block so that FreeBlock can give it back to the pool.
        BlockHandle handle;
    };
    // base is the id with its low 16 bits cleared. Id 70000 (0x11170) has base 65536, block 17 and
    // record 112. cursor, 0 to 65535, is the position Age looks at next.
    struct RecordPage {
        RecordBlock* blocks[256] = {};
        uint32_t base = 0;
        uint32_t cursor = 0;
    };
    // TakeBlock constructs the block in pool memory of this size, so a larger one would write past
    // its end. With 16-byte references the array alone takes 4096 of the 4128 bytes.
    static_assert(sizeof(RecordBlock) <= kRecordBlockBytes, "a record block outgrew its pool's block size");

    explicit TypeGroupLoader(TypeListImpl<T>* list) : Base(list), m_pool(AcquireRecordBlockPool()) {}
    // Pages hold their blocks as raw pointers, so destroying m_pages alone would not free them.
    ~TypeGroupLoader() override { Clear(); }

    const ArchiveStatus* Poll() override
    {
        if (m_state == 2) {
            return ArchiveStatus::Ready;
        }
        const ArchiveStatus* indexStatus = this->m_store->RequestIndex(*this->m_archive);
        if (indexStatus != ArchiveStatus::Ready) {
            return indexStatus;
        }
        TypeList& list = *this->m_list;
        // Each group counts 1 plus its file slots. With three groups, one of them unlisted and the
        // others with 10 and 20 slots, progress reaches 1 + 11 + 21 = 33, which matches a goal of
        // 3 + 30.
        m_goal = uint32_t(list.GroupCount()) + uint32_t(list.FileTotal());
        if (m_state == 0) {
            const ArchiveIndex& index = this->m_store->GetIndex(*this->m_archive);
            const int32_t units = list.GroupCount();
            m_states = std::make_unique<FileRequestStates>(units, list.TicksPerSecond());
            for (int32_t slot = 0; slot < units; ++slot) {
                if (index.HasGroup(GroupOfSlot(slot))) {
                    m_states->MarkWanted(slot);
                } else {
                    // Nothing will be requested for an unlisted group, so its unit is counted now;
                    // otherwise the goal would stay out of reach.
                    ++m_progress;
                }
            }
            (void)m_groups.Resize(size_t(units));
            // LoadGroup and DecodeRecord index this list and m_groups by slot, so both get their
            // size before the first group is loaded.
            m_missingGroups.assign(size_t(units), 0);
            m_state = 1;
        }
        if (!this->m_store->IsIndexReady(*this->m_archive)) {
            return ArchiveStatus::Pending;
        }
        for (int32_t slot = 0; slot < m_states->Count(); ++slot) {
            if (m_states->Step(slot)) {
                LoadGroup(GroupOfSlot(slot), slot);
            }
        }
        if (m_progress < m_goal) {
            return ArchiveStatus::Pending;
        }
        // The request states serve only the loading; RequestStates answers null from here on.
        m_states.reset();
        m_state = 2;
        return ArchiveStatus::Ready;
    }

    bool IsReady() override { return m_state == 2; }
    int32_t Progress() override { return int32_t(m_progress); }
    // There is no limit on the number of kept records; only Age and Clear remove them.
    void SetBudget(int32_t) override {}

    // The pointer returned for a stored record leads into its block. Age can empty that slot and
    // free the block, and Clear frees it, so a caller that keeps the record must copy the
    // reference, which also stops Age from dropping it.
    const Ref* Get(int32_t id, const ArchiveStatus** status) override
    {
        if (m_state != 2) {
            Base::Put(status, ArchiveStatus::Pending);
            return &Base::Empty();
        }
        // The default record is kept outside the page table, so neither Age nor Clear touches it.
        if (id == -1) {
            if (!m_default) {
                m_default = MakeSharedRecord<T>(this->m_list, id);
            }
            Base::Put(status, ArchiveStatus::Ready);
            return &m_default;
        }
        if (Ref* slot = FindSlot(id); slot != nullptr && *slot) {
            Base::Put(status, ArchiveStatus::Ready);
            return slot;
        }
        // Without a memo m_lastId is 0, which is also an ordinary id, so the record has to be
        // tested too.
        if (id == m_lastId && m_lastRecord) {
            // The memo's record goes back into the table (after Clear) and the slot is handed out.
            Base::Put(status, ArchiveStatus::Ready);
            return Store(id, m_lastRecord);
        }
        Ref record;
        const ArchiveStatus* decoded = DecodeRecord(id, record);
        if (decoded != ArchiveStatus::Ready) {
            Base::Put(status, decoded);
            return &Base::Empty();
        }
        Base::Put(status, ArchiveStatus::Ready);
        m_lastId = id;
        // This second reference keeps use_count above 1, so Age leaves the last decoded record in
        // the table until another one replaces it here or ForgetLast is called.
        m_lastRecord = record;
        return Store(id, std::move(record));
    }

    // Each call decodes anew, and the record goes neither into the table nor into the memo. Before
    // loading is finished the reference stays empty.
    Ref GetUncached(int32_t id) override
    {
        Ref record;
        if (m_state == 2) {
            (void)DecodeRecord(id, record);
        }
        return record;
    }

    // Looks at 16 positions of each page per call, so a full pass over a page takes 4096 calls.
    // The age passed in is not used: a record goes when the table holds its only reference.
    void Age(uint32_t) override
    {
        for (auto& page : m_pages) {
            for (int i = 0; i < 16; ++i) {
                const uint32_t at = page->cursor;
                RecordBlock*& block = page->blocks[at >> 8];
                if (block != nullptr) {
                    Ref& record = block->records[at & 0xFF];
                    if (record && record.use_count() == 1) {
                        record.reset();
                        if (--block->live == 0) {
                            FreeBlock(block);
                            // block refers to the page's own pointer; setting it to null makes the
                            // next positions skip the freed block.
                            block = nullptr;
                        }
                    }
                }
                // Wraps from 65535 back to 0.
                page->cursor = (at + 1) & 0xFFFF;
            }
        }
    }

    // Every kept record and block goes; the group bytes, the state, the memo and the default
    // record stay.
    void Clear() override
    {
        for (auto& page : m_pages) {
            for (RecordBlock*& block : page->blocks) {
                if (block != nullptr) {
                    FreeBlock(block);
                    block = nullptr;
                }
            }
        }
        m_pages.clear();
    }

    // Drops the memo of the last record, so that no record decoded before a change of what
    // the list accepts is handed out again after Clear.
    void ForgetLast()
    {
        m_lastId = 0;
        m_lastRecord.reset();
    }

    // Introspection.
    int32_t State() const { return m_state; }
    uint32_t Goal() const { return m_goal; }
    size_t PageCount() const { return m_pages.size(); }
    const RecordPage* Page(size_t i) const { return m_pages[i].get(); }
    const OwnedBufferArray& GroupBuffers() const { return m_groups; }
    const FileRequestStates* RequestStates() const { return m_states.get(); }
    const SmallBlockPool* BlockPool() const { return m_pool; }

private:
    // With shift 0 the type lives in one group, whose number is the ordinal; otherwise slot and
    // group number are the same. SlotOfGroup is the way back: with ordinal 7, group 7 sits in slot
    // 0.
    uint32_t GroupOfSlot(int32_t slot) const
    {
        return this->m_location->shift == 0 ? uint32_t(this->m_location->ordinal) : uint32_t(slot);
    }
    size_t SlotOfGroup(uint32_t group) const { return this->m_list->GroupCount() < 2 ? 0 : size_t(group); }

    void LoadGroup(uint32_t group, int32_t slot)
    {
        std::shared_ptr<PacketT> bytes;
        const ArchiveStatus* status =
            this->m_store->GetGroup(bytes, *this->m_archive, group, ArchiveSource::LoaderClass(), true, true);
        if (status == ArchiveStatus::Pending) {
            return;  // still wanted: asked again at the next Poll
        }
        if (status == ArchiveStatus::Ready && bytes) {
            PacketT& buffer = m_groups[size_t(slot)];
            buffer.bytes = bytes->bytes;
            buffer.position = 0;
        } else {
            // A listed group the store does not have: loading goes on, its ids answer Missing.
            m_missingGroups[size_t(slot)] = 1;
            Logger::Instance().Printf("Definition group %u of archive %u is missing; its %s ids are not available",
                                      group, this->m_archive->number, this->m_list->TypeName());
        }
        const ArchiveIndex& index = this->m_store->GetIndex(*this->m_archive);
        // A missing group is counted like a loaded one, since Poll would otherwise stay Pending
        // for good.
        m_progress += 1 + TypeList::FileSlotsOf(index, group);
        m_states->MarkDone(slot);
    }

    // A negative id has no file: its record keeps the constructor defaults, neither decoded,
    // post-decoded nor offered to the list.
    const ArchiveStatus* DecodeRecord(int32_t id, Ref& out)
    {
        if (id < 0) {
            out = MakeSharedRecord<T>(this->m_list, id);
            return ArchiveStatus::Ready;
        }
        if (!this->m_store->IsIndexReady(*this->m_archive)) {
            return ArchiveStatus::Pending;
        }
        const ArchiveIndex& index = this->m_store->GetIndex(*this->m_archive);
        const uint32_t group = uint32_t(this->m_list->GroupOf(id));
        const uint32_t file = uint32_t(this->m_list->FileOf(id));
        const size_t slot = SlotOfGroup(group);
        // The slot is checked against the group count before it is used as an index into
        // m_missingGroups, which has the same length.
        if (!index.HasFile(group, file) || slot >= m_groups.Count() || m_missingGroups[slot] != 0) {
            return ArchiveStatus::Missing;
        }
        const PacketT& groupBytes = m_groups[slot];
        uint32_t files = 0;
        const bool counted = group < index.fileCounts.Count() && index.GetGroupFileCount(group, files);
        // In a group of one file the group's bytes are the file itself and there is nothing to
        // split.
        if (counted && files == 1) {
            m_file.bytes = groupBytes.bytes;
        } else if (!ArchiveGroup::CopyFile(m_file, groupBytes, index.GetFileSlot(group, file))) {
            Logger::Instance().Printf("Definition %s %d: file %u of group %u cannot be split out", this->m_list->TypeName(),
                                      id, file, group);
            return ArchiveStatus::Missing;
        }
        // m_file is reused for every decode, so the position and failure flag left by the previous
        // record must be reset before reading.
        m_file.position = 0;
        m_file.ClearFailure();
        const ArchiveStatus* accepted = ArchiveStatus::Ready;
        switch (this->DecodeRecordFrom(out, id, &m_file, accepted)) {
        case Outcome::Kept:
            return ArchiveStatus::Ready;
        case Outcome::Malformed:
            // Malformed bytes stay the same on the next try, so the id is reported as Missing and
            // not as waiting.
            return ArchiveStatus::Missing;
        case Outcome::Refused:
            // A list that refuses for good (Missing) is not asked again as if it waited.
            return accepted == ArchiveStatus::Missing ? ArchiveStatus::Missing : ArchiveStatus::Pending;
        case Outcome::Stopped:
            break;
        }
        return ArchiveStatus::Pending;
    }

    Ref* FindSlot(int32_t id)
    {
        // The cast gives negative ids a place too: -2 is 0xFFFFFFFE, with base 0xFFFF0000, block
        // 255 and record 254.
        const uint32_t base = uint32_t(id) & ~0xFFFFu;
        for (auto& page : m_pages) {
            if (page->base == base) {
                RecordBlock* block = page->blocks[(uint32_t(id) >> 8) & 0xFF];
                return block != nullptr ? &block->records[uint32_t(id) & 0xFF] : nullptr;
            }
        }
        return nullptr;
    }

    // Creates the page and the block when they are not there yet, and returns the slot's address
    // inside the block.
    Ref* Store(int32_t id, Ref record)
    {
        const uint32_t base = uint32_t(id) & ~0xFFFFu;
        RecordPage* page = nullptr;
        for (auto& p : m_pages) {
            if (p->base == base) {
                page = p.get();
                break;
            }
        }
        if (page == nullptr) {
            m_pages.push_back(std::make_unique<RecordPage>());
            page = m_pages.back().get();
            page->base = base;
        }
        RecordBlock*& block = page->blocks[(uint32_t(id) >> 8) & 0xFF];
        if (block == nullptr) {
            block = TakeBlock();
        }
        Ref& slot = block->records[uint32_t(id) & 0xFF];
        // Only filling an empty slot raises the count; replacing a record leaves it as it is, or
        // the block would never get back to 0.
        if (!slot) {
            ++block->live;
        }
        slot = std::move(record);
        return &slot;
    }

    RecordBlock* TakeBlock()
    {
        if (MRV_PLAIN_POOLS) {
            return new RecordBlock();
        }
        const BlockHandle handle = m_pool->AllocBlock();
        auto* block = new (handle.pointer) RecordBlock();
        // Set after construction, because the constructor resets the handle to its default.
        block->handle = handle;
        return block;
    }
    void FreeBlock(RecordBlock* block)
    {
        if (MRV_PLAIN_POOLS) {
            delete block;
            return;
        }
        // Copied out first, since the handle lies in the block that is destroyed next.
        const BlockHandle handle = block->handle;
        block->~RecordBlock();
        m_pool->FreeBlock(handle);
    }

    int32_t m_state = 0;
    uint32_t m_progress = 0;
    uint32_t m_goal = 0;
    std::vector<std::unique_ptr<RecordPage>> m_pages;
    int32_t m_lastId = 0;
    Ref m_lastRecord;
    SmallBlockPool* m_pool;
    Ref m_default;
    OwnedBufferArray m_groups;
    // One entry per slot, 1 when the store does not have a group that the index lists.
    std::vector<uint8_t> m_missingGroups;
    PacketT m_file;
    std::unique_ptr<FileRequestStates> m_states;
};

}  // namespace mrv
