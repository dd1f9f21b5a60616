// A group of texture loads made for one caller: its number tells the caller's textures apart
// (the font registry keys fonts by it), and the page it prefers is handed to the texture
// manager with every load made for it.
#pragma once

#include <cstdint>
#include <memory>

namespace mrv {

class TexturePage;

struct TextureLoadContext {
    int32_t number = 0;
    std::shared_ptr<TexturePage> preferredPage;
};

}  // namespace mrv
