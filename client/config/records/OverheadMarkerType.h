// The overhead marker definition record: a row of sprites and a text made from a template
// with the reported value, its font, colour, drift, fade and slot policy, or a transform that
// picks another marker by a variable's value. Its sprites come through the marker list's
// sprite cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionType.h"
#include "storage/TextureKeep.h"

namespace mrv {

class MapVarDefinitions;
class VarDomain;

class OverheadMarkerType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr const char* kPoolName = "OverheadMarkerTypePool";
    static constexpr const char* kTypeName = "OverheadMarkerType";

    OverheadMarkerType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    // Opcodes 1 to 20; any other opcode (15 among them) reads nothing.
    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The template with every "%1" replaced by value x multiplier / divisor. The product wraps
    // at 32 bits, INT_MIN / -1 stays INT_MIN, and a divisor of 0 shows the product undivided.
    std::string FormatText(int32_t value) const;

    // The record's sprites from the list's cache; a miss loads all four (left, middle, icon,
    // right). The empty handle for a negative id and while the sprite is not loaded.
    TextureKeepHandle GetSprite(ITextureManager* textures, int32_t spriteId);
    void LoadSprite(ITextureManager* textures, int32_t spriteId);
    TextureKeepHandle GetLeftSprite(ITextureManager* textures) { return GetSprite(textures, leftSprite); }
    TextureKeepHandle GetMiddleSprite(ITextureManager* textures) { return GetSprite(textures, middleSprite); }
    TextureKeepHandle GetIconSprite(ITextureManager* textures) { return GetSprite(textures, iconSprite); }
    TextureKeepHandle GetRightSprite(ITextureManager* textures) { return GetSprite(textures, rightSprite); }
    std::array<int32_t, 4> Sprites() const { return {leftSprite, middleSprite, iconSprite, rightSprite}; }

    // The marker to show: the record itself without transform ids, else the entry the
    // variable's (or bit-variable's) current value selects, the last one for a value outside
    // the list or without a variable. Empty for entry -1 and for a marker that is not there.
    // Built with the game state (mrv_state).
    std::shared_ptr<OverheadMarkerType> ResolveTransform(VarDomain* varStore, MapVarDefinitions* manager);

    bool colourSet = false;
    // -1: the client's default font.
    int32_t fontId = -1;
    int32_t textColour = 0xFFFFFF;
    int32_t duration = 70;
    int32_t leftSprite = -1;
    int32_t middleSprite = -1;
    int32_t iconSprite = -1;
    int32_t rightSprite = -1;
    int32_t horizontalDrift = 0;
    int32_t verticalDrift = 0;
    // -1: the marker never fades.
    int32_t fadeStart = -1;
    std::string textTemplate;
    // -1 drops a new marker when the slots are busy, 0 replaces the one ending first, 1 the
    // one with the smallest value below the new one.
    int32_t slotPolicy = -1;
    int32_t textOffset = 0;
    int32_t horizontalOffset = 0;
    int32_t verticalOffset = 0;
    // n + 1 marker ids for the values 0 to n, then the default entry.
    std::vector<int32_t> transformIds;
    int32_t transformVarId = -1;
    int32_t transformVarBitId = -1;
    int32_t valueMultiplier = 1;
    int32_t valueDivisor = 1;

private:
    void DecodeTransform(PacketT& buffer, bool withDefault);
};

}  // namespace mrv
