// Font records over arbitrary bytes: never a read past the record; a decoded type-2 record
// reads exactly its six bytes and keeps the group and size it names; a cut bitmap record
// leaves empty tables.
#include <cstdint>
#include <cstring>

#include "client/text/FontFace.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT record(size);
    if (size != 0) std::memcpy(record.Data(), data, size);
    mrv::FontFace face;
    const bool decoded = face.Decode(7, record);
    MRV_FUZZ_CHECK(record.position <= record.Size());
    MRV_FUZZ_CHECK(face.FontId() == 7);
    MRV_FUZZ_CHECK(!face.HasTypeface());
    if (size != 0 && data[0] == mrv::FontFace::kFreeTypeFont) {
        MRV_FUZZ_CHECK(decoded == (size >= 6));
        if (decoded) {
            MRV_FUZZ_CHECK(record.position == 6);
            const uint32_t group = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
            MRV_FUZZ_CHECK(face.SourceId() == int32_t(group) && face.PixelSize() == data[5]);
        }
    }
    if (size != 0 && data[0] <= mrv::FontFace::kBitmapFontWithTexture) {
        if (!decoded) {
            MRV_FUZZ_CHECK(face.AtlasWidth() == 0 && face.LineHeight() == 0 && !face.HasKerning());
        }
        for (int c = 0; c < mrv::FontFace::kGlyphCount; ++c) {
            const mrv::GlyphMetrics& m = face.Metrics(uint8_t(c));
            MRV_FUZZ_CHECK(m.advance == m.width && m.bearingX == 0);
            MRV_FUZZ_CHECK(m.width <= face.Cell(uint8_t(c)).width);
        }
    }
    face.BuildGlyphs();
    return 0;
}
