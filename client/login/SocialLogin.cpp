// The social login's request and reply.
#include "client/login/SocialLogin.h"

#include <json/writer.h>

#include "client/login/AccountJson.h"
#include "core/config/ProductTables.h"

namespace mrv {

namespace {

// Runs the social login as a small state machine: Start resets it, Step waits for the platform's
// ticket, Begin sends the ticket as a JSON request, and ApplyReply turns the HTTP status into a
// final state. Step does work only while waiting for the ticket or for the transfer; other states
// stay until Start or TakeAuthCode changes them. The authorization code is held in m_authCode
// until TakeAuthCode hands it over.
const char* HintName(int32_t hint) {
    switch (hint) {
        case 0:
            return "CHECK";
        case 1:
            return "NEW";
        case 2:
            return "EXISTING";
        default:
            return "";
    }
}

}  // namespace

// An empty prefix leaves the base URL empty even when a domain is given, and Begin tests for that.
// The language index is cast to unsigned, so -1 becomes a very large index and not a negative one.
SocialLogin::SocialLogin(SocialPlatformSource platform, const std::string& authPrefix, const std::string& domain,
                         int32_t languageIndex, UrlOpener openUrl)
    : m_platform(std::move(platform)),
      m_baseUrl(authPrefix.empty() ? std::string() : authPrefix + domain),
      m_languageCode(LanguageTable::Get(uint32_t(languageIndex))->code),
      m_openUrl(std::move(openUrl)) {}

SocialLogin::~SocialLogin() {
    ReplaceRequest(m_request, nullptr);
    WipeText(m_authCode);
}

void SocialLogin::Start(int32_t accountHint, int32_t trigger) {
    if (trigger != kStartTrigger) {
        return;
    }
    m_state = kIdle;
    // The previous request is told to stop and its code wiped before the new flow begins, so an
    // old result cannot pass for the new one.
    AbortRequest(m_request);
    WipeText(m_authCode);
    m_accountHint = accountHint;
    m_state = kWaitingForTicket;
}

void SocialLogin::Step() {
    if (m_state == kInFlight) {
        ReadReply();
    } else if (m_state == kWaitingForTicket) {
        // Without a ticket record the flow waits for one.
        const SocialPlatform platform = m_platform ? m_platform() : SocialPlatform();
        // A missing ticket, or one whose state is neither 1 nor 2, leaves the state unchanged and
        // is looked at again in the next step.
        if (platform.ticket == nullptr) {
            return;
        }
        if (platform.ticket->state == 2) {
            m_state = kTicketFailed;
        } else if (platform.ticket->state == 1) {
            Begin();
        }
    }
}

std::string SocialLogin::RequestDocument(const std::string& ticket, int32_t appId) const {
    Json::Value document(Json::objectValue);
    document["socialProvider"] = "steam";
    document["accountHint"] = HintName(m_accountHint);
    Json::Value& parameters = document["parameters"];
    parameters["sessionTicket"] = ticket;
    parameters["appId"] = appId;
    parameters["clientLanguageCode"] = m_languageCode;
    Json::StreamWriterBuilder writer;
    return Json::writeString(writer, document);
}

void SocialLogin::Begin() {
    if (m_baseUrl.empty()) {
        m_state = kNoAnswer;
        return;
    }
    const SocialPlatform platform = m_platform ? m_platform() : SocialPlatform();
    std::unique_ptr<HttpRequest> request = NewAccountRequest();
    if (m_accountHint == kHintExisting) {
        // With this hint a 302 must arrive as the reply itself, so that ApplyReply can give its
        // location to the browser; a followed redirect would hide it.
        request->m_followRedirects = false;
    }
    ReplaceRequest(m_request, std::move(request));
    AddRequestHeader(*m_request, "Content-Type", "application/json");
    AddRequestHeader(*m_request, "Accept", "application/json");
    std::string body = RequestDocument(platform.ticket != nullptr ? platform.ticket->ticket : std::string(),
                                       platform.appId);
    const std::string url = m_baseUrl + kAuthPath;
    m_request->PerformAsync(url.c_str(), body.c_str());
    WipeText(body);
    m_state = kInFlight;
}

void SocialLogin::ReadReply() {
    if (!TransferEnded(m_request)) {
        return;
    }
    ApplyReply(m_request->m_responseCode, m_request->m_body.Data(), m_request->m_body.Count(),
               m_request->m_redirectUrl);
}

void SocialLogin::ApplyReply(int64_t status, const uint8_t* body, size_t size, const std::string& location) {
    if (status == 200) {
        WipeText(m_authCode);
        m_authCode = JsonString(ParseJsonBody(body, size), "authCode");
        m_state = kFinished;
    } else if (status == 302) {
        // A location the browser refuses is not reported.
        if (m_openUrl) {
            (void)m_openUrl(location);
        }
        // Set whether or not an opener exists.
        m_state = kRedirected;
    } else if (status == 422) {
        const std::string code = JsonString(ParseJsonBody(body, size), "code");
        // Only these codes get states of their own; a 422 with another code ends in kOtherError.
        if (code == "SOCIAL_CHALLENGE_ERROR" || code == "SOCIAL_ACCOUNT_NOT_LINKED") {
            m_state = kNotLinked;
        } else if (code == "SOCIAL_PROVIDER_NOT_SUPPORTED") {
            m_state = kProviderNotSupported;
        } else {
            m_state = kOtherError;
        }
    } else if (status == 500) {
        m_state = kServerError;
    } else {
        // Statuses not handled above, such as 404, end here too, not just a transfer without a
        // reply.
        m_state = kNoAnswer;
    }
}

std::string SocialLogin::TakeAuthCode() {
    // Copied before the member is wiped. With the state back at idle, Step no longer looks at the
    // request.
    std::string code = m_authCode;
    WipeText(m_authCode);
    m_state = kIdle;
    AbortRequest(m_request);
    return code;
}

}  // namespace mrv
