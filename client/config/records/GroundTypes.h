// The two ground definitions of the map squares: the ground colour (colours, a texture with its
// scale and the values of the tiles that use it) and the ground texture (a texture with its
// scale and a flag). Read-only once decoded, so worker threads may share them.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"

namespace mrv {

class GroundColourType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 128;
    static constexpr const char* kPoolName = "GroundColourTypePool";
    static constexpr const char* kTypeName = "GroundColourType";
    static constexpr int32_t kOrdinal = 4;
    static constexpr int32_t kCacheBudget = 128;

    GroundColourType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // 0 for magenta (no colour); else the colour with its HSL lightness scaled by 74/127,
    // through the HSL-to-RGB table, as 0xRRGGBBAA with alpha 255.
    static uint32_t ConvertColour(uint32_t rgb);

    uint32_t colour = 0;
    int32_t textureId = -1;
    float textureScale = 1.0f;
    uint32_t secondColour = 0;
    int32_t value11 = 8;
    bool flag12 = false;
    bool flag10 = true;
    // Set in every record; no opcode writes it.
    bool fixedFlag = true;
    int32_t rawColour = 0;
    int32_t value14 = 64;
    int32_t value16 = 255;
    int32_t value20 = 63;
    bool flag21 = false;
    int32_t value22 = 64;
};

class GroundTextureType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 128;
    static constexpr const char* kPoolName = "GroundTextureTypePool";
    static constexpr const char* kTypeName = "GroundTextureType";
    static constexpr int32_t kOrdinal = 1;
    static constexpr int32_t kCacheBudget = 128;

    GroundTextureType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // Stays 0: the tile's colour comes from the tile data.
    int32_t colour = 0;
    int32_t textureId = -1;
    float textureScale = 1.0f;
    bool flag4 = true;
    // Set in every record; no opcode writes it.
    bool fixedFlag = true;
};

}  // namespace mrv
