// The sky box and parameter-set decoders.
#include "client/config/records/SkyBoxType.h"

#include "client/config/RecordFields.h"

namespace mrv {

const ArchiveStatus* SkyBoxType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: value1 = ReadU16(buffer); break;
    case 2: {
        // The count is a single byte, so the list has at most 255 ids. A count of 0 leaves it
        // empty.
        const size_t count = size_t(ReadU8(buffer));
        (void)ids2.Resize(0, 0);
        (void)ids2.Resize(count, 0);
        for (size_t i = 0; i < count; ++i) {
            ids2[i] = uint16_t(ReadU16(buffer));
        }
        break;
    }
    case 3: value3 = ReadU8(buffer); break;
    case 4: value4 = ReadU8(buffer); break;
    case 5: modelId = ReadBigSmart(buffer); break;
    case 6: materialId = ReadBigSmart(buffer); break;
    default: break;
    }
    // Ready is returned even when a field was cut short; the caller has to look at the packet's
    // failure flag.
    return ArchiveStatus::Ready;
}

const ArchiveStatus* ParamSetType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    // Only the parameter list has fields here, and DecodeParams supplies the status for it.
    if (opcode == 249) {
        return DecodeParams(buffer);
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
