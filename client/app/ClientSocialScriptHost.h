// The social and chat state of the application as the script instructions reach it.
#pragma once

#include <memory>

#include "client/script/SocialScriptHost.h"
#include "client/state/GroupChannel.h"

namespace mrv {

// Declares the host through which script instructions reach one application's social and chat
// state. Callers use it through the SocialScriptHost interface, and the class is final. It owns
// nothing but the channel definitions, so pointers from the other getters stay the application's.
class ClientApp;

class ClientSocialScriptHost final : public SocialScriptHost {
public:
    explicit ClientSocialScriptHost(ClientApp& app);

    ChatHistory* Chat() override;
    SocialLists* Lists() override;
    GroupSlots* Snapshots() override;
    GroupRecordList* Records() override;
    HuffmanCodec* ChatCodec() override;
    std::shared_ptr<PhraseType> FindPhrase(int32_t id) override;
    GroupChannelDefinitions* ChannelDefinitions() override;
    const LoginFlagsRecord* LoginFlags() override;
    void ConsoleLine(int32_t type, const std::string& text) override;
    void SetConsoleInput(const std::string& text) override;
    void JoinChannel(const std::string& name) override;
    void KickFromChannel(const std::string& name) override;
    void LeaveChannel() override;
    void SendEntryText(int32_t index) override;
    void SendEntryChoice(int32_t index, bool flag) override;
    void SendListEntryText(bool first, int32_t index) override;
    void SocialListsChanged() override;
    std::optional<std::string> TitledPlayerName() override;

private:
    // Held by reference: the application must outlive this host.
    ClientApp& m_app;
    // Empty until ChannelDefinitions is first called. As the class declares no destructor,
    // ManagerChannelDefinitions must be a complete type wherever a host is destroyed.
    std::unique_ptr<ManagerChannelDefinitions> m_definitions;
};

}  // namespace mrv
