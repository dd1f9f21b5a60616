// The group channel's snapshot and delta headers.
#include "client/state/GroupChannel.h"

namespace mrv {

namespace {
constexpr size_t kDeltaRevisionOffset = 8;
}  // namespace

bool GroupChannel::DecodeSnapshot(GroupChannel& channel, PacketT& in, DefinitionManager*, const char** reason)
{
    const uint8_t version = in.ReadU8();
    (void)in.ReadU8();
    const int32_t revision = in.ReadI32();
    if (in.Failed()) {
        *reason = "payload cut short";
        return false;
    }
    if (version >= kSnapshotVersionLimit) {
        *reason = "snapshot version not below 2";
        return false;
    }
    channel.revision = revision;
    return true;
}

bool GroupChannelDelta::Decode(GroupChannelDelta& delta, PacketT& in, DefinitionManager*, const char** reason)
{
    in.Skip(kDeltaRevisionOffset);
    const int32_t revision = in.ReadI32();
    const uint8_t op = in.ReadU8();
    if (in.Failed()) {
        *reason = "payload cut short";
        return false;
    }
    if (op >= kFirstOperation && op <= kLastOperation) {
        *reason = "delta operation not decoded";
        return false;
    }
    delta.revision = revision;
    return true;
}

}  // namespace mrv
