// The process-wide tick-synchronisation table.
#include "client/config/TickSyncTable.h"

#include <new>

#include "heap/NewCustom.h"

namespace mrv {

namespace {

// Keeps one list of tick buckets in ascending tick order behind this single pointer, and lets a
// registered ticket turn ready once the listed buckets up to its own tick hold nothing unfinished
// at its key or above. A ticket goes through AddTicket or AddTicketNow, then MarkDone, repeated
// IsTicketReady calls and RemoveTicket. It carries just its tick and order number, and these find
// its entry again on each call. Without an installed table, registering does nothing and a ticket
// counts as ready.
TickSyncTable* g_table = nullptr;

}  // namespace

TickBucket::Entry* TickBucket::Find(int32_t number)
{
    for (Entry& e : entries) {
        if (e.order == number) return &e;
    }
    return nullptr;
}

// An empty bucket counts as done.
bool TickBucket::AllDone() const
{
    for (const Entry& e : entries) {
        if (!e.done) return false;
    }
    return true;
}

// Buckets on the heap are reached only through the list, so they must be freed before the table's
// memory goes.
TickSyncTable::~TickSyncTable() { FreeAll(); }

// Installing the table that is already current keeps it and just empties it; null destroys the
// current one and leaves none.
void TickSyncTable::Install(TickSyncTable* table)
{
    if (g_table != table) {
        delete g_table;
    }
    g_table = table;
    if (table != nullptr) {
        // FreeAll comes before the counters are reset, because FreeBucket pushes storage buckets
        // onto m_free; the resets then drop that list and storage is handed out from its start
        // again.
        table->FreeAll();
        table->m_storageUsed = 0;
        table->m_freeCount = 0;
        table->currentTick = 0;
        table->firstReadyTick = 0;
    }
}

TickSyncTable* TickSyncTable::Instance() { return g_table; }

void TickSyncTable::DestroyInstance()
{
    delete g_table;
    // Tickets may outlive the table: their destructors test this pointer and do nothing when it is
    // null.
    g_table = nullptr;
}

bool TickSyncTable::InStorage(const TickBucket* bucket) const
{
    const auto* at = reinterpret_cast<const unsigned char*>(bucket);
    return at >= m_storage && at < m_storage + sizeof(m_storage);
}

// Takes a returned storage bucket first, then unused storage, then the heap, so the 33rd bucket
// alive at once is the first heap one. The result is not linked yet; GetOrAddBucket does that.
TickBucket* TickSyncTable::NewBucket(int32_t tick)
{
    void* memory;
    if (m_freeCount > 0) {
        memory = m_free[--m_freeCount];
    } else if (m_storageUsed < kInlineBuckets) {
        memory = m_storage + size_t(m_storageUsed++) * sizeof(TickBucket);
    } else {
        memory = OperatorNewAligned(sizeof(TickBucket), 16);
        ++m_heapBuckets;
    }
    TickBucket* bucket = new (memory) TickBucket();
    bucket->tick = tick;
    return bucket;
}

void TickSyncTable::FreeBucket(TickBucket* bucket)
{
    bucket->prev->next = bucket->next;
    bucket->next->prev = bucket->prev;
    const bool inStorage = InStorage(bucket);
    bucket->~TickBucket();
    if (inStorage) {
        // m_free cannot overflow: it has one place for each storage bucket, and a bucket is either
        // listed or free.
        m_free[m_freeCount++] = bucket;
    } else {
        ReleaseSequence(bucket);
        --m_heapBuckets;
    }
}

void TickSyncTable::FreeAll()
{
    while (TickBucket* bucket = First()) FreeBucket(bucket);
}

// Tickets keep their tick and order here. With the list empty, IsTicketReady then answers true for
// them unless their tick is the new current one.
void TickSyncTable::SetCurrentTick(int32_t tick)
{
    currentTick = tick;
    FreeAll();
    firstReadyTick = 0;
}

void TickSyncTable::AdvanceTick()
{
    currentTick += 1;
    DropStaleBucket();
}

void TickSyncTable::DropStaleBucket()
{
    TickBucket* firstDone = First();
    while (firstDone != nullptr && !firstDone->AllDone()) firstDone = Next(firstDone);
    // Without a finished bucket behind them, unfinished buckets are left alone, however old they
    // are.
    if (firstDone == nullptr || firstDone->tick <= 0) return;
    for (TickBucket* b = First(); b != firstDone; b = Next(b)) {
        if (b->entries.Empty()) {
            if (b->tick != currentTick) {
                FreeBucket(b);
                return;
            }
            continue;
        }
        // With firstReadyTick 100, an unfinished bucket of tick 105 and a finished one of tick
        // 107, the bucket of 105 stays at current tick 121 (121 is not above 105 + 16) and is
        // freed at 122.
        if (!b->AllDone() && firstReadyTick != 0 && b->tick > firstReadyTick &&
            uint32_t(currentTick) > uint32_t(b->tick) + kStaleAge) {
            FreeBucket(b);
            return;
        }
    }
}

TickBucket& TickSyncTable::GetOrAddBucket(int32_t tick)
{
    // The newest tick is tried first, which spares the walk when tickets arrive in tick order.
    TickBucket* last = Last();
    if (last != nullptr && last->tick == tick) return *last;
    TickBucket* after = First();
    while (after != nullptr && after->tick < tick) after = Next(after);
    if (after != nullptr && after->tick == tick) return *after;
    TickBucket* bucket = NewBucket(tick);
    // Before the first bucket with a higher tick, else at the end: the list stays in tick order.
    TickBucketLink* before = after != nullptr ? static_cast<TickBucketLink*>(after) : &m_head;
    bucket->next = before;
    bucket->prev = before->prev;
    before->prev->next = bucket;
    before->prev = bucket;
    return *bucket;
}

const TickBucket* TickSyncTable::FindBucket(int32_t tick) const
{
    for (TickBucket* b = First(); b != nullptr; b = Next(b)) {
        if (b->tick == tick) return b;
    }
    return nullptr;
}

size_t TickSyncTable::BucketCount() const
{
    size_t n = 0;
    for (TickBucket* b = First(); b != nullptr; b = Next(b)) ++n;
    return n;
}

void TickSyncTable::Register(TickTicket& ticket, int32_t tick)
{
    TickBucket& bucket = GetOrAddBucket(tick);
    ticket.tick = tick;
    // Order numbers start at 1 in each new bucket, so only tick and order together identify an
    // entry.
    ticket.order = bucket.nextOrder++;
    // A new entry undoes an earlier "clear" answer: the bucket must be scanned again.
    bucket.clearedKey = TickBucket::kNeverCleared;
    if (TickBucket::Entry* existing = bucket.Find(ticket.order)) {
        *existing = {ticket.order, ticket.key, false};
        return;
    }
    size_t at = bucket.entries.Size();
    bucket.entries.PushBack({ticket.order, ticket.key, false});
    while (at > 0 && bucket.entries[at - 1].order > ticket.order) {
        bucket.entries[at] = bucket.entries[at - 1];
        --at;
    }
    bucket.entries[at] = {ticket.order, ticket.key, false};
}

void TickSyncTable::AddTicket(TickTicket& ticket, int32_t tick)
{
    TickSyncTable* table = g_table;
    if (table == nullptr) return;
    // A ticket registered again leaves no entry behind that nobody marks done.
    if (ticket.IsRegistered()) RemoveTicket(ticket);
    ticket.ready = false;
    ticket.done = false;
    // At current tick 100, tick 96 is still registered and tick 95 is not. A ticket turned away
    // stays unregistered, and IsTicketReady lets it start at once.
    if (tick == 0 || uint32_t(table->currentTick) > uint32_t(tick) + kMaxTicketAge) return;
    table->Register(ticket, tick);
}

void TickSyncTable::AddTicketNow(TickTicket& ticket)
{
    TickSyncTable* table = g_table;
    if (table == nullptr) return;
    if (ticket.IsRegistered()) RemoveTicket(ticket);
    ticket.ready = false;
    ticket.done = false;
    if (table->currentTick == 0) return;
    table->Register(ticket, table->currentTick);
}

void TickSyncTable::RemoveTicket(TickTicket& ticket)
{
    TickSyncTable* table = g_table;
    if (table == nullptr || ticket.tick == 0) return;
    // This may create a bucket when the ticket's own is already gone; the check for emptiness at
    // the end frees it again.
    TickBucket& bucket = table->GetOrAddBucket(ticket.tick);
    if (ticket.order != -1) {
        for (size_t i = 0; i < bucket.entries.Size(); ++i) {
            if (bucket.entries[i].order != ticket.order) continue;
            for (size_t j = i + 1; j < bucket.entries.Size(); ++j) bucket.entries[j - 1] = bucket.entries[j];
            bucket.entries.PopBack();
            break;
        }
        ticket.order = -1;
        ticket.tick = 0;
    }
    if (bucket.entries.Empty()) table->FreeBucket(&bucket);
}

bool TickSyncTable::IsClearFor(TickBucket& bucket, int32_t key, uint32_t frame)
{
    // A bucket clear for one key is clear for higher keys too, as these look at fewer entries. The
    // starting value 99 fails this test for keys below 99 and forces a scan.
    if (bucket.clearedKey <= key) return bucket.clearedAt < frame;
    // With key 3 done and key 0 not, a ticket of key 3 passes and one of key 0 waits.
    for (const TickBucket::Entry& e : bucket.entries) {
        if (e.key >= key && !e.done) return false;
    }
    bucket.clearedKey = key;
    // Several tickets turn ready together, from the next frame on, whatever order they ask in.
    if (bucket.entries.Size() == 1) {
        // A lone ticket has nobody to start together with, so it passes in the same frame.
        bucket.clearedAt = frame - 1;
        return true;
    }
    bucket.clearedAt = frame;
    return false;
}

bool TickSyncTable::IsTicketReady(TickTicket& ticket, uint32_t frame)
{
    if (ticket.ready) return true;
    TickSyncTable* table = g_table;
    if (!ticket.IsRegistered() || table == nullptr) {
        ticket.ready = true;
        return true;
    }
    // More tickets can still join the current tick, so its tickets wait until the tick has moved
    // on.
    if (ticket.tick == table->currentTick) return false;
    for (TickBucket* b = table->First(); b != nullptr; b = table->Next(b)) {
        // The ticket's own bucket is gone and the older ones were clear.
        if (b->tick > ticket.tick) {
            ticket.ready = true;
            return true;
        }
        const bool clear = table->IsClearFor(*b, ticket.key, frame);
        if (b->tick == ticket.tick) {
            if (!clear) return false;
            // Stores the current tick, not the ticket's. DropStaleBucket drops nothing until this
            // is set.
            if (table->firstReadyTick == 0) table->firstReadyTick = table->currentTick;
            ticket.ready = true;
            return true;
        }
        if (!clear) return false;
    }
    if (table->First() == nullptr) {
        ticket.ready = true;
        return true;
    }
    return false;
}

TickTicket::~TickTicket()
{
    if (tick != 0) TickSyncTable::RemoveTicket(*this);
}

// Forgets a registration without touching the table, so a registered ticket must be removed first
// or its entry stays behind.
void TickTicket::Init(int32_t k)
{
    key = k;
    order = -1;
    tick = 0;
    ready = false;
    done = false;
}

void TickTicket::MarkDone(bool value)
{
    TickSyncTable* table = g_table;
    if (done || !IsRegistered() || table == nullptr) return;
    done = true;
    TickBucket& bucket = table->GetOrAddBucket(tick);
    if (TickBucket::Entry* entry = bucket.Find(order)) entry->done = value;
    else if (bucket.entries.Empty()) table->FreeBucket(&bucket);
}

bool TickTicket::HasNoHigherKey() const
{
    TickSyncTable* table = g_table;
    if (!IsRegistered() || table == nullptr) return true;
    const TickBucket* bucket = table->FindBucket(tick);
    if (bucket == nullptr) return true;
    for (const TickBucket::Entry& e : bucket->entries) {
        // Finished entries count here as well.
        if (e.key > key) return false;
    }
    return true;
}

}  // namespace mrv
