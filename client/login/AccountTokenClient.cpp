// The token holder's state; its transfers are added with the account-service requests.
#include "client/login/AccountTokenClient.h"

#include <algorithm>

namespace mrv {

AccountTokenClient& AccountTokenClient::Instance() {
    static AccountTokenClient client;
    return client;
}

AccountTokenClient::~AccountTokenClient() { Clear(); }

void AccountTokenClient::Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

void AccountTokenClient::Configure(const std::string& clientId, const std::string& scope,
                                   const std::string& redirectTarget, const std::string& baseUrl,
                                   const std::string& clientSecret) {
    m_clientId = clientId;
    m_scope = scope;
    m_redirectTarget = redirectTarget;
    m_baseUrl = baseUrl;
    Wipe(m_clientSecret);
    m_clientSecret = clientSecret;
    m_result = kIdle;
}

void AccountTokenClient::SetTokens(const std::string& accessToken, const std::string& refreshToken,
                                   uint64_t expiry) {
    Wipe(m_accessToken);
    Wipe(m_refreshToken);
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    m_expiry = expiry;
}

void AccountTokenClient::Update() {}

void AccountTokenClient::RequestPlaySession() {
    if (!HasAccessToken()) {
        Wipe(m_sessionValue);
        m_result = kNoCredential;
        return;
    }
    m_wantPlaySession = 1;
}

std::string AccountTokenClient::TakeSessionValue() {
    std::string value = std::move(m_sessionValue);
    m_sessionValue.clear();
    m_result = kIdle;
    return value;
}

void AccountTokenClient::Cancel() {
    Wipe(m_sessionValue);
    m_result = kIdle;
    m_kind = 0;
    m_wantPlaySession = 0;
}

void AccountTokenClient::ResetAndRevoke() {
    Wipe(m_sessionValue);
    m_result = kIdle;
    m_revocationDue = HasAccessToken();
}

void AccountTokenClient::Clear() {
    Wipe(m_accessToken);
    Wipe(m_refreshToken);
    Wipe(m_sessionValue);
    Wipe(m_clientSecret);
    m_clientId.clear();
    m_scope.clear();
    m_redirectTarget.clear();
    m_baseUrl.clear();
    m_expiry = 0;
    m_kind = 0;
    m_result = kIdle;
    m_wantPlaySession = 0;
    m_revocationDue = false;
    Wipe(m_grant.token);
    Wipe(m_grant.signature);
    m_grant = TokenGrant();
    m_grantCount = 0;
    m_exchanging = false;
}

void AccountTokenClient::RequestToken(const std::string& grantType, const std::string& token,
                                      const std::string& redirectTarget, const std::string& signature) {
    Wipe(m_grant.token);
    Wipe(m_grant.signature);
    m_grant.grantType = grantType;
    m_grant.token = token;
    m_grant.redirectTarget = redirectTarget;
    m_grant.signature = signature;
    ++m_grantCount;
}

}  // namespace mrv
