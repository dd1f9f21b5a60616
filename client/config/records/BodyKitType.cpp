// The body kit decoder.
#include "client/config/records/BodyKitType.h"

#include <algorithm>

#include "client/config/RecordFields.h"

namespace mrv {

// Each opcode fills one part of a body kit: its slot, model ids, flag, recolour and retexture
// data, or head models. Opcodes it does not know consume nothing, and the answer is Ready in every
// case.
const ArchiveStatus* BodyKitType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: bodySlot = ReadU8(buffer); break;
    case 2: {
        const int32_t n = ReadU8(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(n), 2)) break;
        std::vector<int32_t> ids(size_t(n), -1);
        for (int32_t& id : ids) id = ReadBigSmart(buffer);
        // The list is read aside and moved in whole, so a failed read keeps the previous body
        // models.
        if (!buffer.Failed()) bodyModelIds = std::move(ids);
        break;
    }
    case 3: flag = true; break;
    case 40: ReadRecolourTable(buffer, recolour); break;
    case 41: ReadRecolourTable(buffer, retexture); break;
    case 44: recolourIndices = IndexListOfMask(uint32_t(ReadU16(buffer))); break;
    case 45: retextureIndices = IndexListOfMask(uint32_t(ReadU16(buffer))); break;
    case 60:
    case 61:
    case 62:
    case 63:
    // Opcode 62 sets head slot 2.
    case 64: headModelIds[size_t(opcode - 60)] = ReadBigSmart(buffer); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

bool BodyKitType::HasNoHead() const
{
    return std::all_of(headModelIds.begin(), headModelIds.end(), [](int32_t id) { return id == -1; });
}

}  // namespace mrv
