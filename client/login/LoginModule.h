// The login module: takes the player from the login screen into the lobby or a world and back,
// as a step machine of at most one step per logic tick over the world or lobby connection, with
// time limits, reconnects on the other port, reply codes and main-state changes. It also keeps
// the saved login (name, account key, trust values) in the "GlobalSettings" store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/IClientModule.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/LoginHost.h"
#include "client/login/SocialLogin.h"
#include "core/crypto/IsaacRandom.h"
#include "core/crypto/LoginCipher.h"
#include "storage/SettingsTable.h"

namespace mrv {

class AccountTokenClient;
struct LoginBlockInput;
class OutgoingPacket;
class PacketT;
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
    static constexpr int32_t kReplyRefused = 35;
    static constexpr int32_t kClientBuild = 921;
    static constexpr int32_t kClientSubBuild = 1;
    static constexpr int32_t kClientKind = 5;
    // The connection's read buffer: an announced length above it closes the connection.
    static constexpr size_t kReadBufferBytes = 50000;
    // The archives whose indexes the login packet reports, in the order they are tested.
    static constexpr uint32_t kLoginArchives[31] = {1,  2,  3,  5,  8,  12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23,
                                                     26, 27, 28, 29, 40, 42, 47, 48, 49, 52, 54, 55, 56, 58, 59};
    // The 44 slots of the archive table: an archive number, or 0 for a zero slot.
    static constexpr uint32_t kArchiveTableSlots[44] = {0,  1,  2,  3,  5,  0,  8,  0,  12, 13, 14, 16, 17, 18, 19,
                                                        20, 21, 22, 23, 0,  0,  26, 27, 28, 29, 0,  0,  0,  0,  0,
                                                        40, 0,  42, 47, 48, 49, 52, 0,  54, 55, 56, 57, 58, 59};
    static constexpr size_t kArchiveTableBytes = 176;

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
    // Stores name under the saved-name key unless the stored one is the same, byte for byte.
    void UpdateSavedName(const std::string& name);
    // How many names UpdateSavedName stored.
    uint64_t SavedNameStores() const { return m_savedNameStores; }
    void SaveDisplayName(const std::string& name);
    // Empties the saved name and "atotp", then resets the token client (revoking its token).
    void ForgetSavedLogin();
    // 31 * hash + byte over the name's bytes taken as signed, wrapping in 32 bits.
    static int32_t HashUserName(const std::string& name);

    int32_t GetLoginStep() const { return m_step; }
    // For the tests and the console: jumps to a step.
    void SetStep(int32_t step) { m_step = step; }
    // For the reply readers run on their own (the fuzz target): the kind they read for.
    void SetKind(int32_t kind) { m_kind = kind; }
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
    // The console's switch for one-time logins on the desktop; only on the login screen.
    // The console's desktop sign-in: the login then takes the launcher's token road.
    void EnableDesktopSignIn();
    // A world login with the account token client's OAuth2 credentials; false when refused.
    bool RequestWorldLoginOAuth() { return WorldLogin("", 0); }
    int32_t GetLoginNotice() const { return m_loginNotice; }
    void SetLoginNoticeSeen() { m_loginNotice = 2; }
    // The world reply code and the two reply-45 values saved when a world switch ended; read
    // once, then reset.
    void TakeWorldSwitchResult(int32_t& code, int32_t& value45, int32_t& value29);
    int32_t GetWaitTime() const { return m_waitTime; }
    int32_t GetQueuePosition() const { return m_queuePosition; }
    int32_t GetReply45Value() const { return m_reply45Value; }
    int32_t GetReply29Value() const { return m_reply29Value; }
    int32_t GetReply53Value() const { return m_reply53Value; }
    int32_t GetSecondaryCode() const { return m_secondaryCode; }
    int32_t GetRawReplyCode() const { return m_rawCode; }
    int32_t GetRawSecondCode() const { return m_rawSecondCode; }
    uint64_t GetSuccessTick() const { return m_successTick; }
    int64_t GetSessionValue() const { return m_sessionValue; }
    uint64_t GetClientValue() const { return m_clientValue; }
    uint64_t GetSecondSessionValue() const { return m_secondSessionValue; }
    const XteaKey& GetSessionKey() const { return m_sessionKey; }
    // The last completed login's records (initial values before one).
    const std::shared_ptr<LoginReplyRecord>& GetReplyRecord() const { return m_replyRecord; }
    const std::shared_ptr<LoginFlagsRecord>& GetFlagsRecord() const { return m_flagsRecord; }

    // The login packet's pieces.
    // Readiness of one archive: clears ready and records the archive when its index is not there.
    void CheckArchiveReady(uint32_t archive, bool& ready);
    void WriteArchiveTable(OutgoingPacket& packet);
    // The first pending archive with a name into text; the number of pending archives.
    size_t FormatPendingArchives(std::string& text);
    const std::vector<uint8_t>& PendingArchives() const { return m_pendingArchives; }
    // The reply readers over bytes already read (the steps, and the fuzz target): false when
    // the piece is cut short; nothing of the client changes then.
    bool ApplyReplyRecord(PacketT& record);
    bool ApplyVariableBlock(PacketT& block);
    bool ApplyTokenBlock(PacketT& block);
    bool ApplyAddressBlock(PacketT& block);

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
    void StepAuthLength();     // 40
    void StepAuthAddress();    // 50
    void StepAuthWait();       // 60
    void StepAuthSession();    // 70
    void StepLoginPacket();    // 80
    void StepReplyCode();      // 90
    void StepMessage();        // 92, 94, 132, 134
    void StepActOnCode();      // 96
    void StepContinue();       // 110
    void StepWaitTime();       // 120
    void StepSecondCode();     // 130
    void StepActOnSecondCode();  // 136
    void StepRecordLength();   // 140
    void StepRecord();         // 150
    void StepReply45();        // 190
    void StepPlayerBlock();    // 200
    void StepQueuePosition();  // 210
    void StepAddressLength();  // 220
    void StepAddress();        // 230
    void StepReply53();        // 240
    void StepVariableLength(); // 250
    void StepVariableBlock();  // 260
    void StepApplyVariables(); // 270
    void StepAuthRequest();    // 280
    void StepTokenResult();    // 290
    void StepTokenLength();    // 300
    void StepTokenBlock();     // 310

    // Reads exactly n bytes into piece when they have arrived; false while they have not, or
    // when the connection failed (the login then fails with 22).
    bool ReadPiece(size_t n, PacketT& piece);
    // A 16-bit length announced by the server; above the read buffer the login fails with 22.
    bool ReadLength16(int32_t& length);
    bool WorldConnection() const;
    bool ConsoleRule(int32_t code) const;
    void FailSecondCode(int32_t code);
    void WriteSessionKeyHeader(std::vector<uint8_t>& block);
    void DrawSessionKey();
    // A new session key (the one before it becomes the previous key) and the login block's
    // fields up to its authenticator.
    void StartLoginBlock(LoginBlockInput& input);
    bool SendLoginPacket(const std::shared_ptr<OutgoingPacket>& packet, bool clearQueue);
    void FinishLogin();
    uint8_t NextCipherByte(uint8_t received);
    // A packet of the login table from the login code's own pool (16, then the heap).
    static std::shared_ptr<OutgoingPacket> CreateLoginPacket(int32_t id);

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
    int32_t m_reply53Value = 0;
    int32_t m_secondaryCode = 0;
    int32_t m_rawCode = 0;
    int32_t m_rawSecondCode = 0;
    // Lengths announced for the pieces of the later steps; -1 until read.
    int32_t m_pieceLength = -1;
    uint64_t m_successTick = 0;
    XteaKey m_sessionKey{};
    XteaKey m_previousKey{};
    std::vector<uint8_t> m_pendingArchives;
    std::vector<uint8_t> m_variableBlock;
    std::shared_ptr<LoginReplyRecord> m_replyRecord;
    std::shared_ptr<LoginFlagsRecord> m_flagsRecord;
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
    uint64_t m_savedNameStores = 0;
};

}  // namespace mrv
