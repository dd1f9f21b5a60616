/*
 * Turns waiting friend notices into chat lines. PostDueFriendNotices runs TryPost on the list and
 * erases the notices it reports as done, whether they were posted or dropped. The suffix comes
 * from tables indexed by language id, and the time from the context's clock or else the steady
 * clock.
 */
#include "client/state/FriendNotice.h"

#include <algorithm>

#include "client/state/ChatHistory.h"
#include "core/time/SteadyClock.h"

namespace mrv {

namespace {

// Indexed by language id. Slots 4 and 5 are empty, so those languages show the name alone.
constexpr const char* kLoggedIn[7] = {" has logged in.", " loggt sich ein.", " s'est connect\u00e9.", " entrou no jogo.",
                                      "", "", " se ha conectado."};
constexpr const char* kLoggedOut[7] = {" has logged out.", " loggt sich aus.", " s'est d\u00e9connect\u00e9.",
                                       " saiu do jogo.", "", "", " se ha desconectado."};

uint32_t LanguageSlot(int32_t languageId) { return languageId >= 0 && languageId < 7 ? uint32_t(languageId) : 0; }

}  // namespace

uint64_t SteadySeconds() { return SteadyNowMs() / 1000; }

const char* FriendNotice::LoggedInSuffix(int32_t languageId) { return kLoggedIn[LanguageSlot(languageId)]; }
const char* FriendNotice::LoggedOutSuffix(int32_t languageId) { return kLoggedOut[LanguageSlot(languageId)]; }

bool FriendNotice::TryPost(const Context& context, const FriendNotice& notice) {
    const uint64_t now = context.now ? context.now() : SteadySeconds();
    // Due once time < now - 5, i.e. from t + 6 on.
    if (now < 5 || notice.time >= now - 5) {
        // The subtraction is unsigned: without the now < 5 test it would wrap to a huge number and
        // make notices due at once.
        return false;
    }
    if (notice.world < 0 || context.chat == nullptr) {
        return true;
    }
    const char* suffix = notice.world > 0 ? LoggedInSuffix(context.languageId) : LoggedOutSuffix(context.languageId);
    context.chat->AddMessage(kChatType, 0, std::string(), std::string(), std::string(), notice.name + suffix, -1,
                             std::string(), -1);
    return true;
}

void PostDueFriendNotices(const FriendNotice::Context& context, std::vector<FriendNotice>& notices) {
    // remove_if tests each element exactly once, which matters because TryPost posts as it tests.
    notices.erase(std::remove_if(notices.begin(), notices.end(),
                                 [&](const FriendNotice& notice) { return FriendNotice::TryPost(context, notice); }),
                  notices.end());
}

}  // namespace mrv
