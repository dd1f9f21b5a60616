// The chat message packets, the game message, the chat filter values and overhead chat.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Packets 14, 21, 86, 72, 51, 46, 92, 186, 134, 113 and 61: one message each into the chat
// history, repeats (by message id) and filtered senders dropped. Retry while the chat codec
// is on its way (before reading) or the phrase list is not made or its set still loads
// (before recording the id); a cut packet, a stream the codec cannot decode and a phrase id
// the loaded sets lack fail the packet with nothing changed.
const HandlerStatus& HandleNamedChannelChat(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePrivateChat(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePrivatePhrase(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleNamedChannelPhrase(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleRosterChat(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleRosterPhrase(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleRosterNotice(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupChannelChat(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupChannelPhrase(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleNamedChat(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleNamedPhrase(HandlerContext& context, PacketT& in, int32_t length);
// Packet 2: a game message into the chat history, or a console line or input line.
const HandlerStatus& HandleGameMessage(HandlerContext& context, PacketT& in, int32_t length);
// Packet 73: the two chat filter values.
const HandlerStatus& HandleChatFilters(HandlerContext& context, PacketT& in, int32_t length);
// Packet 74: a player in view speaks; its overhead text and a chat message. An empty player
// slot, an index of 2048 or more, an undecodable stream and an unknown phrase fail the packet.
const HandlerStatus& HandleOverheadChat(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv
