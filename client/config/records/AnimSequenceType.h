// The animation sequence definition record with its constructor defaults and its embedded
// frame-data cache. Its opcodes are decoded by the sequence decoder; until that exists every
// opcode is refused.
#pragma once

#include "client/config/DefinitionCache.h"
#include "client/config/DefinitionType.h"

namespace mrv {

class AnimSequenceType : public DefinitionType {
public:
    static constexpr const char* kTypeName = "AnimSequenceType";

    AnimSequenceType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // Frame data by request key; the side list holds the loads in progress.
    DefinitionCache<16> m_frameData{"AnimSequenceType"};
    // The values of these opcodes replace the defaults.
    int32_t m_opcode25Value = -1;
    int32_t m_opcode2Value = -1;
    int32_t m_opcode5Value = 5;
    int32_t m_opcode6Value = -1;
    int32_t m_opcode7Value = -1;
    int32_t m_opcode8Value = 99;
    int32_t m_afterOpcode8Value = 0;
    int32_t m_opcode9Value = 4;
    int32_t m_opcode10Value = 3;
    int32_t m_opcode11Value = 2;
};

}  // namespace mrv
