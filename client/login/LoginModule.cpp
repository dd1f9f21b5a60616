// The login step machine, its entry points, time limits and main-state hooks, and the saved login.
#include "client/login/LoginModule.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>

#include "client/login/AccountTokenClient.h"
#include "client/login/LauncherTokens.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "core/log/Logger.h"
#include "core/random/RandomSource.h"

namespace mrv {

namespace {

// Runs a login to the world or lobby server as a machine of numbered steps. The entry points
// gather credentials and go through BeginLogin, which picks the account key and sets step 10;
// Update then checks the time limits and runs the handler of m_step from a table.
// StepChooseCredential leads to the connection either directly or after step 290 has waited for a
// token, and m_resumeStep says where to go on once the handshake is answered. Outcomes land in the
// reply code of the current kind, and main-state changes can start, repeat or end a login.
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kInWorld = 30;
constexpr int32_t kReconnecting = 35;
constexpr int32_t kReloggedIn = 36;
constexpr int32_t kWorldSwitch = 37;
constexpr int32_t kBackToLobby = 40;

constexpr int32_t kEnvironmentLive = 0;
constexpr int32_t kEnvironmentLocal = 4;
constexpr int32_t kParamEnvironmentServices = 53;
constexpr int32_t kParamSocialDomain = 56;

constexpr char kClientId[] = "com_morvath_auth_desktop_tn";
constexpr char kTokenScope[] = "gamesso.token.create";
constexpr char kAccountKeyName[] = "atotp";
// Overwrites the characters before clearing, since clear() alone resets the length and leaves the
// old text in the buffer.
void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

// The host is kept by reference and also captured by the callbacks built here, so it must outlive
// the module.
LoginModule::LoginModule(LoginHost& host, AccountTokenClient* tokens)
    : m_host(host),
      m_tokens(tokens ? tokens : &AccountTokenClient::Instance()),
      m_totpTable(host.GetSettingsFolder(), 0, "totp"),
      m_loginTable(host.GetSettingsFolder(), 0, "login") {
    RandomFile::EnsureCreated();
    RandomSource& random = GetThreadRandom();
    m_clientValue = random.NextInt64();
    m_codeSession = std::make_unique<LoginCodeSession>(
        TextSource([&host] { return host.GetLaunchText(kParamEnvironmentServices); }), host.GetLanguageIndex(),
        [&host](const std::string& url) { return host.OpenLoginUrl(url); },
        [&host] { return uint64_t(host.MonotonicMs()); });
    m_socialLogin = std::make_unique<SocialLogin>(
        [&host] { return host.GetSocialPlatform(); }, host.GetSocialAuthPrefix(), host.GetLaunchText(kParamSocialDomain),
        host.GetLanguageIndex(), [&host](const std::string& url) { return host.OpenLoginUrl(url); });

    // The process took them out of the environment at its start.
    LauncherTokens launcher = TakeLauncherTokens();
    std::string& access = launcher.access;
    std::string& refresh = launcher.refresh;
    const bool services = !host.GetLaunchText(53).empty() && !host.GetLaunchText(54).empty() &&
                          !host.GetLaunchText(55).empty();
    // In the local environment (4) the token client is configured only when launch texts 53, 54
    // and 55 are all filled; elsewhere it is configured regardless.
    if (host.GetEnvironment() != kEnvironmentLocal || services) {
        // The client secret comes from the local key file; none is built in.
        std::string secret = host.GetAccountClientSecret();
        m_tokens->Configure(kClientId, kTokenScope, "", host.GetLaunchText(kParamEnvironmentServices), secret);
        Wipe(secret);
        if (!access.empty() && !refresh.empty()) {
            m_tokens->SetTokens(access, refresh, 0);
            m_launcherTokens = true;
        }
    }
    Wipe(access);
    Wipe(refresh);

    m_generator = std::make_unique<IsaacRandom>();
    const uint32_t seed[4] = {random.NextInt(), random.NextInt(), random.NextInt(), random.NextInt()};
    m_generator->Seed(seed);

    m_replyRecord = std::make_shared<LoginReplyRecord>(&host);
    m_flagsRecord = std::make_shared<LoginFlagsRecord>(&host);

    // The numbers carry meaning beyond lookup: CheckProgress compares them with 16, 59 and 90 to
    // decide whether a connection is needed and how long to wait. A new step must get a number in
    // the right range, and one that is absent here makes Update start again at 10.
    m_steps = {
        {10, &LoginModule::StepDropCiphers},      {12, &LoginModule::StepNothing},
        {13, &LoginModule::StepChooseCredential},  {14, &LoginModule::StepConnect},
        {15, &LoginModule::StepHandshake},        {30, &LoginModule::StepHandshakeReply},
        {40, &LoginModule::StepAuthLength},       {50, &LoginModule::StepAuthAddress},
        {60, &LoginModule::StepAuthWait},         {70, &LoginModule::StepAuthSession},
        {80, &LoginModule::StepLoginPacket},      {90, &LoginModule::StepReplyCode},
        {92, &LoginModule::StepMessage},          {94, &LoginModule::StepMessage},
        {96, &LoginModule::StepActOnCode},        {110, &LoginModule::StepContinue},
        {120, &LoginModule::StepWaitTime},        {130, &LoginModule::StepSecondCode},
        {132, &LoginModule::StepMessage},         {134, &LoginModule::StepMessage},
        {136, &LoginModule::StepActOnSecondCode}, {140, &LoginModule::StepRecordLength},
        {150, &LoginModule::StepRecord},          {190, &LoginModule::StepReply45},
        {200, &LoginModule::StepPlayerBlock},     {210, &LoginModule::StepQueuePosition},
        {220, &LoginModule::StepAddressLength},   {230, &LoginModule::StepAddress},
        {240, &LoginModule::StepReply53},         {250, &LoginModule::StepVariableLength},
        {260, &LoginModule::StepVariableBlock},   {270, &LoginModule::StepApplyVariables},
        {280, &LoginModule::StepAuthRequest},     {290, &LoginModule::StepTokenResult},
        {300, &LoginModule::StepTokenLength},     {310, &LoginModule::StepTokenBlock},
    };
}

LoginModule::~LoginModule() { ForgetCredentials(); }

std::shared_ptr<ServerConnection> LoginModule::Connection(int32_t kind) const {
    PacketDispatcher* dispatcher = m_host.LoginDispatcher();
    if (dispatcher == nullptr) {
        return nullptr;
    }
    return kind == kWorldKind ? dispatcher->World() : dispatcher->Lobby();
}

void LoginModule::CloseConnection(int32_t kind) {
    if (std::shared_ptr<ServerConnection> connection = Connection(kind)) {
        connection->Close();
    }
}

void LoginModule::ForgetCredentials() {
    Wipe(m_password);
    Wipe(m_code);
    Wipe(m_token);
}

void LoginModule::SetReplyCode(int32_t code) {
    (m_kind == kLobbyKind ? m_lobbyReplyCode : m_worldReplyCode) = code;
}

// Refuses while another login is under way. A client already in the world (30) may log in again
// only while m_keepWorld is set.
bool LoginModule::EntryAllowed() const {
    if (m_step != kIdle || m_host.IsAccountCreationBusy()) {
        return false;
    }
    return m_host.LoginMainState() != kInWorld || m_keepWorld;
}

// Entry points ---------------------------------------------------------------------------------

bool LoginModule::LoginWithPassword(const std::string& userName, const std::string& password,
                                    const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    CloseConnection(kWorldKind);
    m_sessionValue = -1;
    m_secondSessionValue = 0;
    m_providerType = -1;
    m_useToken = false;
    m_loginType = 0;
    m_waitTime = 0;
    m_reply45Value = -1;
    m_reply29Value = -1;
    // Decides where a later failed reconnect or world switch ends: false leads Logout to the login
    // screen, true to the lobby.
    m_returnToLobby = false;
    BeginLogin(kWorldKind, Connection(kWorldKind), userName, password, code, trust, m_keepWorld, false, false, -1);
    return true;
}

bool LoginModule::LobbyLoginWithPassword(const std::string& userName, const std::string& password,
                                         const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    m_useToken = false;
    m_loginType = 0;
    m_sessionValue = -1;
    m_secondSessionValue = 0;
    m_providerType = -1;
    BeginLogin(kLobbyKind, Connection(kLobbyKind), userName, password, code, trust, m_keepWorld, false, false, -1);
    return true;
}

void LoginModule::RequestWorldLogin(bool keepWorld, const std::string& code, int32_t trust) {
    if (m_providerType == -1) {
        m_sessionValue = -1;
        m_secondSessionValue = 0;
        // Copies are needed: BeginLogin wipes m_password before assigning its argument, so a
        // reference to the member would arrive empty.
        const std::string user = m_userName;
        const std::string password = m_password;
        BeginLogin(kWorldKind, Connection(kWorldKind), user, password, code, trust, keepWorld, false, false, -1);
        return;
    }
    // Without a session value the login type becomes 1, which sends the flow to step 280 after the
    // handshake. The empty name and password pass BeginLogin's check because useSession is true.
    BeginLogin(kWorldKind, Connection(kWorldKind), "", "", code, trust, keepWorld, m_sessionValue == -1, true,
               m_sessionValue);
}

bool LoginModule::WorldLogin(const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    if (m_tokens->HasAccessToken()) {
        m_useToken = true;
        m_userName.clear();
        Wipe(m_password);
    }
    m_loginType = 0;
    m_waitTime = 0;
    m_reply45Value = -1;
    m_reply29Value = -1;
    m_returnToLobby = true;
    RequestWorldLogin(false, code, trust);
    return true;
}

bool LoginModule::StartWorldLogin(int32_t providerType, const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    CloseConnection(kWorldKind);
    m_useToken = false;
    m_loginType = 0;
    m_waitTime = 0;
    m_reply45Value = -1;
    m_reply29Value = -1;
    // A session value is kept only while the provider stays the same; a login with another
    // provider has to start without it.
    if (providerType != m_providerType) {
        m_sessionValue = -1;
    }
    m_providerType = providerType;
    BeginLogin(kWorldKind, Connection(kWorldKind), "", "", code, trust, m_keepWorld, m_sessionValue == -1, true,
               m_sessionValue);
    return true;
}

bool LoginModule::RequestLobbyLogin(const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    CloseConnection(kWorldKind);
    m_useToken = true;
    m_loginType = 0;
    m_sessionValue = -1;
    m_secondSessionValue = 0;
    m_providerType = -1;
    BeginLogin(kLobbyKind, Connection(kLobbyKind), "", "", code, trust, m_keepWorld, false, false, -1);
    return true;
}

bool LoginModule::LobbyLoginOfType(int32_t providerType, const std::string& code, int32_t trust) {
    if (!EntryAllowed()) {
        return false;
    }
    m_loginType = 0;
    m_useToken = false;
    if (providerType != m_providerType) {
        m_sessionValue = -1;
    }
    m_providerType = providerType;
    // With a code and an access token at hand, the token login is used and no browser flow is
    // started.
    if (!code.empty() && m_tokens->HasAccessToken()) {
        m_useToken = true;
        m_providerType = -1;
        BeginLogin(kLobbyKind, Connection(kLobbyKind), "", "", code, trust, m_keepWorld, false, false, -1);
        return true;
    }
    // Begin has already sent the first request when it returns 2; types other than 4 and 8 give 1
    // and use the session login below.
    m_loginType = m_codeSession->Begin(providerType);
    m_provider9 = providerType == 9;
    if (m_loginType == 2) {
        m_useToken = true;
        // The provider is cleared so that BeginLogin does not use it as the account key, and
        // m_useToken lets the empty name and password through.
        m_providerType = -1;
        BeginLogin(kLobbyKind, Connection(kLobbyKind), "", "", code, trust, m_keepWorld, false, false, -1);
    } else {
        BeginLogin(kLobbyKind, Connection(kLobbyKind), "", "", code, trust, m_keepWorld, m_sessionValue == -1, true,
                   m_sessionValue);
    }
    return true;
}

void LoginModule::BeginLogin(int32_t kind, const std::shared_ptr<ServerConnection>& connection,
                             const std::string& userName, const std::string& password, const std::string& code,
                             int32_t trust, bool keepWorld, bool setType1, bool useSession, int64_t sessionValue) {
    m_kind = kind;
    m_connection = connection;
    if (&userName != &m_userName) {
        m_userName = userName;
    }
    Wipe(m_password);
    m_password = password;
    Wipe(m_code);
    m_code = code;
    m_trust = trust;
    m_keepWorld = keepWorld;
    if (setType1) {
        m_loginType = 1;
    }
    m_sessionValue = useSession ? sessionValue : -1;

    bool fromEmptyName = false;
    // The key comes from the provider, else from the low 32 bits of the session value, else from
    // the name hash. Provider 9 gives 9; a session value of 4294967301 (2^32 + 5) gives 5.
    if (m_providerType != -1) {
        m_accountKey = m_providerType;
    } else if (m_sessionValue != -1) {
        m_accountKey = int32_t(uint32_t(uint64_t(m_sessionValue)));
    } else {
        m_accountKey = HashUserName(m_userName);
        fromEmptyName = m_userName.empty();
    }
    // An empty name hashes to 0; storing that would overwrite the key the lookup below falls back
    // on.
    if (!fromEmptyName) {
        m_loginTable.SetInt(kAccountKeyName, m_accountKey);
    }
    if (m_accountKey == 0 && m_userName.empty() && m_providerType == -1 && m_sessionValue == -1) {
        int32_t stored = 0;
        if (m_loginTable.GetInt(stored, kAccountKeyName)) {
            m_accountKey = stored;
        }
    }
    m_sessionLogin = useSession;

    // Only the reply code reports this; the step stays as it was and the entry points still return
    // true.
    if (!useSession && !m_useToken && (m_userName.empty() || m_password.empty())) {
        SetReplyCode(kReplyMissingCredentials);
        m_keepWorld = false;
        return;
    }
    if (m_connection) {
        m_connection->Close();
    }
    SetReplyCode(kReplyRunning);
    m_step = 10;
    m_tickCounter = 0;
    m_retryCount = 0;
    ++m_attempts;
    Logger::Instance().Printf("Login started: kind %d, type %d", m_kind, m_loginType);
}

// Ends and resets ------------------------------------------------------------------------------

void LoginModule::Fail(int32_t code) {
    m_step = kIdle;
    SetReplyCode(code);
    if (m_connection) {
        m_connection->Close();
    }
    m_keepWorld = false;
    Logger::Instance().Printf("Login failed: %d", code);
}

void LoginModule::ResetToLoginScreen() {
    m_step = kIdle;
    m_worldReplyCode = kReplyIdle;
    m_lobbyReplyCode = kReplyIdle;
    m_codeSession->SetIdle();
    m_host.StopMusic();
    if (m_host.LoginMainState() != kLoginScreen) {
        m_host.SetLoginMainState(kLoginScreen);
    }
    m_host.ShowLauncherMenuBar();
}

void LoginModule::ReturnToLoginScreen(int32_t code) {
    m_keepWorld = false;
    ResetToLoginScreen();
    // Stored after the return, so the code survives the modules' reactions to it.
    SetReplyCode(code);
    Logger::Instance().Printf("Login failed: %d", code);
}

void LoginModule::Logout(bool returnToLobby) {
    m_step = kIdle;
    m_worldReplyCode = kReplyIdle;
    m_lobbyReplyCode = kReplyIdle;
    m_codeSession->SetIdle();
    m_host.StopMusic();
    if (returnToLobby) {
        if (m_host.LoginMainState() != kBackToLobby) {
            m_host.SetLoginMainState(kBackToLobby);
        }
        CloseConnection(kWorldKind);
        LobbyLoginWithStoredCredentials();
    } else if (m_host.LoginMainState() != kLoginScreen) {
        m_host.SetLoginMainState(kLoginScreen);
    }
    m_host.ShowLauncherMenuBar();
}

void LoginModule::LobbyLoginWithStoredCredentials() {
    if (m_providerType == -1) {
        const std::string user = m_userName;
        const std::string password = m_password;
        BeginLogin(kLobbyKind, Connection(kLobbyKind), user, password, "", 0, false, false, false, -1);
        return;
    }
    BeginLogin(kLobbyKind, Connection(kLobbyKind), "", "", "", 0, false, m_sessionValue == -1, true, m_sessionValue);
}

void LoginModule::CancelLogin() {
    if (m_step == kIdle) {
        return;
    }
    if (m_connection) {
        m_connection->Close();
    }
    if (PacketDispatcher* dispatcher = m_host.LoginDispatcher()) {
        dispatcher->m_disconnectReason = kCancelReason;
    }
    m_step = kIdle;
    m_worldReplyCode = kReplyIdle;
    m_lobbyReplyCode = kReplyIdle;
    m_codeSession->ClearToken();
    m_codeSession->SetIdle();
    m_keepWorld = false;
    m_tokens->Cancel();
}

void LoginModule::ContinueLobbyLogin() {
    // CheckProgress skips a login parked at kLobbyWaiting, so it can stay there without timing out
    // until this call moves it on.
    if (m_step == kLobbyWaiting) {
        m_step = 110;
    }
}

void LoginModule::ClearResult() {
    if (m_step != kIdle) {
        return;
    }
    m_worldReplyCode = kReplyIdle;
    m_lobbyReplyCode = kReplyIdle;
    m_codeSession->SetIdle();
}

void LoginModule::SetAutoWorldSelectOff() {
    if (m_host.LoginMainState() == kLoginScreen) {
        m_autoWorldSelectOff = true;
    }
}

void LoginModule::EnableDesktopSignIn() {
    if (m_host.LoginMainState() == kLoginScreen) {
        m_launcherTokens = true;
    }
}

void LoginModule::TakeWorldSwitchResult(int32_t& code, int32_t& value45, int32_t& value29) {
    code = m_savedSwitchCode;
    value45 = m_savedSwitch45;
    value29 = m_savedSwitch29;
    // Reading empties the saved result: a second call gets -2, -1 and -1 until another switch
    // fails.
    m_savedSwitchCode = -2;
    m_savedSwitch45 = -1;
    m_savedSwitch29 = -1;
}

// Main-state hooks and the tick ------------------------------------------------------------------

void LoginModule::OnMainStateChange(int32_t oldState, int32_t newState) {
    if (newState == kWorldSwitch) {
        RequestWorldLogin(false, "", 0);
        return;
    }
    if (newState != kReconnecting) {
        return;
    }
    if (oldState == kWorldSwitch) {
        // Saved before Logout or BeginLogin overwrites the reply code, for TakeWorldSwitchResult
        // to hand over.
        m_savedSwitchCode = m_worldReplyCode;
        m_savedSwitch45 = m_reply45Value;
        m_savedSwitch29 = m_reply29Value;
        if (!m_host.HasWorldFallback()) {
            Logout(m_returnToLobby);
            return;
        }
        if (m_host.ReturnToPreviousWorld()) {
            if (std::shared_ptr<ServerConnection> world = Connection(kWorldKind)) {
                world->RetireSocket();
            }
            m_host.SetLoginMainState(kReloggedIn);
        }
    } else if (oldState != kInWorld) {
        Logout(m_returnToLobby);
        return;
    }
    m_keepWorld = true;
    if (m_step == kIdle && !m_host.IsAccountCreationBusy()) {
        RequestWorldLogin(true, "", 0);
    } else {
        // No login can start now, so the flag is taken back; left set, it would let a later entry
        // point run while in the world.
        m_keepWorld = false;
    }
}

void LoginModule::Update() {
    // While switching worlds, any reply code but running, 2 and 15 moves the client to state 35,
    // where OnMainStateChange saves the result and either logs in again or logs out.
    if (m_host.LoginMainState() == kWorldSwitch && m_worldReplyCode != kReplyRunning && m_worldReplyCode != 2 &&
        m_worldReplyCode != 15) {
        m_host.SetLoginMainState(kReconnecting);
    }
    // These two advance before CheckProgress can return early, so token and browser requests move
    // on even with no login step to run.
    m_tokens->Update();
    m_codeSession->Step();
    if (!CheckProgress()) {
        return;
    }
    auto it = m_steps.find(m_step);
    if (it == m_steps.end()) {
        m_step = 10;
        return;
    }
    (this->*(it->second))();
}

bool LoginModule::CheckProgress() {
    if (m_step == kIdle || m_step == kLobbyWaiting) {
        return false;
    }
    ServerConnection* connection = m_connection.get();
    bool immediate = false;
    // Steps below 16 and step 290 need no open connection, so its loss is not an error there. At
    // step 15 a connection neither connecting nor connected means the attempt failed, and it is
    // treated as timed out without waiting.
    if (m_step < 16 || m_step == 290) {
        immediate = m_step == 15 && (connection == nullptr || (!connection->IsConnecting() && !connection->IsConnected()));
    } else if (connection == nullptr || !connection->IsConnected()) {
        m_keepWorld = false;
        ReturnToLoginScreen(kReplyConnectionLost);
        return false;
    }
    const int32_t perSecond = m_host.GetTicksPerSecond();
    // At 50 ticks per second the limits are 500 ticks (10 s), 1500 from step 90 or after a
    // reconnect, and 15000 (5 minutes) past step 59 for login types other than 0. The last covers
    // step 290, where the user may still be in the browser.
    int32_t limit = 10 * perSecond;
    if (m_step >= 90 || m_retryCount != 0) {
        limit = 30 * perSecond;
    }
    if (m_loginType != 0 && m_step > 59) {
        limit = 300 * perSecond;
    }
    // The count stands still while a world login is at step 210 and while the world reply code is
    // 42.
    if (!(m_kind == kWorldKind && m_step == 210) && m_worldReplyCode != 42) {
        ++m_tickCounter;
    }
    if (!immediate && m_tickCounter <= limit) {
        return true;
    }
    if (connection) {
        connection->Close();
    }
    // Counts 0, 1 and 2 each allow a reconnect, so the fourth timeout ends the login, and each
    // reconnect flips the port. Returning true runs step 10 in the same tick.
    if (m_retryCount <= 2) {
        Logger::Instance().Printf("Login timed out at step %d; reconnect %d", m_step, m_retryCount + 1);
        m_tickCounter = 0;
        ++m_retryCount;
        m_host.ToggleLoginPort(m_kind);
        m_step = 10;
        return true;
    }
    m_keepWorld = false;
    ReturnToLoginScreen(kReplyTimedOut);
    return false;
}

// Steps --------------------------------------------------------------------------------------------

void LoginModule::StepDropCiphers() {
    if (m_connection) {
        m_connection->DropCiphers();
    }
    // The trust value is stored under the account key as decimal text, so BeginLogin must have
    // settled the key first; an account without an entry uses 0.
    m_trustValueFound = m_totpTable.GetInt(m_trustValue, std::to_string(m_accountKey));
    if (!m_trustValueFound) {
        m_trustValue = 0;
    }
    // Calling StepNothing directly passes step 12 in the same tick, so the next Update starts at
    // 13.
    m_step = 12;
    StepNothing();
}

void LoginModule::StepNothing() { m_step = 13; }

// The checks run in order of precedence. Each route to step 14 also sets m_resumeStep, because the
// handshake reply fails without one; the routes through 290 leave that to StepTokenResult.
void LoginModule::StepChooseCredential() {
    if (m_loginType == 1) {
        m_step = 14;
        m_resumeStep = 280;
        return;
    }
    if (!m_useToken) {
        m_step = 14;
        m_resumeStep = 80;
        return;
    }
    // A finished social login wins over a held access token, and its code takes the place of the
    // token.
    if (m_socialLogin->m_state == SocialLogin::kFinished) {
        m_loginType = 4;
        Wipe(m_token);
        m_token = m_socialLogin->TakeAuthCode();
        if (m_token.empty()) {
            Fail(kReplyNoCredential);
            return;
        }
        m_step = 14;
        m_resumeStep = 80;
        return;
    }
    // During a reconnect the m_token from the earlier login is kept and no new one is requested.
    if (m_host.LoginMainState() == kReconnecting) {
        m_step = 14;
        m_resumeStep = 80;
        return;
    }
    if (m_tokens->HasAccessToken()) {
        if (m_loginType != 2 && m_loginType != 3) {
            m_tokens->RequestPlaySession();
        }
        m_step = 290;
        return;
    }
    if (m_loginType == 2 || m_loginType == 3) {
        m_step = 290;
        return;
    }
    if (m_host.LoginMainState() != kLoginScreen) {
        m_host.SetLoginMainState(kLoginScreen);
    }
    Fail(kReplyNoCredential);
}

void LoginModule::StepConnect() {
    std::string host;
    uint16_t port = 0;
    if (!m_connection || !m_host.GetLoginAddress(m_kind, host, port)) {
        Fail(kReplyConnectionLost);
        return;
    }
    m_connection->Connect(host.c_str(), port);
    m_step = 15;
}

void LoginModule::StepHandshake() {
    // CheckProgress has already caught a connection that failed by this tick; one lost since then
    // shows as a failed flush below.
    if (m_connection->IsConnecting()) {
        return;
    }
    // Whatever an earlier attempt left queued must not go out ahead of packet 14, which opens the
    // handshake.
    m_connection->ClearSendQueue();
    m_connection->QueuePacket(CreateLoginPacket(14));
    if (!m_connection->FlushSendQueue()) {
        Fail(kReplyConnectionLost);
        return;
    }
    m_step = 30;
}

void LoginModule::StepHandshakeReply() {
    if (m_connection->GetAvailableBytes() < uint64_t(kHandshakeReplyBytes)) {
        return;
    }
    PacketT& in = m_connection->ReadInbound(kHandshakeReplyBytes);
    if (in.position != 0) {
        Fail(kReplyConnectionLost);  // fewer bytes than the socket announced
        return;
    }
    in.ClearFailure();
    // The reply is a status byte followed by a 64-bit server value. A nonzero status becomes the
    // reply code as it stands, and the value is then not kept.
    const uint8_t status = in.ReadU8();
    const uint64_t serverValue = in.ReadU64();
    if (status != 0) {
        Fail(status);
        return;
    }
    if (m_resumeStep == 0) {
        Fail(kReplyHandshakeIncomplete);
        return;
    }
    m_serverValue = serverValue;
    m_step = m_resumeStep;
    // Cleared once used, so a later handshake that no step prepared fails instead of resuming at
    // an old step.
    m_resumeStep = 0;
}

void LoginModule::StepTokenResult() {
    const int32_t result = m_loginType == 2 ? m_codeSession->m_result : m_tokens->GetResult();
    if (result == AccountTokenClient::kIdle) {
        return;
    }
    // This result is translated to kReplyTimedOut; other nonzero results are stored as they are,
    // such as 1404 for an unknown code.
    if (result == -3) {
        SetReplyCode(kReplyTimedOut);
        m_step = kIdle;
        m_codeSession->ClearToken();
        m_codeSession->SetIdle();
        m_tokens->Cancel();
        return;
    }
    if (result == 0) {
        m_loginNotice = 0;
        Wipe(m_token);
        m_token = m_loginType == 2 ? m_codeSession->TakeOneTimeToken() : m_tokens->TakeSessionValue();
        m_step = 14;
        m_resumeStep = 80;
        // Time spent waiting for the user or the token service does not count against the
        // connection that starts now.
        m_tickCounter = 0;
        return;
    }
    SetReplyCode(result);
    m_step = kIdle;
    m_tokens->ResetAndRevoke();
}

// Saved login --------------------------------------------------------------------------------------

int32_t LoginModule::HashUserName(const std::string& name) {
    // Unsigned arithmetic wraps on long names, where signed overflow would be undefined. "ab"
    // gives 97 * 31 + 98 = 3105, and an empty name gives 0. The int8_t cast makes bytes from 0x80
    // up negative whether or not plain char is signed, so stored keys keep matching.
    uint32_t hash = 0;
    for (char c : name) {
        hash = hash * 31u + uint32_t(int32_t(int8_t(c)));
    }
    return int32_t(hash);
}

std::string LoginModule::GetSavedNameKey() const {
    std::string key = "dn";
    // The live environment uses "dn" and the others share "dn-", so a name saved elsewhere does
    // not replace the live one.
    if (m_host.GetEnvironment() != kEnvironmentLive) {
        key += '-';
    }
    return key;
}

void LoginModule::UpdateSavedName(const std::string& name) {
    if (LoadSavedName() == name) {
        return;
    }
    m_loginTable.SetBytes(GetSavedNameKey(), name.data(), name.size());
    ++m_savedNameStores;
}

std::string LoginModule::LoadSavedName() {
    const std::string key = GetSavedNameKey();
    const uint64_t size = m_loginTable.GetSize(key);
    if (size == 0) {
        return std::string();
    }
    // One byte more than the value, so the table copies it.
    std::string name(size_t(size) + 1, '\0');
    uint64_t length = name.size();
    if (!m_loginTable.GetBytes(name.data(), length, key)) {
        return std::string();
    }
    // Cuts off the extra byte: a 5-byte name is read into 6 bytes and ends with at most 5.
    name.resize(size_t(std::min<uint64_t>(length, size)));
    return name;
}

void LoginModule::SaveDisplayName(const std::string& name) {
    if (LoadSavedName() == name) {
        return;
    }
    m_loginTable.SetBytes(GetSavedNameKey(), name.data(), name.size());
}

void LoginModule::ForgetSavedLogin() {
    // Only the name of the current environment is emptied, while the account key has a single
    // entry in this table. LoadSavedName returns an empty name for an entry of size 0.
    m_loginTable.SetBytes(GetSavedNameKey(), "", 0);
    m_loginTable.SetBytes(kAccountKeyName, "", 0);
    m_tokens->ResetAndRevoke();
}

}  // namespace mrv
