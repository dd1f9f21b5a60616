// The ground colour and ground texture decoders.
#include "client/config/records/GroundTypes.h"

#include "client/config/RecordFields.h"
#include "core/math/Colour.h"

namespace mrv {

namespace {

// Decodes ground colour and ground texture records, one opcode per call, into fields that keep
// their defaults when an opcode is absent. The colours of opcodes 1 and 7 pass through
// ConvertColour, while opcode 13 keeps its 24 bits as read. Both decoders share the texture id and
// scale readers.
constexpr uint32_t kNoColour = 0xFF00FF;

int32_t ReadTextureId(PacketT& buffer) { return ReadU16OrNone(buffer); }
// 128 is 1.0, so 64 halves the scale.
float ReadScale(PacketT& buffer) { return float(ReadU16(buffer)) / 128.0f; }

}  // namespace

uint32_t GroundColourType::ConvertColour(uint32_t rgb)
{
    if (rgb == kNoColour) return 0;
    const HslColour hsl = PackedRgbToHsl(rgb);
    // The low seven bits are the lightness: 127 becomes 74 and 64 becomes 37, rounded down. Hue
    // and saturation bits stay as they are.
    const uint32_t lightness = (hsl & 0x7Fu) * 74u / 127u;
    const uint32_t scaled = (hsl & ~0x7Fu & 0xFFFFu) | lightness;
    return GetHslToRgbTable()[scaled] * 256u + 255u;
}

const ArchiveStatus* GroundColourType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: {
        const uint32_t rgb = uint32_t(ReadU24(buffer));
        // A truncated colour leaves the earlier value in place.
        if (!buffer.Failed()) colour = ConvertColour(rgb);
        break;
    }
    case 2: textureId = ReadU8(buffer); break;
    case 3: textureId = ReadTextureId(buffer); break;
    case 7: {
        const uint32_t rgb = uint32_t(ReadU24(buffer));
        if (!buffer.Failed()) secondColour = ConvertColour(rgb);
        break;
    }
    case 9: textureScale = ReadScale(buffer); break;
    case 10: flag10 = false; break;
    case 11: value11 = ReadU8(buffer); break;
    case 12: flag12 = true; break;
    case 13: rawColour = ReadU24(buffer); break;
    case 14: value14 = ReadU8(buffer) * 4; break;
    case 16: value16 = ReadU8(buffer); break;
    case 20: value20 = ReadU16(buffer); break;
    case 21: flag21 = ReadU8(buffer) != 0; break;
    case 22: value22 = ReadU16(buffer); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

const ArchiveStatus* GroundTextureType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    // The three bytes must still be skipped, or the next opcode would be read from the middle of
    // them.
    case 1: (void)buffer.Skip(3); break;
    case 2: textureId = ReadTextureId(buffer); break;
    case 3: textureScale = ReadScale(buffer); break;
    case 4: flag4 = false; break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
