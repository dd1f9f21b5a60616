// The login-code flow's requests and replies.
#include "client/login/LoginCodeSession.h"

#include "client/login/AccountJson.h"
#include "core/config/ProductTables.h"

namespace mrv {

// Keeps one HTTP request at a time and a state number saying whose reply it awaits: 0 none, 1
// initiate, 2 poll. Step reads the reply for that state and hands it to the matching Apply method,
// which sends the next poll, stores the token or ends in Fail. The owner calls Begin, keeps
// calling Step until m_result leaves kIdle, and then collects the token with TakeOneTimeToken.
LoginCodeSession::LoginCodeSession(TextSource baseUrl, int32_t languageIndex, UrlOpener openUrl,
                                   MonotonicClock clock)
    : m_baseUrl(std::move(baseUrl)),
      m_languageCode(LanguageTable::Get(uint32_t(languageIndex))->code),
      m_openUrl(std::move(openUrl)),
      m_clock(std::move(clock)) {}

LoginCodeSession::~LoginCodeSession() {
    ReplaceRequest(m_request, nullptr);
    ClearToken();
    WipeText(m_pollingCode);
    WipeText(m_loginCode);
}

int32_t LoginCodeSession::Begin(int32_t loginType) {
    m_loginType = loginType;
    if (loginType != kGoogle && loginType != kApple) {
        return 1;
    }
    Initiate();
    return 2;
}

void LoginCodeSession::Send(const std::string& path, uint32_t state) {
    std::unique_ptr<HttpRequest> request = NewAccountRequest();
    request->m_timeoutSeconds = m_timeLimitSeconds;
    ReplaceRequest(m_request, std::move(request));
    AddRequestHeader(*m_request, "Content-Type", "application/x-www-form-urlencoded");
    AddRequestHeader(*m_request, "Accept", "application/json");
    const std::string url = BaseUrl() + path;
    m_request->PerformAsync(url.c_str(), "");
    m_state = state;
}

void LoginCodeSession::Initiate() { Send(kInitiatePath, 1); }

void LoginCodeSession::Poll() { Send(kPollPath + PercentEncode(m_pollingCode), 2); }

void LoginCodeSession::SetCodes(const std::string& loginCode, const std::string& pollingCode) {
    // Both arguments must be separate strings: passing a member would hand over text that has just
    // been wiped.
    WipeText(m_loginCode);
    WipeText(m_pollingCode);
    m_loginCode = loginCode;
    m_pollingCode = pollingCode;
}

void LoginCodeSession::SetIdle() {
    m_state = 0;
    AbortRequest(m_request);
}

void LoginCodeSession::ClearToken() {
    WipeText(m_oneTimeToken);
    m_result = kIdle;
}

std::string LoginCodeSession::TakeOneTimeToken() {
    // Copied first, because ClearToken empties the member and sets the result back to kIdle.
    std::string token = m_oneTimeToken;
    ClearToken();
    return token;
}

std::string LoginCodeSession::ProviderPageUrl() const {
    // Only kApple selects the Apple path; any other login type gets the Google one.
    const char* provider = m_loginType == kApple ? "apple/v1/social/login/" : "google/v1/social/login/";
    return BaseUrl() + provider + m_languageCode + "?loginCode=" + PercentEncode(m_loginCode);
}

void LoginCodeSession::Step() {
    if (m_state == 1) {
        ReadInitiateReply();
    } else if (m_state == 2) {
        ReadOneTimeLogin();
    }
}

void LoginCodeSession::Fail(int32_t result) {
    WipeText(m_loginCode);
    WipeText(m_pollingCode);
    WipeText(m_oneTimeToken);
    m_result = result;
    m_state = 0;
    AbortRequest(m_request);
}

void LoginCodeSession::ReadInitiateReply() {
    if (!TransferEnded(m_request)) {
        return;
    }
    ApplyInitiateReply(m_request->m_responseCode, m_request->m_body.Data(), m_request->m_body.Count());
}

void LoginCodeSession::ApplyInitiateReply(int64_t status, const uint8_t* body, size_t size) {
    if (status != 200) {
        Fail(kFailed);
        return;
    }
    const Json::Value root = ParseJsonBody(body, size);
    std::string loginCode = JsonString(root, "loginCode");
    std::string pollingCode = JsonString(root, "pollingCode");
    SetCodes(loginCode, pollingCode);
    WipeText(loginCode);
    WipeText(pollingCode);
    // A page the browser refuses is not reported; polling starts anyway.
    if (m_openUrl) {
        (void)m_openUrl(ProviderPageUrl());
    }
    // Poll sets the state to 2 through Send, so the 0 holds only while the finished request is
    // dropped.
    m_state = 0;
    AbortRequest(m_request);
    Poll();
}

void LoginCodeSession::ReadOneTimeLogin() {
    // Times are in milliseconds, since LoginModule passes the host's MonotonicMs. After a 202 at
    // 5000 with the interval of 2000, replies are left unread until 7000. Without a clock both
    // times stay 0 and nothing is delayed.
    const uint64_t now = m_clock ? m_clock() : 0;
    // Before the first 202 (last pending time 0) a reply is handled at once.
    if ((m_lastPendingTime != 0 && now < m_lastPendingTime + m_pollInterval) || !TransferEnded(m_request)) {
        return;
    }
    ApplyPollReply(m_request->m_responseCode, m_request->m_body.Data(), m_request->m_body.Count());
}

void LoginCodeSession::ApplyPollReply(int64_t status, const uint8_t* body, size_t size) {
    if (status == 200) {
        WipeText(m_oneTimeToken);
        m_oneTimeToken = JsonString(ParseJsonBody(body, size), "otlToken");
        m_result = kSucceeded;
        m_state = 0;
        AbortRequest(m_request);
    } else if (status == 202) {
        // The next poll goes out at once; the pause comes from ReadOneTimeLogin, which leaves its
        // reply unread until the interval has passed.
        m_lastPendingTime = m_clock ? m_clock() : 0;
        m_state = 0;
        AbortRequest(m_request);
        Poll();
    } else if (status == 401) {
        // LoginModule's StepTokenResult stores these results as the reply code, so 401 shows up
        // there as 1404, 403 as 1401 and the rest as 1403.
        Fail(kUnknownCode);
    } else if (status == 403) {
        Fail(kRefused);
    } else {
        Fail(kFailed);
    }
}

}  // namespace mrv
