// The group record slots.
#include "client/handlers/GroupSlots.h"

namespace mrv {

void GroupSlots::Clear() {
    for (std::shared_ptr<void>& slot : m_slots) {
        slot.reset();
    }
}

// A slot set to a null record counts as empty; one record in any slot makes this false.
bool GroupSlots::IsEmpty() const {
    for (const std::shared_ptr<void>& slot : m_slots) {
        if (slot) {
            return false;
        }
    }
    return true;
}

}  // namespace mrv
