// Bitmap font records, big-endian.
#include "FontRecords.h"

#include <string>

namespace mrv::contentpack {

namespace {

void PutU16(Bytes& out, uint32_t value)
{
    PutU8(out, value >> 8);
    PutU8(out, value);
}

// Writes the difference from the row above, starting from 0: rows 3, 5, 4 become 3, 2, -1, the
// last as byte FF. The first row must therefore itself lie in -128..127. A glyph of height 0 takes
// an empty profile and adds nothing.
void PutProfile(Bytes& out, const std::vector<int32_t>& rows, size_t height, int byte)
{
    if (rows.size() != height) {
        throw PackError("glyph " + std::to_string(byte) + ": a profile needs one value per row (" +
                        std::to_string(height) + ")");
    }
    int32_t sum = 0;
    for (int32_t value : rows) {
        const int32_t delta = value - sum;
        if (delta < -128 || delta > 127) {
            throw PackError("glyph " + std::to_string(byte) + ": a profile step does not fit a signed byte");
        }
        PutU8(out, uint32_t(delta) & 0xFF);
        sum = value;
    }
}

}  // namespace

// The glyph table is stored by column, 256 entries each, so the loops must keep their order. Type
// 0 without profiles comes to 1804 bytes; type 1 adds 4 for the texture.
Bytes WriteBitmapFontRecord(const BitmapFontRecord& font)
{
    Bytes out;
    PutU8(out, font.type);
    PutU8(out, font.profiles ? 1 : 0);
    if (font.type == 1) {
        PutU32(out, font.texture);
    }
    for (const BitmapGlyph& g : font.glyphs) PutU8(out, g.width);
    for (const BitmapGlyph& g : font.glyphs) PutU8(out, g.height);
    for (const BitmapGlyph& g : font.glyphs) PutU8(out, uint8_t(g.top));
    PutU16(out, font.atlasWidth);
    PutU16(out, font.atlasHeight);
    for (const BitmapGlyph& g : font.glyphs) PutU16(out, g.x);
    for (const BitmapGlyph& g : font.glyphs) PutU16(out, g.y);
    // The flag in the second byte tells which branch follows. All left profiles come before the
    // first right one, with lengths known from the heights above.
    if (font.profiles) {
        for (int b = 0; b < 256; ++b) PutProfile(out, font.glyphs[size_t(b)].left, font.glyphs[size_t(b)].height, b);
        for (int b = 0; b < 256; ++b) PutProfile(out, font.glyphs[size_t(b)].right, font.glyphs[size_t(b)].height, b);
    } else {
        PutU8(out, font.lineHeight);
    }
    PutU8(out, font.reserved[0]);
    PutU8(out, font.reserved[1]);
    PutU8(out, font.ascent);
    PutU8(out, font.descent);
    PutU8(out, font.divisor);
    return out;
}

}  // namespace mrv::contentpack
