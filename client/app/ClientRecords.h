// Plain records the application owns for the script-driven message senders: the typed-list
// holder (four shared references, two of them the entry lists, and two callbacks), the chat
// channel module (the channel name, the sender texts and six notification callables) and a
// single shared reference. None follows the main state; each destructor releases the members
// last-declared first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mrv {

class ClientApp;

class SharedRefHolder {
public:
    std::shared_ptr<void>& Ref() { return m_ref; }

private:
    std::shared_ptr<void> m_ref;
};

class TypedListHolder {
public:
    std::shared_ptr<void>& Owner() { return m_owner; }
    std::shared_ptr<void>& FirstList() { return m_firstList; }
    std::shared_ptr<void>& SecondList() { return m_secondList; }
    std::shared_ptr<void>& Extra() { return m_extra; }
    std::function<void()>& OnChange() { return m_onChange; }
    std::function<void()>& OnClear() { return m_onClear; }

private:
    std::shared_ptr<void> m_owner;
    std::shared_ptr<void> m_firstList;
    std::shared_ptr<void> m_secondList;
    std::shared_ptr<void> m_extra;
    std::function<void()> m_onChange;
    std::function<void()> m_onClear;
};
using ScriptSenderRefs = TypedListHolder;

class ChatChannelModule {
public:
    struct TextEntry {
        std::string name;
        std::string displayName;
        std::string text;
    };
    using Notify = std::function<void(const std::string&)>;
    static constexpr size_t kNotifications = 6;

    explicit ChatChannelModule(ClientApp* app) : m_app(app) {}

    ClientApp* App() const { return m_app; }
    std::string& ChannelName() { return m_channelName; }
    std::string& OwnerName() { return m_ownerName; }
    std::vector<TextEntry>& Entries() { return m_entries; }
    std::array<Notify, kNotifications>& Notifications() { return m_notify; }
    std::array<std::map<int32_t, std::string>, kNotifications>& Maps() { return m_maps; }
    int32_t LocalRank() const { return m_rank; }
    int32_t RankSetting() const { return m_count; }
    // The state of a left channel: names and members empty, both ranks -1; no one is told.
    void ClearChannelState()
    {
        m_channelName.clear();
        m_ownerName.clear();
        m_entries.clear();
        m_rank = -1;
        m_count = -1;
    }

private:
    ClientApp* m_app;
    std::string m_channelName;
    std::string m_ownerName;
    std::vector<TextEntry> m_entries;
    std::array<Notify, kNotifications> m_notify;
    int32_t m_rank = 0;
    int32_t m_count = 0;
    std::array<std::map<int32_t, std::string>, kNotifications> m_maps;
};
using ScriptSenderTexts = ChatChannelModule;

}  // namespace mrv
