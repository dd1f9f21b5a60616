// The light animation definition decoder.
#include "client/config/records/LightAnimType.h"

#include <bit>

#include "client/config/RecordFields.h"

namespace mrv {

const ArchiveStatus* LightAnimType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: waveform = ReadU8(buffer); break;
    case 2: speed = ReadU16(buffer); break;
    case 3: amplitude = ReadU16(buffer); break;
    case 4: offset = ReadS16(buffer); break;
    case 5: value5 = std::bit_cast<float>(uint32_t(ReadS32(buffer))); break;
    case 6: value6 = std::bit_cast<float>(uint32_t(ReadS32(buffer))); break;
    case 7: value7 = std::bit_cast<float>(uint32_t(ReadS32(buffer))); break;
    default:
        // Waiting would ask again for ever: the same bytes never decode.
        return Refuse("light animation opcode outside 1 to 7");
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
