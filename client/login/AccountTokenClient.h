// The client's link to the account service for its OAuth tokens: holds the access and refresh
// tokens with the access token's expiry, checks, exchanges, refreshes and revokes them, and asks
// for the play session whose outcome the login module polls. One process-wide instance, used
// on the "Main" thread; each request runs on the shared thread pool and is looked at once per
// tick.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "client/login/AccountHttp.h"

namespace mrv {

class AccountTokenClient {
public:
    // Results of the play-session road.
    static constexpr int32_t kIdle = -2;
    static constexpr int32_t kTimedOut = -3;
    static constexpr int32_t kFailed = -1;
    static constexpr int32_t kSucceeded = 0;
    static constexpr int32_t kNoCredential = 1401;
    static constexpr int32_t kUnavailable = 1403;

    // Operation in flight.
    enum Kind : uint32_t { kNone = 0, kCheck = 1, kExchange = 2, kRefresh = 3, kRevoke = 4, kPlaySession = 5 };

    static constexpr const char* kCheckPath = "warden/oauth/check_token";
    static constexpr const char* kTokenPath = "warden/oauth/token";
    static constexpr const char* kRevokePath = "/warden/oauth/revoke";
    static constexpr const char* kPlayPath = "/public/v1/games/Kq4TnW8zRb2LmXv6HcPd9F/play";

    static AccountTokenClient& Instance();

    AccountTokenClient() = default;
    ~AccountTokenClient();
    AccountTokenClient(const AccountTokenClient&) = delete;
    AccountTokenClient& operator=(const AccountTokenClient&) = delete;

    // Resets the client as at start (the running request stopped and dropped), then stores the
    // five values. baseUrl gets each path appended unchanged.
    void Configure(const std::string& clientId, const std::string& scope, const std::string& redirectTarget,
                   const std::string& baseUrl, const std::string& clientSecret);
    // Expiry in seconds since the epoch, 0 unknown. Sends nothing.
    void SetTokens(const std::string& accessToken, const std::string& refreshToken, uint64_t expiry);
    bool HasAccessToken() const { return !m_accessToken.empty(); }
    bool IsExchanging() const { return m_kind == kExchange; }
    int32_t GetResult() const { return m_result; }
    // The play-session value, handed over once; the result returns to -2.
    std::string TakeSessionValue();

    // The road to a play session: a token check when no expiry is known, a refresh when the
    // expiry is less than 60 s away, then the play-session request.
    void RequestPlaySession();
    // The token exchange with four strings a login reply carried.
    void RequestToken(const std::string& grantType, const std::string& token, const std::string& redirectTarget,
                      const std::string& signature);
    // Revokes the refresh token; both tokens are forgotten whatever the answer.
    void Revoke();
    // Session value emptied, result -2, and the revocation when an access token is held.
    void ResetAndRevoke();
    // Session value emptied, result -2, nothing in flight; the request is told to stop.
    void Cancel();
    // Once per tick: handles the reply of a finished transfer.
    void Update();
    // Back to the state at start (tests).
    void Clear() { Reset(); }

    // The reply handlers over a status, the time-out flag and a body (the fuzz target runs
    // them without a transfer). The Update path calls them once the transfer has ended.
    void ApplyCheckTokenReply(int64_t status, bool timedOut, const uint8_t* body, size_t size);
    void ApplyTokenReply(int64_t status, bool timedOut, const uint8_t* body, size_t size);
    void ApplyRevokeReply();
    void ApplyPlaySessionReply(int64_t status, bool timedOut, const uint8_t* body, size_t size);

    uint32_t GetKind() const { return m_kind; }
    uint32_t WantPlaySession() const { return m_wantPlaySession; }
    uint64_t GetExpiry() const { return m_expiry; }
    bool IsConfigured() const { return !m_clientId.empty(); }
    const std::string& BaseUrl() const { return m_baseUrl; }
    const std::string& Scope() const { return m_scope; }
    // Tests: the token texts, the transfer limit (10 s) and the clock (seconds since the epoch).
    const std::string& AccessToken() const { return m_accessToken; }
    const std::string& RefreshToken() const { return m_refreshToken; }
    void SetTimeLimitSeconds(uint32_t seconds) { m_timeLimitSeconds = seconds; }
    void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }

private:
    void Reset();
    uint64_t Now() const { return m_clock ? m_clock() : uint64_t(std::time(nullptr)); }
    // A new request replacing the last, with the three headers; url is the base and path.
    HttpRequest& StartRequest(Kind kind, const std::string& authorization, const char* path, std::string& url);
    void SendForm(Kind kind, const char* path, const FormFields& fields);
    void CheckToken();
    void Refresh();
    void SendPlaySession();
    // Play session wanted: sends it with an access token, else records 1401.
    void ContinueToPlaySession();
    void Fail(int32_t result);
    using ReplyHandler = void (AccountTokenClient::*)(int64_t, bool, const uint8_t*, size_t);
    // Runs handler over the ended transfer's answer; nothing while it runs.
    void ApplyEnded(ReplyHandler handler);
    void OnCheckTokenReply();
    void OnTokenReply();
    void OnRevokeReply();
    void OnPlaySessionReply();

    uint32_t m_kind = kNone;
    std::unique_ptr<HttpRequest> m_request;
    std::string m_sessionValue;
    int32_t m_result = kIdle;
    std::string m_accessToken;
    std::string m_refreshToken;
    uint64_t m_expiry = 0;
    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_scope;
    std::string m_redirectTarget;
    std::string m_baseUrl;
    uint32_t m_wantPlaySession = 0;
    uint32_t m_timeLimitSeconds = 10;
    std::function<uint64_t()> m_clock;
};

}  // namespace mrv
