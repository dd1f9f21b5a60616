// The overhead marker decoder, its text and its sprites. The transform over the player's
// variables is in client/state/OverheadMarkerTransform.cpp.
#include "client/config/records/OverheadMarkerType.h"

#include <climits>
#include <cstdio>

#include "client/config/DefinitionLists.h"
#include "client/config/RecordFields.h"
#include "client/config/records/DefinitionSprites.h"

namespace mrv {

namespace {

using MarkerList = CachingTypeList<OverheadMarkerType, kDefinitionSpriteCacheSize>;

}  // namespace

// Reads the two selector ids, an optional default and the id list. A count byte of 2 means three
// ids follow for the values 0, 1 and 2, and transformIds ends up with four entries, the default in
// the last one.
void OverheadMarkerType::DecodeTransform(PacketT& buffer, bool withDefault)
{
    transformVarBitId = ReadU16OrNone(buffer);
    transformVarId = ReadU16OrNone(buffer);
    // The default stands before the list in the stream but is stored behind it, so it is held here
    // until the vector has its size. Without one the last entry is -1, which shows no marker.
    const int32_t fallback = withDefault ? ReadU16OrNone(buffer) : -1;
    const int32_t n = ReadU8(buffer);
    // Tested before the vector is sized, so a count the remaining bytes cannot back leaves
    // transformIds as it was.
    if (buffer.Failed() || !CountFits(buffer, uint64_t(n) + 1, 2)) return;
    transformIds.assign(size_t(n) + 2, -1);
    for (int32_t i = 0; i <= n; ++i) transformIds[size_t(i)] = ReadU16OrNone(buffer);
    transformIds.back() = fallback;
}

const ArchiveStatus* OverheadMarkerType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: fontId = ReadBigSmart(buffer); break;
    case 2:
        textColour = ReadU24(buffer);
        colourSet = true;
        break;
    case 3: leftSprite = ReadBigSmart(buffer); break;
    case 4: iconSprite = ReadBigSmart(buffer); break;
    case 5: middleSprite = ReadBigSmart(buffer); break;
    case 6: rightSprite = ReadBigSmart(buffer); break;
    case 7: horizontalDrift = ReadS16(buffer); break;
    case 8: (void)ReadOptionalString(buffer, textTemplate); break;
    case 9: duration = ReadU16(buffer); break;
    case 10: verticalDrift = ReadS16(buffer); break;
    // Takes no operand. Opcode 14 sets the same field from two bytes, so the later of the two in a
    // record wins.
    case 11: fadeStart = 0; break;
    case 12: slotPolicy = ReadU8(buffer); break;
    case 13: textOffset = ReadS16(buffer); break;
    case 14: fadeStart = ReadU16(buffer); break;
    case 16:
        horizontalOffset = ReadS16(buffer);
        verticalOffset = ReadS16(buffer);
        break;
    case 17: DecodeTransform(buffer, false); break;
    case 18: DecodeTransform(buffer, true); break;
    case 19: valueMultiplier = ReadS16(buffer); break;
    case 20: valueDivisor = ReadS16(buffer); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

std::string OverheadMarkerType::FormatText(int32_t value) const
{
    std::string text = textTemplate;
    // The product as 32-bit two's complement; signed overflow is left out of the arithmetic.
    const int32_t product = int32_t(uint32_t(value) * uint32_t(valueMultiplier));
    int32_t number = product;
    // Dividing by -1 is done as a negation, because INT_MIN / -1 does not fit an int and is
    // undefined in C++.
    if (valueDivisor == -1) {
        number = product == INT_MIN ? INT_MIN : -product;
    } else if (valueDivisor != 0) {
        // Integer division drops the fraction toward zero: with multiplier 1 and divisor 10, 25
        // shows 2 and -25 shows -2.
        number = product / valueDivisor;
    }
    // The longest number, -2147483648, takes 11 characters and the terminator.
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", number);
    // The search starts again from the front after each replacement. It ends because a pass
    // removes one '%' and the number never brings in another.
    for (size_t at; text.size() >= 2 && (at = text.find("%1")) != std::string::npos;) {
        text.replace(at, 2, digits);
    }
    return text;
}

TextureKeepHandle OverheadMarkerType::GetSprite(ITextureManager* textures, int32_t spriteId)
{
    // The cast gives null for a record without a list and for one whose list is of another type;
    // both get the empty handle.
    auto* list = dynamic_cast<MarkerList*>(List());
    if (list == nullptr || spriteId < 0) return TextureKeepHandle{};
    const std::array<int32_t, 4> sprites = Sprites();
    return GetDefinitionSprite(list->OwnCacheOf(), list, textures, spriteId, sprites);
}

void OverheadMarkerType::LoadSprite(ITextureManager* textures, int32_t spriteId)
{
    if (auto* list = dynamic_cast<MarkerList*>(List())) {
        LoadDefinitionSprite(list->OwnCacheOf(), list, textures, spriteId);
    }
}

}  // namespace mrv
