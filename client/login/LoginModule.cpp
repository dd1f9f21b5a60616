// Login module: credentials held for the login in progress, the login step, logout.
#include "client/login/LoginModule.h"

#include "core/log/Logger.h"

namespace mrv {

void LoginModule::OnMainStateChange(int32_t, int32_t newState) {
    if (newState == kLoginScreenState) {
        // Back at the login screen nothing of a finished or abandoned login is kept.
        m_loginStep = kIdle;
        ForgetCredentials();
    }
}

bool LoginModule::LoginWithPassword(const std::string& accountName, const std::string& password,
                                    const std::string& third, int32_t flags) {
    if (m_loginStep != kIdle) {
        return false;
    }
    m_accountName = accountName;
    m_password = password;
    m_third = third;
    m_flags = flags;
    m_disconnectReason = 0;
    m_loginStep = kWorldLoginStarted;
    ++m_attempts;
    Logger::Instance().Printf("World login started for %s", accountName.c_str());
    return true;
}

void LoginModule::Logout(bool toLobby) {
    m_loginStep = kIdle;
    ForgetCredentials();
    if (!toLobby && m_owner) {
        m_owner->SetLoginMainState(kLoginScreenState);
    }
}

void LoginModule::CancelLogin() {
    m_loginStep = kIdle;
    m_disconnectReason = 1;
    ForgetCredentials();
}

void LoginModule::ForgetCredentials() {
    // Overwritten before release, so the password does not linger in freed memory.
    for (char& c : m_password) c = '\0';
    m_password.clear();
    m_third.clear();
}

}  // namespace mrv
