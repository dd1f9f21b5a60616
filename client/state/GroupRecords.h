// The group settings and group roster records: each arrives whole in a full packet and is kept
// current by numbered updates of small operations. Settings keep the owner and deputy rule and
// serve the group's variables as a variable domain; both keep a sorted view of their members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/state/SortedNames.h"
#include "client/state/VarDomain.h"
#include "client/values/KeyedVariantMap.h"
#include "core/container/Packet.h"

namespace mrv {

// How far a full record or an update decoded: Read; Stopped (a full settings record with a
// version or format it does not read: kept fresh); BadFormat (a roster with unreadable format
// flags); Cut (the payload ended inside it).
enum class GroupDecode { Read, Stopped, BadFormat, Cut };

struct GroupSettingsMember {
    std::string name;
    int32_t rank = 0;
    int32_t bits = 0;
    int32_t value = 0;
    bool flag = false;
};

class GroupSettings final : public VarDomain {
public:
    static constexpr int32_t kOwnerRank = 126;
    static constexpr int32_t kDeputyRank = 125;
    static constexpr int32_t kTimeOffset = 16912800;

    // The stored value (an empty one too), else the type's default.
    const Variant& GetValue(const VarTypeRef& type) override;
    // Scripts cannot change group variables.
    void SetValue(const VarTypeRef&, const Variant&) override {}
    void SetBits(const VarBitTypeRef&, int32_t, bool* = nullptr) override {}

    // The body of a full packet after the selector.
    GroupDecode Decode(PacketT& in);
    // Appends a member (rank 126 without an owner, else 0); an empty name adds nothing.
    void AddMember(const std::string& name, int32_t value);
    void RecomputeOwner();
    // The member whose name equals name byte for byte, -1 when none.
    int32_t IndexOfName(const std::string& name) const;
    // The member at a position of the lower-cased name order, -1 outside it.
    int32_t IndexAtSortedPosition(int32_t position);

    uint64_t m_updateCounter = 0;
    std::string m_name;
    int32_t m_timeValue = 0;
    int32_t m_extraValue = 0;
    bool m_optionFlag1 = false;
    int32_t m_optionValue1 = 0;
    int32_t m_optionValue2 = 0;
    int32_t m_optionValue3 = 0;
    bool m_optionFlag2 = false;
    std::vector<GroupSettingsMember> m_members;
    SortedNameOrder m_sortedMembers;
    int32_t m_ownerIndex = -1;
    int32_t m_deputyIndex = -1;
    std::vector<std::string> m_listedNames;
    KeyedVariantMap m_variables;
};

struct GroupRosterMember {
    int32_t rank = 0;
    int32_t world = 0;
    uint64_t value64 = 0;
    std::string name;
    bool flag = false;
};

class GroupRoster {
public:
    // The body of a full packet after the selector.
    GroupDecode Decode(PacketT& in);
    int32_t IndexOfName(const std::string& name) const;
    // The member at a position of the normalised name order, -1 outside it.
    int32_t IndexAtSortedPosition(int32_t position);

    std::vector<GroupRosterMember> m_members;
    SortedNameOrder m_sortedMembers;
    uint64_t m_updateCounter = 0;
    std::string m_name;
    bool m_flag = false;
    int32_t m_setting2 = -1;
    int32_t m_setting1 = -1;
};

class GroupSettingsOp {
public:
    // Reads the fields after the kind byte; false: the operation is dropped.
    virtual bool Decode(PacketT& in) = 0;
    virtual void Apply(GroupSettings& record) = 0;
    virtual ~GroupSettingsOp() = default;
};

class GroupRosterOp {
public:
    virtual bool Decode(PacketT& in) = 0;
    virtual void Apply(GroupRoster& record) = 0;
    virtual ~GroupRosterOp() = default;
};

// The update of a settings or roster record: its number and its operations in wire order.
template <typename Record, typename Op, typename Counter>
struct GroupRecordUpdate {
    Counter m_counter = 0;
    std::vector<std::unique_ptr<Op>> m_operations;

    // Skips 8 bytes, reads the counter, then operations up to an ending kind byte; Cut when
    // the payload ends first (nothing of it applies).
    GroupDecode Decode(PacketT& in);
    // With the record's counter equal to the update's: the operations (settings first to last,
    // rosters last to first), then the counter + 1. False when the counters differ.
    bool Apply(Record& record) const;
};

using GroupSettingsUpdate = GroupRecordUpdate<GroupSettings, GroupSettingsOp, uint32_t>;
using GroupRosterUpdate = GroupRecordUpdate<GroupRoster, GroupRosterOp, uint64_t>;

// The bit write of the settings operations: bits low..high of old replaced by value's low bits.
// False for low above high or a bit above 31.
bool WriteBitRange(int32_t& old, int32_t value, uint8_t low, uint8_t high);

}  // namespace mrv
