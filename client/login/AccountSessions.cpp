#include "client/login/AccountSessions.h"

namespace mrv {

namespace {
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kLobbySubState = 23;
}  // namespace

void AccountCreationSession::OnMainStateChange(int32_t, int32_t newState) {
    if (newState == kLoginScreen) {
        m_values[2] = kIdle;
    } else if (newState == kLobbySubState) {
        m_values = {0, 0, kLobbyConnecting, -3, -2, -2, -2, -2};
    }
}

void AccountAppealRequest::OnMainStateChange(int32_t, int32_t) {
    m_first.reset();
    m_second.reset();
    m_value = 0;
    m_text.clear();
}

}  // namespace mrv
