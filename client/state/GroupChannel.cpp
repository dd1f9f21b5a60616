// The group channel's snapshot, member records and numbered updates.
#include "client/state/GroupChannel.h"

#include <utility>

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/state/VarIdAndValue.h"

namespace mrv {

namespace {

// Domain numbers handed to FindVarDomain: 9 for the variables of the channel, 0 for those listed
// with a member.
constexpr int32_t kChannelVarDomain = 9;
constexpr int32_t kMemberVarDomain = 0;
// Precedes the payload of the two add operations; with any other byte no payload follows.
constexpr uint8_t kMarker = 255;
// The 16-bit id -1, sent in place of a variable; the operation then ends after the id.
constexpr uint16_t kNoVariable = 0xFFFF;
constexpr size_t kUpdateNumberOffset = 8;

// Several reads may share this one check at their end, which relies on the packet staying failed
// after a short read.
ChannelDecode CutUnless(const PacketT& in) { return in.Failed() ? ChannelDecode::Cut : ChannelDecode::Read; }

// One (id, value) pair of the domain into variables; Pending while its type loads.
ChannelDecode ReadPair(PacketT& in, GroupChannelDefinitions& definitions, int32_t domain, VariableValue& pair)
{
    VarTypeSource* types = definitions.VarTypes();
    // A missing type source counts as still loading, not as a bad packet.
    if (types == nullptr) return ChannelDecode::Pending;
    const VariableReadResult read = ReadVarIdAndValue(*types, FindVarDomain(domain), pair, in);
    if (read == VariableReadResult::Pending) return ChannelDecode::Pending;
    return read == VariableReadResult::Read ? ChannelDecode::Read : ChannelDecode::Cut;
}

// Reads a 16-bit count and then that many pairs. Pairs read before a failure stay in the target,
// so the caller must look at the result before using it.
ChannelDecode ReadVariables(PacketT& in, GroupChannelDefinitions& definitions, int32_t domain, SimpleVarDomain& into)
{
    const uint16_t count = in.ReadU16();
    if (in.Failed()) return ChannelDecode::Cut;
    for (uint16_t i = 0; i < count; ++i) {
        VariableValue pair;
        const ChannelDecode read = ReadPair(in, definitions, domain, pair);
        if (read != ChannelDecode::Read) return read;
        into.SetValue(pair.type, pair.value);
    }
    return ChannelDecode::Read;
}

// The member of an index inside the list, else null.
GroupChannelMember* MemberAt(GroupChannel& channel, uint16_t index)
{
    // Indexes come from the packet and are checked when an operation is applied, not when it is
    // decoded, because earlier operations of the same update can change the list.
    return index < channel.m_members.size() ? channel.m_members[index].get() : nullptr;
}

// The ops that read an index alone.
struct IndexOnly {
    uint16_t index = 0;

    ChannelDecode Read(PacketT& in)
    {
        index = in.ReadU16();
        return CutUnless(in);
    }
};

// The ops that read an index and a one- or two-byte field.
template <typename Field>
struct IndexAndField {
    uint16_t index = 0;
    Field value = 0;

    ChannelDecode Read(PacketT& in)
    {
        index = in.ReadU16();
        // The width of the field decides how many bytes are consumed, so changing the template
        // argument of an operation changes the packet layout it expects.
        if constexpr (sizeof(Field) == 1) value = in.ReadU8();
        if constexpr (sizeof(Field) == 2) value = in.ReadU16();
        return CutUnless(in);
    }
};

class ChannelAddMember final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions& definitions) override
    {
        const uint8_t marker = in.ReadU8();
        if (in.Failed()) return ChannelDecode::Cut;
        // Without the marker nothing more is read and m_member keeps its defaults; Apply still
        // appends it.
        return marker == kMarker ? GroupChannelMember::Decode(m_member, in, true, definitions) : ChannelDecode::Read;
    }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        // The channel owns its members, so it gets a copy, and the decoded record stays intact in
        // the update.
        auto copy = std::make_unique<GroupChannelMember>();
        copy->CopyFrom(m_member);
        channel.m_members.push_back(std::move(copy));
        // The new member may outrank the present owner.
        channel.RecomputeOwner();
    }

private:
    GroupChannelMember m_member;
};

class ChannelRemoveMember final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        if (m_field.index >= channel.m_members.size()) return;
        // Later members move down one place, and the following operations of the update count in
        // the shortened list: after removing index 1, the former member 2 is found at 1. The owner
        // index has to be worked out again for the same reason.
        channel.m_members.erase(channel.m_members.begin() + m_field.index);
        channel.RecomputeOwner();
    }

private:
    IndexOnly m_field;
};

class ChannelAddName final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override
    {
        const uint8_t marker = in.ReadU8();
        if (in.Failed()) return ChannelDecode::Cut;
        // The name is read only behind the marker; otherwise it stays empty and Apply appends the
        // empty name.
        return marker != kMarker || ReadText1252(in, m_name) ? ChannelDecode::Read : ChannelDecode::Cut;
    }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        channel.m_listedNames.push_back(m_name);
        channel.RecomputeOwner();
    }

private:
    std::string m_name;
};

class ChannelRemoveName final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        if (m_field.index >= channel.m_listedNames.size()) return;
        // As with members, the names behind the removed one move down one index.
        channel.m_listedNames.erase(channel.m_listedNames.begin() + m_field.index);
        channel.RecomputeOwner();
    }

private:
    IndexOnly m_field;
};

class ChannelSetMemberRank final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        if (GroupChannelMember* member = MemberAt(channel, m_field.index)) member->m_rank = m_field.value;
    }

private:
    IndexAndField<uint8_t> m_field;
};

class ChannelSetMemberPresence final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        if (GroupChannelMember* member = MemberAt(channel, m_field.index)) {
            // Presence and its value are set together. The 16 bits are reread as signed, so 0xFFFF
            // becomes -1.
            member->m_present = 1;
            member->m_presenceValue = int16_t(m_field.value);
        }
    }

private:
    IndexAndField<uint16_t> m_field;
};

class ChannelClearMemberPresence final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        // Clears the flag alone; m_presenceValue keeps its last number.
        if (GroupChannelMember* member = MemberAt(channel, m_field.index)) member->m_present = 0;
    }

private:
    IndexOnly m_field;
};

class ChannelSetMemberState final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        // A byte other than 1 becomes 0, so this operation cannot give a member state 2 or 3;
        // those come from operations 9 and 10 or from a decoded member record.
        if (GroupChannelMember* member = MemberAt(channel, m_field.index)) member->m_state = m_field.value == 1 ? 1 : 0;
    }

private:
    IndexAndField<uint8_t> m_field;
};

// Ops 9 and 10.
class ChannelSetAllStates final : public GroupChannelOp {
public:
    explicit ChannelSetAllStates(int32_t state) : m_state(state) {}
    // There is no payload: the opcode alone chose the state, which MakeOp passed to the
    // constructor.
    ChannelDecode Decode(PacketT&, GroupChannelDefinitions&) override { return ChannelDecode::Read; }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        for (const std::unique_ptr<GroupChannelMember>& member : channel.m_members) member->m_state = m_state;
    }

private:
    int32_t m_state;
};
using ChannelSetAllStates2 = ChannelSetAllStates;
using ChannelSetAllStates3 = ChannelSetAllStates;

class ChannelUpdateMember final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions& definitions) override
    {
        m_index = in.ReadU16();
        if (in.Failed()) return ChannelDecode::Cut;
        // Reads a whole member record without its name. Apply uses only part of it, but every byte
        // must be consumed so that the next opcode is read from the right place.
        return GroupChannelMember::Decode(m_member, in, false, definitions);
    }
    // Points and levels, the flag and the listed variables; everything else stays.
    void Apply(GroupChannel& channel, GroupChannelDefinitions& definitions) override
    {
        GroupChannelMember* member = MemberAt(channel, m_index);
        const LevelTableDefaults* levels = definitions.LevelTables();
        // Without the level tables the levels cannot be worked out, so the member is left entirely
        // unchanged.
        if (member == nullptr || levels == nullptr) return;
        std::vector<LevelCell>& cells = member->m_levels.cells;
        const std::vector<LevelCell>& sent = m_member.m_levels.cells;
        for (size_t i = 0; i < cells.size(); ++i) {
            // The member's own cell count rules: cells beyond the sent list get 0 points. The
            // level rule then renews the level with the cell's own flag and record.
            cells[i].value = i < sent.size() ? sent[i].value : 0;
            GroupChannelMember::ApplyLevelRule(cells[i], *levels);
        }
        member->m_flag = m_member.m_flag;
        member->m_listedVariables.CopyFrom(m_member.m_listedVariables);
    }

private:
    uint16_t m_index = 0;
    GroupChannelMember m_member;
};

class ChannelSetVar final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions& definitions) override
    {
        const uint64_t at = in.position;
        const uint16_t id = in.ReadU16();
        if (in.Failed()) return ChannelDecode::Cut;
        if (id == kNoVariable) return ChannelDecode::Read;
        // The id was only peeked at to catch the -1 case. ReadPair reads the id itself, so the
        // position goes back to the start of the pair.
        in.position = at;
        return ReadPair(in, definitions, kChannelVarDomain, m_pair);
    }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        // The type stays null when the id was -1, and the operation then does nothing.
        if (m_pair.type) channel.m_variables.SetValue(m_pair.type, m_pair.value);
    }

private:
    VariableValue m_pair;
};

class ChannelSetVarBits final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override
    {
        const uint16_t id = in.ReadU16();
        if (in.Failed()) return ChannelDecode::Cut;
        if (id == kNoVariable) return ChannelDecode::Read;  // id -1: skipped
        // Set only for a real id; the initial -1 tells Apply that there is nothing to do.
        m_id = id;
        m_value = in.ReadI32();
        return CutUnless(in);
    }
    void Apply(GroupChannel& channel, GroupChannelDefinitions& definitions) override
    {
        if (m_id < 0) return;
        // The bit variable is looked up when applying, so a missing definition skips this one
        // operation and does not make the decode Pending.
        const VarBitTypeRef bits = definitions.BitVariable(m_id);
        if (bits) channel.m_variables.SetBits(bits, m_value);
    }

private:
    int32_t m_id = -1;
    int32_t m_value = 0;
};

class ChannelSetMemberExtra final : public GroupChannelOp {
public:
    ChannelDecode Decode(PacketT& in, GroupChannelDefinitions&) override { return m_field.Read(in); }
    void Apply(GroupChannel& channel, GroupChannelDefinitions&) override
    {
        if (GroupChannelMember* member = MemberAt(channel, m_field.index)) member->m_extra = m_field.value;
    }

private:
    IndexAndField<uint8_t> m_field;
};

// Null for a number outside 1 to 14, which GroupChannelUpdate::Decode takes as the end of the
// list. Operations carry no length, so each class must read exactly its own payload.
std::unique_ptr<GroupChannelOp> MakeOp(uint8_t opcode)
{
    switch (opcode) {
    case 1: return std::make_unique<ChannelAddMember>();
    case 2: return std::make_unique<ChannelRemoveMember>();
    case 3: return std::make_unique<ChannelAddName>();
    case 4: return std::make_unique<ChannelRemoveName>();
    case 5: return std::make_unique<ChannelSetMemberRank>();
    case 6: return std::make_unique<ChannelSetMemberPresence>();
    case 7: return std::make_unique<ChannelClearMemberPresence>();
    case 8: return std::make_unique<ChannelSetMemberState>();
    case 9: return std::make_unique<ChannelSetAllStates2>(2);
    case 10: return std::make_unique<ChannelSetAllStates3>(3);
    case 11: return std::make_unique<ChannelUpdateMember>();
    case 12: return std::make_unique<ChannelSetVar>();
    case 13: return std::make_unique<ChannelSetVarBits>();
    case 14: return std::make_unique<ChannelSetMemberExtra>();
    default: return nullptr;
    }
}

}  // namespace

const LevelTableDefaults* ManagerChannelDefinitions::LevelTables()
{
    // Null, whether from a missing manager or from the manager, makes a member decode answer
    // Pending.
    return m_manager != nullptr ? m_manager->GetLevelTableDefaults() : nullptr;
}

VarTypeSource* ManagerChannelDefinitions::VarTypes() { return m_manager; }

std::shared_ptr<const VarBitType> ManagerChannelDefinitions::BitVariable(int32_t id)
{
    return m_manager != nullptr ? m_manager->GetVarBitType(id) : nullptr;
}

const char* ChannelDecodeReason(ChannelDecode result)
{
    switch (result) {
    case ChannelDecode::Read:
        return "read";
    case ChannelDecode::Cut:
        return "payload cut short or a variable without a readable type";
    case ChannelDecode::TooManyPoints:
        return "member with more points than level-table entries";
    case ChannelDecode::Pending:
        return "definitions still loading";
    }
    // Reached only by a value that is not one of the enumerators.
    return "?";
}

void GroupChannelMember::ApplyLevelRule(LevelCell& cell, const LevelTableDefaults& levels)
{
    // Read as unsigned so that a negative value is capped too: -1 becomes 4294967295 and is then
    // limited to kPointCap.
    uint32_t points = uint32_t(cell.value);
    if (points > kPointCap) points = kPointCap;
    cell.value = int32_t(points);
    // A cell whose record lies outside the table keeps its old levels, but its points have already
    // been capped.
    if (cell.record < 0 || size_t(cell.record) >= levels.entries.Count()) return;
    const LevelTableEntry& entry = levels.entries[size_t(cell.record)];
    // The flag tells whether the points are looked up in tenths or in whole points.
    cell.level = cell.flag != 0 ? entry.LevelForPointsTenths(points) : entry.LevelForPoints(points);
    cell.currentLevel = cell.level;
}

ChannelDecode GroupChannelMember::Decode(GroupChannelMember& member, PacketT& in, bool withName,
                                         GroupChannelDefinitions& definitions)
{
    const LevelTableDefaults* levels = definitions.LevelTables();
    // Answered before the first byte is read, so neither the packet nor the member has changed.
    if (levels == nullptr) return ChannelDecode::Pending;
    const size_t entries = levels->entries.Count();
    // Starts from one blank cell per table entry, whatever the packet sends, so cell j belongs to
    // record j.
    member.m_levels.cells.assign(entries, LevelCell{});
    member.m_name.clear();
    member.m_listedVariables.Clear();
    if (withName && !ReadText1252(in, member.m_name)) return ChannelDecode::Cut;
    const uint8_t flags = in.ReadU8();
    const uint8_t points = in.ReadU8();
    if (in.Failed()) return ChannelDecode::Cut;
    // Fewer points than entries are fine, more are refused because they would have no cell. With
    // 25 entries and 23 points, cells 23 and 24 get 0.
    if (points > entries) return ChannelDecode::TooManyPoints;
    // Bit 0 is the flag and bit 1 the presence: a byte of 2 gives flag 0 and present 1.
    member.m_flag = flags & 1;
    member.m_present = (flags >> 1) & 1;
    for (size_t j = 0; j < entries; ++j) {
        LevelCell& cell = member.m_levels.cells[j];
        cell.record = int32_t(j);
        // Decoded cells use the tenths lookup in ApplyLevelRule.
        cell.flag = 1;
        cell.value = j < points ? int32_t(in.ReadU32()) : 0;
        ApplyLevelRule(cell, *levels);
    }
    // One check covers all the point reads of the loop; a cut packet is caught here before the
    // variables are read.
    if (in.Failed()) return ChannelDecode::Cut;
    const ChannelDecode listed = ReadVariables(in, definitions, kMemberVarDomain, member.m_listedVariables);
    if (listed != ChannelDecode::Read) return listed;
    member.m_presenceValue = in.ReadI16();
    member.m_rank = in.ReadU8();
    member.m_state = in.ReadU8();
    member.m_extra = in.ReadU8();
    return CutUnless(in);
}

// Copies field by field, so a new member field must be added here too or ChannelAddMember loses
// it.
void GroupChannelMember::CopyFrom(const GroupChannelMember& other)
{
    m_levels.cells = other.m_levels.cells;
    m_name = other.m_name;
    m_flag = other.m_flag;
    m_presenceValue = other.m_presenceValue;
    m_present = other.m_present;
    m_rank = other.m_rank;
    m_state = other.m_state;
    m_extra = other.m_extra;
    m_listedVariables.CopyFrom(other.m_listedVariables);
}

ChannelDecode GroupChannel::DecodeSnapshot(GroupChannel& channel, PacketT& in, GroupChannelDefinitions& definitions)
{
    const uint8_t version = in.ReadU8();
    if (in.Failed()) return ChannelDecode::Cut;
    // A version at or above the limit counts as read, though nothing after the version byte is
    // taken and the channel stays as it was passed in.
    if (version >= kSnapshotVersionLimit) return ChannelDecode::Read;
    const uint8_t flags = in.ReadU8();
    // Bit 0 is the channel's flag; bit 2, tested in the member loop, says that each member record
    // begins with a name. A byte of 5 sets both.
    channel.m_flag = flags & 1;
    // The number the next update must carry to be applied.
    channel.m_updateCounter = in.ReadU32();
    channel.m_timeMs = in.ReadU64();
    if (in.Failed() || !ReadText1252(in, channel.m_name)) return ChannelDecode::Cut;
    channel.m_value16 = in.ReadI16();
    channel.m_value32 = in.ReadU32();
    channel.m_value64 = in.ReadU64();
    const uint16_t members = in.ReadU16();
    if (in.Failed()) return ChannelDecode::Cut;
    // Members and names are appended without clearing the lists, so the channel should be a fresh
    // one.
    channel.m_members.reserve(members);
    for (uint16_t i = 0; i < members; ++i) {
        auto member = std::make_unique<GroupChannelMember>();
        const ChannelDecode read = GroupChannelMember::Decode(*member, in, (flags & 4) != 0, definitions);
        // The channel keeps the members read so far but has no recomputed owner, so a result other
        // than Read means it is incomplete.
        if (read != ChannelDecode::Read) return read;
        channel.m_members.push_back(std::move(member));
    }
    const uint16_t names = in.ReadU16();
    if (in.Failed()) return ChannelDecode::Cut;
    channel.m_listedNames.reserve(names);
    for (uint16_t i = 0; i < names; ++i) {
        std::string name;
        if (!ReadText1252(in, name)) return ChannelDecode::Cut;
        channel.m_listedNames.push_back(std::move(name));
    }
    const ChannelDecode variables = ReadVariables(in, definitions, kChannelVarDomain, channel.m_variables);
    if (variables != ChannelDecode::Read) return variables;
    // The owner is not sent; it follows from the ranks once all members are in.
    channel.RecomputeOwner();
    return ChannelDecode::Read;
}

void GroupChannel::RecomputeOwner()
{
    int32_t best = -1;
    m_ownerIndex = -1;
    for (size_t i = 0; i < m_members.size(); ++i) {
        // Strictly greater, so the earliest member with the top rank wins: ranks 3, 7, 7 give
        // index 1. Starting from -1 lets rank 0 own the channel, and an empty list leaves the
        // index at -1.
        if (int32_t(m_members[i]->m_rank) > best) {
            best = m_members[i]->m_rank;
            m_ownerIndex = int16_t(i);
        }
    }
}

int32_t GroupChannel::GetStateSummary() const
{
    if (m_members.empty()) return 0;
    const int32_t first = m_members.front()->m_state;
    // The first member alone decides for 2 and 3. Otherwise a single 0 anywhere gives 0: states 1,
    // 1 give 1, states 1, 0 give 0, but 2, 0 give 2.
    if (first == 2 || first == 3) return first;
    if (first == 0) return 0;
    for (size_t i = 1; i < m_members.size(); ++i) {
        if (m_members[i]->m_state == 0) return 0;
    }
    return 1;
}

ChannelDecode GroupChannelUpdate::Decode(GroupChannelUpdate& update, PacketT& in, GroupChannelDefinitions& definitions)
{
    in.Skip(kUpdateNumberOffset);
    // Not checked here; a packet too short for the number is caught by the test after the first
    // opcode.
    update.m_number = in.ReadU32();
    for (;;) {
        const uint8_t opcode = in.ReadU8();
        if (in.Failed()) return ChannelDecode::Cut;
        std::unique_ptr<GroupChannelOp> op = MakeOp(opcode);
        // An unknown opcode is the normal end of the list, so a packet that simply runs out is Cut
        // instead.
        if (op == nullptr) return ChannelDecode::Read;
        const ChannelDecode read = op->Decode(in, definitions);
        // Operations decoded before the failure remain in the update, so it should be applied only
        // after Read.
        if (read != ChannelDecode::Read) return read;
        update.m_operations.push_back(std::move(op));
    }
}

uint32_t GroupChannelUpdate::Apply(GroupChannel& channel, GroupChannelDefinitions& definitions) const
{
    // Only the update that matches the counter is applied. At counter 41, number 41 runs and
    // returns 42; a repeat of 41, or an early 43, changes nothing and returns 42. A caller can
    // compare the result with the expected number to notice a gap.
    if (channel.m_updateCounter != m_number) return channel.m_updateCounter;
    // Kept in packet order, since the indexes in later operations assume that the earlier ones
    // have been applied.
    for (const std::unique_ptr<GroupChannelOp>& op : m_operations) op->Apply(channel, definitions);
    channel.m_updateCounter = channel.m_updateCounter + 1u;
    return channel.m_updateCounter;
}

}  // namespace mrv
