// The login-code flow's state as the login module reads it: its state, result, the one-time
// token it obtained and the abort flag of its request. Used on the "Main" thread.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class LoginCodeSession {
public:
    static constexpr int32_t kIdle = -2;

    LoginCodeSession(const std::string& baseUrl, int32_t languageIndex)
        : m_baseUrl(baseUrl), m_languageIndex(languageIndex) {}

    // Once per tick: follows a running flow; nothing while idle.
    void Step() {}
    // Starts the flow for the browser providers; its requests come with the account service.
    void Initiate() { m_state = 1; }
    // State 0 and the request told to stop.
    void SetIdle() {
        m_state = 0;
        m_abortRequested = true;
    }
    // The one-time token forgotten and the result back to -2.
    void ClearToken();
    std::string TakeOneTimeToken();

    int32_t m_state = 0;
    int32_t m_result = kIdle;
    int32_t m_loginType = 0;
    std::string m_oneTimeToken;
    bool m_abortRequested = false;

    const std::string& BaseUrl() const { return m_baseUrl; }
    int32_t LanguageIndex() const { return m_languageIndex; }

private:
    std::string m_baseUrl;
    int32_t m_languageIndex;
};

}  // namespace mrv
