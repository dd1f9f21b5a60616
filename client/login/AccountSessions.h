// The account creation session (its progress state is read by the packet dispatcher and the
// login module) and the account appeal request, both following the main state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class AccountCreationSession final : public IClientModule {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kLobbyConnecting = 10;
    static constexpr int32_t kLobbyEstablished = 30;

    explicit AccountCreationSession(ClientApp* app) : m_app(app) {}
    // Into the login screen the progress goes idle; into the lobby sub-state a lobby session
    // starts: progress 10, result fields reset.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    int32_t ProgressState() const { return m_values[2]; }
    void SetProgressState(int32_t state) { m_values[2] = state; }
    const std::array<int32_t, 8>& Values() const { return m_values; }
    const std::string& Text() const { return m_text; }
    bool Flag() const { return m_flag; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    std::array<int32_t, 8> m_values{0, 0, 0, -2, -2, -2, -2, -2};
    std::string m_text;
    bool m_flag = false;
};
using LoginProgress = AccountCreationSession;

class AccountAppealRequest final : public IClientModule {
public:
    explicit AccountAppealRequest(ClientApp* app) : m_app(app) {}
    // Drops the request: both references, the int and the text.
    void OnMainStateChange(int32_t, int32_t) override;

    std::string& Text() { return m_text; }
    int32_t& Value() { return m_value; }
    std::shared_ptr<void>& First() { return m_first; }
    std::shared_ptr<void>& Second() { return m_second; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    std::string m_text;
    int32_t m_value = 0;
    std::shared_ptr<void> m_first;
    std::shared_ptr<void> m_second;
};

}  // namespace mrv
