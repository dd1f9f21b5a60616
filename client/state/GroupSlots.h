// The four shared group records: primary and secondary group settings, primary and secondary
// group roster. Empty until the group packets fill them; emptied when a login succeeds.
#pragma once

#include <cstdint>
#include <memory>

#include "client/state/GroupRecords.h"

namespace mrv {

// The first payload byte of the group packets: 1 picks the primary slot, every other value the
// secondary one.
enum GroupSlotSelector : uint8_t { kSecondaryGroupSlot = 0, kPrimaryGroupSlot = 1 };

class GroupSlots {
public:
    // Releases the slots in order primary settings, secondary settings, primary roster,
    // secondary roster; a record goes when its last holder lets it go.
    void Clear();
    bool IsEmpty() const;

    std::shared_ptr<GroupSettings>& Settings(uint8_t selector) { return m_settings[Pick(selector)]; }
    std::shared_ptr<GroupRoster>& Roster(uint8_t selector) { return m_rosters[Pick(selector)]; }

private:
    static size_t Pick(uint8_t selector) { return selector == kPrimaryGroupSlot ? 0 : 1; }

    std::shared_ptr<GroupSettings> m_settings[2];
    std::shared_ptr<GroupRoster> m_rosters[2];
};

}  // namespace mrv
