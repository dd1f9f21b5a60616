// The one process-wide resolver of "sprite=" markup the text renderer and the text measuring
// call: (sprite set id, frame index, out frame) -> whether the frame exists. Empty at process
// start; the owner installs it and empties it before what it captures goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

struct MarkupSpriteFrame {
    int32_t width = 0;
    int32_t height = 0;
    TextureHandle texture;
};

using MarkupSpriteResolverFn = std::function<bool(int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out)>;

// The slot itself (Main thread only).
MarkupSpriteResolverFn& MarkupSpriteResolver();
// Asks the installed resolver; false while the slot is empty.
bool ResolveMarkupSpriteFrame(int32_t setId, int32_t frameIndex, MarkupSpriteFrame& out);

}  // namespace mrv
