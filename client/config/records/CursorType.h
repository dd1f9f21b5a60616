// The cursor definition record: the sprite that becomes the mouse cursor and the hot spot
// inside it.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"

namespace mrv {

class CursorType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 64;
    static constexpr const char* kPoolName = "CursorTypePool";
    static constexpr const char* kTypeName = "CursorType";

    CursorType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 and 2; any other opcode reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // -1 without op 1: the system cursor.
    int32_t spriteId = -1;
    // (0, 0) without op 2: the sprite's top-left corner.
    uint8_t hotSpotX = 0;
    uint8_t hotSpotY = 0;
};

}  // namespace mrv
