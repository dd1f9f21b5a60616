// The member and entry list snapshots (the group settings and group roster slots): a run
// selects one of each kind (a member list also becomes its variable domain 7) and reads the
// selected record. A read without a selection, or an index or position outside its list,
// fails the script.
#include <cstdint>
#include <memory>
#include <string>

#include "client/script/ScriptOps.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/SocialScriptHost.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"

namespace mrv {
namespace {

// Two records at a time can be selected in the script state, one member list and one entry list,
// each held by a shared pointer. The select instructions fill them from the primary or secondary
// slot and push 1 or 0, and they have to run before the reads. The reads go through small
// templates that check the selection and the index, then apply a lambda that picks the field.
// Instructions with operands pop them first and test for a fault before using them, so a bad pop
// never reaches a list.
constexpr uint32_t kMemberListDomain = 7;

// Null without a social host or without its snapshots; the select helpers treat that like an empty
// slot and push 0.
GroupSlots* Slots(ScriptClient& client)
{
    SocialScriptHost* social = client.Social();
    return social != nullptr ? social->Snapshots() : nullptr;
}

ScriptStatus& SelectMembers(ScriptClient& client, ScriptState& state, uint8_t selector)
{
    GroupSlots* slots = Slots(client);
    std::shared_ptr<GroupSettings> record = slots != nullptr ? slots->Settings(selector) : nullptr;
    // A failed selection leaves the earlier one in place, so later reads would still answer from
    // the old record. The pushed 0 is the script's only sign of it.
    if (record) {
        state.selectedMembers = record;
        // The domain is given a raw pointer, and selectedMembers holds the reference that keeps
        // the record alive for this state. The two must change together, or the domain could refer
        // to a record that is no longer the selected one.
        state.primaryDomains.Set(kMemberListDomain, record.get());
    }
    state.PushInt(record ? 1 : 0);
    return ScriptStatus::Continue;
}

// Works like SelectMembers, but sets no variable domain.
ScriptStatus& SelectEntries(ScriptClient& client, ScriptState& state, uint8_t selector)
{
    GroupSlots* slots = Slots(client);
    std::shared_ptr<GroupRoster> record = slots != nullptr ? slots->Roster(selector) : nullptr;
    if (record) state.selectedEntries = record;
    state.PushInt(record ? 1 : 0);
    return ScriptStatus::Continue;
}

// For reads of the list as a whole. Nothing is popped, so the selection is the only thing to check
// before the lambda gets the record.
template <typename Read>
ScriptStatus& MembersInt(ScriptState& state, Read read)
{
    if (!state.selectedMembers) return ScriptSystem::Fail();
    state.PushInt(read(*state.selectedMembers));
    return ScriptStatus::Continue;
}

// Member n of the selected member list, null (the run fails) without one.
const GroupSettingsMember* Member(ScriptState& state, int32_t n)
{
    // The selection is tested first because the size is read through it. With three members 0 to 2
    // are accepted, while -1 and 3 give null.
    if (!state.selectedMembers || n < 0 || size_t(n) >= state.selectedMembers->m_members.size()) return nullptr;
    return &state.selectedMembers->m_members[size_t(n)];
}

template <typename Read>
ScriptStatus& MemberInt(ScriptState& state, Read read)
{
    const int32_t n = state.PopInt();
    // The fault is already recorded in the state, so Failed is returned directly and n is not
    // used. Fail() is for the errors found by the checks that follow.
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupSettingsMember* member = Member(state, n);
    if (member == nullptr) return ScriptSystem::Fail();
    state.PushInt(read(*member));
    return ScriptStatus::Continue;
}

template <typename Read>
ScriptStatus& EntriesInt(ScriptState& state, Read read)
{
    if (!state.selectedEntries) return ScriptSystem::Fail();
    state.PushInt(read(*state.selectedEntries));
    return ScriptStatus::Continue;
}

// The counterpart of Member for the entry list, with the same range rule. The pointer leads into
// the selected record's own list, so use it at once and do not keep it.
const GroupRosterMember* Entry(ScriptState& state, int32_t n)
{
    if (!state.selectedEntries || n < 0 || size_t(n) >= state.selectedEntries->m_members.size()) return nullptr;
    return &state.selectedEntries->m_members[size_t(n)];
}

template <typename Read>
ScriptStatus& EntryInt(ScriptState& state, Read read)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRosterMember* entry = Entry(state, n);
    if (entry == nullptr) return ScriptSystem::Fail();
    state.PushInt(read(*entry));
    return ScriptStatus::Continue;
}

// The record's index at the sorted position; a position outside the list fails.
template <typename Record>
ScriptStatus& SortedIndex(ScriptState& state, const std::shared_ptr<Record>& record)
{
    // The position is popped before the record is checked, so the operand is consumed even when
    // nothing is selected.
    const int32_t position = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (!record) return ScriptSystem::Fail();
    const int32_t index = record->IndexAtSortedPosition(position);
    // A negative index is the record's answer for a position it cannot map; it ends the run here
    // and is never pushed.
    if (index < 0) return ScriptSystem::Fail();
    state.PushInt(index);
    return ScriptStatus::Continue;
}

}  // namespace

// The four select instructions differ only in record kind and slot: 1 is the primary slot, 2 the
// secondary.
ScriptStatus& OpSelectMemberList1(ScriptClient& c, ScriptState& s) { return SelectMembers(c, s, kPrimaryGroupSlot); }
ScriptStatus& OpSelectMemberList2(ScriptClient& c, ScriptState& s) { return SelectMembers(c, s, kSecondaryGroupSlot); }
ScriptStatus& OpSelectEntryList1(ScriptClient& c, ScriptState& s) { return SelectEntries(c, s, kPrimaryGroupSlot); }
ScriptStatus& OpSelectEntryList2(ScriptClient& c, ScriptState& s) { return SelectEntries(c, s, kSecondaryGroupSlot); }

ScriptStatus& OpMemberListName(ScriptClient&, ScriptState& state)
{
    if (!state.selectedMembers) return ScriptSystem::Fail();
    state.PushString(state.selectedMembers->m_name);
    return ScriptStatus::Continue;
}
ScriptStatus& OpMemberListFlag1(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_optionFlag1 ? 1 : 0; });
}
// The number in the instruction's name counts across all five options, flags included, while the
// field's number counts within its own kind. So Value2 reads m_optionValue1, Value4 reads
// m_optionValue3 and Flag5 reads m_optionFlag2.
ScriptStatus& OpMemberListValue2(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_optionValue1; });
}
ScriptStatus& OpMemberListValue3(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_optionValue2; });
}
ScriptStatus& OpMemberListValue4(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_optionValue3; });
}
ScriptStatus& OpMemberListFlag5(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_optionFlag2 ? 1 : 0; });
}
ScriptStatus& OpMemberListCount(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return int32_t(r.m_members.size()); });
}

ScriptStatus& OpMemberListMemberName(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupSettingsMember* member = Member(state, n);
    if (member == nullptr) return ScriptSystem::Fail();
    state.PushString(member->name);
    return ScriptStatus::Continue;
}
ScriptStatus& OpMemberListMemberRank(ScriptClient&, ScriptState& s)
{
    return MemberInt(s, [](const GroupSettingsMember& m) { return m.rank; });
}

// Reads bits low to high, both inclusive, of a member's bits; pushed as n, low, high. With bits
// 0xAB, low 4 and high 7, the mask 0xFF keeps 0xAB and the shift by 4 gives 0xA. If low is above
// high, after both are reduced to 0 to 31, the result is 0.
ScriptStatus& OpMemberListMemberBits(ScriptClient&, ScriptState& state)
{
    const int32_t high = state.PopInt();
    const int32_t low = state.PopInt();
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupSettingsMember* member = Member(state, n);
    if (member == nullptr) return ScriptSystem::Fail();
    // Only the lowest five bits of a bound count, so it wraps instead of failing: 35 acts as 3.
    const uint32_t top = uint32_t(high) & 31;
    uint32_t value = uint32_t(member->bits);
    // For 31 the mask would need a shift by 32, which is undefined for a 32-bit value, so the mask
    // is skipped and every bit is kept.
    if (top != 31) value &= (1u << (top + 1)) - 1;
    // The shift is done on the unsigned value, so zeros come in from the top. Only a full read
    // from 0 to 31 can give a negative int.
    state.PushInt(int32_t(value >> (uint32_t(low) & 31)));
    return ScriptStatus::Continue;
}

ScriptStatus& OpMemberListMemberValue(ScriptClient&, ScriptState& s)
{
    return MemberInt(s, [](const GroupSettingsMember& m) { return m.value; });
}
ScriptStatus& OpMemberListMemberFlag(ScriptClient&, ScriptState& s)
{
    return MemberInt(s, [](const GroupSettingsMember& m) { return m.flag ? 1 : 0; });
}
ScriptStatus& OpMemberListTopIndex(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_ownerIndex; });
}
ScriptStatus& OpMemberListSecondIndex(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return r.m_deputyIndex; });
}

// A name that is not found is no failure here: whatever IndexOfName returns is pushed as it is.
ScriptStatus& OpMemberListFindName(ScriptClient&, ScriptState& state)
{
    // The text is copied into a string of its own because the popped value is a temporary that
    // ends with this statement.
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (!state.selectedMembers) return ScriptSystem::Fail();
    // The name ends at its first zero byte, so "ab", a zero byte and "cd" are looked up as "ab".
    // Without a zero byte find gives npos and substr keeps the whole text.
    state.PushInt(state.selectedMembers->IndexOfName(text.substr(0, text.find('\0'))));
    return ScriptStatus::Continue;
}

ScriptStatus& OpMemberListSortedIndex(ScriptClient&, ScriptState& state)
{
    return SortedIndex(state, state.selectedMembers);
}

ScriptStatus& OpMemberListExtraCount(ScriptClient&, ScriptState& s)
{
    return MembersInt(s, [](const GroupSettings& r) { return int32_t(r.m_listedNames.size()); });
}

// The index runs over m_listedNames, whose length ExtraCount gives, and not over the members, so
// Member's range check does not serve here.
ScriptStatus& OpMemberListExtraName(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    if (!state.selectedMembers || n < 0 || size_t(n) >= state.selectedMembers->m_listedNames.size())
        return ScriptSystem::Fail();
    state.PushString(state.selectedMembers->m_listedNames[size_t(n)]);
    return ScriptStatus::Continue;
}

ScriptStatus& OpEntryListName(ScriptClient&, ScriptState& state)
{
    if (!state.selectedEntries) return ScriptSystem::Fail();
    state.PushString(state.selectedEntries->m_name);
    return ScriptStatus::Continue;
}
// The letters do not match the field numbers: C reads m_setting1 and D reads m_setting2.
ScriptStatus& OpEntryListValueC(ScriptClient&, ScriptState& s)
{
    return EntriesInt(s, [](const GroupRoster& r) { return r.m_setting1; });
}
ScriptStatus& OpEntryListValueD(ScriptClient&, ScriptState& s)
{
    return EntriesInt(s, [](const GroupRoster& r) { return r.m_setting2; });
}
ScriptStatus& OpEntryListCount(ScriptClient&, ScriptState& s)
{
    return EntriesInt(s, [](const GroupRoster& r) { return int32_t(r.m_members.size()); });
}

ScriptStatus& OpEntryListEntryName(ScriptClient&, ScriptState& state)
{
    const int32_t n = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const GroupRosterMember* entry = Entry(state, n);
    if (entry == nullptr) return ScriptSystem::Fail();
    state.PushString(entry->name);
    return ScriptStatus::Continue;
}
ScriptStatus& OpEntryListEntryValueA(ScriptClient&, ScriptState& s)
{
    return EntryInt(s, [](const GroupRosterMember& e) { return e.rank; });
}
ScriptStatus& OpEntryListEntryValueB(ScriptClient&, ScriptState& s)
{
    return EntryInt(s, [](const GroupRosterMember& e) { return e.world; });
}

// Follows the same steps as the member list's name search, including the cut at the first zero
// byte, but on the selected entry list.
ScriptStatus& OpEntryListFindName(ScriptClient&, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (!state.selectedEntries) return ScriptSystem::Fail();
    state.PushInt(state.selectedEntries->IndexOfName(text.substr(0, text.find('\0'))));
    return ScriptStatus::Continue;
}

// The selection may be null here; SortedIndex checks it after popping the position.
ScriptStatus& OpEntryListSortedIndex(ScriptClient&, ScriptState& state)
{
    return SortedIndex(state, state.selectedEntries);
}

}  // namespace mrv
