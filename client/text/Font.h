// A font as text is drawn with: a face, its glyph texture in the texture manager (the sprite of
// a bitmap face, or an image of a FreeType face's 256 glyphs made here) and the glyphs'
// rectangles in the texture's page. Drops its HAL texture on device loss and takes it again
// once the texture is placed again: the manager places a sprite again, a FreeType font makes
// its image again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"
#include "client/text/TextLines.h"
#include "client/renderer/materials/TextureLoadContext.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class FontFace;
class Texture2D_OGL;
class TextureManager;

struct GlyphRect {
    float u = 0.0f;
    float v = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
static_assert(sizeof(GlyphRect) == 16);

struct CaretPosition {
    int32_t x = 0;
    int32_t y = 0;
};

class Font final : public IDeviceListener {
public:
    // Registers the device listener (group 1) when a device is there.
    Font(TextureManager* textures, std::shared_ptr<FontFace> face, const std::shared_ptr<TextureLoadContext>& context);
    ~Font() override;

    // The glyph texture's HAL texture, or null while there is none (not loaded, not placed,
    // device lost); takes the glyph rects whenever it takes the texture.
    const std::shared_ptr<Texture2D_OGL>& GetTexture();
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    // Valid once GetTexture has given a texture; (0, 0, 0, 0) before.
    const GlyphRect& Rect(uint8_t byte) const;
    const std::vector<GlyphRect>& Rects() const { return m_rects; }
    const std::shared_ptr<FontFace>& Face() const { return m_face; }
    const TextureHandle& Texture() const { return m_texture; }
    // The HAL texture GetTexture last gave (null before, and after device loss).
    const Texture2D_OGL* HalTexture() const { return m_halTexture.get(); }

    // The rects of the face's cells in a page placement (offset ou, ov; scale su, sv).
    static void ComputeGlyphRects(const FontFace& face, float ou, float ov, float su, float sv,
                                  std::vector<GlyphRect>& out);
    // The glyph image of a FreeType face sized at its raster size: atlas width x height RGBA
    // pixels, (255, 255, 255, coverage) at each glyph's cell; empty for a 0 x 0 atlas.
    static std::vector<uint8_t> DrawGlyphImage(const FontFace& face);

    // Layout of displayed text in a face (TextLayout.cpp). Widths in pixels; raw reads no markup.
    // The width of the first maxChars characters (-1: all).
    static int32_t MeasureText(const uint8_t* text, size_t length, const FontFace& face, int32_t maxChars, bool raw);
    // One token of the line breaker (a whole tag or one character); previous glyph in and out.
    static int32_t MeasureToken(const uint8_t* token, size_t length, int32_t& previous, const FontFace& face);
    // Splits into lines no wider than maxWidth (none when 0 or less); returns the line count.
    static int32_t WrapLines(TextLines& out, const uint8_t* text, size_t length, const FontFace& face, int32_t maxWidth,
                             bool dropBreakSpaces, bool raw);
    // Height of the wrapped block (line height 0: the face's); lineCount gets the lines.
    static int32_t MeasureWrappedText(int32_t& lineCount, const uint8_t* text, size_t length, int32_t width,
                                      int32_t lineHeight, const FontFace& face, bool raw);
    static int32_t MeasureWrappedHeight(const uint8_t* text, size_t length, int32_t width, int32_t lineHeight,
                                        const FontFace& face, bool raw);
    static int32_t MeasureWrappedWidth(const uint8_t* text, size_t length, int32_t width, const FontFace& face, bool raw);
    // Caret before character index: x from the block's left, y its line's baseline.
    static CaretPosition GetCaretPosition(const uint8_t* text, size_t length, int32_t width, int32_t lineHeight,
                                          const FontFace& face, int32_t index, bool raw);
    // The character index under (x, y).
    static int32_t HitTestWrappedText(const uint8_t* text, size_t length, int32_t maxWidth, int32_t lineHeight,
                                      const FontFace& face, int32_t x, int32_t y, bool raw);
    // Four advances of "M" (0 when it has none: a tab then advances nothing).
    static int32_t TabWidth(const FontFace& face);
    // The end of the line breaker's token at t: a whole tag up to its ">" (not in raw mode),
    // else one character.
    static size_t TokenEnd(const uint8_t* text, size_t length, size_t t, bool raw);

private:
    const std::shared_ptr<Texture2D_OGL>& TakePageTexture();

    TextureManager* m_textures;
    std::shared_ptr<FontFace> m_face;
    std::weak_ptr<TextureLoadContext> m_context;
    std::vector<GlyphRect> m_rects;
    TextureHandle m_texture;
    std::shared_ptr<Texture2D_OGL> m_halTexture;
};

}  // namespace mrv
