// The group record slots.
#include "client/state/GroupSlots.h"

namespace mrv {

// Empties the four slots, settings before rosters, and calls them empty only when none of them
// holds a record.
void GroupSlots::Clear()
{
    for (std::shared_ptr<GroupSettings>& slot : m_settings) slot.reset();
    for (std::shared_ptr<GroupRoster>& slot : m_rosters) slot.reset();
}

bool GroupSlots::IsEmpty() const
{
    return !m_settings[0] && !m_settings[1] && !m_rosters[0] && !m_rosters[1];
}

}  // namespace mrv
