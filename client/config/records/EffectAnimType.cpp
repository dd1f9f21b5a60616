// The effect animation decoder.
#include "client/config/records/EffectAnimType.h"

#include "client/config/RecordFields.h"

namespace mrv {

// Each case must consume its operand in full, even when the value is dropped, or the next opcode
// would be read from the wrong byte.
const ArchiveStatus* EffectAnimType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: modelId = ReadBigSmart(buffer); break;
    case 2: animationId = ReadBigSmart(buffer); break;
    // The factor is 1/128, so a stored 128 gives 1.0 (the field's default) and 64 gives 0.5.
    case 4: resizeHorizontal = float(ReadU16(buffer)) * 0.0078125f; break;
    case 5: resizeVertical = float(ReadU16(buffer)) * 0.0078125f; break;
    // Converts whole degrees to radians: a stored 90 becomes about 1.5708.
    case 6: rotation = float(ReadU16(buffer)) * 0.017453292f; break;
    // The stored byte is signed and relative to 64: 0 gives the default 64, and -64 gives 0.
    case 7: lightness = int16_t(ReadS8(buffer) + 64); break;
    case 8: (void)ReadU8(buffer); break;
    case 9:
        groundFitMode = kGroundFitMode;
        groundFitParameter = kDefaultGroundFit;
        break;
    case 10: playsOnce = true; break;
    case 15:
        groundFitMode = kGroundFitMode;
        groundFitParameter = ReadU16(buffer);
        break;
    case 16:
        groundFitMode = kGroundFitMode;
        groundFitParameter = ReadS32(buffer);
        break;
    case 40: ReadRecolourTable(buffer, recolour); break;
    case 41: ReadRecolourTable(buffer, retexture); break;
    case 44:
    case 45: (void)ReadU16(buffer); break;
    case 46: visibleInSpecialViews = false; break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
