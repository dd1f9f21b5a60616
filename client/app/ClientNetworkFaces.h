// The login module, the packet dispatcher and the account sessions as the client tick reaches them.
#pragma once

#include "client/app/ClientNeighbours.h"
#include "client/login/AccountSessions.h"
#include "client/login/LoginModule.h"
#include "client/protocol/PacketDispatcher.h"

namespace mrv {

// The login module's per-tick step and its social login's; the session countdown comes with
// the account subsystems, so it does not run here.
class ClientLoginFace final : public ILoginFace {
public:
    explicit ClientLoginFace(LoginModule& login) : m_login(login) {}
    void Update() override { m_login.Update(); }
    bool RequestRunning() const override { return m_login.IsLoginRunning(); }
    void SetConfigReloaded() override { m_login.SetLaunchConfigurationParsed(); }
    bool TickSessionCountdown() override { return false; }
    void StepSocialLogin() override { m_login.GetSocialLogin().Step(); }

private:
    LoginModule& m_login;
};

class ClientDispatcherFace final : public IPacketDispatcher {
public:
    explicit ClientDispatcherFace(PacketDispatcher& dispatcher) : m_dispatcher(dispatcher) {}
    void Process(bool read) override { m_dispatcher.Process(read); }
    bool IsWorldConnected() const override { return m_dispatcher.World() && m_dispatcher.World()->IsConnected(); }

private:
    PacketDispatcher& m_dispatcher;
};

class ClientAccountsFace final : public IAccountSessions {
public:
    ClientAccountsFace(AccountAppealRequest& appeal, AccountCreationSession& creation)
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
