// Drawing helpers of the text entry components: colour modulation and a SpriteRef drawn as a
// nine-slice sprite (optionally one of four looks stacked in its frame).
#pragma once

#include <cstdint>

#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class Batch2D;
class SceneRenderer;
class SpriteRef;
struct NineSliceStyle;

// 0xRRGGBBAA of a colour (0xRRGGBB) and alpha; all ones when the colour is -1.
inline uint32_t ToRgba(uint32_t rgb, uint8_t alpha)
{
    return rgb == 0xFFFFFFFFu ? 0xFFFFFFFFu : (rgb & 0xFFFFFFu) << 8 | alpha;
}

// Channel by channel a x b / 255; either alone when the other is -1.
inline uint32_t ModulateRgba(uint32_t a, uint32_t b)
{
    if (a == 0xFFFFFFFFu) return b;
    if (b == 0xFFFFFFFFu) return a;
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        out |= (((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) / 255u) << shift;
    }
    return out;
}

// The nine-slice style of a sprite: its colour and alpha, borders and tiling.
NineSliceStyle NineSliceStyleOf(const SpriteRef& sprite);

// Draws the sprite's texture over (x, y, w, h) with its borders; look 0..3 takes that quarter
// of the frame, -1 the whole frame; angle turns it about its centre (radians). rgba is tinted by
// the sprite's own colour and alpha. False when the texture is not ready.
bool DrawSpriteRef(Batch2D& batch, SceneRenderer& renderer, const SpriteRef& sprite, int32_t look, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t rgba, float angle = 0.0f);

// The texture of an entry sprite as a square; false when it is not ready.
bool DrawTextureSquare(Batch2D& batch, const TextureHandle& texture, int32_t x, int32_t y, int32_t side,
                       uint32_t rgba);

}  // namespace mrv
