// The per-character store of timed overhead entries: a fixed array of marker slots that free
// themselves by time, and a short array of bar lists, one bar type per list, kept in ascending
// priority, each list newest first. Sized from the object defaults record; markers and bars
// that do not fit are dropped. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/entities/CharacterEntity.h"

namespace mrv {

class OverheadBarType;
class OverheadMarkerType;

// An empty slot is (-1, -1, 0, -1, -1, 0).
struct OverheadMarkerSlot {
    int32_t type = -1;
    int32_t value = -1;
    // The tick from which the slot counts as free.
    int32_t endTick = 0;
    int32_t type2 = -1;
    int32_t value2 = -1;
    int32_t duration = 0;

    bool operator==(const OverheadMarkerSlot&) const = default;
};

struct OverheadBarEntry {
    std::shared_ptr<OverheadBarType> definition;
    int32_t startTick = 0;
    int32_t startValue = 0;
    int32_t targetValue = 0;
    int32_t transitionTicks = 0;
};

// The entries of one bar type, newest first; the first four live inside the list.
class OverheadBarList {
public:
    static constexpr size_t kInline = 4;

    size_t Size() const { return m_spill.empty() ? m_count : m_spill.size(); }
    bool Empty() const { return Size() == 0; }
    OverheadBarEntry& operator[](size_t i) { return Data()[i]; }
    const OverheadBarEntry& operator[](size_t i) const { return Data()[i]; }
    // The bar type of the list: its first entry's definition id, -1 when empty.
    int32_t BarType() const;

    void Insert(size_t at, OverheadBarEntry entry);
    void Erase(size_t at);
    // Keeps the first n entries.
    void Truncate(size_t n);
    void Clear() { Truncate(0); }

private:
    OverheadBarEntry* Data() { return m_spill.empty() ? m_inline.data() : m_spill.data(); }
    const OverheadBarEntry* Data() const { return m_spill.empty() ? m_inline.data() : m_spill.data(); }

    std::array<OverheadBarEntry, kInline> m_inline;
    size_t m_count = 0;
    // Holds every entry once there are more than fit inside.
    std::vector<OverheadBarEntry> m_spill;
};

// The three counts of the object defaults record, 4 each unless it sets them.
struct TimedEntryCounts {
    int32_t markerSlots = 4;
    int32_t bars = 4;
    int32_t barListLimit = 4;
};

class TimedEntrySlots : public TimedEntries {
public:
    // Definitions the slots use when the record has none.
    static constexpr int32_t kDefaultDuration = 70;

    void Init(DefinitionManager* definitions) override;
    void AddEntry(DefinitionManager* definitions, int32_t type, int32_t value, int32_t type2, int32_t value2,
                  int32_t tick, int32_t delay) override;
    void AddBarEntry(DefinitionManager* definitions, int32_t barType, int32_t startTick, int32_t startValue,
                     int32_t targetValue, int32_t transitionTicks) override;
    void RemoveBarType(int32_t barType) override;
    bool FirstBarStarted(int32_t tick) const override;
    // Empties the list at index and moves it behind the others.
    void RemoveBarList(size_t index);
    // Drops superseded and finished bar entries and the lists left empty; once per frame.
    void RemoveExpired(int32_t tick);

    int32_t MarkerCursor() const { return m_markerCursor; }
    int32_t BarEntryLimit() const { return m_barEntryLimit; }
    int32_t BarListLimit() const { return m_barListLimit; }
    const std::vector<OverheadMarkerSlot>& Markers() const { return m_markers; }
    const std::vector<OverheadBarList>& BarLists() const { return m_barLists; }

protected:
    // The definitions and counts, from the manager once it is ready; tests hand in decoded ones.
    virtual TimedEntryCounts Counts(DefinitionManager* definitions) const;
    virtual std::shared_ptr<OverheadMarkerType> MarkerDefinition(DefinitionManager* definitions, int32_t type) const;
    virtual std::shared_ptr<OverheadBarType> BarDefinition(DefinitionManager* definitions, int32_t barType) const;

private:
    int32_t m_markerCursor = 0;
    int32_t m_barEntryLimit = 0;
    int32_t m_barListLimit = 0;
    std::vector<OverheadMarkerSlot> m_markers;
    std::vector<OverheadBarList> m_barLists;
};

}  // namespace mrv
