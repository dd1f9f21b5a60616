// The character-to-sprite-glyph table of the text renderer: which sprite set frame stands for
// a character code. Built empty; the sprite fonts fill it.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace mrv {

class SpriteGlyphMap {
public:
    struct Glyph {
        int32_t spriteSet = -1;
        int32_t frame = -1;
    };

    SpriteGlyphMap() = default;

    void Set(uint32_t character, Glyph glyph) { m_glyphs[character] = glyph; }
    // The glyph of a character, or null.
    const Glyph* Find(uint32_t character) const
    {
        auto it = m_glyphs.find(character);
        return it == m_glyphs.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<uint32_t, Glyph> m_glyphs;
};

}  // namespace mrv
