// The four shared group records: primary and secondary group settings, primary and secondary
// group roster. Empty until the group packets fill them; emptied when a login succeeds.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace mrv {

class GroupSlots {
public:
    enum Slot : size_t { kPrimarySettings = 0, kSecondarySettings = 1, kPrimaryRoster = 2, kSecondaryRoster = 3 };
    static constexpr size_t kSlotCount = 4;

    // Releases the slots in order primary settings, secondary settings, primary roster,
    // secondary roster; a record goes when its last holder lets it go.
    void Clear();

    const std::shared_ptr<void>& Get(Slot slot) const { return m_slots[slot]; }
    void Set(Slot slot, std::shared_ptr<void> record) { m_slots[slot] = std::move(record); }
    bool IsEmpty() const;

private:
    std::array<std::shared_ptr<void>, kSlotCount> m_slots;
};

}  // namespace mrv
