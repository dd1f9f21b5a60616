// The group channel packets.
#include "client/handlers/GroupChannelHandlers.h"

#include <utility>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/state/ChangeTracker.h"
#include "client/state/GroupChannel.h"
#include "client/state/VarIdAndValue.h"

namespace mrv {

namespace {

// Keeps the group channel held by the context in step with three packets: one replaces or clears
// the whole channel, one edits it in place and one sets variables of a single member. Each decodes
// its payload completely before it touches the channel, so a packet that must wait for definitions
// can be run again from an unchanged state. The change stamp is marked first, whatever the
// outcome.
constexpr int32_t kSnapshotOpcode = 153;
constexpr int32_t kUpdateOpcode = 179;
constexpr int32_t kMemberOpcode = 149;
// Member variables are read with the types of domain 0.
constexpr int32_t kMemberVarDomain = 0;

void Touch(HandlerContext& context, uint32_t stamp)
{
    if (context.changes) context.changes->Mark(stamp);
}

}  // namespace

const HandlerStatus& HandleGroupChannelSnapshot(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupChannelStamp);
    // An empty payload is a complete message meaning that there is no channel; it must not reach
    // the decoder.
    if (length == 0) {
        if (context.groupChannel) context.groupChannel->Clear();
        return HandlerStatus::Handled;
    }
    // Decoded into a new object, so the current channel stays whole if the read has to wait or
    // fails.
    auto channel = std::make_shared<GroupChannel>();
    ManagerChannelDefinitions definitions(context.definitions);
    const ChannelDecode read = GroupChannel::DecodeSnapshot(*channel, in, definitions);
    if (read == ChannelDecode::Pending) return HandlerStatus::Retry;
    if (read != ChannelDecode::Read) return RejectPacket(kSnapshotOpcode, ChannelDecodeReason(read));
    // Without a holder in the context the decoded channel is dropped and the packet still counts
    // as handled.
    if (context.groupChannel) context.groupChannel->Set(std::move(channel));
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupChannelUpdate(HandlerContext& context, PacketT& in, int32_t)
{
    Touch(context, ChangeTracker::kGroupChannelStamp);
    GroupChannelUpdate update;
    ManagerChannelDefinitions definitions(context.definitions);
    const ChannelDecode read = GroupChannelUpdate::Decode(update, in, definitions);
    if (read == ChannelDecode::Pending) return HandlerStatus::Retry;
    if (read != ChannelDecode::Read) return RejectPacket(kUpdateOpcode, ChannelDecodeReason(read));
    // Looked up after decoding, so an update that is still waiting for definitions returns Retry
    // even when there is no channel.
    GroupChannel* channel = context.groupChannel ? context.groupChannel->Get().get() : nullptr;
    if (channel == nullptr) return RejectPacket(kUpdateOpcode, "no group channel");
    update.Apply(*channel, definitions);
    return HandlerStatus::Handled;
}

const HandlerStatus& HandleGroupMemberVariables(HandlerContext& context, PacketT& in, int32_t length)
{
    Touch(context, ChangeTracker::kGroupMemberStamp);
    const uint16_t index = in.ReadU16();
    // Only the value 1 clears; with any other value the pairs are added to what the member already
    // has.
    const uint8_t clear = in.ReadU8();
    if (in.Failed()) {
        return RejectPacket(kMemberOpcode, "payload cut short");
    }
    GroupChannel* channel = context.groupChannel ? context.groupChannel->Get().get() : nullptr;
    if (channel == nullptr) {
        return RejectPacket(kMemberOpcode, "no group channel");
    }
    // With five members the valid indexes are 0 to 4; this guards the access to m_members below.
    if (index >= channel->m_members.size()) {
        return RejectPacket(kMemberOpcode, "member index beyond the member count");
    }
    // Every pair is read before the member changes.
    std::vector<VariableValue> pairs;
    // The pairs have no count and run to the end of the payload. A length of 3 is just the index
    // and the clear byte, so no pair is read.
    while (in.position < uint64_t(length)) {
        // Tested inside the loop because a packet without pairs needs no definitions.
        if (context.definitions == nullptr) {
            return RejectPacket(kMemberOpcode, "no definitions");
        }
        VariableValue pair;
        const VariableReadResult read =
            ReadVarIdAndValue(*context.definitions, FindVarDomain(kMemberVarDomain), pair, in);
        if (read == VariableReadResult::Pending) {
            // The pairs collected so far are discarded and read again on the next run.
            return HandlerStatus::Retry;
        }
        if (read != VariableReadResult::Read) {
            return RejectPacket(kMemberOpcode, VariableReadReason(read));
        }
        pairs.push_back(std::move(pair));
    }
    GroupChannelMember& member = *channel->m_members[index];
    // Clearing must come before the new values are set, or it would wipe them too.
    if (clear == 1) {
        member.m_sharedVariables.Clear();
    }
    for (const VariableValue& pair : pairs) {
        member.m_sharedVariables.SetValue(pair.type, pair.value);
    }
    return HandlerStatus::Handled;
}

}  // namespace mrv
