// Record types whose decoders are not written yet refuse every opcode, so no record is built
// from bytes nobody read.
#include "client/config/records/NpcType.h"

namespace mrv {

const ArchiveStatus* NpcType::DecodeOpcode(PacketT&, int32_t) { return Refuse("NPC opcodes are not decoded yet"); }

}  // namespace mrv
