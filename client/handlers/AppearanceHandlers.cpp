// The appearance packets: the character is found (or, for a display player, made), then the
// body block is decoded whole before it is applied.
#include "client/handlers/AppearanceHandlers.h"

#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerAppearance.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

namespace {

// Decodes the body from the read position to the payload's end and applies it: Retry while
// the definitions it reads are not ready, Failed (nothing applied) for a bad body.
const HandlerStatus& ApplyBody(HandlerContext& context, int32_t opcode, PlayerEntity& player, PacketT& in,
                               int32_t mode)
{
    EntityUpdateBlock block(AppearanceRecordsFor(player, context.definitions), &player, in, mode);
    const char* reason = block.Decode();
    if (reason == kAppearanceNotReady) return HandlerStatus::Retry;
    if (reason != nullptr) return RejectPacket(opcode, reason);
    block.ApplyToCharacter();
    return HandlerStatus::Handled;
}

}  // namespace

const HandlerStatus& HandleLocalPlayerAppearance(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t mode = in.ReadI8();
    if (in.Failed()) return RejectPacket(160, "payload cut short");
    // No session yet, or its player not made yet: the packet waits for it.
    if (context.playerList == nullptr || context.localPlayerIndex == -1) return HandlerStatus::Retry;
    const std::shared_ptr<PlayerEntity>& player = context.playerList->Get(context.localPlayerIndex);
    if (!player) return HandlerStatus::Retry;
    return ApplyBody(context, 160, *player, in, mode);
}

const HandlerStatus& HandleDisplayPlayerAppearance(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t number = in.ReadU8();
    const int32_t mode = in.ReadI8();
    if (in.Failed()) return RejectPacket(146, "payload cut short");
    if (context.playerList == nullptr) return HandlerStatus::Retry;
    PlayerEntityList& list = context.playerList->PreviewPlayers();
    const int32_t id = DisplayPlayerId(number);
    const bool existed = list.GetOrCreateById(id, false) != nullptr;
    std::shared_ptr<PlayerEntity> player = list.GetOrCreateById(id, true);
    if (!player) return HandlerStatus::Retry;
    const HandlerStatus& status = ApplyBody(context, 146, *player, in, mode);
    // A body that is not applied leaves no display player behind.
    if (&status != &HandlerStatus::Handled && !existed) list.RemoveById(id);
    return status;
}

const HandlerStatus& HandleRemoveDisplayPlayer(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t number = in.ReadU8();
    if (in.Failed()) return RejectPacket(137, "payload cut short");
    if (context.playerList != nullptr) context.playerList->PreviewPlayers().RemoveById(DisplayPlayerId(number));
    return HandlerStatus::Handled;
}

}  // namespace mrv
