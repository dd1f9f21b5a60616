// The friend, ignore and chat-channel packets and the two small social-state packets.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Packet 13: records update, rename or append friends (at most 400), log-in and log-out
// notices are made or withdrawn; then the state becomes 2, the list is sorted and the friend
// markers refreshed. A cut record is dropped (logged); the records before it stay.
const HandlerStatus& HandleFriendListUpdate(HandlerContext& context, PacketT& in, int32_t length);
// Packet 77: records update or append ignore entries (at most 400); a cut record as above.
const HandlerStatus& HandleIgnoreListUpdate(HandlerContext& context, PacketT& in, int32_t length);
// Packet 85: the channel's names, rank setting and members; length 0 leaves the channel. A
// cut packet changes nothing (Failed).
const HandlerStatus& HandleChannelFull(HandlerContext& context, PacketT& in, int32_t length);
// Packet 24: one member added, updated or (rank -128) removed.
const HandlerStatus& HandleChannelMember(HandlerContext& context, PacketT& in, int32_t length);
// Packet 95: the friend list is being loaded.
const HandlerStatus& HandleSocialListsLoading(HandlerContext& context, PacketT& in, int32_t length);
// Packet 32: the social setting byte.
const HandlerStatus& HandleSocialSetting(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
