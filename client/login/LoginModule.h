// The login module: the world and lobby logins run through it. It follows the main state and
// knows whether a login is in progress (its login step); the connections and the login block
// build on it.
#pragma once

#include <cstdint>
#include <string>

#include "app/IClientModule.h"

namespace mrv {

// What the login module needs of the application that owns it.
class ILoginOwner {
public:
    virtual int32_t LoginMainState() const = 0;
    virtual void SetLoginMainState(int32_t state) = 0;

protected:
    ~ILoginOwner() = default;
};

class LoginModule final : public IClientModule {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kWorldLoginStarted = 1;
    static constexpr int32_t kLoginScreenState = 10;

    explicit LoginModule(ILoginOwner* owner) : m_owner(owner) {}
    ~LoginModule() override = default;

    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // 0 while no login is in progress.
    int32_t GetLoginStep() const { return m_loginStep; }

    // Starts a world login with these credentials; ignored (false) while a login runs.
    bool LoginWithPassword(const std::string& accountName, const std::string& password, const std::string& third,
                           int32_t flags);
    // Leaves the world; without the lobby flag the main state becomes the login screen.
    void Logout(bool toLobby);
    // Drops the login in progress; the reason for the disconnect is 1.
    void CancelLogin();

    const std::string& AccountName() const { return m_accountName; }
    bool HasPassword() const { return !m_password.empty(); }
    bool PasswordEquals(const std::string& password) const { return m_password == password; }
    int32_t DisconnectReason() const { return m_disconnectReason; }
    uint32_t LoginAttempts() const { return m_attempts; }

private:
    void ForgetCredentials();

    ILoginOwner* m_owner;
    int32_t m_loginStep = kIdle;
    std::string m_accountName;
    std::string m_password;
    std::string m_third;
    int32_t m_flags = 0;
    int32_t m_disconnectReason = 0;
    uint32_t m_attempts = 0;
};

}  // namespace mrv
