/*
 * Records which ids changed and in which tick, and answers readers that poll for it. Writers only
 * advance counts and stamps; each reader keeps its own remembered count or tick, so readers do not
 * disturb one another.
 */
#include "client/state/ChangeTracker.h"

#include <algorithm>

namespace mrv {

ChangeTracker::ChangeTracker() {
    for (Stamp& stamp : m_stamps) {
        stamp.tracker = this;
    }
}

void ChangeTracker::OnMainStateChange(int32_t, int32_t newState) {
    if (newState != 10 && newState != 20) {
        return;
    }
    for (Ring& ring : m_rings) {
        ring.count = 0;
    }
    for (Stamp& stamp : m_stamps) {
        stamp.tick = 0;
    }
}

void ChangeTracker::Post(uint32_t ring, int32_t id) {
    if (ring >= kRings) {
        return;
    }
    Ring& r = m_rings[ring];
    // The mask needs a power-of-two slot count: with count 69 the id goes to slot 5, over the one
    // posted 64 earlier.
    r.buffer[r.count & (kRingSlots - 1)] = id;
    ++r.count;
}

void ChangeTracker::AddToCount(uint32_t ring, uint32_t amount) {
    if (ring < kRings) {
        m_rings[ring].count += amount;
    }
}

void ChangeTracker::Mark(uint32_t stamp) {
    if (stamp < kStamps) {
        m_stamps[stamp].tick = m_currentTick;
    }
}

bool ReadRingChange(const ChangeTracker::Ring& ring, uint32_t& remembered, std::span<const int32_t> watched) {
    if (ring.count <= remembered) {
        return false;
    }
    const uint32_t behind = ring.count - remembered;
    // More than 64 behind, some unseen ids are overwritten or were never posted, so a change is
    // reported without a search.
    bool changed = behind > ChangeTracker::kRingSlots || watched.empty();
    for (uint32_t n = remembered; !changed && n != ring.count; ++n) {
        const int32_t id = ring.buffer[n & (ChangeTracker::kRingSlots - 1)];
        changed = std::find(watched.begin(), watched.end(), id) != watched.end();
    }
    remembered = ring.count;
    return changed;
}

bool StampMarkedSince(const ChangeTracker& tracker, uint32_t stamp, uint32_t rememberedTick) {
    // The range test comes first because GetStamp wraps its number. A mark in the remembered tick
    // itself still counts.
    return stamp < ChangeTracker::kStamps && tracker.GetStamp(stamp).tick >= rememberedTick;
}

}  // namespace mrv
