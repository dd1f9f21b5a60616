// The token client's requests and the handling of their replies.
#include "client/login/AccountTokenClient.h"

#include <cstring>

#include "client/login/AccountJson.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

constexpr uint64_t kRefreshMarginSeconds = 60;

}  // namespace

AccountTokenClient& AccountTokenClient::Instance() {
    static AccountTokenClient client;
    return client;
}

AccountTokenClient::~AccountTokenClient() { Reset(); }

void AccountTokenClient::Reset() {
    ReplaceRequest(m_request, nullptr);
    m_kind = kNone;
    WipeText(m_accessToken);
    WipeText(m_refreshToken);
    WipeText(m_sessionValue);
    WipeText(m_clientSecret);
    m_clientId.clear();
    m_scope.clear();
    m_redirectTarget.clear();
    m_baseUrl.clear();
    m_result = kIdle;
    m_expiry = 0;
    m_wantPlaySession = 0;
}

void AccountTokenClient::Configure(const std::string& clientId, const std::string& scope,
                                   const std::string& redirectTarget, const std::string& baseUrl,
                                   const std::string& clientSecret) {
    Reset();
    m_clientId = clientId;
    m_scope = scope;
    m_redirectTarget = redirectTarget;
    m_baseUrl = baseUrl;
    m_clientSecret = clientSecret;
}

void AccountTokenClient::SetTokens(const std::string& accessToken, const std::string& refreshToken,
                                   uint64_t expiry) {
    WipeText(m_accessToken);
    WipeText(m_refreshToken);
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    m_expiry = expiry;
}

std::string AccountTokenClient::TakeSessionValue() {
    std::string value = m_sessionValue;
    WipeText(m_sessionValue);
    m_result = kIdle;
    return value;
}

void AccountTokenClient::Fail(int32_t result) {
    WipeText(m_sessionValue);
    m_result = result;
}

HttpRequest& AccountTokenClient::StartRequest(Kind kind, const std::string& authorization, const char* path,
                                              std::string& url) {
    std::unique_ptr<HttpRequest> request = NewAccountRequest();
    request->m_timeoutSeconds = m_timeLimitSeconds;
    ReplaceRequest(m_request, std::move(request));
    AddRequestHeader(*m_request, "Authorization", authorization);
    AddRequestHeader(*m_request, "Content-Type", "application/x-www-form-urlencoded");
    AddRequestHeader(*m_request, "Accept", "application/json");
    url = m_baseUrl + path;
    m_kind = kind;
    return *m_request;
}

void AccountTokenClient::SendForm(Kind kind, const char* path, const FormFields& fields) {
    std::string authorization = MakeBasicAuthorization(m_clientId, m_clientSecret);
    std::string url;
    HttpRequest& request = StartRequest(kind, authorization, path, url);
    WipeText(authorization);
    StartFormRequest(request, url, fields);
}

void AccountTokenClient::CheckToken() { SendForm(kCheck, kCheckPath, {{"token", m_accessToken}}); }

void AccountTokenClient::RequestToken(const std::string& grantType, const std::string& token,
                                      const std::string& redirectTarget, const std::string& signature) {
    SendForm(kExchange, kTokenPath,
             {{"grant_type", grantType}, {"token", token}, {"redirTo", redirectTarget}, {"sig", signature}});
}

void AccountTokenClient::Refresh() {
    SendForm(kRefresh, kTokenPath,
             {{"refresh_token", m_refreshToken},
              {"scope", m_scope},
              {"redirTo", m_redirectTarget},
              {"grant_type", "refresh_token"}});
}

void AccountTokenClient::Revoke() {
    SendForm(kRevoke, kRevokePath, {{"token", m_refreshToken}, {"token_type_hint", "refresh_token"}});
}

void AccountTokenClient::SendPlaySession() {
    std::string authorization = "Bearer " + m_accessToken;
    std::string url;
    HttpRequest& request = StartRequest(kPlaySession, authorization, kPlayPath, url);
    WipeText(authorization);
    request.PerformAsync(url.c_str(), "");
    m_wantPlaySession = 0;
}

void AccountTokenClient::ContinueToPlaySession() {
    if (HasAccessToken()) {
        SendPlaySession();
        return;
    }
    Fail(kNoCredential);
    m_wantPlaySession = 0;
}

void AccountTokenClient::RequestPlaySession() {
    m_wantPlaySession = 1;
    if (m_expiry == 0) {
        CheckToken();
    } else if (m_expiry < Now() + kRefreshMarginSeconds) {
        Refresh();
    } else {
        ContinueToPlaySession();
    }
}

void AccountTokenClient::ResetAndRevoke() {
    WipeText(m_sessionValue);
    m_result = kIdle;
    if (HasAccessToken()) {
        Revoke();
    }
}

void AccountTokenClient::Cancel() {
    WipeText(m_sessionValue);
    m_result = kIdle;
    m_kind = kNone;
    AbortRequest(m_request);
}

void AccountTokenClient::Update() {
    switch (m_kind) {
        case kCheck:
            OnCheckTokenReply();
            break;
        case kExchange:
            OnTokenReply();
            break;
        case kRefresh:
            OnTokenReply();
            // The refresh continuation, once its reply was handled this tick.
            if (m_kind == kNone && m_wantPlaySession == 1) {
                ContinueToPlaySession();
            }
            break;
        case kRevoke:
            OnRevokeReply();
            break;
        case kPlaySession:
            OnPlaySessionReply();
            break;
        default:
            break;
    }
}

void AccountTokenClient::ApplyEnded(ReplyHandler handler) {
    if (!TransferEnded(m_request)) {
        return;
    }
    // Taken out first: the handler may start the next request.
    const std::unique_ptr<HttpRequest> done = std::move(m_request);
    (this->*handler)(done->m_responseCode, done->m_timedOut, done->m_body.Data(), done->m_body.Count());
}

void AccountTokenClient::OnCheckTokenReply() { ApplyEnded(&AccountTokenClient::ApplyCheckTokenReply); }

void AccountTokenClient::ApplyCheckTokenReply(int64_t status, bool timedOut, const uint8_t* body, size_t size) {
    m_kind = kNone;
    if (status == 200) {
        m_expiry = uint64_t(JsonInt64(ParseJsonBody(body, size), "exp"));
    } else if (status == 400 || !timedOut) {
        m_expiry = Now();
    } else {
        Fail(kTimedOut);
    }
    ReplaceRequest(m_request, nullptr);
    if (m_expiry < Now() + kRefreshMarginSeconds) {
        Refresh();
    } else if (m_wantPlaySession == 1) {
        ContinueToPlaySession();
    }
}

void AccountTokenClient::OnTokenReply() { ApplyEnded(&AccountTokenClient::ApplyTokenReply); }

void AccountTokenClient::ApplyTokenReply(int64_t status, bool timedOut, const uint8_t* body, size_t size) {
    if (status == 200) {
        const Json::Value root = ParseJsonBody(body, size);
        std::string access = JsonString(root, "access_token");
        std::string refresh = JsonString(root, "refresh_token");
        SetTokens(access, refresh, Now() + uint64_t(JsonInt64(root, "expires_in")));
        WipeText(access);
        WipeText(refresh);
    } else if (status == 400 || !timedOut) {
        SetTokens("", "", 0);
    } else {
        Fail(kTimedOut);
    }
    ReplaceRequest(m_request, nullptr);
    m_kind = kNone;
}

void AccountTokenClient::OnRevokeReply() {
    if (!TransferEnded(m_request)) {
        return;
    }
    ApplyRevokeReply();
}

void AccountTokenClient::ApplyRevokeReply() {
    SetTokens("", "", 0);
    m_kind = kNone;
    ReplaceRequest(m_request, nullptr);
}

void AccountTokenClient::OnPlaySessionReply() { ApplyEnded(&AccountTokenClient::ApplyPlaySessionReply); }

void AccountTokenClient::ApplyPlaySessionReply(int64_t status, bool timedOut, const uint8_t* body, size_t size) {
    if (status == 200) {
        // Up to the first NUL, then converted.
        const void* nul = size != 0 ? std::memchr(body, 0, size) : nullptr;
        const size_t used = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - body) : size;
        WipeText(m_sessionValue);
        DecodeCp1252ToUtf8(body, used, m_sessionValue);
        m_result = kSucceeded;
    } else if (status == 401) {
        Fail(kNoCredential);
    } else if (status == 404 || status == 502) {
        Fail(kUnavailable);
    } else {
        Fail(timedOut ? kTimedOut : kFailed);
    }
    m_kind = kNone;
    ReplaceRequest(m_request, nullptr);
}

}  // namespace mrv
