// The overhead bar definition record: the sprite pair of each of three states, the fill step
// and the fade timing of a bar drawn above a character; its sprites come through the bar
// list's sprite cache.
#pragma once

#include <array>
#include <cstdint>

#include "client/config/DefinitionType.h"
#include "storage/TextureKeep.h"

namespace mrv {

class OverheadBarType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "OverheadBarTypePool";
    static constexpr const char* kTypeName = "OverheadBarType";

    OverheadBarType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 13; any other opcode reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The texture of one of the record's sprites from the list's cache; a miss loads all six.
    // The empty handle for a negative id and while the sprite is not loaded.
    TextureKeepHandle GetSprite(ITextureManager* textures, int32_t spriteId);
    void LoadSprite(ITextureManager* textures, int32_t spriteId);
    // The six sprite ids in field order.
    std::array<int32_t, 6> Sprites() const
    {
        return {fillSprite0, backgroundSprite0, fillSprite1, backgroundSprite1, fillSprite2, backgroundSprite2};
    }

    int32_t slotPriority = 255;
    int32_t value3 = 255;
    // -1: the bar never fades.
    int32_t fadeStart = -1;
    int32_t fillStep = 1;
    int32_t fadeEnd = 70;
    int32_t fillSprite0 = -1;
    int32_t backgroundSprite0 = -1;
    int32_t fillSprite1 = -1;
    int32_t backgroundSprite1 = -1;
    int32_t fillSprite2 = -1;
    int32_t backgroundSprite2 = -1;
};

}  // namespace mrv
