// The NPC model override packet.
#include "client/handlers/NpcOverrideHandlers.h"

#include "client/handlers/WireBytes.h"
#include "client/scene/EntityLists.h"

namespace mrv {

const HandlerStatus& HandleNpcModelOverride(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t entry = wire::ReadA(in);
    const int32_t value = int32_t(wire::ReadU32Order16_24_0_8(in));
    const int16_t second = in.ReadI16();
    const int32_t index = in.ReadU16();
    if (in.Failed()) return RejectPacket(168, "payload cut short");
    // Tested after the cut check, so a short payload is reported as cut and not by its entry
    // number. A refused entry never reaches SetModelOverride.
    if (entry >= NpcEntity::kModelOverrideEntries) return RejectPacket(168, "override entry out of range");
    if (!context.npcList) return HandlerStatus::Handled;
    // An index with no NPC is no error: the override is dropped, not kept for an NPC that appears
    // later.
    if (std::shared_ptr<NpcEntity> npc = context.npcList->Find(index)) npc->SetModelOverride(entry, value, second);
    return HandlerStatus::Handled;
}

}  // namespace mrv
