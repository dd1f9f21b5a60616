// The chat messages of the session, newest last; emptied on a return to the login screen.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;

class ChatHistory final : public IClientModule {
public:
    static constexpr int32_t kLoginScreen = 10;

    struct Message {
        int32_t type = 0;
        int32_t flags = 0;
        std::string sender;
        std::string displayName;
        std::string groupName;
        std::string text;
    };

    explicit ChatHistory(ClientApp* app) : m_app(app) {}
    void OnMainStateChange(int32_t, int32_t newState) override
    {
        if (newState == kLoginScreen) Reset();
    }

    void AddMessage(int32_t type, int32_t flags, const std::string& sender, const std::string& displayName,
                    const std::string& groupName, const std::string& text);
    void Reset() { m_messages.clear(); }
    const std::deque<Message>& Messages() const { return m_messages; }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    std::deque<Message> m_messages;
};

}  // namespace mrv
