// The client's holder of its account-service tokens: the access and refresh tokens with their
// expiry, the configuration of the service, and the outcome of the play-session road that the
// login module polls. One process-wide instance, used on the "Main" thread.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class AccountTokenClient {
public:
    static constexpr int32_t kIdle = -2;
    static constexpr int32_t kNoCredential = 1401;

    static AccountTokenClient& Instance();

    AccountTokenClient() = default;
    ~AccountTokenClient();
    AccountTokenClient(const AccountTokenClient&) = delete;
    AccountTokenClient& operator=(const AccountTokenClient&) = delete;

    void Configure(const std::string& clientId, const std::string& scope, const std::string& redirectTarget,
                   const std::string& baseUrl, const std::string& clientSecret);
    // Tokens handed over from outside; expiry in seconds since the epoch, 0 unknown.
    void SetTokens(const std::string& accessToken, const std::string& refreshToken, uint64_t expiry);
    bool HasAccessToken() const { return !m_accessToken.empty(); }

    // Once per tick: reads the outcome of a finished transfer. Nothing while none runs.
    void Update();
    // Asks for a play session; without an access token the result becomes 1401.
    void RequestPlaySession();
    // The play-session value, handed over once; the result returns to -2.
    std::string TakeSessionValue();
    // Forgets a pending answer: session value emptied, result -2, no operation in flight.
    void Cancel();
    // Result -2; the refresh token's revocation is due when an access token is held.
    void ResetAndRevoke();
    // Forgets the tokens and the configuration (a fresh start; tests).
    void Clear();

    // The token grant a login reply hands over (grant type, token, redirect target, signature),
    // kept for the token exchange; a new grant replaces the last.
    struct TokenGrant {
        std::string grantType;
        std::string token;
        std::string redirectTarget;
        std::string signature;
    };
    void RequestToken(const std::string& grantType, const std::string& token, const std::string& redirectTarget,
                      const std::string& signature);
    const TokenGrant& PendingGrant() const { return m_grant; }
    uint32_t GrantCount() const { return m_grantCount; }
    // True while a token exchange is in flight.
    bool IsExchanging() const { return m_exchanging; }

    int32_t Result() const { return m_result; }
    uint32_t Kind() const { return m_kind; }
    uint32_t WantPlaySession() const { return m_wantPlaySession; }
    bool RevocationDue() const { return m_revocationDue; }
    bool IsConfigured() const { return !m_clientId.empty(); }
    const std::string& BaseUrl() const { return m_baseUrl; }
    const std::string& Scope() const { return m_scope; }

private:
    void Wipe(std::string& text);

    uint32_t m_kind = 0;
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
    bool m_revocationDue = false;
    TokenGrant m_grant;
    uint32_t m_grantCount = 0;
    bool m_exchanging = false;
};

}  // namespace mrv
