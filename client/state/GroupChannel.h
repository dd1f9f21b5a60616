// The group channel the player is in: one shared object held by the group channel holder, with
// its own variables (domain 9) and its member records, each with a name and variables. A
// snapshot makes a new channel, a delta edits the current one at the expected revision.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/state/SimpleVarDomain.h"
#include "core/container/Packet.h"

namespace mrv {

class DefinitionManager;

struct GroupChannelMember {
    std::string name;
    SimpleVarDomain variables;
};

class GroupChannel {
public:
    static constexpr uint8_t kSnapshotVersionLimit = 2;

    // Reads a snapshot payload into a fresh channel: the version byte (below 2), a byte, then the
    // revision (payload bytes 2 to 5). False with the reason when it is cut short or of another
    // version.
    static bool DecodeSnapshot(GroupChannel& channel, PacketT& in, DefinitionManager* definitions,
                               const char** reason);

    int64_t id = 0;
    std::string name;
    uint8_t flags = 0;
    int32_t revision = 0;
    SimpleVarDomain variables;
    std::vector<std::unique_ptr<GroupChannelMember>> members;
};

// One edit of a delta.
class GroupChannelOperation {
public:
    virtual ~GroupChannelOperation() = default;
    virtual void Apply(GroupChannel& channel, DefinitionManager* definitions) = 0;
};

struct GroupChannelDelta {
    static constexpr uint8_t kFirstOperation = 1;
    static constexpr uint8_t kLastOperation = 14;

    // Reads the revision the delta expects (payload bytes 8 to 11) and its operations up to an op
    // byte outside 1 to 14. False with the reason when it is cut short or holds an operation this
    // decoder does not read.
    static bool Decode(GroupChannelDelta& delta, PacketT& in, DefinitionManager* definitions, const char** reason);

    int32_t revision = 0;
    std::vector<std::unique_ptr<GroupChannelOperation>> operations;
};

// The current channel, none while the player is in no channel. A replaced or cleared channel
// lives on while another holder keeps it.
class GroupChannelHolder {
public:
    const std::shared_ptr<GroupChannel>& Get() const { return m_channel; }
    void Set(std::shared_ptr<GroupChannel> channel) { m_channel = std::move(channel); }
    void Clear() { m_channel.reset(); }

private:
    std::shared_ptr<GroupChannel> m_channel;
};

}  // namespace mrv
