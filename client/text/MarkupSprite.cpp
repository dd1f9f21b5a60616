/*
 * Holds one process-wide callback, constructed on first use, and passes frame lookups to it once
 * it is installed.
 */
#include "client/text/MarkupSprite.h"

namespace mrv {

MarkupSpriteResolverFn& MarkupSpriteResolver() {
    static MarkupSpriteResolverFn slot;
    return slot;
}

bool ResolveMarkupSpriteFrame(int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out) {
    MarkupSpriteResolverFn& slot = MarkupSpriteResolver();
    return slot && slot(setId, frameIndex, out);
}

}  // namespace mrv
