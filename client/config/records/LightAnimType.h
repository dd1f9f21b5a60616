// The light animation definition record: how a point light's intensity varies over time (a
// waveform, its speed, amplitude and offset) and three values kept for their consumers.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"

namespace mrv {

class LightAnimType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "LightAnimTypePool";
    static constexpr const char* kTypeName = "LightAnimType";
    static constexpr int32_t kOrdinal = 31;
    static constexpr int32_t kCacheBudget = 32;

    LightAnimType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 7; any other opcode refuses the record (it could never decode).
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // 1 sine, 2 rising ramp, 3 table, 4 square, 5 triangle; others a constant wave.
    int32_t waveform = 0;
    int32_t offset = 0;
    // 2048 is 1.0.
    int32_t amplitude = 2048;
    int32_t speed = 2048;
    float value5 = 15.0f;
    float value6 = 3.5f;
    float value7 = 0.0f;
};

}  // namespace mrv
