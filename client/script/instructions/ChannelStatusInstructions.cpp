// The chat-channel status instructions: the joined channel's two texts and two ints, its member
// count, and one member's name, ints and third text by index; outside a channel, or for an index
// outside the list, "" and 0.
#include <cstdint>
#include <string>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/state/NameList.h"

namespace mrv {
namespace {

// Answers script queries about the client's chat channel with one pushed value each. Channel
// queries read the list directly, while member queries first pop an index through PopMember. That
// helper returns null for a faulted state as well as for a missing member, so the push helpers
// test for the fault again: a fault ends in Failed, a missing member in a default value.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& PushString(ScriptState& state, std::string value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushString(std::move(value));
    return ScriptStatus::Continue;
}

// The member the popped index names, null without a joined channel or past the list.
const NameListEntry* PopMember(ScriptClient& client, ScriptState& state)
{
    // Popped before the channel is examined, so the index is consumed in every case.
    const int32_t index = state.PopInt();
    NameList* channel = client.ChatChannel();
    // A list with an empty channel name counts as not joined, even if it holds members.
    if (state.Faulted() || channel == nullptr || channel->ChannelName().empty() || index < 0) return nullptr;
    const std::vector<NameListEntry>& members = channel->Members();
    // Indices start at 0: with three members 2 is the last valid one and 3 gives null. The pointer
    // refers into the channel's own vector, so it must be read before that list changes.
    return size_t(index) < members.size() ? &members[size_t(index)] : nullptr;
}

ScriptStatus& MemberName(ScriptClient& client, ScriptState& state)
{
    const NameListEntry* member = PopMember(client, state);
    return PushString(state, member != nullptr ? member->name : std::string());
}

}  // namespace

ScriptStatus& OpGetChannelMemberCount(ScriptClient& client, ScriptState& state)
{
    NameList* channel = client.ChatChannel();
    // Counts whatever the list holds, without the channel-name test in PopMember.
    return PushInt(state, channel != nullptr ? int32_t(channel->Members().size()) : 0);
}

ScriptStatus& OpGetChannelName(ScriptClient& client, ScriptState& state)
{
    NameList* channel = client.ChatChannel();
    return PushString(state, channel != nullptr ? channel->ChannelName() : std::string());
}

ScriptStatus& OpGetChannelOwnerName(ScriptClient& client, ScriptState& state)
{
    NameList* channel = client.ChatChannel();
    return PushString(state, channel != nullptr ? channel->OwnerName() : std::string());
}

ScriptStatus& OpGetChannelSetting(ScriptClient& client, ScriptState& state)
{
    NameList* channel = client.ChatChannel();
    return PushInt(state, channel != nullptr ? channel->ChannelSetting() : 0);
}

ScriptStatus& OpGetChannelLocalRank(ScriptClient& client, ScriptState& state)
{
    NameList* channel = client.ChatChannel();
    return PushInt(state, channel != nullptr ? channel->LocalRank() : 0);
}

ScriptStatus& OpGetChannelMemberName(ScriptClient& client, ScriptState& state) { return MemberName(client, state); }
ScriptStatus& OpGetChannelMemberNameAlt(ScriptClient& client, ScriptState& state) { return MemberName(client, state); }

ScriptStatus& OpGetChannelMemberRank(ScriptClient& client, ScriptState& state)
{
    const NameListEntry* member = PopMember(client, state);
    // 0 also stands for a missing member, so a script cannot tell the two apart from this value
    // alone.
    return PushInt(state, member != nullptr ? member->rank : 0);
}

ScriptStatus& OpGetChannelMemberWorld(ScriptClient& client, ScriptState& state)
{
    const NameListEntry* member = PopMember(client, state);
    return PushInt(state, member != nullptr ? member->world : 0);
}

ScriptStatus& OpGetChannelMemberWorldName(ScriptClient& client, ScriptState& state)
{
    const NameListEntry* member = PopMember(client, state);
    // Reads the entry's stored text; it is not built from the world number.
    return PushString(state, member != nullptr ? member->worldText : std::string());
}

}  // namespace mrv
