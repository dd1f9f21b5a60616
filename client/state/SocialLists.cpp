/*
 * Keeps the friend and ignore lists, orders the friends for display and answers whether a name is
 * on either list. The constructor sets the name normalisation mode that the name lookups read
 * later. The current world and the local name come from optional owner callbacks.
 */
#include "client/state/SocialLists.h"

#include <algorithm>
#include <array>

#include "core/text/DisplayName.h"

namespace mrv {

SocialLists::SocialLists(const GameInfo* game, Owner owner) : m_owner(std::move(owner))
{
    SetNameNormalisationMode(NameNormalisationModeForGame(game));
}

void SocialLists::OnMainStateChange(int32_t oldState, int32_t)
{
    // The lists are emptied on leaving the login screen, not on entering it.
    if (oldState == kLoginScreen) {
        friends.clear();
        ignores.clear();
    }
}

void SocialLists::SortFriends()
{
    const int32_t current = m_owner.currentWorld ? m_owner.currentWorld() : -1;
    // Ranks as the rules tell entries apart; a lower rank goes first, equal ranks keep order.
    auto rank = [current](const FriendEntry& f) {
        // Arrays compare from the first element on, so a friend on the current world precedes one
        // on another world whatever the flags say.
        return std::array<int, 4>{f.world == current ? 0 : 1, f.world != 0 ? 0 : 1, f.flag1 ? 0 : 1, f.flag0 ? 0 : 1};
    };
    std::stable_sort(friends.begin(), friends.end(),
                     [&](const FriendEntry& x, const FriendEntry& y) { return rank(x) < rank(y); });
}

bool SocialLists::IsSelfOrFriend(const std::string& name) const
{
    // A blank name must stop here, or it could match an entry whose previousName is empty.
    if (NormalizeDisplayName(name, NameNormalisationMode()).empty()) return false;
    const std::optional<std::string> local = m_owner.localName ? m_owner.localName() : std::nullopt;
    // Without a local name the answer is false even for a name in the friend list.
    if (!local) return false;
    if (DisplayNamesEqual(name, *local)) return true;
    return std::any_of(friends.begin(), friends.end(), [&](const FriendEntry& f) {
        return DisplayNamesEqual(name, f.name) || DisplayNamesEqual(name, f.previousName);
    });
}

bool SocialLists::IsIgnored(const std::string& name) const
{
    if (NormalizeDisplayName(name, NameNormalisationMode()).empty()) return false;
    return std::any_of(ignores.begin(), ignores.end(), [&](const IgnoreEntry& e) {
        return DisplayNamesEqual(name, e.name) || DisplayNamesEqual(name, e.previousName);
    });
}

}  // namespace mrv
