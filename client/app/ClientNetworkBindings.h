// The login module, the packet dispatcher and the account sessions as the client tick reaches them,
// and the game console as the handlers reach it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientNeighbours.h"
#include "client/dev/console/Console.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/SessionHandlers.h"
#include "client/dev/console/GameConsole.h"
#include "client/login/LoginRecords.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"

namespace mrv {

// The login module's per-tick step, its social login's and the countdown of its flags record.
class TickLogin final : public ILoginSteps {
public:
    // flags: the application's record of the last completed login, the one packet 60 sets.
    TickLogin(LoginModule& login, const std::shared_ptr<LoginFlagsRecord>* flags) : m_login(login), m_flags(flags) {}
    void Update() override { m_login.Update(); }
    bool RequestRunning() const override { return m_login.IsLoginRunning(); }
    void SetConfigReloaded() override { m_login.SetLaunchConfigurationParsed(); }
    // The countdown the server set (packet 60) falls by one a tick down to 0.
    bool TickSessionCountdown() override
    {
        LoginFlagsRecord* flags = m_flags != nullptr ? m_flags->get() : nullptr;
        if (flags == nullptr || flags->m_countdown <= 0) return false;
        --flags->m_countdown;
        return true;
    }
    void StepSocialLogin() override { m_login.GetSocialLogin().Step(); }

private:
    LoginModule& m_login;
    const std::shared_ptr<LoginFlagsRecord>* m_flags;
};

// The completion replies of the server reach the game console once it exists.
// The game messages for the console reach it the same way.
class ConsoleCompletionRelay final : public IConsoleCompletion, public IChatConsole {
public:
    explicit ConsoleCompletionRelay(std::function<Console*()> console) : m_console(std::move(console)) {}
    void ShowCompletionReply(const char* prefix, int32_t total, std::vector<std::string> matches) override
    {
        if (Console* console = m_console ? m_console() : nullptr) console->ShowCompletionReply(prefix, total, std::move(matches));
    }
    void PrintLine(int32_t type, const std::string& text) override
    {
        if (Console* console = m_console ? m_console() : nullptr) console->Printf(type, "%s", text.c_str());
    }
    void SetInputLine(const std::string& text) override
    {
        if (Console* console = m_console ? m_console() : nullptr) console->SetInputLine(text);
    }

private:
    std::function<Console*()> m_console;
};

// The server's console packets reach the game console once it exists.
class ConsolePacketsRelay final : public IConsolePackets {
public:
    explicit ConsolePacketsRelay(std::function<GameConsole*()> console) : m_console(std::move(console)) {}
    void PrintSourceLine(const std::string& text) override
    {
        if (GameConsole* console = m_console ? m_console() : nullptr) console->AddLine(text, Info);
    }
    void RunNumberedAction(int32_t number) override
    {
        if (GameConsole* console = m_console ? m_console() : nullptr) console->HandleServerRequest(number);
    }

private:
    std::function<GameConsole*()> m_console;
};

class TickDispatcher final : public IPacketDispatcher {
public:
    explicit TickDispatcher(PacketDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void Process(bool read) override { m_dispatcher.Process(read); }
    bool IsWorldConnected() const override { return m_dispatcher.World() && m_dispatcher.World()->IsConnected(); }

private:
    PacketDispatcher& m_dispatcher;
};

class TickAccounts final : public IAccountSessions {
public:
    TickAccounts(AccountAppealRequest& appeal, AccountCreationSession& creation)
        : m_appeal(appeal), m_creation(creation)
    {
    }
    void PollAppeal() override { m_appeal.Poll(); }
    void UpdateCreationConnection() override { m_creation.UpdateConnection(); }

private:
    AccountAppealRequest& m_appeal;
    AccountCreationSession& m_creation;
};

}  // namespace mrv
