// The social login: turns the platform's session ticket into an authorization code of the
// account service, which the login module then presents as a login credential. Refusals end in
// states the client scripts read. Owned by the login module, stepped once per tick on the
// "Main" thread; the transfer runs on the shared thread pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/login/AccountHttp.h"

namespace mrv {

// The platform layer's session ticket: the text and its state (1 ready, 2 failed).
struct SessionTicketRecord {
    std::string ticket;
    int32_t state = 0;
};

// What the social login reads of the client application's platform data; no ticket record
// until a platform layer provides one.
struct SocialPlatform {
    int32_t appId = 0;
    const SessionTicketRecord* ticket = nullptr;
};
using SocialPlatformSource = std::function<SocialPlatform()>;

class SocialLogin {
public:
    enum State : uint32_t {
        kIdle = 0,
        kWaitingForTicket = 1,
        kRedirected = 3,
        kInFlight = 4,
        kFinished = 20,
        kTicketFailed = 21,
        kNotLinked = 22,
        kProviderNotSupported = 23,
        kOtherError = 24,
        kServerError = 25,
        kNoAnswer = 26,
    };
    static constexpr int32_t kStartTrigger = 10;
    static constexpr int32_t kHintExisting = 2;
    static constexpr const char* kAuthPath = "v1/social/auth";

    // The request goes to authPrefix + domain (launch parameter 56); without a prefix it is
    // never sent. languageIndex 7 or more gives "en".
    SocialLogin(SocialPlatformSource platform, const std::string& authPrefix, const std::string& domain,
                int32_t languageIndex, UrlOpener openUrl);
    ~SocialLogin();
    SocialLogin(const SocialLogin&) = delete;
    SocialLogin& operator=(const SocialLogin&) = delete;

    // Nothing unless trigger is 10; otherwise a new flow with the hint (0 "CHECK", 1 "NEW",
    // 2 "EXISTING", others ""), waiting for the ticket.
    void Start(int32_t accountHint, int32_t trigger);
    // Once per tick.
    void Step();
    // Builds and sends the request; state 4 (26 when there is no address to send it to).
    void Begin();
    // The JSON document of the request.
    std::string RequestDocument(const std::string& ticket, int32_t appId) const;
    // The reply handler over a status, a body and a redirect location (the fuzz target runs it
    // without a transfer); Step calls it once the transfer has ended.
    void ApplyReply(int64_t status, const uint8_t* body, size_t size, const std::string& location);
    // The auth code, handed over once; state 0 with the request told to stop.
    std::string TakeAuthCode();

    uint32_t m_state = kIdle;
    const std::string& AuthCode() const { return m_authCode; }
    const std::string& BaseUrl() const { return m_baseUrl; }

private:
    void ReadReply();

    SocialPlatformSource m_platform;
    std::string m_baseUrl;
    std::string m_languageCode;
    std::string m_authCode;
    std::unique_ptr<HttpRequest> m_request;
    int32_t m_accountHint = 0;
    UrlOpener m_openUrl;
};

}  // namespace mrv
