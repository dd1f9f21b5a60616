// The login module: takes the player from the login screen into the lobby or a world and back,
// as a step machine of at most one step per logic tick over the world or lobby connection, with
// time limits, reconnects on the other port, reply codes and main-state changes. It also keeps
// the saved login (name, account key, trust values) in the "GlobalSettings" store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/IClientModule.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/LoginHost.h"
#include "client/login/SocialLogin.h"
#include "core/crypto/IsaacRandom.h"
#include "storage/SettingsTable.h"

namespace mrv {

class AccountTokenClient;
class ServerConnection;

class LoginModule final : public IClientModule {
public:
    static constexpr int32_t kLobbyKind = 1;
    static constexpr int32_t kWorldKind = 2;
    // Steps with a meaning outside the table.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kLobbyWaiting = 100;
    // Reply codes of the module's own.
    static constexpr int32_t kReplyIdle = -2;
    static constexpr int32_t kReplyRunning = -3;
    static constexpr int32_t kReplyTimedOut = -5;
    static constexpr int32_t kReplyMissingCredentials = 3;
    static constexpr int32_t kReplyConnectionLost = 22;
    static constexpr int32_t kReplyHandshakeIncomplete = 66;
    static constexpr int32_t kReplyNoCredential = 1401;
    static constexpr int32_t kCancelReason = 1;
    static constexpr int32_t kHandshakeReplyBytes = 9;

    // Reads (and removes from the environment) the launcher's account tokens.
    explicit LoginModule(LoginHost& host, AccountTokenClient* tokens = nullptr);
    ~LoginModule() override;
    LoginModule(const LoginModule&) = delete;
    LoginModule& operator=(const LoginModule&) = delete;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    // One tick: the world-switch check, the token flows, time limits, then at most one step.
    void Update();

    // Entry points; the guarded ones do nothing (false) while a login runs, while an account is
    // being created, or in the world without the keep-world flag.
    bool LoginWithPassword(const std::string& userName, const std::string& password, const std::string& code,
                           int32_t trust);
    bool LobbyLoginWithPassword(const std::string& userName, const std::string& password, const std::string& code,
                                int32_t trust);
    void RequestWorldLogin(bool keepWorld, const std::string& code, int32_t trust);
    bool WorldLogin(const std::string& code, int32_t trust);
    bool StartWorldLogin(int32_t providerType, const std::string& code, int32_t trust);
    bool RequestLobbyLogin(const std::string& code, int32_t trust);
    bool LobbyLoginOfType(int32_t providerType, const std::string& code, int32_t trust);
    void BeginLogin(int32_t kind, const std::shared_ptr<ServerConnection>& connection, const std::string& userName,
                    const std::string& password, const std::string& code, int32_t trust, bool keepWorld,
                    bool setType1, bool useSession, int64_t sessionValue);

    void Logout(bool returnToLobby);
    void CancelLogin();
    void ContinueLobbyLogin();
    bool IsLoginRunning() const { return m_step != kIdle; }
    void ClearResult();
    // The screen reset of a server logout: no step, idle reply codes, the login-code session
    // idle, the music stopped, the login screen, the launcher's menu bar shown.
    void ResetToLoginScreen();

    // Saved login.
    std::string GetSavedNameKey() const;
    std::string LoadSavedName();
    void SaveDisplayName(const std::string& name);
    // Empties the saved name and "atotp", then resets the token client (revoking its token).
    void ForgetSavedLogin();
    // 31 * hash + byte over the name's bytes taken as signed, wrapping in 32 bits.
    static int32_t HashUserName(const std::string& name);

    int32_t GetLoginStep() const { return m_step; }
    // For the tests and the console: jumps to a step.
    void SetStep(int32_t step) { m_step = step; }
    int32_t GetResumeStep() const { return m_resumeStep; }
    int32_t GetWorldReplyCode() const { return m_worldReplyCode; }
    int32_t GetLobbyReplyCode() const { return m_lobbyReplyCode; }
    int32_t GetTickCounter() const { return m_tickCounter; }
    int32_t GetRetryCount() const { return m_retryCount; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetLoginType() const { return m_loginType; }
    uint64_t GetServerValue() const { return m_serverValue; }
    int32_t GetAccountKey() const { return m_accountKey; }
    bool HasTrustValue() const { return m_trustValueFound; }
    int32_t GetTrustValue() const { return m_trustValue; }
    bool GetKeepWorld() const { return m_keepWorld; }
    bool GetReturnToLobby() const { return m_returnToLobby; }
    bool HasLauncherTokens() const { return m_launcherTokens; }
    void SetLauncherTokens(bool set) { m_launcherTokens = set; }
    void SetUseToken(bool use) { m_useToken = use; }
    void SetLaunchConfigurationParsed() { m_launchConfigurationParsed = true; }
    bool IsLaunchConfigurationParsed() const { return m_launchConfigurationParsed; }
    // The console's switch that turns automatic world selection off; only on the login screen.
    void SetAutoWorldSelectOff();
    bool IsAutoWorldSelectOff() const { return m_autoWorldSelectOff; }
    int32_t GetLoginNotice() const { return m_loginNotice; }
    void SetLoginNoticeSeen() { m_loginNotice = 2; }
    // The world reply code and the two reply-45 values saved when a world switch ended; read
    // once, then reset.
    void TakeWorldSwitchResult(int32_t& code, int32_t& value45, int32_t& value29);
    int32_t GetWaitTime() const { return m_waitTime; }
    int32_t GetQueuePosition() const { return m_queuePosition; }

    const std::string& AccountName() const { return m_userName; }
    bool HasPassword() const { return !m_password.empty(); }
    bool PasswordEquals(const std::string& password) const { return m_password == password; }
    uint32_t LoginAttempts() const { return m_attempts; }

    LoginCodeSession& GetLoginCodeSession() { return *m_codeSession; }
    SocialLogin& GetSocialLogin() { return *m_socialLogin; }
    AccountTokenClient& GetTokens() { return *m_tokens; }
    const std::shared_ptr<ServerConnection>& GetConnection() const { return m_connection; }

private:
    using StepHandler = void (LoginModule::*)();

    bool EntryAllowed() const;
    bool CheckProgress();
    // A step that fails: no step, the code in the kind's reply code, connection closed.
    void Fail(int32_t code);
    void ReturnToLoginScreen(int32_t code);
    void SetReplyCode(int32_t code);
    void LobbyLoginWithStoredCredentials();
    std::shared_ptr<ServerConnection> Connection(int32_t kind) const;
    void CloseConnection(int32_t kind);
    void ForgetCredentials();

    void StepDropCiphers();    // 10
    void StepNothing();        // 12
    void StepChooseCredential();  // 13
    void StepConnect();        // 14
    void StepHandshake();      // 15
    void StepHandshakeReply(); // 30
    void StepLoginPacket();    // 80
    void StepTokenResult();    // 290

    LoginHost& m_host;
    AccountTokenClient* m_tokens;
    int32_t m_step = kIdle;
    int32_t m_resumeStep = 0;
    int32_t m_kind = 0;
    std::shared_ptr<ServerConnection> m_connection;
    bool m_sessionLogin = false;
    uint64_t m_serverValue = 0;
    std::unique_ptr<IsaacRandom> m_generator;
    std::string m_userName;
    std::string m_password;
    std::string m_code;
    int32_t m_trust = 1;
    bool m_trustValueFound = false;
    int32_t m_trustValue = 0;
    int32_t m_accountKey = 0;
    int32_t m_tickCounter = 0;
    int32_t m_retryCount = 0;
    bool m_keepWorld = false;
    int32_t m_loginType = 0;
    int32_t m_providerType = -1;
    bool m_provider9 = false;
    int64_t m_sessionValue = -1;
    uint64_t m_secondSessionValue = 0;
    uint64_t m_clientValue = 0;
    bool m_useToken = false;
    std::string m_token;
    bool m_launcherTokens = false;
    int32_t m_worldReplyCode = kReplyIdle;
    int32_t m_lobbyReplyCode = kReplyIdle;
    int32_t m_waitTime = 0;
    int32_t m_reply45Value = -1;
    int32_t m_reply29Value = -1;
    int32_t m_queuePosition = 0;
    bool m_returnToLobby = false;
    bool m_autoWorldSelectOff = false;
    bool m_launchConfigurationParsed = false;
    int32_t m_savedSwitchCode = -2;
    int32_t m_savedSwitch45 = -1;
    int32_t m_savedSwitch29 = -1;
    int32_t m_loginNotice = 0;
    uint32_t m_attempts = 0;
    std::map<int32_t, StepHandler> m_steps;
    std::unique_ptr<LoginCodeSession> m_codeSession;
    std::unique_ptr<SocialLogin> m_socialLogin;
    SettingsTable m_totpTable;
    SettingsTable m_loginTable;
};

}  // namespace mrv
