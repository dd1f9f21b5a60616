#include "client/ui/WorldTextList.h"

namespace mrv {

void WorldTextList::ExpireTexts(uint32_t tick)
{
    const uint16_t now = uint16_t(tick);
    m_entries.remove_if([now](const Entry& e) { return int16_t(uint16_t(e.endTick - now)) < 0; });
}

}  // namespace mrv
