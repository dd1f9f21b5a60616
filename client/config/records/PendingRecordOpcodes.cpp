// Record types whose decoders are not written yet refuse every opcode, so no record is built
// from bytes nobody read.
#include "client/config/records/AnimSequenceType.h"

namespace mrv {

const ArchiveStatus* AnimSequenceType::DecodeOpcode(PacketT&, int32_t)
{
    return Refuse("animation sequence opcodes are not decoded yet");
}

}  // namespace mrv
