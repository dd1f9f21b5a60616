// The player's social name lists and the pending friend notices. Building it fixes the
// process-wide display-name normalisation mode from the game.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/IClientModule.h"
#include "client/app/FriendNotice.h"
#include "core/config/ProductTables.h"

namespace mrv {

// The mode the name comparisons pass to NormalizeDisplayName: 1 for the first game of the
// game table, 2 for the fourth, else 0.
int32_t DisplayNameMode();
void SetDisplayNameMode(int32_t mode);
int32_t DisplayNameModeForGame(const GameInfo* game);

class SocialLists final : public IClientModule {
public:
    struct FirstEntry {
        std::array<std::string, 4> texts;
        int32_t world = 0;
        int32_t rank = 0;
        int32_t flags = 0;
    };
    struct SecondEntry {
        std::array<std::string, 3> texts;
    };

    explicit SocialLists(const GameInfo* game);
    ~SocialLists() override = default;

    // Entering the login screen empties both lists; the notices and the state stay.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // 0 at start; the social-list handlers set it.
    int32_t state = 0;
    std::vector<FirstEntry> firstList;
    std::vector<SecondEntry> secondList;
    std::vector<FriendNotice> friendNotices;
    int32_t extra = 0;
};

}  // namespace mrv
