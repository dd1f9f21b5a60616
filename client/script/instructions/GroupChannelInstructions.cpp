// The group channel as the scripts read it: whether there is one, its fields and string list,
// its members' fields, stats and variables. Read only. Without a channel, or with a member,
// string or stat index outside its list, every instruction but the presence test fails.
#include <cstdint>
#include <memory>
#include <string>

#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/login/LoginRecords.h"
#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/SocialScriptHost.h"
#include "client/state/GroupChannel.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// Answers script questions about the current group channel by popping the arguments, looking the
// channel or member up afresh and pushing one result. Channel and Member do the lookups and report
// absence as null, which the handlers turn into a failed run. ChannelInt and MemberInt wrap that
// pattern for int answers, so most handlers just supply a small reader. Handlers that push
// strings, check a second index or choose the result type spell the steps out themselves.
// Arguments come off the stack last pushed first, and Faulted is tested after the pops and before
// the values are used.
const GroupChannel* Channel(ScriptClient& client)
{
    GroupMemberLists* holder = client.GroupChannels();
    return holder != nullptr ? holder->Get().get() : nullptr;
}

// Calls read with a channel that is known to exist, so the readers need no null test. On failure
// nothing is pushed.
template <typename Read>
ScriptStatus& ChannelInt(ScriptClient& client, ScriptState& state, Read read)
{
    const GroupChannel* channel = Channel(client);
    if (channel == nullptr) return ScriptSystem::Fail();
    state.PushInt(read(*channel));
    return ScriptStatus::Continue;
}

// Folds three cases into null: no channel, an index outside 0 to size - 1, and a list entry that
// is itself null. Callers need one test before using the member. With 5 members, 4 is the last
// index accepted.
const GroupChannelMember* Member(ScriptClient& client, int32_t m)
{
    const GroupChannel* channel = Channel(client);
    if (channel == nullptr || m < 0 || size_t(m) >= channel->m_members.size()) return nullptr;
    return channel->m_members[size_t(m)].get();
}

// The member index is popped before the lookup, so it is consumed even when the member turns out
// to be missing.
template <typename Read>
ScriptStatus& MemberInt(ScriptClient& client, ScriptState& state, Read read)
{
    const int32_t m = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupChannelMember* member = Member(client, m);
    if (member == nullptr) return ScriptSystem::Fail();
    state.PushInt(read(*member));
    return ScriptStatus::Continue;
}

}  // namespace

// Absence is an ordinary answer here, so a script can ask this first and avoid the failure the
// other instructions give without a channel.
ScriptStatus& OpHasGroupChannel(ScriptClient& client, ScriptState& state)
{
    state.PushInt(Channel(client) != nullptr ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGroupChannelMemberCount(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(g.m_members.size()); });
}

// Repeats the null test of ChannelInt because that helper can push ints but not strings.
ScriptStatus& OpGroupChannelName(ScriptClient& client, ScriptState& state)
{
    const GroupChannel* channel = Channel(client);
    if (channel == nullptr) return ScriptSystem::Fail();
    state.PushString(channel->m_name);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGroupChannelFlag(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(g.m_flag); });
}
ScriptStatus& OpGroupChannelValue(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(g.m_value16); });
}
// The second value is the channel's m_ownerIndex, the same field OpGroupChannelSecondValueIs
// compares.
ScriptStatus& OpGroupChannelSecondValue(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(g.m_ownerIndex); });
}

// Pops the value to compare before ChannelInt looks for the channel. A missing channel therefore
// fails the run; it does not answer 0.
ScriptStatus& OpGroupChannelSecondValueIs(ScriptClient& client, ScriptState& state)
{
    const int32_t v = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    return ChannelInt(client, state, [v](const GroupChannel& g) { return int32_t(g.m_ownerIndex) == v ? 1 : 0; });
}

// Whole minutes in the channel's millisecond time, rounded down: 150000 ms gives 2.
ScriptStatus& OpGroupChannelMinutes(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(uint32_t(g.m_timeMs / 60000u)); });
}

// Subtracts both the channel's time and the login reply's server time offset from the monotonic
// clock. Without a login record the offset counts as 0.
ScriptStatus& OpGroupChannelElapsedSeconds(ScriptClient& client, ScriptState& state)
{
    const LoginReplyRecord* reply = client.LoginRecord();
    const uint64_t base = reply != nullptr ? uint64_t(reply->serverTimeOffset) : 0;
    const uint64_t now = uint64_t(client.MonotonicMs());
    // With now at 100000, a channel time of 30000 and an offset of 10000, 60000 ms remain and 60
    // is pushed. The work is done in unsigned 64-bit values and narrowed after the division.
    return ChannelInt(client, state,
                      [&](const GroupChannel& g) { return int32_t(uint32_t((now - g.m_timeMs - base) / 1000u)); });
}

// The count bounds the index OpGroupChannelString accepts: with 3 strings, 0 to 2 are valid.
ScriptStatus& OpGroupChannelStringCount(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return int32_t(g.m_listedNames.size()); });
}

// A missing channel and a bad index fail alike, and an empty list refuses every index.
ScriptStatus& OpGroupChannelString(ScriptClient& client, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupChannel* channel = Channel(client);
    if (channel == nullptr || n < 0 || size_t(n) >= channel->m_listedNames.size()) return ScriptSystem::Fail();
    state.PushString(channel->m_listedNames[size_t(n)]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpGroupChannelStateSummary(ScriptClient& c, ScriptState& s)
{
    return ChannelInt(c, s, [](const GroupChannel& g) { return g.GetStateSummary(); });
}

ScriptStatus& OpGroupChannelMemberName(ScriptClient& client, ScriptState& state)
{
    const int32_t m = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupChannelMember* member = Member(client, m);
    if (member == nullptr) return ScriptSystem::Fail();
    state.PushString(member->m_name);
    return ScriptStatus::Continue;
}

// Keeps the lowest bit alone, so a stored 3 reads as 1 and a stored 2 as 0.
ScriptStatus& OpGroupChannelMemberFlagA(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return int32_t(m.m_flag & 1); });
}
ScriptStatus& OpGroupChannelMemberFlagB(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return int32_t(m.m_present & 1); });
}
ScriptStatus& OpGroupChannelMemberValueA(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return int32_t(m.m_presenceValue); });
}
ScriptStatus& OpGroupChannelMemberValueB(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return int32_t(m.m_rank); });
}
ScriptStatus& OpGroupChannelMemberValueC(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return m.m_state; });
}
ScriptStatus& OpGroupChannelMemberValueD(ScriptClient& c, ScriptState& s)
{
    return MemberInt(c, s, [](const GroupChannelMember& m) { return int32_t(m.m_extra); });
}

// The script pushes member, stat, then level. The stat is checked against this member's own cell
// list, after the member is known to exist.
ScriptStatus& OpGroupChannelMemberStat(ScriptClient& client, ScriptState& state)
{
    const int32_t level = state.PopInt();
    const int32_t stat = state.PopInt();
    const int32_t m = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupChannelMember* member = Member(client, m);
    if (member == nullptr || stat < 0 || size_t(stat) >= member->m_levels.cells.size()) return ScriptSystem::Fail();
    const CellState& cell = member->m_levels.cells[size_t(stat)];
    // Exactly 1 selects currentLevel; any other selector, 0 or 2 for example, selects value.
    state.PushInt(level == 1 ? cell.currentLevel : cell.value);
    return ScriptStatus::Continue;
}

// Reads either a whole variable or a bit field inside one, from the member's shared variables. The
// script pushes member, the variable selector, then the id. For a whole variable the stack that
// receives the answer depends on its value kind, so the script must know that kind beforehand.
ScriptStatus& OpGroupChannelMemberVariable(ScriptClient& client, ScriptState& state)
{
    const int32_t id = state.PopInt();
    const int32_t isVariable = state.PopInt();
    const int32_t m = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupChannelMember* member = Member(client, m);
    if (member == nullptr) return ScriptSystem::Fail();
    SocialScriptHost* social = client.Social();
    // Definitions may be null past this point, and the two branches treat that differently: a
    // whole variable fails the run, a bit field answers 0.
    GroupChannelDefinitions* definitions = social != nullptr ? social->ChannelDefinitions() : nullptr;
    // The values the member-variables packet writes; the member record's own list is not read.
    SimpleVarDomain& store = const_cast<SimpleVarDomain&>(member->m_sharedVariables);
    if (isVariable == 1) {
        VarTypeSource* types = definitions != nullptr ? definitions->VarTypes() : nullptr;
        const VarTypeRef type = types != nullptr ? types->GetVarType(FindVarDomain(0), id, nullptr) : nullptr;
        // Each link, from type to value type to kind, may be missing; a break at any of them
        // leaves kind null and fails below.
        const ValueKind* kind = type && type->ValueType() != nullptr ? type->ValueType()->Kind() : nullptr;
        if (kind == nullptr) return ScriptSystem::Fail();
        // Kinds are told apart by pointer, so these comparisons rely on one shared object per
        // kind.
        if (kind == GetIntValueKind()) {
            state.PushInt(store.GetValue(type).AsInt());
        } else if (kind == GetLongValueKind()) {
            state.PushInt64(store.GetValue(type).AsInt64());
        } else if (kind == GetStringValueKind()) {
            state.PushStringValue(store.GetValue(type));
        } else {
            return ScriptSystem::Fail();
        }
        return ScriptStatus::Continue;
    }
    const std::shared_ptr<const VarBitType> bits = definitions != nullptr ? definitions->BitVariable(id) : nullptr;
    // An unknown bit variable, or one without a base variable, reads as 0 and the script goes on.
    if (!bits || !bits->Base()) {
        state.PushInt(0);
        return ScriptStatus::Continue;
    }
    // For bits 4 to 7, low is 4, width is 4 and mask is 15. A base value of 0xA5 shifted right by
    // 4 gives 0xA, so 10 is pushed. The unsigned shift keeps the base value's sign out of the
    // field.
    const uint32_t low = uint32_t(bits->LowBit()) & 31;
    const uint32_t width = uint32_t(bits->HighBit() - bits->LowBit() + 1) & 31;
    const uint32_t mask = (1u << width) - 1;
    state.PushInt(int32_t((uint32_t(store.GetValue(bits->Base()).AsInt()) >> low) & mask));
    return ScriptStatus::Continue;
}

}  // namespace mrv
