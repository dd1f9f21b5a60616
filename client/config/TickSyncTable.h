// The process-wide tick-synchronisation table: a barrier per server tick. Objects announced for
// a server tick register a ticket with a priority key, mark it done once their own assets are
// ready, and start only when every ticket of the same or an older tick with a key at least as
// high is done. Used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/container/InlineList.h"

namespace mrv {

class TickSyncTable;

// Owned by the object that waits; the table never stores it.
struct TickTicket {
    // Keys in use: projectiles, effects and sequence requests; player appearance changes.
    static constexpr int32_t kKeyAnimation = 0;
    static constexpr int32_t kKeyAppearance = 3;

    TickTicket() = default;
    explicit TickTicket(int32_t k) { Init(k); }
    // A registered ticket removes itself.
    ~TickTicket();
    TickTicket(const TickTicket&) = delete;
    TickTicket& operator=(const TickTicket&) = delete;

    void Init(int32_t key);
    // Once per registration: marks the ticket's entry done (value true) or not.
    void MarkDone(bool value);
    // True when unregistered, or when no entry of its bucket has a higher key.
    bool HasNoHigherKey() const;
    bool IsRegistered() const { return order != -1 && tick != 0; }

    int32_t key = 0;
    int32_t order = -1;
    int32_t tick = 0;
    bool ready = false;
    bool done = false;
};

struct TickBucketLink {
    TickBucketLink* next = this;
    TickBucketLink* prev = this;
};

// The tickets of one server tick.
struct TickBucket : TickBucketLink {
    struct Entry {
        int32_t order = 0;
        int32_t key = 0;
        bool done = false;
    };
    static constexpr size_t kInlineEntries = 16;
    static constexpr int32_t kNeverCleared = 99;

    Entry* Find(int32_t order);
    bool AllDone() const;

    int32_t tick = 0;
    int32_t nextOrder = 1;
    // In ascending order number.
    InlineList<Entry, kInlineEntries> entries;
    int32_t clearedKey = kNeverCleared;
    uint32_t clearedAt = 0;
};

class TickSyncTable {
public:
    static constexpr int32_t kInlineBuckets = 32;
    // A tick this many ticks older than the current one is not registered any more.
    static constexpr uint32_t kMaxTicketAge = 4;
    static constexpr uint32_t kStaleAge = 16;

    TickSyncTable() = default;
    // Frees every bucket.
    ~TickSyncTable();
    TickSyncTable(const TickSyncTable&) = delete;
    TickSyncTable& operator=(const TickSyncTable&) = delete;

    // Makes table (owned from now on) the process-wide one and empties it; an earlier table is
    // destroyed first.
    static void Install(TickSyncTable* table);
    // The process-wide table, or null.
    static TickSyncTable* Instance();
    // Destroys the process-wide table and clears the pointer.
    static void DestroyInstance();

    // Ticket operations on the process-wide table; nothing without one.
    static void AddTicket(TickTicket& ticket, int32_t tick);
    static void AddTicketNow(TickTicket& ticket);
    static void RemoveTicket(TickTicket& ticket);
    // frame: the client's frame counter.
    static bool IsTicketReady(TickTicket& ticket, uint32_t frame);

    int32_t CurrentTick() const { return currentTick; }
    int32_t FirstReadyTick() const { return firstReadyTick; }
    // Sets the tick and frees every bucket.
    void SetCurrentTick(int32_t tick);
    // One server tick on: the current tick + 1, then a stale bucket dropped.
    void AdvanceTick();
    // Removes at most one bucket that blocks the others for good.
    void DropStaleBucket();
    TickBucket& GetOrAddBucket(int32_t tick);

    // The first bucket of a tick, or null.
    const TickBucket* FindBucket(int32_t tick) const;
    size_t BucketCount() const;
    // Buckets alive outside the table's own storage.
    size_t HeapBucketCount() const { return m_heapBuckets; }
    bool InStorage(const TickBucket* bucket) const;

private:
    friend struct TickTicket;

    TickBucket* First() const { return m_head.next == &m_head ? nullptr : static_cast<TickBucket*>(m_head.next); }
    TickBucket* Last() const { return m_head.prev == &m_head ? nullptr : static_cast<TickBucket*>(m_head.prev); }
    TickBucket* Next(const TickBucket* b) const
    {
        return b->next == &m_head ? nullptr : static_cast<TickBucket*>(b->next);
    }
    TickBucket* NewBucket(int32_t tick);
    void FreeBucket(TickBucket* bucket);
    void FreeAll();
    bool IsClearFor(TickBucket& bucket, int32_t key, uint32_t frame);
    void Register(TickTicket& ticket, int32_t tick);

    TickBucketLink m_head;
    alignas(TickBucket) unsigned char m_storage[kInlineBuckets * sizeof(TickBucket)];
    int32_t m_storageUsed = 0;
    // Returned buckets of the storage, taken again first.
    TickBucket* m_free[kInlineBuckets] = {};
    int32_t m_freeCount = 0;
    size_t m_heapBuckets = 0;
    int32_t currentTick = 0;
    int32_t firstReadyTick = 0;
};

}  // namespace mrv
