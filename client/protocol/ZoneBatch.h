// The batched zone update (server packet 6): three header bytes set the zone base, then
// sub-messages, each a one-byte sub-opcode and its body, run through the zone table's handlers.
#pragma once

#include <cstdint>

#include "client/protocol/PacketTables.h"

namespace mrv {

// Receives the three header bytes of a batch.
class IZoneBase {
public:
    virtual ~IZoneBase() = default;
    virtual void SetZoneBase(uint8_t x, uint8_t z, uint8_t level) = 0;
};

// Walks a batch whose payload starts at the packet's position and is payloadLength bytes.
// Ends Failed on a sub-opcode above 14, a sub-message that cannot be skipped (no handler and no
// fixed size), one that runs past the payload, or a payload shorter than its header; the
// sub-messages before stay applied.
const PacketHandlerResult& WalkZoneBatch(PacketT& packet, int payloadLength, IsaacRandom* cipher, IZoneBase& zone);

}  // namespace mrv
