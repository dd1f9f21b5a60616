// The login-code flow's state.
#include "client/login/LoginCodeSession.h"

#include <algorithm>

namespace mrv {

void LoginCodeSession::ClearToken() {
    std::fill(m_oneTimeToken.begin(), m_oneTimeToken.end(), '\0');
    m_oneTimeToken.clear();
    m_result = kIdle;
}

std::string LoginCodeSession::TakeOneTimeToken() {
    std::string token = std::move(m_oneTimeToken);
    m_oneTimeToken.clear();
    m_result = kIdle;
    return token;
}

}  // namespace mrv
