// The environment and environment placement decoders.
#include "client/config/records/EnvironmentTypes.h"

#include "client/config/RecordFields.h"

namespace mrv {

namespace {

// Decodes environment and environment placement records one opcode per call, storing what it reads
// in public fields that keep their header defaults when their opcode never occurs. Scaled 16-bit
// fields count in 1/256 steps, so 0x0180 becomes 1.5. Placement positions pass through Unpack, and
// each stored key also registers the map square it lies in. Both decoders return Ready whatever
// the opcode, and an opcode without a case consumes no bytes.
float ReadU16Scaled(PacketT& buffer) { return float(ReadU16(buffer)) * 0.00390625f; }

}  // namespace

const ArchiveStatus* EnvironmentType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: idA = ReadU16(buffer); break;
    case 2: scaleA = ReadU16Scaled(buffer); break;
    case 3: idC = ReadU16(buffer); break;
    case 4: scaleB = ReadU16Scaled(buffer); break;
    case 5: scaleD = ReadU16Scaled(buffer); break;
    case 6: colour = ReadU24(buffer); break;
    case 7:
        pairFirst = ReadU16(buffer);
        pairSecond = ReadU16(buffer);
        break;
    case 8: valueB = ReadU16(buffer); break;
    case 9: idF = ReadU16(buffer); break;
    case 10: scaleC = ReadU16Scaled(buffer); break;
    case 11: valueD = ReadU16(buffer); break;
    case 12: wordA = uint32_t(ReadS32(buffer)); break;
    case 13: valueE = ReadU16(buffer); break;
    case 14: valueG = ReadU16(buffer); break;
    case 15: wordB = uint32_t(ReadS32(buffer)); break;
    case 16: valueC = ReadU16(buffer); break;
    case 17: valueF = ReadU16(buffer); break;
    // Steps of 1/32: byte 32 gives 1.0 and 255 gives 7.96875.
    case 18: eighthA = float(ReadU8(buffer)) * 0.03125f; break;
    case 19: eighthB = float(ReadU8(buffer)) * 0.03125f; break;
    case 20: scaleE = ReadU16Scaled(buffer); break;
    case 21: valueA = ReadU16(buffer); break;
    case 22: idE = ReadU16(buffer); break;
    case 23: factorA = float(ReadU8(buffer)); break;
    case 24: percentA = float(ReadU8(buffer)) * 0.01f; break;
    case 25: scaleF = ReadU16Scaled(buffer); break;
    case 26:
        for (float& v : vector) v = ReadU16Scaled(buffer);
        break;
    case 27: valueH = ReadU16(buffer); break;
    case 28: signedValue = ReadS16(buffer); break;
    case 29: idB = ReadU16(buffer); break;
    case 30: idD = ReadU16(buffer); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

// Level sits in bits 28-29, x in 14-27 and z in 0-13, so 0x13200C80 is level 1, x 3200, z 3200.
// All ones must be caught first, or the masks would turn it into (3, 16383, 16383).
EnvironmentPosition EnvironmentPosition::Unpack(uint32_t packed)
{
    if (packed == 0xFFFFFFFFu) return {-1, 0, 0};
    return {int32_t(packed >> 28 & 3u), int32_t(packed >> 14 & 0x3FFFu), int32_t(packed & 0x3FFFu)};
}

const ArchiveStatus* EnvironmentPlacementType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 2: zoneKey = uint32_t(ReadU24(buffer)); break;
    case 3: {
        const EnvironmentPosition p = EnvironmentPosition::Unpack(uint32_t(ReadS32(buffer)));
        const EnvironmentPosition q = EnvironmentPosition::Unpack(uint32_t(ReadS32(buffer)));
        // Both positions are read before this test, so a truncated pair changes neither the map
        // nor the squares.
        if (buffer.Failed()) break;
        squareCopies[p] = q;
        // Squares are 64 tiles wide: x 3200 lies in square 50. Only the key p is registered, not
        // q.
        AddSquare(p.x >> 6, p.z >> 6);
        break;
    }
    case 4: {
        const EnvironmentPosition p = EnvironmentPosition::Unpack(uint32_t(ReadS32(buffer)));
        const ZoneRef value = ReadS32(buffer);
        if (buffer.Failed()) break;
        zoneReferences[p] = value;
        AddSquare(p.x >> 6, p.z >> 6);
        break;
    }
    default: break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
