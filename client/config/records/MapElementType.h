// The map element record (a marker of the world map and the overview: icons, a label, right-
// click options, an optional filled polygon, display conditions on variables and a transform
// list) and the map sprite record (the small icon the maps draw for a piece of scenery).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
#include "client/config/records/MapElementShape.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "storage/TextureKeep.h"

namespace mrv {

class VarDomain;

// What the display checks read of the definitions besides the player's variables: variable
// types of domain 0, and bit-variable types (empty while the definitions are not ready).
class MapVarDefinitions {
public:
    virtual VarTypeRef GetMapVarType(int32_t id) = 0;
    virtual VarBitTypeRef GetMapVarBitType(int32_t id) = 0;

protected:
    ~MapVarDefinitions() = default;
};

class MapElementType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 2048;
    static constexpr const char* kPoolName = "MapElementTypePool";
    static constexpr const char* kTypeName = "MapElementType";
    static constexpr int32_t kOptionCount = 5;
    // Colours read from the file as A, R, G, B end up as R, G, B, A.
    static uint32_t RotateArgb(uint32_t argb) { return (argb << 8) | (argb >> 24); }

    MapElementType(TypeList* list, int32_t id) : DefinitionType(list, id) {}
    ~MapElementType() override;

    // Opcodes 1 to 30 and 249; other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    // The shape's bounds in file units.
    void PostDecode() override;
    const char* TypeName() const override { return kTypeName; }

    // The element the transforms select by the variable's value (the element itself without
    // transforms); empty when the selection is -1 or the element is gone. These two are built
    // with the game state (mrv_state).
    std::shared_ptr<MapElementType> ResolveTransformShared(VarDomain* varStore, MapVarDefinitions* manager);
    // shown: whether the element is drawn. Missing when a variable is needed and there is no
    // store, else Ready.
    const ArchiveStatus* CheckDisplayCondition(bool& shown, VarDomain* varStore, MapVarDefinitions* manager);

    // The icon (the alternate one when useAlternate and it is set), and the highlighted icon.
    TextureKeepHandle GetSprite(ITextureManager* context, bool useAlternate);
    TextureKeepHandle GetSecondarySprite(ITextureManager* context);

    const MapElementShape* Shape() const { return m_shape.record; }

    int32_t spriteId = -1;
    int32_t alternateSpriteId = -1;
    std::string text;
    // Opaque white without op 4.
    uint32_t textColour = 0xFFFFFFFFu;
    // All bits set: none.
    uint32_t alternateTextColour = 0xFFFFFFFFu;
    int32_t textSize = 0;
    uint32_t labelBackgroundColour = 0;
    uint32_t labelOutlineColour = 0;
    bool shownOnWorldMap = true;
    bool shownOnOverview = false;
    bool auxFlag = true;
    // Empty or exactly five entries.
    std::vector<std::string> options;
    std::string optionTargetText;
    int32_t auxId = -1;
    int32_t conditionMin = -1;
    int32_t conditionMax = -1;
    int32_t varBitId = -1;
    int32_t varId = -1;
    int32_t secondMin = -1;
    int32_t secondMax = -1;
    int32_t secondVarBitId = -1;
    int32_t secondVarId = -1;
    // n + 1 element ids, then the default (-1 for none).
    std::vector<int32_t> transforms;
    int32_t auxPoint[2] = {0, 0};
    bool listed = true;
    int32_t category = -1;
    int32_t secondarySpriteId = -1;
    int32_t overviewIconSize = -1;
    int32_t horizontalAlign = 1;
    int32_t verticalAlign = 1;

private:
    MapElementShape& EnsureShape();
    void DecodePolygon(PacketT& buffer);
    // The value of a variable (or bit-variable when bits is true) of the player's store.
    static int32_t ValueOf(VarDomain& store, MapVarDefinitions* manager, int32_t id, bool bits);

    MapElementShape::Handle m_shape;
};

// Triangulates the closed polygon points (the repeated closing point already dropped) by ear
// clipping; appends point indexes, three a triangle, to triangles (emptied first).
void TriangulateMapPolygon(const std::vector<MapElementShape::Point>& points, std::vector<int32_t>& triangles);

class MapSpriteType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "MapSpriteTypePool";
    static constexpr const char* kTypeName = "MapSpriteType";

    MapSpriteType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 5; other opcodes read nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The sprite with a transparent one-pixel border.
    TextureKeepHandle GetSprite(ITextureManager* context);

    // -1: no sprite.
    int32_t spriteId = -1;
    // 24-bit RGB; 0 is no tint.
    int32_t tintColour = 0;
    bool scaleToLocSize = false;
    bool preferModelOnOverview = false;
};

}  // namespace mrv
