// The group settings and roster records, their full packets and their update operations.
#include "client/state/GroupRecords.h"

#include <utility>

#include "client/state/VarIdAndValue.h"
#include "client/values/VarBits.h"

namespace mrv {

namespace {

// The byte that must stand before the name in the add operations, and at the end of the roster's
// remove operation.
constexpr uint8_t kMarker = 255;
// Bytes skipped unread at the head of both kinds of update and after the flags of a full roster.
constexpr size_t kUninterpreted = 8;

// Only 1 counts as set; 2 or 255 reads as false.
bool ReadFlag(PacketT& in) { return in.ReadU8() == 1; }
// Widens with the sign, so the byte 0xFF gives -1.
int32_t ReadSigned(PacketT& in) { return in.ReadI8(); }
// A marker byte equal to 255.
bool ReadMarker(PacketT& in) { return in.ReadU8() == kMarker; }

// A big-endian unsigned field of Key's width.
template <typename Key>
Key ReadUnsigned(PacketT& in)
{
    // Key must be 2, 4 or 8 bytes wide; the width alone picks the read, so changing a key's type
    // changes the packet layout too.
    if constexpr (sizeof(Key) == 2) return in.ReadU16();
    if constexpr (sizeof(Key) == 4) return in.ReadU32();
    if constexpr (sizeof(Key) == 8) return in.ReadU64();
}

// A text; without its terminator the packet fails (the record or update is cut short).
bool ReadText(PacketT& in, std::string& out)
{
    if (ReadText1252(in, out)) return true;
    (void)in.Skip(in.Remaining() + 1);
    // The skip asked for one byte more than is left, which puts the packet in its failed state.
    // Callers that ignore this result rely on that: the update's Decode tests Failed after each
    // operation.
    return false;
}

// Turns the packet's failed state into the result, so a run of reads can be checked once at its
// end.
GroupDecode CutUnless(const PacketT& in) { return in.Failed() ? GroupDecode::Cut : GroupDecode::Read; }

// Erasing shifts the later members down by one, so the indices in the sorted view no longer fit
// and the view is emptied. The index must be below the size; the operations check it first.
template <typename Members>
void EraseMember(Members& members, SortedNameOrder& sorted, uint16_t index)
{
    members.erase(members.begin() + index);
    sorted.clear();
}

// Settings operations (kinds 1 to 14).

class SettingsAddMember final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override { return ReadMarker(in) && ReadText(in, m_name); }
    void Apply(GroupSettings& record) override { record.AddMember(m_name, 0); }

private:
    std::string m_name;
};

// Changing one rank can change who the owner is, so the owner and deputy are worked out again.
// That step also overwrites the owner's rank: in a record with one member, whatever rank arrives
// here ends as kOwnerRank.
class SettingsSetMemberRank final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_index = in.ReadU16();
        m_rank = ReadSigned(in);
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        if (m_index >= record.m_members.size()) return;
        record.m_members[m_index].rank = m_rank;
        record.RecomputeOwner();
    }

private:
    uint16_t m_index = 0;
    int32_t m_rank = 0;
};

class SettingsAddName final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override { return ReadMarker(in) && ReadText(in, m_name); }
    void Apply(GroupSettings& record) override
    {
        // An empty name is dropped here, while the full packet's name list keeps empty entries.
        if (!m_name.empty()) record.m_listedNames.push_back(m_name);
    }

private:
    std::string m_name;
};

// Reads a flag, three signed bytes and a flag, the same order as the options in the full packet,
// and replaces all five together.
class SettingsSetOptions final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_flag1 = ReadFlag(in);
        for (int32_t& v : m_values) v = ReadSigned(in);
        m_flag2 = ReadFlag(in);
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        record.m_optionFlag1 = m_flag1;
        record.m_optionValue1 = m_values[0];
        record.m_optionValue2 = m_values[1];
        record.m_optionValue3 = m_values[2];
        record.m_optionFlag2 = m_flag2;
    }

private:
    bool m_flag1 = false;
    int32_t m_values[3] = {};
    bool m_flag2 = false;
};

class SettingsRemoveMember final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_index = in.ReadU16();
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        if (m_index >= record.m_members.size()) return;
        EraseMember(record.m_members, record.m_sortedMembers, m_index);
        // The owner and deputy are held as indices, so they must be found again after the shift:
        // with the owner at 3, removing member 1 leaves that member at 2.
        record.RecomputeOwner();
    }

private:
    uint16_t m_index = 0;
};

class SettingsRemoveName final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_index = in.ReadU16();
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        // An index past the end is ignored. Operations run one after another, so a later index in
        // the same update counts in the already shortened list.
        if (m_index < record.m_listedNames.size()) record.m_listedNames.erase(record.m_listedNames.begin() + m_index);
    }

private:
    uint16_t m_index = 0;
};

// The fields of kinds 7 and 11: a 16-bit index or 32-bit id, a value and a bit range.
template <typename Key>
struct BitsFields {
    Key key = 0;
    int32_t value = 0;
    uint8_t low = 0;
    uint8_t high = 0;

    // The order of the reads is the wire layout: 8 bytes with a 16-bit key, 10 with a 32-bit one.
    // The bit range is not checked here but in WriteBitRange, when the operation is applied.
    void Read(PacketT& in)
    {
        key = ReadUnsigned<Key>(in);
        value = in.ReadI32();
        low = in.ReadU8();
        high = in.ReadU8();
    }
};

class SettingsSetMemberBits final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_fields.Read(in);
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        if (m_fields.key >= record.m_members.size()) return;
        // A range that WriteBitRange refuses leaves the member's bits as they were, so the result
        // needs no test.
        WriteBitRange(record.m_members[m_fields.key].bits, m_fields.value, m_fields.low, m_fields.high);
    }

private:
    BitsFields<uint16_t> m_fields;
};

// Kinds 8, 9 and 10: a 32-bit id and a value of one type.
class SettingsSetVar : public GroupSettingsOp {
public:
    // The operation's kind gives the value's type, so all 32 bits are used as the id; in the full
    // packet the top two bits carry the type and only 30 are left for the id.
    void Apply(GroupSettings& record) override { record.m_variables.Set(int32_t(m_id), m_value); }

protected:
    uint32_t m_id = 0;
    Variant m_value;
};

class SettingsSetVarInt final : public SettingsSetVar {
public:
    bool Decode(PacketT& in) override
    {
        m_id = in.ReadU32();
        m_value.SetInt(in.ReadI32());
        return true;
    }
};

class SettingsSetVarLong final : public SettingsSetVar {
public:
    bool Decode(PacketT& in) override
    {
        m_id = in.ReadU32();
        m_value.SetInt64(in.ReadI64());
        return true;
    }
};

// A text without its end fails the packet, and the update's Decode then reports Cut, so a
// half-read value is never applied.
class SettingsSetVarString final : public SettingsSetVar {
public:
    bool Decode(PacketT& in) override
    {
        m_id = in.ReadU32();
        std::string text;
        (void)ReadText(in, text);
        m_value.AssignStringView(text);
        return true;
    }
};

class SettingsSetVarBits final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_fields.Read(in);
        return true;
    }
    // The current int (0 when absent, empty or not an int) with the range replaced.
    void Apply(GroupSettings& record) override
    {
        const Variant* current = record.m_variables.Get(int32_t(m_fields.key));
        int32_t bits = current != nullptr ? current->AsInt() : 0;
        // Leaving before Set matters for a refused range: an absent variable is not created with
        // the value 0.
        if (!WriteBitRange(bits, m_fields.value, m_fields.low, m_fields.high)) return;
        Variant value;
        value.SetInt(bits);
        record.m_variables.Set(int32_t(m_fields.key), value);
    }

private:
    BitsFields<uint32_t> m_fields;
};

// Sets both fields at once; the extra value is always present here, while the full packet carries
// it only from version 4.
class SettingsSetNameAndExtra final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        (void)ReadText(in, m_name);
        m_extra = in.ReadI32();
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        record.m_name = m_name;
        record.m_extraValue = m_extra;
    }

private:
    std::string m_name;
    int32_t m_extra = 0;
};

// The same as kind 1 with a 16-bit value after the name. Without the marker the name and value are
// not read, and the false result keeps the operation out of the update.
class SettingsAddMemberWithValue final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        if (!ReadMarker(in) || !ReadText(in, m_name)) return false;
        m_value = in.ReadU16();
        return true;
    }
    void Apply(GroupSettings& record) override { record.AddMember(m_name, m_value); }

private:
    std::string m_name;
    int32_t m_value = 0;
};

// Touches neither the rank nor the position of the member, so the owner, the deputy and the sorted
// view are left alone.
class SettingsSetMemberFlag final : public GroupSettingsOp {
public:
    bool Decode(PacketT& in) override
    {
        m_index = in.ReadU16();
        m_flag = ReadFlag(in);
        return true;
    }
    void Apply(GroupSettings& record) override
    {
        if (m_index < record.m_members.size()) record.m_members[m_index].flag = m_flag;
    }

private:
    uint16_t m_index = 0;
    bool m_flag = false;
};

// Roster operations (kinds 1, 3, 4, 5).

class RosterAddMember final : public GroupRosterOp {
public:
    bool Decode(PacketT& in) override
    {
        if (!ReadMarker(in) || !ReadText(in, m_member.name)) return false;
        // World comes before rank here, but after it in the full roster and in the member update,
        // so the three readers cannot share one order.
        m_member.world = in.ReadU16();
        m_member.rank = ReadSigned(in);
        m_member.value64 = in.ReadU64();
        return true;
    }
    void Apply(GroupRoster& record) override
    {
        record.m_members.push_back(m_member);
        // The view was built for the old member count and would miss the new entry.
        record.m_sortedMembers.clear();
    }

private:
    GroupRosterMember m_member;
};

class RosterRemoveMember final : public GroupRosterOp {
public:
    bool Decode(PacketT& in) override
    {
        m_index = in.ReadU16();
        (void)in.ReadU8();
        // The marker comes last, so all the fields have been consumed by the time a wrong one
        // makes the operation unusable.
        return ReadMarker(in);
    }
    void Apply(GroupRoster& record) override
    {
        if (m_index < record.m_members.size()) EraseMember(record.m_members, record.m_sortedMembers, m_index);
    }

private:
    uint16_t m_index = 0;
};

// Replaces the name, the flag and both settings together.
class RosterSetDetails final : public GroupRosterOp {
public:
    bool Decode(PacketT& in) override
    {
        (void)ReadText(in, m_name);
        m_flag = ReadFlag(in);
        m_first = ReadSigned(in);
        m_second = ReadSigned(in);
        return true;
    }
    // The first signed byte is the second setting here, the reverse of the full packet.
    void Apply(GroupRoster& record) override
    {
        record.m_name = m_name;
        record.m_flag = m_flag;
        record.m_setting2 = m_first;
        record.m_setting1 = m_second;
    }

private:
    std::string m_name;
    bool m_flag = false;
    int32_t m_first = 0;
    int32_t m_second = 0;
};

// Replaces the whole member, name and flag included, so a field the packet does not carry would
// fall back to its default. The first byte is read and dropped; the name comes after the numbers
// here.
class RosterUpdateMember final : public GroupRosterOp {
public:
    bool Decode(PacketT& in) override
    {
        (void)in.ReadU8();
        m_index = in.ReadU16();
        m_member.rank = ReadSigned(in);
        m_member.world = in.ReadU16();
        m_member.value64 = in.ReadU64();
        (void)ReadText(in, m_member.name);
        m_member.flag = ReadFlag(in);
        return true;
    }
    // The sorted view is left as it was built.
    void Apply(GroupRoster& record) override
    {
        if (m_index < record.m_members.size()) record.m_members[m_index] = m_member;
    }

private:
    uint16_t m_index = 0;
    GroupRosterMember m_member;
};

// The pointer is never read: its type picks between the two overloads, so the update template can
// ask for either family. A null result is how an unknown kind, 0 included, ends the operation
// list.
std::unique_ptr<GroupSettingsOp> MakeOp(GroupSettingsOp*, uint8_t kind)
{
    switch (kind) {
    case 1: return std::make_unique<SettingsAddMember>();
    case 2: return std::make_unique<SettingsSetMemberRank>();
    case 3: return std::make_unique<SettingsAddName>();
    case 4: return std::make_unique<SettingsSetOptions>();
    case 5: return std::make_unique<SettingsRemoveMember>();
    case 6: return std::make_unique<SettingsRemoveName>();
    case 7: return std::make_unique<SettingsSetMemberBits>();
    case 8: return std::make_unique<SettingsSetVarInt>();
    case 9: return std::make_unique<SettingsSetVarLong>();
    case 10: return std::make_unique<SettingsSetVarString>();
    case 11: return std::make_unique<SettingsSetVarBits>();
    case 12: return std::make_unique<SettingsSetNameAndExtra>();
    case 13: return std::make_unique<SettingsAddMemberWithValue>();
    case 14: return std::make_unique<SettingsSetMemberFlag>();
    default: return nullptr;
    }
}

std::unique_ptr<GroupRosterOp> MakeOp(GroupRosterOp*, uint8_t kind)
{
    switch (kind) {
    case 1: return std::make_unique<RosterAddMember>();
    case 3: return std::make_unique<RosterRemoveMember>();
    case 4: return std::make_unique<RosterSetDetails>();
    case 5: return std::make_unique<RosterUpdateMember>();
    default: return nullptr;  // 2, 0 and above 5 end the list
    }
}

void ApplyInOrder(const std::vector<std::unique_ptr<GroupSettingsOp>>& ops, GroupSettings& record)
{
    for (const auto& op : ops) op->Apply(record);
}

// Runs from the last operation read to the first, the reverse of the settings, so an index counts
// in the list as the later-read operations left it. Reading remove 1, remove 3 for a, b, c, d
// takes out d, then b, and leaves a, c; run forwards, the 3 would lie past the end and d would
// stay.
void ApplyInOrder(const std::vector<std::unique_ptr<GroupRosterOp>>& ops, GroupRoster& record)
{
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) (*op)->Apply(record);
}

}  // namespace

bool WriteBitRange(int32_t& old, int32_t value, uint8_t low, uint8_t high)
{
    // Also keeps the shifts below 32, since a shift by 32 or more is undefined.
    if (low > high || high > 31) return false;
    const uint32_t mask = VarBitRange{low, high}.Mask() << low;
    // Only the bits of the range change and excess bits of the value are cut off. With low 4, high
    // 7 and an old value of 0xFF, writing 3 gives 0x3F, and so does writing 0x13. The work is done
    // unsigned so that negative values shift without trouble.
    old = int32_t((uint32_t(old) & ~mask) | ((uint32_t(value) << low) & mask));
    return true;
}

// A null type gives the shared empty value; otherwise a stored value wins over the type's default.
const Variant& GroupSettings::GetValue(const VarTypeRef& type)
{
    if (!type) return Variant::EmptyValue();
    const Variant* stored = m_variables.Get(type->Id());
    return stored != nullptr ? *stored : type->GetDefaultValue();
}

// Fills the record as it reads and appends to the lists without clearing them, so it needs a fresh
// record, and a result other than Read can leave one partly filled. The version decides which
// fields exist: member bits from 2, variables from 3, the extra value from 4, member values from 5
// and member flags from 6.
GroupDecode GroupSettings::Decode(PacketT& in)
{
    const uint8_t version = in.ReadU8();
    // Tested before the version is judged, so an empty packet is reported as Cut and not as
    // Stopped.
    if (in.Failed()) return GroupDecode::Cut;
    if (version == 0 || version > 6) return GroupDecode::Stopped;
    const uint8_t flags = in.ReadU8();
    if (in.Failed()) return GroupDecode::Cut;
    // Only the low two bits count, and they must be exactly 2: flags 2 and 6 pass, 1 and 3 do not.
    if ((flags & 3) != 2) return GroupDecode::Stopped;
    m_updateCounter = in.ReadU32();
    const int32_t time = in.ReadI32();
    // Versions up to 3 have their time shifted by kTimeOffset, but 0 stays 0. The sum is unsigned
    // because signed overflow would be undefined.
    m_timeValue = version <= 3 && time != 0 ? int32_t(uint32_t(time) + uint32_t(kTimeOffset)) : time;
    // Both counts stand ahead of the name and the options, far from the lists they measure, so
    // they are kept until then.
    const uint16_t members = in.ReadU16();
    const uint8_t names = in.ReadU8();
    if (in.Failed() || !ReadText(in, m_name)) return GroupDecode::Cut;
    if (version >= 4) m_extraValue = in.ReadI32();
    m_optionFlag1 = ReadFlag(in);
    m_optionValue1 = ReadSigned(in);
    m_optionValue2 = ReadSigned(in);
    m_optionValue3 = ReadSigned(in);
    m_optionFlag2 = ReadFlag(in);
    if (in.Failed()) return GroupDecode::Cut;
    m_members.reserve(members);
    for (uint16_t i = 0; i < members; ++i) {
        GroupSettingsMember member;
        if (!ReadText(in, member.name)) return GroupDecode::Cut;
        member.rank = ReadSigned(in);
        if (version >= 2) member.bits = in.ReadI32();
        if (version >= 5) member.value = in.ReadU16();
        if (version >= 6) member.flag = ReadFlag(in);
        if (in.Failed()) return GroupDecode::Cut;
        m_members.push_back(std::move(member));
    }
    // Needs the complete member list, and may overwrite the rank that was read for the owner.
    RecomputeOwner();
    m_listedNames.reserve(names);
    for (uint8_t i = 0; i < names; ++i) {
        std::string name;
        if (!ReadText(in, name)) return GroupDecode::Cut;
        m_listedNames.push_back(std::move(name));
    }
    if (version < 3) return GroupDecode::Read;
    const uint16_t variables = in.ReadU16();
    for (uint16_t i = 0; i < variables && !in.Failed(); ++i) {
        // The top two bits are the type and the lower 30 the id: 0x40000005 is variable 5 with a
        // 64-bit value, 0x80000005 the same id with a text.
        const uint32_t header = in.ReadU32();
        const int32_t id = int32_t(header & 0x3FFFFFFFu);
        Variant value;
        switch (header >> 30) {
        case 0:
            value.SetInt(in.ReadI32());
            break;
        case 1:
            value.SetInt64(in.ReadI64());
            break;
        case 2: {
            std::string text;
            if (!ReadText(in, text)) return GroupDecode::Cut;
            value.AssignStringView(text);
            break;
        }
        default:
            break;  // the id with an empty value
        }
        // A value whose read failed is not stored; the loop then ends and the last line reports
        // Cut.
        if (!in.Failed()) m_variables.Set(id, value);
    }
    return CutUnless(in);
}

void GroupSettings::AddMember(const std::string& name, int32_t value)
{
    if (name.empty()) return;
    GroupSettingsMember member;
    member.name = name;
    // While no owner index is held the new member gets the owner's rank, otherwise 0. Appending
    // moves nobody, so the indices already held stay right.
    member.rank = m_ownerIndex == -1 ? kOwnerRank : 0;
    member.value = value;
    m_members.push_back(std::move(member));
    m_sortedMembers.clear();
}

// The owner is the first member of the highest rank, the deputy the first other member with
// kDeputyRank; -1 stands for none. An empty record has neither.
void GroupSettings::RecomputeOwner()
{
    m_ownerIndex = -1;
    m_deputyIndex = -1;
    if (m_members.empty()) return;
    int32_t owner = 0;
    if (m_members.size() > 1) {
        int32_t best = m_members[0].rank;
        for (size_t i = 1; i < m_members.size(); ++i) {
            const int32_t rank = m_members[i].rank;
            // Strictly greater, so among equals the earlier member stays owner.
            if (rank > best) {
                // The overtaken member may itself be the deputy. With ranks deputy, deputy,
                // higher, index 1 is noted first, then index 2 takes over and the deputy becomes
                // 0.
                if (best == kDeputyRank) m_deputyIndex = owner;
                owner = int32_t(i);
                best = rank;
            } else if (m_deputyIndex == -1 && rank == kDeputyRank) {
                m_deputyIndex = int32_t(i);
            }
        }
    }
    m_ownerIndex = owner;
    // The owner gets the owner's rank even when its own was lower, so a lone member always has it.
    m_members[size_t(owner)].rank = kOwnerRank;
}

namespace {
// Compares exactly, case included; among equal names the first index wins, and -1 means not found.
template <typename Members>
int32_t FindName(const Members& members, const std::string& name)
{
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].name == name) return int32_t(i);
    }
    return -1;
}
const std::string& NameOf(const GroupSettingsMember& m) { return m.name; }
const std::string& RosterNameOf(const GroupRosterMember& m) { return m.name; }
}  // namespace

int32_t GroupSettings::IndexOfName(const std::string& name) const { return FindName(m_members, name); }

int32_t GroupSettings::IndexAtSortedPosition(int32_t position)
{
    // The mrv:: is needed because the method's own name hides the free function. The sorted view
    // is passed along with the members, so whatever adds or removes a member has to clear it.
    return mrv::IndexAtSortedPosition(m_sortedMembers, m_members, NameOf, RosterSortKey, position);
}

// Like the settings packet this appends to the lists, so it needs a fresh record. Flags come first
// here, and wrong ones give BadFormat.
GroupDecode GroupRoster::Decode(PacketT& in)
{
    const uint8_t flags = in.ReadU8();
    if (in.Failed()) return GroupDecode::Cut;
    if ((flags & 3) != 2) return GroupDecode::BadFormat;
    // The version byte is present only when bit 2 of the flags is set: flags 6 reads one, flags 2
    // means version 2, whose members carry no flag.
    const uint8_t version = (flags & 4) != 0 ? in.ReadU8() : 2;
    in.Skip(kUninterpreted);
    m_updateCounter = in.ReadU64();
    if (in.Failed() || !ReadText(in, m_name)) return GroupDecode::Cut;
    m_flag = ReadFlag(in);
    m_setting1 = ReadSigned(in);
    m_setting2 = ReadSigned(in);
    const uint16_t members = in.ReadU16();
    if (in.Failed()) return GroupDecode::Cut;
    m_members.reserve(members);
    for (uint16_t i = 0; i < members; ++i) {
        GroupRosterMember member;
        if (!ReadText(in, member.name)) return GroupDecode::Cut;
        // The 64-bit member value is not part of the full packet and keeps its default; the add
        // and update operations bring it.
        member.rank = ReadSigned(in);
        member.world = in.ReadU16();
        if (version >= 3) member.flag = ReadFlag(in);
        if (in.Failed()) return GroupDecode::Cut;
        m_members.push_back(std::move(member));
    }
    return GroupDecode::Read;
}

int32_t GroupRoster::IndexOfName(const std::string& name) const { return FindName(m_members, name); }

int32_t GroupRoster::IndexAtSortedPosition(int32_t position)
{
    // Uses DirectorySortKey where the settings use RosterSortKey, so the two views may order the
    // same names differently.
    return mrv::IndexAtSortedPosition(m_sortedMembers, m_members, RosterNameOf, DirectorySortKey, position);
}

template <typename Record, typename Op, typename Counter>
GroupDecode GroupRecordUpdate<Record, Op, Counter>::Decode(PacketT& in)
{
    in.Skip(kUninterpreted);
    m_counter = ReadUnsigned<Counter>(in);
    for (;;) {
        const uint8_t kind = in.ReadU8();
        if (in.Failed()) return GroupDecode::Cut;
        std::unique_ptr<Op> op = MakeOp(static_cast<Op*>(nullptr), kind);
        // An unknown kind is the normal end of the list, so a packet that stops without one is
        // Cut.
        if (op == nullptr) return GroupDecode::Read;
        const bool usable = op->Decode(in);
        if (in.Failed()) return GroupDecode::Cut;
        // An operation that was read but found unusable is left out, and the rest of the update
        // still counts.
        if (usable) m_operations.push_back(std::move(op));
    }
}

template <typename Record, typename Op, typename Counter>
bool GroupRecordUpdate<Record, Op, Counter>::Apply(Record& record) const
{
    // The update fits just one state of the record: at counter 7, update 7 is applied and makes it
    // 8, and the same update a second time is refused with nothing changed.
    if (record.m_updateCounter != uint64_t(m_counter)) return false;
    ApplyInOrder(m_operations, record);
    record.m_updateCounter += 1;
    return true;
}

// The template's bodies live in this source file, so each record type that is updated needs its
// instantiation here. The last argument sets the width of the counter read from the packet: 32
// bits for settings, 64 for rosters.
template struct GroupRecordUpdate<GroupSettings, GroupSettingsOp, uint32_t>;
template struct GroupRecordUpdate<GroupRoster, GroupRosterOp, uint64_t>;

}  // namespace mrv
