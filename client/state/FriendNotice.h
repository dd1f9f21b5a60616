// A pending notice that a friend logged in or out: posted to the chat as the name and a
// suffix in the player's language once it is more than five seconds old.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mrv {

class ChatHistory;

struct FriendNotice {
    // Steady clock, whole seconds.
    using SecondsClock = std::function<uint64_t()>;
    static constexpr int32_t kChatType = 5;

    uint64_t time = 0;
    std::string name;
    int32_t world = 0;  // above 0 logged in, 0 logged out, below 0 no message

    struct Context {
        ChatHistory* chat = nullptr;  // null: the notice is dropped unposted once due
        int32_t languageId = 0;
        SecondsClock now;
    };

    // True when the notice is done (posted or dropped), false while it must wait.
    static bool TryPost(const Context& context, const FriendNotice& notice);
    // The suffixes of a language id (0 to 6; others read as 0).
    static const char* LoggedInSuffix(int32_t languageId);
    static const char* LoggedOutSuffix(int32_t languageId);
};

// The steady clock in whole seconds.
uint64_t SteadySeconds();

// TryPost over the list in order; removes the finished notices and keeps the others in order.
void PostDueFriendNotices(const FriendNotice::Context& context, std::vector<FriendNotice>& notices);

}  // namespace mrv
