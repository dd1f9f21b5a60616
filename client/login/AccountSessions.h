// The account creation session (its own sealed lobby connection of the account-creation main
// state, its five requests and their reply codes) and the account appeal request (a two-step
// exchange with the web host that ends in the browser), both following the main state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/IClientModule.h"
#include "client/login/AccountHttp.h"
#include "core/crypto/LoginCipher.h"

namespace mrv {

class LoginHost;
class ServerConnection;
struct RsaPublicKey;

// What the two modules need of the application beyond its login face. The application
// implements it, so this library links only downward.
class AccountSessionHost {
public:
    // A login request of the login module is running.
    virtual bool IsLoginRequestPending() const = 0;
    // A new local player for the account being made, not yet installed (null without the
    // parts it is made from); installed only after the opening packet went out.
    virtual std::shared_ptr<void> PrepareLocalPlayer() = 0;
    virtual void InstallLocalPlayer(std::shared_ptr<void> player) = 0;
    // The appeal's base address (the "services" host, not secure) and its key; null without one.
    virtual std::string GetAppealBaseUrl() const = 0;
    virtual const RsaPublicKey* GetAppealKey() const = 0;

protected:
    ~AccountSessionHost() = default;
};

class AccountCreationSession final : public IClientModule {
public:
    // Connect steps.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnect = 10;
    static constexpr int32_t kSendOpening = 15;
    static constexpr int32_t kAwaitReply = 20;
    static constexpr int32_t kReady = 30;
    // Reply codes of the session's own.
    static constexpr int32_t kNothingAsked = -2;
    static constexpr int32_t kWaiting = -3;
    static constexpr int32_t kConnectFailed = -5;
    static constexpr int32_t kAccepted = 2;
    static constexpr int32_t kOtherCode = 3;
    static constexpr int32_t kAttemptTicks = 2000;
    static constexpr int32_t kRetries = 3;
    static constexpr uint16_t kClientBuild = 921;

    AccountCreationSession(LoginHost& login, AccountSessionHost& host);
    ~AccountCreationSession() override;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // The login screen into the account-creation state, when no login runs and no connection
    // attempt is under way.
    void Begin();
    // One tick of the connect steps.
    void UpdateConnection();
    // Draws a new session key and sends the opening packet on the lobby connection; true when
    // it was flushed (the new local player is then installed).
    bool SendOpeningPacket();

    // The requests; one that cannot be sent is not sent and changes nothing.
    void SendTextCheckA(const std::string& text);
    void SendTextCheckB(const std::string& text);
    void SendTextRequest();
    // The flag byte is 1 when number2 is 1, else 0; a number1 of 12 or less marks the session
    // restricted.
    void SendCreateRequest(const std::string& text1, const std::string& text2, int32_t number1, int32_t number2,
                           const std::string& text3);
    void SendChoice(int32_t value);
    void MarkRestricted() { m_restricted = 1; }
    // Notes when the scripts last refreshed the session (monotonic milliseconds); nothing else
    // changes.
    void Refresh(int64_t nowMs) { m_refreshedMs = nowMs; }
    int64_t RefreshedMs() const { return m_refreshedMs; }

    // The script instructions' readers.
    int32_t ConnectResult() const { return m_connectResult; }
    int32_t CreateResult() const { return m_createResult; }
    int32_t CheckResultA() const { return m_checkResultA; }
    int32_t CheckResultB() const { return m_checkResultB; }
    int32_t TextResult() const { return m_textResult; }
    const std::string& ReplyText() const { return m_replyText; }
    int32_t RestrictedFlag() const { return m_restricted != 0 ? 1 : 0; }

    // The server reply handlers' writers: a code outside a reply's list is stored as 3.
    void SetCheckResultA(int32_t code);
    void SetCheckResultB(int32_t code);
    void SetCreateResult(int32_t code);
    // Also clears the reply text.
    void SetTextResult(int32_t code);
    // A zero-terminated code page 1252 text (count bytes at most): stored as UTF-8, result 2.
    void SetTextReply(const uint8_t* text, size_t count);

    int32_t ProgressState() const { return m_connectStep; }
    void SetProgressState(int32_t step) { m_connectStep = step; }
    int32_t ConnectTicks() const { return m_connectTicks; }
    int32_t ConnectAttempts() const { return m_connectAttempts; }
    const XteaKey& SessionKey() const { return m_sessionKey; }

private:
    ServerConnection* Lobby() const;
    // The world connection when connected, else the lobby one when connected, else null.
    ServerConnection* RequestConnection() const;
    bool InReadyState() const;
    // Enciphers plain (padded with zeros to n + 7 bytes) into a packet of opcode with a length
    // field and queues it; false (nothing sent) when it does not fit or no connection is up.
    bool SendSealed(int32_t opcode, const std::vector<uint8_t>& plain);
    void CloseAndRetry();

    LoginHost& m_login;
    AccountSessionHost& m_host;
    XteaKey m_sessionKey{};
    int32_t m_connectTicks = 0;
    int32_t m_connectAttempts = 0;
    int32_t m_connectStep = kIdle;
    int32_t m_connectResult = kNothingAsked;
    int32_t m_createResult = kNothingAsked;
    int32_t m_checkResultA = kNothingAsked;
    int32_t m_checkResultB = kNothingAsked;
    int32_t m_textResult = kNothingAsked;
    std::string m_replyText;
    uint8_t m_restricted = 0;
    int64_t m_refreshedMs = 0;
};
using LoginProgress = AccountCreationSession;

// UTF-8 text as a form value: letters, digits, '*', '-', '.' and '_' kept, space as '+', every
// other character as "%XX" of its code page 1252 byte ('?' for what the page lacks); a cut
// sequence gives "%00".
std::string UrlEncodeForm(const std::string& text);

class AccountAppealRequest final : public IClientModule {
public:
    enum AppealResult : int32_t {
        kIdle = 0,
        kRunning = 1,
        kOpened = 2,
        kReload = 3,
        kOffline = 4,
        kFailed = 5,
        kSocialAccount = 6,
        kWrong = 7,
    };
    static constexpr const char* kRoute = "m=accountappeal/login.ws";
    static constexpr const char* kDestination = "rezevireveriri.ws";
    static constexpr long kTimeoutSeconds = 5;

    AccountAppealRequest(LoginHost& login, AccountSessionHost& host);
    ~AccountAppealRequest() override;

    // Resets on every main-state change.
    void OnMainStateChange(int32_t, int32_t) override { Reset(); }
    // The same text as the stored one returns the current result; another starts the exchange
    // and returns 1.
    int32_t Start(const std::string& text);
    void Reset();
    // One tick of the exchange while it runs.
    void Poll();

    int32_t GetResult() const { return m_result; }
    const std::string& Text() const { return m_text; }
    bool HasFirstRequest() const { return m_first != nullptr; }
    bool HasSecondRequest() const { return m_second != nullptr; }
    // Requests let go of whose pool job has not ended yet; Poll drops the ended ones.
    size_t RetiredCount() const { return m_retired.Count(); }
    const XteaKey& Key() const { return m_key; }

private:
    // Both RSA blocks, the enciphered text and the blob's base64; empty when a block was refused.
    std::string BuildBlob();
    void SecondReply(const std::vector<uint8_t>& body);

    LoginHost& m_login;
    AccountSessionHost& m_host;
    std::string m_text;
    int32_t m_result = kIdle;
    XteaKey m_key{};
    std::string m_base;
    std::unique_ptr<HttpRequest> m_first;
    std::unique_ptr<HttpRequest> m_second;
    RetiredRequests m_retired;
};

}  // namespace mrv
