// Nine-slice drawing of a SpriteRef.
#include "client/ui/components/EntryDrawing.h"

#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/ui/components/SpriteRef.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

// Only the low 24 bits of the colour are kept, as alpha travels separately. The borders go in the
// order left, top, right, bottom.
NineSliceStyle NineSliceStyleOf(const SpriteRef& sprite)
{
    NineSliceStyle style;
    style.baseRGB = sprite.colour & 0xFFFFFFu;
    style.baseAlpha = sprite.alpha;
    style.borders[0] = sprite.borderLeft;
    style.borders[1] = sprite.borderTop;
    style.borders[2] = sprite.borderRight;
    style.borders[3] = sprite.borderBottom;
    style.flags = sprite.Has(SpriteRef::kTiled) ? 1 : 0;
    return style;
}

bool DrawSpriteRef(Batch2D& batch, SceneRenderer& renderer, const SpriteRef& sprite, int32_t look, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t rgba, float angle)
{
    const TextureHandle& entry = sprite.texture;
    // The page and its texture are checked before the slot is read through them; on false nothing
    // has been drawn.
    if (entry == nullptr || !entry->IsReady() || entry->page == nullptr || entry->page->PageTexture() == nullptr) {
        return false;
    }
    const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
    // These four values are an origin and an extent, unlike the two corners that DrawTextureSquare
    // passes.
    float uv[4] = {slot.u, slot.v, slot.du, slot.dv};
    if (look >= 0) {
        // The height must be quartered first, as the next line steps by it. With v 0.5, dv 0.4 and
        // look 2, the quarter is 0.1 high and starts at 0.7. The caller keeps look within 0 to 3.
        uv[3] = slot.dv / 4.0f;
        uv[1] = slot.v + uv[3] * float(look);
    }
    batch.DrawNineSliceSprite(renderer, NineSliceStyleOf(sprite), x, y, w, h, angle, rgba, uv,
                              entry->page->PageTexture().get());
    return true;
}

bool DrawTextureSquare(Batch2D& batch, const TextureHandle& texture, int32_t x, int32_t y, int32_t side,
                       uint32_t rgba)
{
    if (texture == nullptr || !texture->IsReady() || texture->page == nullptr ||
        texture->page->PageTexture() == nullptr) {
        return false;
    }
    const TextureSlotRecord& slot = texture->page->GetSlot(texture->slot);
    // FillRectTextured gets two opposite corners, so the extent is added to the origin.
    const float uv[4] = {slot.u, slot.v, slot.u + slot.du, slot.v + slot.dv};
    batch.FillRectTextured(x, y, side, side, rgba, uv, texture->page->PageTexture().get(), false);
    return true;
}

}  // namespace mrv
