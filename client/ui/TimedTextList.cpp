/*
 * Appends texts up to a fixed capacity and sweeps out the old ones; an entry still lives during
 * its expiry tick.
 */
#include "client/ui/TimedTextList.h"

namespace mrv {

bool TimedTextList::Add(std::string text, uint32_t expiryTick) {
    if (m_entries.size() >= kCapacity) {
        return false;
    }
    m_entries.push_back(Entry{std::move(text), expiryTick});
    return true;
}

void TimedTextList::RemoveExpired(uint32_t tick) {
    m_entries.remove_if([tick](const Entry& e) { return e.expiryTick < tick; });
}

}  // namespace mrv
