// The option argument of a component: the name of entry n of one of the client's name lists (the
// friends list, the current group channel's members or its listed names, the run's active member
// list, the chat channel's members) with the code of that list, sent with the component's options;
// or cleared. A list that is not available or an index outside it leaves the component alone.
#include <cstdint>
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupSlots.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

constexpr int32_t kSocialListLoaded = 2;
constexpr uint8_t kFromSocialList = 0;
constexpr uint8_t kFromGroupMembers = 1;
constexpr uint8_t kFromGroupNames = 2;
constexpr uint8_t kFromFirstMemberList = 3;
constexpr uint8_t kFromOtherMemberList = 4;
constexpr uint8_t kFromChannel = 5;
constexpr uint8_t kNoSource = 255;

template <typename List>
bool IsEntry(const List& list, int32_t index)
{
    return index >= 0 && size_t(index) < list.size();
}

// The name found goes to the component; without a component the run fails then.
ScriptStatus& Store(const ComponentPtr& c, ScriptState& state, const std::string& name, uint8_t source)
{
    if (!c) return Refuse(state);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.data());
    if (c->opName.data() != bytes) c->opName.assign(bytes, bytes + name.size());
    c->opNameSource = source;
    return ScriptStatus::Continue;
}

ScriptStatus& FromSocialListBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const SocialLists* social = client.Social() != nullptr ? client.Social()->Lists() : nullptr;
    if (social == nullptr || social->state != kSocialListLoaded || !IsEntry(social->friends, v[0]))
        return ScriptStatus::Continue;
    return Store(c, state, social->friends[size_t(v[0])].name, kFromSocialList);
}

// Selector 1 reads the members, any other the listed names.
ScriptStatus& FromGroupBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const auto [index, selector] = v;
    GroupMemberLists* holder = client.GroupChannels();
    const GroupChannel* channel = holder != nullptr ? holder->Get().get() : nullptr;
    if (channel == nullptr) return ScriptStatus::Continue;
    if (selector == 1) {
        if (!IsEntry(channel->m_members, index) || !channel->m_members[size_t(index)]) return ScriptStatus::Continue;
        return Store(c, state, channel->m_members[size_t(index)]->m_name, kFromGroupMembers);
    }
    if (!IsEntry(channel->m_listedNames, index)) return ScriptStatus::Continue;
    return Store(c, state, channel->m_listedNames[size_t(index)], kFromGroupNames);
}

// The run's active member list (chosen by the member-list selection instructions); code 3 when it
// is the holder's first (primary) list, else 4.
ScriptStatus& FromActiveListBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    const std::shared_ptr<GroupSettings> list = state.selectedMembers;
    if (!list || !IsEntry(list->m_members, v[0])) return ScriptStatus::Continue;
    GroupSlots* slots = client.Social() != nullptr ? client.Social()->Snapshots() : nullptr;
    const bool first = slots != nullptr && slots->Settings(kPrimaryGroupSlot) == list;
    return Store(c, state, list->m_members[size_t(v[0])].name, first ? kFromFirstMemberList : kFromOtherMemberList);
}

ScriptStatus& FromChannelBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[1];
    if (!PopInts(state, v)) return ScriptStatus::Failed;
    NameList* channel = client.ChatChannel();
    if (channel == nullptr || channel->ChannelName().empty() || !IsEntry(channel->Members(), v[0]))
        return ScriptStatus::Continue;
    return Store(c, state, channel->Members()[size_t(v[0])].name, kFromChannel);
}

ScriptStatus& ClearBody(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    if (!c) return Refuse(state);
    c->opName.clear();
    c->opNameSource = kNoSource;
    return ScriptStatus::Continue;
}

}  // namespace

MRV_COMPONENT_OP_PAIR(SetComponentOpArgumentFromSocialList, FromSocialListBody)
MRV_COMPONENT_OP_PAIR(SetComponentOpArgumentFromGroup, FromGroupBody)
MRV_COMPONENT_OP_PAIR(SetComponentOpArgumentFromActiveList, FromActiveListBody)
MRV_COMPONENT_OP_PAIR(SetComponentOpArgumentFromChannel, FromChannelBody)
MRV_COMPONENT_OP_PAIR(ClearComponentOpArgument, ClearBody)

}  // namespace mrv
