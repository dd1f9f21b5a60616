// The batched zone update's walk over the zone table.
#include "client/protocol/ZoneBatch.h"

namespace mrv {

// Checks that the whole payload is present before it reads anything, passes the three header bytes
// to the zone, then takes sub-opcodes until the position reaches the payload's end. A row with a
// handler reads its own body; a row without one is stepped over by its fixed size.
const PacketHandlerResult& WalkZoneBatch(PacketT& packet, int payloadLength, IsaacRandom* cipher, IZoneBase& zone)
{
    const uint64_t start = packet.position;
    const uint64_t length = payloadLength < 0 ? 0 : uint64_t(payloadLength);
    if (length < 3 || start > packet.Size() || packet.Size() - start < length) {
        return PacketHandlerResult::Failed;
    }
    const uint64_t end = start + length;
    packet.ClearFailure();
    const uint8_t x = packet.ReadU8();
    const uint8_t z = packet.ReadU8();
    const uint8_t level = packet.ReadU8();
    zone.SetZoneBase(x, z, level);
    while (packet.position < end) {
        ZonePacketDescriptor* entry = FindZonePacket(packet.ReadU8());
        if (entry == nullptr) {
            return PacketHandlerResult::Failed;
        }
        if (entry->m_handler) {
            entry->m_handler(packet, entry->m_size, cipher);
            if (packet.Failed() || packet.position > end) {
                return PacketHandlerResult::Failed;
            }
        } else {
            // The sign is tested before the cast, as a negative size would turn into a huge
            // unsigned one.
            if (entry->m_size < 0 || end - packet.position < uint64_t(entry->m_size)) {
                return PacketHandlerResult::Failed;
            }
            packet.position += uint64_t(entry->m_size);
        }
    }
    return PacketHandlerResult::Handled;
}

}  // namespace mrv
