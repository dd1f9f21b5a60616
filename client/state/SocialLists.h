// The player's friends and ignore lists, the friends' order, the name tests the scripts and
// chat handlers ask, and the pending friend notices. Building it fixes the process-wide
// display-name normalisation mode from the game. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/IClientModule.h"
#include "client/state/FriendNotice.h"
#include "client/state/NameList.h"
#include "core/config/ProductTables.h"

namespace mrv {

struct FriendEntry {
    std::string name;
    std::string previousName;  // may be empty
    int32_t world = 0;         // 0 while offline
    std::string worldText;
    int32_t infoByte = 0;
    int32_t worldByte = -1;  // -1 while offline
    uint8_t flag1 = 0;       // bit 1 of the packet's flag byte
    uint8_t flag0 = 0;       // bit 0
    int32_t worldValue = 0;  // 0 while offline
    std::string extraText;
};

struct IgnoreEntry {
    std::string name;
    std::string previousName;  // may be empty
    std::string extraText;
    uint8_t flags = 0;
};

class SocialLists final : public IClientModule {
public:
    static constexpr int32_t kLoginScreen = 10;
    static constexpr size_t kMaxEntries = 400;

    // What the name tests read of the client: the local player's display name (none without a
    // local player record) and the current world's number (-1 without one).
    struct Owner {
        std::function<std::optional<std::string>()> localName;
        std::function<int32_t()> currentWorld;
    };

    explicit SocialLists(const GameInfo* game, Owner owner = {});
    ~SocialLists() override = default;

    // Leaving the login screen empties both lists; the notices, state and status stay.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // The local player's display name; none without a local player record.
    std::optional<std::string> LocalName() const { return m_owner.localName ? m_owner.localName() : std::nullopt; }

    // Stable: current world first, then online, then flag 1, then flag 0.
    void SortFriends();
    // The local player's name or a friend's (name or previous name); false for a name that
    // normalises to nothing or without a local player record.
    bool IsSelfOrFriend(const std::string& name) const;
    // An ignore entry's name or previous name; false for a name that normalises to nothing.
    bool IsIgnored(const std::string& name) const;

    // 0 not loaded, 1 loading, 2 loaded.
    int32_t state = 0;
    std::vector<FriendEntry> friends;
    std::vector<IgnoreEntry> ignores;
    std::vector<FriendNotice> friendNotices;
    int32_t status = 0;

private:
    Owner m_owner;
};

}  // namespace mrv
