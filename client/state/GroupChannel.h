// The group channel the player is in: one shared object held by the group channel holder, with
// its own variables (domain 9), its members (level cells, a name, presence, rank, state and two
// variable sets) and further listed names. A snapshot makes a new channel; a numbered update
// edits the current one when it carries the channel's counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/state/CellStateArray.h"
#include "client/state/SimpleVarDomain.h"
#include "core/container/Packet.h"

namespace mrv {

class DefinitionManager;
struct LevelTableDefaults;
class VarBitType;
class VarTypeSource;

// What the channel's decoders and operations read of the definitions: the level tables, the
// variable types of domains 0 and 9 and the bit-variables.
class GroupChannelDefinitions {
public:
    virtual ~GroupChannelDefinitions() = default;
    // Null while they load.
    virtual const LevelTableDefaults* LevelTables() = 0;
    // Null without definitions.
    virtual VarTypeSource* VarTypes() = 0;
    virtual std::shared_ptr<const VarBitType> BitVariable(int32_t id) = 0;
};

// The definition manager's (null: none, every decoder waits).
class ManagerChannelDefinitions final : public GroupChannelDefinitions {
public:
    explicit ManagerChannelDefinitions(DefinitionManager* manager) : m_manager(manager) {}
    const LevelTableDefaults* LevelTables() override;
    VarTypeSource* VarTypes() override;
    std::shared_ptr<const VarBitType> BitVariable(int32_t id) override;

private:
    DefinitionManager* m_manager;
};

// A member's cell of one level-table entry: record is the entry's index, flag the tenths flag
// (1: value counts tenths), value the points.
using LevelCell = CellState;

// How far a decoder got: Read, or Cut (the payload ended or a value could not be read: the
// caller keeps nothing of it), or TooManyPoints (a member announced more points than there are
// level-table entries), or Pending (a definition it needs is still loading).
enum class ChannelDecode { Read, Cut, TooManyPoints, Pending };
const char* ChannelDecodeReason(ChannelDecode result);

struct GroupChannelMember {
    static constexpr uint32_t kPointCap = 2000000000u;

    CellStateArray m_levels{0};
    std::string m_name;
    uint8_t m_flag = 0;
    int16_t m_presenceValue = 0;
    uint8_t m_present = 0;
    uint8_t m_rank = 0;
    int32_t m_state = 0;
    uint8_t m_extra = 0;
    // Written by the member variable packet; the channel decoders leave it alone.
    SimpleVarDomain m_sharedVariables;
    SimpleVarDomain m_listedVariables;

    // One member record: the name when withName, flags, points per level-table entry, listed
    // variables (domain 0), presence value, rank, state and extra byte.
    static ChannelDecode Decode(GroupChannelMember& member, PacketT& in, bool withName, GroupChannelDefinitions& definitions);
    // The cell's points capped, its level and base level from its entry.
    static void ApplyLevelRule(LevelCell& cell, const LevelTableDefaults& levels);
    // Every field but the shared variables, which stay empty in a copy.
    void CopyFrom(const GroupChannelMember& other);
};

class GroupChannel {
public:
    static constexpr uint8_t kSnapshotVersionLimit = 2;

    // Reads a snapshot payload into a fresh channel. Version 2 or more reads nothing further
    // and leaves the channel fresh.
    static ChannelDecode DecodeSnapshot(GroupChannel& channel, PacketT& in, GroupChannelDefinitions& definitions);

    // The first member of the highest rank, -1 without members.
    void RecomputeOwner();
    // 0 without members; the first member's state when it is 2 or 3, 0 when it is 0; else 1
    // when no later member's state is 0.
    int32_t GetStateSummary() const;

    uint64_t m_timeMs = 0;
    std::string m_name;
    uint8_t m_flag = 0;
    int16_t m_value16 = 0;
    SimpleVarDomain m_variables;
    std::vector<std::unique_ptr<GroupChannelMember>> m_members;
    std::vector<std::string> m_listedNames;
    int16_t m_ownerIndex = -1;
    uint32_t m_updateCounter = 0;
    uint32_t m_value32 = 0;
    uint64_t m_value64 = 0;
};

// One operation of an update.
class GroupChannelOp {
public:
    virtual ~GroupChannelOp() = default;
    // Reads the operation's fields after its opcode.
    virtual ChannelDecode Decode(PacketT& in, GroupChannelDefinitions& definitions) = 0;
    virtual void Apply(GroupChannel& channel, GroupChannelDefinitions& definitions) = 0;
};

struct GroupChannelUpdate {
    static constexpr uint8_t kFirstOperation = 1;
    static constexpr uint8_t kLastOperation = 14;

    // Skips 8 bytes, reads the number and the operations up to an opcode outside 1 to 14.
    static ChannelDecode Decode(GroupChannelUpdate& update, PacketT& in, GroupChannelDefinitions& definitions);
    // With the channel's counter equal to the number: every operation in order, then the
    // counter + 1. The channel's counter comes back.
    uint32_t Apply(GroupChannel& channel, GroupChannelDefinitions& definitions) const;

    uint32_t m_number = 0;
    std::vector<std::unique_ptr<GroupChannelOp>> m_operations;
};

// The current channel, none while the player is in no channel. A replaced or cleared channel
// lives on while another holder keeps it.
class GroupMemberLists {
public:
    const std::shared_ptr<GroupChannel>& Get() const { return m_channel; }
    void Set(std::shared_ptr<GroupChannel> channel) { m_channel = std::move(channel); }
    void Clear() { m_channel.reset(); }

private:
    std::shared_ptr<GroupChannel> m_channel;
};

}  // namespace mrv
