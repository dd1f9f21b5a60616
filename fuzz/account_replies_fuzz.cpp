// Every reply handler of the account requests over any status and body: the first byte picks
// the handler (token check, token reply, revocation, play session, login-code initiate, poll,
// social login), the next two the status, the next the time-out flag; the rest is the body
// (and, for the social login, the redirect location). No base address is set, so the requests
// a handler goes on to start end at once without being sent.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/login/AccountTokenClient.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/SocialLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint8_t handler = data[0] % 7;
    const int64_t status = (int64_t(data[1]) << 8 | data[2]) % 600;
    const bool timedOut = (data[3] & 1) != 0;
    const uint8_t* body = data + 4;
    const size_t bodySize = size - 4;

    mrv::AccountTokenClient tokens;
    tokens.Configure("id", "scope", "", "", "secret");
    tokens.SetTokens("access", "refresh", 0);
    if (data[3] & 2) {
        tokens.RequestPlaySession();
    }
    mrv::LoginCodeSession codes("", int32_t(data[3] >> 2), nullptr, [] { return uint64_t(1); });
    mrv::SessionTicketRecord ticket{"ticket", 1};
    mrv::SocialLogin social([&ticket] { return mrv::SocialPlatform{1, &ticket}; }, "", "", 0, nullptr);
    switch (handler) {
        case 0:
            tokens.ApplyCheckTokenReply(status, timedOut, body, bodySize);
            break;
        case 1:
            tokens.ApplyTokenReply(status, timedOut, body, bodySize);
            break;
        case 2:
            tokens.ApplyRevokeReply();
            break;
        case 3:
            tokens.ApplyPlaySessionReply(status, timedOut, body, bodySize);
            (void)tokens.TakeSessionValue();
            break;
        case 4:
            codes.ApplyInitiateReply(status, body, bodySize);
            (void)codes.ProviderPageUrl();
            break;
        case 5:
            codes.ApplyPollReply(status, body, bodySize);
            (void)codes.TakeOneTimeToken();
            break;
        default:
            social.ApplyReply(status, body, bodySize, std::string(reinterpret_cast<const char*>(body), bodySize));
            (void)social.TakeAuthCode();
            break;
    }
    tokens.Update();
    codes.Step();
    social.Step();
    return 0;
}
