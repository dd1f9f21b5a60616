/*
 * Hands the player update packet to the context's decoder together with the block reader and the
 * current ticks, and turns any reason the decoder returns into a rejection.
 */
#include "client/handlers/PlayerUpdateHandlers.h"

#include "client/config/TickSyncTable.h"
#include "client/scene/EntityBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"

namespace mrv {

const HandlerStatus& HandlePlayerUpdate(HandlerContext& context, PacketT& in, int32_t length)
{
    if (context.players == nullptr || context.entityBlocks == nullptr) {
        in.Seek(in.Size());
        return HandlerStatus::Handled;
    }
    EntityBlockReader& reader = *context.entityBlocks;
    EntityBlockTimes times;
    times.tick = context.logicTicks ? *context.logicTicks : 0;
    if (TickSyncTable* table = TickSyncTable::Instance()) times.syncTick = table->CurrentTick();
    PlayerUpdateDecoder& players = *context.players;
    // Set again for every packet, before the read, so the decoder works with the context's present
    // local player.
    players.SetLocalIndex(context.localPlayerIndex);
    if (const char* reason = players.ReadPlayerUpdate(in, length, reader, times)) return RejectPacket(36, reason);
    return HandlerStatus::Handled;
}

}  // namespace mrv
