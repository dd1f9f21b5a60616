// The timed entry slots: marker slots with their replace modes, bar lists by priority and
// their expiry.
#include "client/scene/entities/TimedEntrySlots.h"

#include <algorithm>

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"

namespace mrv {

namespace {

// The type ordinals of the marker and bar lists.
constexpr int32_t kMarkerOrdinal = 46;
constexpr int32_t kBarOrdinal = 72;

// Null covers every reason a record cannot be had: no manager, a negative id, definitions still
// loading, a list of another type, or a record that is not Ready. Callers need just one test.
template <typename List, typename Record>
std::shared_ptr<Record> ReadyRecord(DefinitionManager* definitions, int32_t ordinal, int32_t id)
{
    if (definitions == nullptr || id < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    auto* list = dynamic_cast<List*>(definitions->GetList(ordinal));
    if (list == nullptr) return {};
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<Record>* record = list->Get(id, &status);
    return record != nullptr && status == ArchiveStatus::Ready ? *record : std::shared_ptr<Record>();
}

// endTick is exclusive: a slot with endTick 170 is busy at tick 169 and free at 170.
bool Free(const OverheadMarkerSlot& slot, int32_t tick) { return slot.type == -1 || tick >= slot.endTick; }

}  // namespace

int32_t OverheadBarList::BarType() const { return Empty() || !(*this)[0].definition ? -1 : (*this)[0].definition->Id(); }

// at may be at most Size(). Entries sit in the inline array until a fifth arrives; then all move
// to the vector and stay there until it is empty again.
void OverheadBarList::Insert(size_t at, OverheadBarEntry entry)
{
    if (m_spill.empty() && m_count < kInline) {
        for (size_t i = m_count; i > at; --i) m_inline[i] = std::move(m_inline[i - 1]);
        m_inline[at] = std::move(entry);
        ++m_count;
        return;
    }
    if (m_spill.empty()) {
        m_spill.reserve(m_count + 1);
        for (size_t i = 0; i < m_count; ++i) m_spill.push_back(std::move(m_inline[i]));
        for (OverheadBarEntry& e : m_inline) e = OverheadBarEntry{};
        // Size() falls back to m_count once the vector empties, so it must be 0 here or the moved
        // entries would seem to return.
        m_count = 0;
    }
    m_spill.insert(m_spill.begin() + std::ptrdiff_t(at), std::move(entry));
}

void OverheadBarList::Erase(size_t at)
{
    if (!m_spill.empty()) {
        m_spill.erase(m_spill.begin() + std::ptrdiff_t(at));
        return;
    }
    for (size_t i = at; i + 1 < m_count; ++i) m_inline[i] = std::move(m_inline[i + 1]);
    // Resetting the vacated entry lets go of its definition even when the last one is erased and
    // nothing was shifted. The list must not be empty, since m_count would wrap below 0.
    m_inline[--m_count] = OverheadBarEntry{};
}

void OverheadBarList::Truncate(size_t n)
{
    if (!m_spill.empty()) {
        if (n < m_spill.size()) m_spill.erase(m_spill.begin() + std::ptrdiff_t(n), m_spill.end());
        if (m_spill.empty()) m_spill.shrink_to_fit();
        return;
    }
    for (size_t i = n; i < m_count; ++i) m_inline[i] = OverheadBarEntry{};
    m_count = std::min(m_count, n);
}

// Without a manager or a defaults record the counts keep their initial values.
TimedEntryCounts TimedEntrySlots::Counts(DefinitionManager* definitions) const
{
    TimedEntryCounts counts;
    const ClientDefaults* defaults = definitions != nullptr ? definitions->Defaults().objDefaults.get() : nullptr;
    if (defaults != nullptr) {
        counts.markerSlots = defaults->markerSlotCount;
        counts.bars = defaults->timedListCount;
        counts.barListLimit = defaults->op13Value;
    }
    return counts;
}

std::shared_ptr<OverheadMarkerType> TimedEntrySlots::MarkerDefinition(DefinitionManager* definitions,
                                                                      int32_t type) const
{
    return ReadyRecord<OverheadMarkerTypeList, OverheadMarkerType>(definitions, kMarkerOrdinal, type);
}

std::shared_ptr<OverheadBarType> TimedEntrySlots::BarDefinition(DefinitionManager* definitions, int32_t barType) const
{
    return ReadyRecord<OverheadBarTypeList, OverheadBarType>(definitions, kBarOrdinal, barType);
}

void TimedEntrySlots::Init(DefinitionManager* definitions)
{
    const TimedEntryCounts counts = Counts(definitions);
    m_markerCursor = 0;
    m_markers.assign(size_t(std::max(counts.markerSlots, 0)), OverheadMarkerSlot{});
    m_barLists.clear();
    m_barLists.resize(size_t(std::max(counts.bars, 0)));
    // The bars count serves twice, as the number of lists and as the entry limit of each list. It
    // is stored unclamped, so AddBarEntry clamps it on use.
    m_barEntryLimit = counts.bars;
    m_barListLimit = counts.barListLimit;
}

void TimedEntrySlots::AddEntry(DefinitionManager* definitions, int32_t type, int32_t value, int32_t type2,
                               int32_t value2, int32_t tick, int32_t delay)
{
    // Without slots every slot would be both free and busy: the marker is dropped.
    if (m_markers.empty()) return;
    const int32_t count = int32_t(m_markers.size());
    bool allFree = true, allBusy = true;
    // Each slot disproves one of the two flags: a free one clears allBusy, a busy one clears
    // allFree.
    for (const OverheadMarkerSlot& slot : m_markers) {
        (Free(slot, tick) ? allBusy : allFree) = false;
    }
    int32_t duration = 0, mode = -1;
    if (type >= 0) {
        const std::shared_ptr<OverheadMarkerType> marker = MarkerDefinition(definitions, type);
        // A type without a ready record still shows for the default duration, but with mode -1 it
        // cannot push out a busy slot.
        duration = marker ? marker->duration : kDefaultDuration;
        mode = marker ? marker->slotPolicy : -1;
    }
    int32_t chosen = 0;
    if (allBusy) {
        if (mode == -1) return;
        // Mode 0 gives up the slot that ends first, mode 1 the one with the lowest value; ties go
        // to the lower index. Another mode takes slot 0.
        if (mode == 0) {
            for (int32_t i = 1; i < count; ++i) {
                if (m_markers[size_t(i)].endTick < m_markers[size_t(chosen)].endTick) chosen = i;
            }
        } else if (mode == 1) {
            for (int32_t i = 1; i < count; ++i) {
                if (m_markers[size_t(i)].value < m_markers[size_t(chosen)].value) chosen = i;
            }
            // The new value must beat the lowest one: against 5, 3, 9 a 4 replaces the 3, while
            // another 3 is dropped.
            if (m_markers[size_t(chosen)].value >= value) return;
        }
    } else {
        // The search starts behind the slot filled last, so markers go round the slots. With four
        // slots, cursor 2 and slot 2 busy, slot 3 is taken and the cursor wraps to 0.
        if (allFree) m_markerCursor = 0;
        for (int32_t n = 0; n < count; ++n) {
            const int32_t i = (m_markerCursor + n) % count;
            if (Free(m_markers[size_t(i)], tick)) {
                chosen = i;
                break;
            }
        }
        m_markerCursor = (chosen + 1) % count;
    }
    // The delay counts as busy time: tick 100, delay 20 and duration 70 give endTick 190.
    m_markers[size_t(chosen)] = {type, value, tick + delay + duration, type2, value2, duration};
}

void TimedEntrySlots::AddBarEntry(DefinitionManager* definitions, int32_t barType, int32_t startTick,
                                  int32_t startValue, int32_t targetValue, int32_t transitionTicks)
{
    std::shared_ptr<OverheadBarType> bar = BarDefinition(definitions, barType);
    if (!bar) return;
    const OverheadBarEntry entry{bar, startTick, startValue, targetValue, transitionTicks};
    size_t inUse = m_barLists.size();
    int32_t target = -1, before = -1;
    for (size_t i = 0; i < m_barLists.size(); ++i) {
        const OverheadBarList& list = m_barLists[i];
        // Used lists lie in front of the empty ones, so the first empty list ends the scan and its
        // index is the number in use.
        if (list.Empty()) {
            inUse = i;
            break;
        }
        if (target == -1 && list.BarType() == barType) target = int32_t(i);
        // Ends as the last list of lower priority; the new list goes right behind it and ahead of
        // equals. Priorities 1, 3, 5 and a new 3 give place 1.
        if (list[0].definition->slotPriority < bar->slotPriority) before = int32_t(i);
    }
    if (target != -1) {
        OverheadBarList& list = m_barLists[size_t(target)];
        bool anyStarted = false;
        for (size_t i = 0; i < list.Size(); ++i) {
            // An entry with the same start tick is replaced where it stands, so this works on a
            // full list too.
            if (list[i].startTick == startTick) {
                list[i] = entry;
                return;
            }
            anyStarted = anyStarted || list[i].startTick <= startTick;
        }
        // If some entry starts no later than the new one, the new one goes to the front, or is
        // dropped when the list is full. Otherwise it goes to the end, and a full list loses its
        // front: starts 30, 20 with limit 2 and a new 10 become 20, 10.
        if (anyStarted) {
            if (list.Size() >= size_t(std::max(m_barEntryLimit, 0))) return;
            list.Insert(0, entry);
        } else {
            list.Insert(list.Size(), entry);
            if (list.Size() > size_t(std::max(m_barEntryLimit, 0))) list.Erase(0);
        }
        return;
    }
    // The signed 64-bit comparison makes a negative limit refuse every new list.
    if (int64_t(inUse) >= int64_t(m_barListLimit)) return;
    const size_t place = size_t(before + 1);
    // A place behind the last list has no list to take the type.
    if (place >= m_barLists.size()) return;
    // Brings the last list to place and moves the others back by one: A, B, empty, empty with
    // place 1 becomes A, empty, B, empty.
    std::rotate(m_barLists.begin() + std::ptrdiff_t(place), m_barLists.end() - 1, m_barLists.end());
    m_barLists[place].Clear();
    m_barLists[place].Insert(0, entry);
}

void TimedEntrySlots::RemoveBarList(size_t index)
{
    if (index >= m_barLists.size()) return;
    m_barLists[index].Clear();
    // Closes the gap so that used lists stay in front and keep their priority order, which
    // AddBarEntry's scan relies on.
    std::rotate(m_barLists.begin() + std::ptrdiff_t(index), m_barLists.begin() + std::ptrdiff_t(index) + 1,
                m_barLists.end());
}

void TimedEntrySlots::RemoveBarType(int32_t barType)
{
    for (size_t i = 0; i < m_barLists.size(); ++i) {
        if (!m_barLists[i].Empty() && m_barLists[i].BarType() == barType) {
            // A type has one list at most, so the first match ends the search.
            RemoveBarList(i);
            return;
        }
    }
}

bool TimedEntrySlots::FirstBarStarted(int32_t tick) const
{
    return !m_barLists.empty() && !m_barLists[0].Empty() && m_barLists[0][0].startTick <= tick;
}

void TimedEntrySlots::RemoveExpired(int32_t tick)
{
    // Runs backwards because RemoveBarList pulls later lists forward; those have been handled by
    // then.
    for (size_t i = m_barLists.size(); i-- > 0;) {
        OverheadBarList& list = m_barLists[i];
        // A list whose front entry has not started is left whole.
        if (list.Empty() || list[0].startTick > tick) continue;
        // Finds the end of the run of started entries. With starts 30, 20, 10 at tick 35 that is
        // the 10, which goes in this call and the 20 in the next; the 30 then stays until it has
        // finished.
        size_t last = 0;
        while (last + 1 < list.Size() && list[last + 1].startTick <= tick) ++last;
        const OverheadBarEntry& c = list[last];
        const int32_t linger = c.definition ? c.definition->fadeEnd : 0;
        size_t x = last;
        // With start 100, 30 transition ticks and fadeEnd 20 the entry is still kept at tick 150
        // and erased at 151.
        if (int64_t(c.startTick) + c.transitionTicks + linger < int64_t(tick)) list.Erase(last);
        // x names C, or the entry behind it once C is gone: unless that is the front, it and
        // every older entry go.
        if (x < list.Size() && x != 0) list.Truncate(x);
        if (list.Empty()) RemoveBarList(i);
    }
}

}  // namespace mrv
