// The login-code flow: asks the account service for a login code and a polling code, opens
// the provider's page with the login code in the system browser, then polls with the polling
// code until the service answers with a one-time login token. Owned by the login module and
// stepped once per tick on the "Main" thread; the transfers run on the shared thread pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/login/AccountHttp.h"

namespace mrv {

class LoginCodeSession {
public:
    static constexpr int32_t kIdle = -2;
    static constexpr int32_t kSucceeded = 0;
    static constexpr int32_t kRefused = 1401;
    static constexpr int32_t kFailed = 1403;
    static constexpr int32_t kUnknownCode = 1404;
    // Login types of the two browser providers.
    static constexpr int32_t kGoogle = 4;
    static constexpr int32_t kApple = 8;

    static constexpr const char* kInitiatePath = "/pts/v1/initiate/";
    static constexpr const char* kPollPath = "/pts/v1/poll/";

    // baseUrl gives launch parameter 53, read whenever a request or the page address is built;
    // languageIndex selects the language code (7 or more: "en").
    LoginCodeSession(TextSource baseUrl, int32_t languageIndex, UrlOpener openUrl, MonotonicClock clock);
    // With a fixed base address.
    LoginCodeSession(const std::string& baseUrl, int32_t languageIndex, UrlOpener openUrl, MonotonicClock clock)
        : LoginCodeSession(TextSource([baseUrl] { return baseUrl; }), languageIndex, std::move(openUrl),
                           std::move(clock)) {}
    ~LoginCodeSession();
    LoginCodeSession(const LoginCodeSession&) = delete;
    LoginCodeSession& operator=(const LoginCodeSession&) = delete;

    // Types 4 and 8 start the flow and give 2 (the login-code road); any other gives 1 and
    // sends nothing.
    int32_t Begin(int32_t loginType);
    // Sends the initiate request; state 1.
    void Initiate();
    // Sends a poll request with the polling code; state 2.
    void Poll();
    // Once per tick: reads the reply of the request in flight.
    void Step();
    void SetCodes(const std::string& loginCode, const std::string& pollingCode);

    // The login module's resets: state 0 and the request told to stop.
    void SetIdle();
    // The one-time token forgotten and the result back to -2.
    void ClearToken();
    // The one-time token, handed over once; the result returns to -2.
    std::string TakeOneTimeToken();

    // The reply handlers over a status and a body (the fuzz target runs them without a
    // transfer); Step calls them once the transfer has ended.
    void ApplyInitiateReply(int64_t status, const uint8_t* body, size_t size);
    void ApplyPollReply(int64_t status, const uint8_t* body, size_t size);

    // The provider page for the current login type and login code.
    std::string ProviderPageUrl() const;

    uint32_t m_state = 0;
    int32_t m_result = kIdle;
    int32_t m_loginType = 0;
    std::string m_oneTimeToken;

    const std::string& LanguageCode() const { return m_languageCode; }
    std::string BaseUrl() const { return m_baseUrl ? m_baseUrl() : std::string(); }
    void SetTimeLimitSeconds(uint32_t seconds) { m_timeLimitSeconds = seconds; }

private:
    void Send(const std::string& path, uint32_t state);
    void ReadInitiateReply();
    void ReadOneTimeLogin();
    // Codes and token emptied, the result, state 0 and the abort flag.
    void Fail(int32_t result);

    TextSource m_baseUrl;
    std::string m_languageCode;
    std::string m_loginCode;
    std::string m_pollingCode;
    std::unique_ptr<HttpRequest> m_request;
    uint64_t m_pollInterval = 2000;
    uint64_t m_lastPendingTime = 0;
    uint32_t m_timeLimitSeconds = 10;
    UrlOpener m_openUrl;
    MonotonicClock m_clock;
};

}  // namespace mrv
