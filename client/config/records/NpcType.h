// The NPC definition record. Its opcodes are decoded by the NPC record decoder; until that
// exists every opcode is refused.
#pragma once

#include "client/config/DefinitionType.h"

namespace mrv {

class NpcType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "NpcType";

    NpcType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }
};

}  // namespace mrv
