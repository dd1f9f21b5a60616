// Plain records the application owns for the script-driven message senders: the typed-list
// holder (four shared references, two of them the entry lists, and two callbacks) with its
// entry senders, the chat channel module (the channel's member list) with its channel senders,
// and a single shared reference. None
// follows the main state; each destructor releases the members last-declared first.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/state/NameList.h"

namespace mrv {

class ClientApp;

class SharedRefHolder {
public:
    std::shared_ptr<void>& Ref() { return m_ref; }

private:
    std::shared_ptr<void> m_ref;
};

// One of the two entry lists the server keeps in the typed-list holder: per entry a value and
// a UTF-8 text.
struct TypedEntryList {
    struct Entry {
        int32_t value = 0;
        std::string text;
    };
    std::vector<Entry> entries;
};

class TypedListHolder {
public:
    explicit TypedListHolder(ClientApp* app = nullptr) : m_app(app) {}

    std::shared_ptr<void>& Owner() { return m_owner; }
    std::shared_ptr<TypedEntryList>& FirstList() { return m_firstList; }
    std::shared_ptr<TypedEntryList>& SecondList() { return m_secondList; }
    std::shared_ptr<void>& Extra() { return m_extra; }
    std::function<void()>& OnChange() { return m_onChange; }
    std::function<void()>& OnClear() { return m_onClear; }

    // The entries are the members of the group roster slots (the primary slot the first list),
    // a member's rank its value.
    // Packet 15 with entry index of the first list, when that entry exists and its value is -1.
    void SendEntryText(int32_t index);
    // Packet 20 with entry index of the first list and flag, when that entry exists.
    void SendEntryChoice(int32_t index, bool flag);
    // Packet 94 with entry index of the first (first true) or second list, when that entry
    // exists, its value is -1 and a connection takes it; true when sent.
    bool SendListEntryText(bool first, int32_t index);

private:
    ClientApp* m_app;
    std::shared_ptr<void> m_owner;
    std::shared_ptr<TypedEntryList> m_firstList;
    std::shared_ptr<TypedEntryList> m_secondList;
    std::shared_ptr<void> m_extra;
    std::function<void()> m_onChange;
    std::function<void()> m_onClear;
};
using ScriptSenderRefs = TypedListHolder;

// The tree's channel member list with the channel senders over the application's connection.
class ChatChannelModule : public NameList {
public:
    // The notification slots the senders use.
    static constexpr size_t kJoinNotice = 1;
    static constexpr size_t kMemberNotice = 4;
    static constexpr int32_t kJoinFailedType = 15;
    static constexpr int32_t kNotInChannelType = 33;
    static constexpr int32_t kNoNameType = 30;

    explicit ChatChannelModule(ClientApp* app) : m_app(app) {}

    ClientApp* App() const { return m_app; }

    // Packet 50 with the name; an empty name only tells the join notice.
    void Join(const std::string& name);
    // Packet 17 with the name; outside a channel, or with an empty name, only the member notice.
    void Kick(const std::string& name);
    // Packet 50 without a name.
    void Leave();

    // The notices in language id 0 to 6 (4 and 5 have none: empty).
    static const char* JoinFailedText(int32_t language);
    static const char* NotInChannelText(int32_t language);

private:
    ClientApp* m_app;
};
using ScriptSenderTexts = ChatChannelModule;

}  // namespace mrv
