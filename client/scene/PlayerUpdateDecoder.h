// The player update decoder over the player slots: so far the local player's start, which the
// first region packet after entering a world carries ahead of its own fields.
#pragma once

#include <cstdint>

#include "client/scene/EntityLists.h"
#include "core/container/Packet.h"

namespace mrv {

struct PlayerStart {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
};

class PlayerUpdateDecoder {
public:
    static constexpr size_t kLocalPlayerStartBytes = 4;

    // localIndex points at the local player's index from the login reply (-1 before one).
    PlayerUpdateDecoder(PlayerEntityList& players, const int32_t* localIndex) : m_players(players), m_localIndex(localIndex) {}

    // Reads, most significant bit first from the read position, 2 bits level, 14 bits tile x
    // and 14 bits tile z, and moves to the next whole byte (4 bytes). False, with the position
    // kept, when fewer than 4 bytes are left.
    static bool PeekLocalPlayerStart(const PacketT& in, PlayerStart& start);
    // Reads the start (4 bytes) and puts a new local player at that tile into its slot (none
    // while there is no local player index); false, nothing changed and the position kept,
    // for a cut start.
    bool ReadLocalPlayerStart(PacketT& in, int32_t length);

    PlayerEntityList& Players() const { return m_players; }
    int32_t LocalIndex() const { return m_localIndex ? *m_localIndex : -1; }

private:
    PlayerEntityList& m_players;
    const int32_t* m_localIndex;
};

}  // namespace mrv
