// The local player's start.
#include "client/scene/PlayerUpdateDecoder.h"

#include <memory>

namespace mrv {

bool PlayerUpdateDecoder::PeekLocalPlayerStart(const PacketT& in, PlayerStart& start)
{
    if (in.Remaining() < kLocalPlayerStartBytes) return false;
    const uint8_t* at = in.Data() + in.position;
    const uint32_t bits = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
    start.level = int32_t(bits >> 30);
    start.x = int32_t((bits >> 16) & 0x3FFF);
    start.z = int32_t((bits >> 2) & 0x3FFF);
    return true;
}

bool PlayerUpdateDecoder::ReadLocalPlayerStart(PacketT& in, int32_t length)
{
    PlayerStart start;
    if (length < int32_t(kLocalPlayerStartBytes) || !PeekLocalPlayerStart(in, start)) return false;
    in.Skip(kLocalPlayerStartBytes);
    const int32_t index = LocalIndex();
    // Before the login reply has named the local player's slot there is no one to place.
    if (index < 0 || index >= PlayerEntityList::kSlots) return true;
    auto player = std::make_shared<PlayerEntity>();
    player->level = start.level;
    player->tileX = start.x;
    player->tileZ = start.z;
    if (const std::shared_ptr<PlayerEntity>& previous = m_players.Get(index)) player->name = previous->name;
    m_players.Set(index, std::move(player));
    return true;
}

}  // namespace mrv
