// The social login's state as the login module reads it: its state (20 once an auth code is
// there), the auth code and the abort flag of its request. Used on the "Main" thread.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class SocialLogin {
public:
    static constexpr int32_t kFinished = 20;

    // Once per tick: follows a running exchange; nothing while idle.
    void Step() {}
    // The auth code, handed over once; the exchange goes back to state 0 with its request stopped.
    std::string TakeAuthCode() {
        std::string code = std::move(m_authCode);
        m_authCode.clear();
        m_state = 0;
        m_abortRequested = true;
        return code;
    }

    int32_t m_state = 0;
    std::string m_authCode;
    bool m_abortRequested = false;
};

}  // namespace mrv
