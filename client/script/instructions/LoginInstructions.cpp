// The login instructions: lobby and world logins by password, stored credentials or login type,
// cancel, log out, forget the saved login, the reply values the login module keeps, the saved
// name, the lobby's empty request and the connection-loss reason. The login itself belongs to
// the login module; these pass arguments to it and read its values. Without a login module the
// instructions pop their arguments and push their neutral values.
#include <cstdint>
#include <memory>
#include <string>

#include "client/login/AccountHttp.h"
#include "client/login/AccountTokenClient.h"
#include "client/login/LoginModule.h"
#include "client/login/SocialLogin.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"

namespace mrv {
namespace {

constexpr int32_t kLobbyState = 20;
constexpr int32_t kFirstLoginCodeState = 11;
constexpr int32_t kLobbyEmptyRequestPacket = 118;

ScriptStatus& Push(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// The login module's value, or fallback without one.
template <typename Getter>
ScriptStatus& PushLoginValue(ScriptClient& client, ScriptState& state, int32_t fallback, Getter get)
{
    LoginModule* login = client.Login();
    return Push(state, login != nullptr ? get(*login) : fallback);
}

// The user, password and code of a password login, popped; the two entries that held the user
// and the password are wiped once copied.
struct Credentials {
    std::string user, password, code;
    ~Credentials() { WipeText(password); }
};

bool PopCredentials(ScriptState& state, Credentials& out)
{
    out.code = std::string(state.PopString().AsString());
    out.password = std::string(state.PopString().AsString());
    out.user = std::string(state.PopString().AsString());
    state.WipeStringEntry(state.StringCount());
    state.WipeStringEntry(state.StringCount() + 1);
    return !state.Faulted();
}

}  // namespace

ScriptStatus& OpWorldLoginWithPassword(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    Credentials c;
    if (!PopCredentials(state, c)) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->LoginWithPassword(c.user, c.password, c.code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpLobbyLoginWithPassword(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    Credentials c;
    if (!PopCredentials(state, c)) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->LobbyLoginWithPassword(c.user, c.password, c.code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

// A world login from the lobby with the stored credentials or the account tokens.
ScriptStatus& OpWorldLoginWithStoredCredentials(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const std::string code(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->WorldLogin(code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpRequestLobbyLogin(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const std::string code(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->RequestLobbyLogin(code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpStartWorldLogin(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    const int32_t type = state.PopInt();
    const std::string code(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->StartWorldLogin(type, code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

// The third int is popped and not used.
ScriptStatus& OpLobbyLoginOfType(ScriptClient& client, ScriptState& state)
{
    (void)state.PopInt();
    const int32_t flag = state.PopInt();
    const int32_t type = state.PopInt();
    const std::string code(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (LoginModule* login = client.Login()) login->LobbyLoginOfType(type, code, flag == 1 ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpCancelLogin(ScriptClient& client, ScriptState&)
{
    if (LoginModule* login = client.Login()) login->CancelLogin();
    return ScriptStatus::Continue;
}

ScriptStatus& OpForgetSavedLogin(ScriptClient& client, ScriptState&)
{
    if (LoginModule* login = client.Login()) login->ForgetSavedLogin();
    return ScriptStatus::Continue;
}

// Back to the login screen; the saved login is forgotten first unless the launcher handed over
// the tokens or the client is of kind 7 or 8.
ScriptStatus& OpLogout(ScriptClient& client, ScriptState&)
{
    LoginModule* login = client.Login();
    if (login == nullptr) return ScriptStatus::Continue;
    const int32_t kind = client.ClientKind();
    if (kind != 7 && kind != 8 && !login->HasLauncherTokens()) login->ForgetSavedLogin();
    login->Logout(false);
    return ScriptStatus::Continue;
}

// Only while no login runs: idle reply codes and an idle login-code session.
ScriptStatus& OpClearLoginResult(ScriptClient& client, ScriptState&)
{
    if (LoginModule* login = client.Login()) login->ClearResult();
    return ScriptStatus::Continue;
}

// Lets a login waiting for the script (step 100) go on (step 110).
ScriptStatus& OpContinueLogin(ScriptClient& client, ScriptState&)
{
    LoginModule* login = client.Login();
    if (login != nullptr && login->GetLoginStep() == 100) login->SetStep(110);
    return ScriptStatus::Continue;
}

ScriptStatus& OpIsLoginRunning(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.IsLoginRunning() ? 1 : 0; });
}

ScriptStatus& OpWorldReplyCode(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, -2, [](LoginModule& l) { return l.GetWorldReplyCode(); });
}

ScriptStatus& OpWorldReplyCodeAgain(ScriptClient& client, ScriptState& state) { return OpWorldReplyCode(client, state); }

ScriptStatus& OpLobbyReplyCode(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, -2, [](LoginModule& l) { return l.GetLobbyReplyCode(); });
}

ScriptStatus& OpReplyWait(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.GetWaitTime(); });
}

ScriptStatus& OpReplyDetailByte(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, -1, [](LoginModule& l) { return l.GetReply29Value(); });
}

ScriptStatus& OpReplyDetailShort(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, -1, [](LoginModule& l) { return l.GetReply45Value(); });
}

ScriptStatus& OpReplyQueueValue(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.GetQueuePosition(); });
}

ScriptStatus& OpReplyLongValue(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.GetReply53Value(); });
}

// The world reply saved at a world switch: the code, the detail byte, the detail short; read
// once, then reset to -2, -1, -1.
ScriptStatus& OpTakeSavedWorldReply(ScriptClient& client, ScriptState& state)
{
    int32_t code = -2, value45 = -1, value29 = -1;
    if (LoginModule* login = client.Login()) login->TakeWorldSwitchResult(code, value45, value29);
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(code);
    state.PushInt(value29);
    state.PushInt(value45);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSocialLoginStatus(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return int32_t(l.GetSocialLogin().m_state); });
}

ScriptStatus& OpHasAccessToken(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.GetTokens().HasAccessToken() ? 1 : 0; });
}

ScriptStatus& OpSavedLoginName(ScriptClient& client, ScriptState& state)
{
    LoginModule* login = client.Login();
    const std::string name = login != nullptr ? login->LoadSavedName() : std::string();
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpLoginCodeOutcome(ScriptClient& client, ScriptState& state)
{
    return PushLoginValue(client, state, 0, [](LoginModule& l) { return l.GetLoginNotice(); });
}

ScriptStatus& OpSetLoginCodeOutcomeSeen(ScriptClient& client, ScriptState&)
{
    if (client.CurrentMainState() < kFirstLoginCodeState) return ScriptSystem::Fail();
    if (LoginModule* login = client.Login()) login->SetLoginNoticeSeen();
    return ScriptStatus::Continue;
}

// Two instructions of the login screen that have no effect.
ScriptStatus& OpLoginNoEffectA(ScriptClient&, ScriptState&) { return ScriptStatus::Continue; }
ScriptStatus& OpLoginNoEffectB(ScriptClient&, ScriptState&) { return ScriptStatus::Continue; }

// Packet 118 on the lobby connection, only in the lobby with no login running.
ScriptStatus& OpSendLobbyEmptyRequest(ScriptClient& client, ScriptState&)
{
    LoginModule* login = client.Login();
    PacketDispatcher* dispatcher = client.Dispatcher();
    if (client.CurrentMainState() != kLobbyState || dispatcher == nullptr || (login != nullptr && login->IsLoginRunning()))
        return ScriptStatus::Continue;
    const std::shared_ptr<ServerConnection>& lobby = dispatcher->Lobby();
    if (!lobby || !lobby->IsConnected()) return ScriptStatus::Continue;
    const PacketDescriptor& descriptor = ClientPacketTable[size_t(kLobbyEmptyRequestPacket)];
    lobby->QueuePacket(OutgoingPacket::Create(descriptor, descriptor.m_size, lobby->OutCipher()));
    return ScriptStatus::Continue;
}

ScriptStatus& OpConnectionLossReason(ScriptClient& client, ScriptState& state)
{
    PacketDispatcher* dispatcher = client.Dispatcher();
    return Push(state, dispatcher != nullptr ? dispatcher->m_disconnectReason : 0);
}

}  // namespace mrv
