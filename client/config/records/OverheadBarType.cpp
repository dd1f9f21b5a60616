// The overhead bar decoder and its sprites.
#include "client/config/records/OverheadBarType.h"

#include "client/config/DefinitionLists.h"
#include "client/config/RecordFields.h"
#include "client/config/records/DefinitionSprites.h"

namespace mrv {

namespace {

using BarList = CachingTypeList<OverheadBarType, kDefinitionSpriteCacheSize>;

}  // namespace

// Decodes a bar's priority, fade times and six sprite ids, and fetches those sprites as textures.
// The record stores only ids; the textures live in the cache of the bar list that owns it, so both
// sprite methods depend on that list.
const ArchiveStatus* OverheadBarType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    // The value is read and dropped to keep the buffer at the next opcode; opcode 6 does the same.
    case 1: (void)ReadU16(buffer); break;
    case 2: slotPriority = ReadU8(buffer); break;
    case 3: value3 = ReadU8(buffer); break;
    // Opcode 11 writes this field too, so the later one in the data wins.
    case 4: fadeStart = 0; break;
    case 5: fadeEnd = ReadU16(buffer); break;
    case 6: (void)ReadU16(buffer); break;
    case 7: fillSprite0 = ReadBigSmart(buffer); break;
    case 8: backgroundSprite0 = ReadBigSmart(buffer); break;
    case 9: fillSprite1 = ReadBigSmart(buffer); break;
    case 10: backgroundSprite1 = ReadBigSmart(buffer); break;
    case 11: fadeStart = ReadU16(buffer); break;
    case 12: fillSprite2 = ReadBigSmart(buffer); break;
    case 13: backgroundSprite2 = ReadBigSmart(buffer); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

TextureKeepHandle OverheadBarType::GetSprite(ITextureManager* textures, int32_t spriteId)
{
    auto* list = dynamic_cast<BarList*>(List());
    // An unset sprite field is -1, so it can be passed in directly and yields the empty handle.
    if (list == nullptr || spriteId < 0) return TextureKeepHandle{};
    const std::array<int32_t, 6> sprites = Sprites();
    return GetDefinitionSprite(list->OwnCacheOf(), list, textures, spriteId, sprites);
}

void OverheadBarType::LoadSprite(ITextureManager* textures, int32_t spriteId)
{
    // Without a bar list there is no cache to fill, and the call does nothing.
    if (auto* list = dynamic_cast<BarList*>(List())) LoadDefinitionSprite(list->OwnCacheOf(), list, textures, spriteId);
}

}  // namespace mrv
