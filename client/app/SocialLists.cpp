/*
 * Keeps one process-wide display name mode, set from the game on construction, and empties both
 * lists when the main state becomes 10.
 */
#include "client/app/SocialLists.h"

#include <atomic>

namespace mrv {

namespace {
std::atomic<int32_t> g_displayNameMode{0};
}  // namespace

int32_t DisplayNameMode() { return g_displayNameMode.load(std::memory_order_relaxed); }
void SetDisplayNameMode(int32_t mode) { g_displayNameMode.store(mode, std::memory_order_relaxed); }

int32_t DisplayNameModeForGame(const GameInfo* game) {
    // Games are matched by address, so a copy of a table entry gives mode 0.
    if (game != nullptr && game == GameTable::Get(0)) {
        return 1;
    }
    if (game != nullptr && game == GameTable::Get(3)) {
        return 2;
    }
    return 0;
}

SocialLists::SocialLists(const GameInfo* game) { SetDisplayNameMode(DisplayNameModeForGame(game)); }

void SocialLists::OnMainStateChange(int32_t, int32_t newState) {
    if (newState == 10) {
        firstList.clear();
        secondList.clear();
    }
}

}  // namespace mrv
