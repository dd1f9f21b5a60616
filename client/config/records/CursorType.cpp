// The cursor definition decoder.
#include "client/config/records/CursorType.h"

#include "client/config/RecordFields.h"

namespace mrv {

// Each call reads the fields of one opcode; a repeated opcode overwrites the earlier values, and
// an unknown one leaves the record unchanged.
const ArchiveStatus* CursorType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: spriteId = ReadBigSmart(buffer); break;
    case 2:
        hotSpotX = uint8_t(ReadU8(buffer));
        hotSpotY = uint8_t(ReadU8(buffer));
        break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
