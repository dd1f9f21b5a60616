// The player-update decoder's start of a world: the local player's level and tile from the
// world-entry block, and the local player's entity in its slot of the player list.
#pragma once

#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

class PlayerEntityList;

struct LocalPlayerStart {
    int32_t level = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
};

class PlayerUpdateDecoder {
public:
    // Where the local player's entity goes; null keeps no entity.
    explicit PlayerUpdateDecoder(PlayerEntityList* players = nullptr) : m_players(players) {}

    void SetLocalIndex(int32_t index) { m_localIndex = index; }
    int32_t LocalIndex() const { return m_localIndex; }

    // Reads 2 bits level, 14 bits tile x and 14 bits tile z, most significant first, from the
    // read position; the position moves to the next whole byte (4 bytes). The local player's
    // slot gets a new entity at that tile. A block shorter than 4 bytes changes nothing.
    bool ReadLocalPlayerStart(PacketT& packet);

    const LocalPlayerStart& Start() const { return m_start; }

private:
    PlayerEntityList* m_players;
    int32_t m_localIndex = -1;
    LocalPlayerStart m_start;
};

}  // namespace mrv
