#include "client/scene/PlayerUpdateDecoder.h"

#include <memory>

#include "client/scene/EntityLists.h"

namespace mrv {

bool PlayerUpdateDecoder::ReadLocalPlayerStart(PacketT& packet)
{
    if (packet.Remaining() < 4) {
        return false;
    }
    const uint32_t bits = packet.ReadU32() >> 2;
    m_start.level = int32_t(bits >> 28) & 3;
    m_start.tileX = int32_t(bits >> 14) & 0x3FFF;
    m_start.tileZ = int32_t(bits) & 0x3FFF;
    if (m_players != nullptr && m_localIndex > 0) {
        auto player = std::make_shared<PlayerEntity>();
        player->level = m_start.level;
        player->tileX = m_start.tileX;
        player->tileZ = m_start.tileZ;
        m_players->Set(m_localIndex, std::move(player));
    }
    return true;
}

}  // namespace mrv
