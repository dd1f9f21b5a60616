// The label mask decoder.
#include "client/config/records/LabelMaskType.h"

#include "client/config/RecordFields.h"

namespace mrv {

const ArchiveStatus* LabelMaskType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 2: {
        const int32_t count = ReadSmart(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 1)) break;
        // Only the labels of the last opcode 2 remain.
        (void)labelFlags.Resize(size_t(kLabelCount), 0);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t label = ReadSmart(buffer);
            if (!buffer.Failed() && label < kLabelCount) labelFlags[size_t(label)] = 1;
        }
        hasLabels = count != 0;
        break;
    }
    case 3: {
        // Values this client does not use: read and dropped.
        (void)ReadU8(buffer);
        const int32_t count = ReadSmart(buffer);
        if (buffer.Failed() || !CountFits(buffer, uint64_t(count), 2)) break;
        for (int32_t i = 0; i < count && !buffer.Failed(); ++i) {
            (void)ReadSmart(buffer);
            (void)ReadU8(buffer);
        }
        break;
    }
    default:
        break;
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
