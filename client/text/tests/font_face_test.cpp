// Font records and FreeType faces over Debian's DejaVu Sans.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/text/FontFace.h"
#include "client/text/tests/TextExpected.h"

namespace mrv {
namespace {

std::shared_ptr<PacketT> Bytes(const std::vector<uint8_t>& bytes) { return test::PacketOf(bytes); }

// Reads through istreambuf_iterator, which hands over the raw bytes without skipping whitespace. A
// file that cannot be opened gives an empty packet, so the test that opens the font first checks
// the size.
std::shared_ptr<PacketT> DejaVuSans()
{
    std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
    return Bytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The type and font id are kept even when decoding fails, but the group and pixel size are set
// only once the whole header is read. A type 2 header is the type byte, a big-endian 32-bit group
// and a size byte: 0, 0, 1, 7 gives 1 * 256 + 7 = 263, and 12 is the size.
TEST(FontFaceRecord, HeaderKinds)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decoded;
        int32_t kind;
        int32_t group;
        uint8_t flag;
    };
    const Case cases[] = {
        {"type 2 header", {2, 0, 0, 1, 7, 12}, true, 2, 263, 12},
        {"type 2 cut in the group", {2, 0, 0}, false, 2, -1, 0},
        {"type 2 without its size", {2, 0, 0, 0, 9}, false, 2, -1, 0},
        {"type 7 reads nothing more", {7, 1, 2, 3}, true, 7, -1, 0},
        {"bitmap body cut after its flags", {0, 1, 2, 3}, false, 0, -1, 0},
        {"type 1 cut in its texture id", {1, 0, 0, 9}, false, 1, -1, 0},
        {"empty record", {}, false, 3, -1, 0},
    };
    for (const Case& c : cases) {
        FontFace face;
        auto record = Bytes(c.bytes);
        EXPECT_EQ(face.Decode(41, *record), c.decoded) << c.what;
        EXPECT_EQ(face.FontId(), 41) << c.what;
        EXPECT_EQ(face.Type(), c.kind) << c.what;
        EXPECT_EQ(face.SourceId(), c.group) << c.what;
        EXPECT_EQ(face.PixelSize(), c.flag) << c.what;
        // Decoding a type 2 record only notes which font file and size are wanted; the typeface
        // arrives later through InstallFace.
        EXPECT_FALSE(face.HasTypeface()) << c.what;
        EXPECT_EQ(face.AtlasWidth(), 0) << c.what;
        EXPECT_EQ(face.Metrics(65).width, 0) << c.what;
    }
}

// A bitmap record written here by hand: glyph 65 is 9 x 13 at top -11, cell (20, 4).
std::vector<uint8_t> BitmapRecord(uint8_t divisor)
{
    // Type 0 and a flags byte of 0, so no kerning follows. The finished record is 2 + 768 + 4 +
    // 1024 + 6 = 1804 bytes.
    std::vector<uint8_t> r{0, 0};
    // Widths, heights and tops, one byte per character. Tops are signed: 0xF5 reads as 245 - 256 =
    // -11.
    for (int table = 0; table < 3; ++table) {
        for (int b = 0; b < 256; ++b) r.push_back(b == 65 ? uint8_t(table == 0 ? 9 : table == 1 ? 13 : 0xF5) : 0);
    }
    r.insert(r.end(), {0, 64, 0, 32});
    // First the x and then the y of the cells, as 16-bit values with the high byte first.
    for (int table = 0; table < 2; ++table) {
        for (int b = 0; b < 256; ++b) {
            r.push_back(0);
            r.push_back(b == 65 ? uint8_t(table == 0 ? 20 : 4) : 0);
        }
    }
    r.insert(r.end(), {15, 0, 0, 11, 3, divisor});
    return r;
}

TEST(FontFaceRecord, BitmapDivisorZeroCountsAsOneAndACutRecordLeavesEmptyTables)
{
    struct Case {
        uint8_t divisor;
        size_t cut;  // bytes taken off the end
        bool decoded;
        int width, top, lineHeight;
    };
    // Division drops the fraction towards zero: with divisor 2, -11 becomes -5 and not -6, 9
    // becomes 4 and 15 becomes 7. Cutting one byte removes just the divisor. Cutting 600 leaves
    // 1204 bytes, which end inside the cell x table but after glyph 65's entry, so the zeros
    // expected there show that values already read are not kept.
    const Case cases[] = {{1, 0, true, 9, -11, 15}, {0, 0, true, 9, -11, 15}, {2, 0, true, 4, -5, 7},
                          {3, 0, true, 3, -3, 5}, {1, 1, false, 0, 0, 0}, {1, 600, false, 0, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BitmapRecord(c.divisor);
        bytes.resize(bytes.size() - c.cut);
        auto record = Bytes(bytes);
        FontFace face;
        EXPECT_EQ(face.Decode(102, *record), c.decoded) << int(c.divisor) << " cut " << c.cut;
        // A failed read must not move the position past the end of the record.
        EXPECT_LE(record->position, record->Size());
        EXPECT_EQ(face.SourceId(), c.decoded ? 102 : -1) << "type 0 takes its font id; a cut record names no texture";
        EXPECT_EQ(face.Metrics(65).width, c.width);
        EXPECT_EQ(face.Metrics(65).advance, c.width);
        EXPECT_EQ(face.Metrics(65).top, c.top);
        EXPECT_EQ(face.LineHeight(), c.lineHeight);
        EXPECT_EQ(face.Cell(65).x, c.decoded ? 20 : 0);
        EXPECT_EQ(face.Cell(65).width, c.decoded ? 9 : 0) << "cells stay in texture pixels";
        EXPECT_FALSE(face.HasKerning());
    }
}

TEST(FontFaceTypeface, OpensDejaVuSansAndBuildsItsTables)
{
    FreeTypeLibrary context;
    ASSERT_TRUE(CreateFreeTypeLibrary(context));
    // The instance pointer refers to the caller's own object, not to a copy of it.
    EXPECT_EQ(FreeTypeLibrary::Instance(), &context);
    FontFace face;
    auto record = Bytes({2, 0, 0, 0, 3, 16});
    ASSERT_TRUE(face.Decode(5, *record));
    auto file = DejaVuSans();
    ASSERT_GT(file->Size(), 1000u);
    auto handle = FreeTypeFace::Open(context, face.SourceId(), file, face.PixelSize());
    ASSERT_NE(handle, nullptr);
    // One reference is the local variable, the other belongs to the opened face.
    EXPECT_EQ(file.use_count(), 2) << "the face keeps the font file's bytes";
    face.InstallFace(handle);
    // The font face holds its own reference by now, so building the glyphs must work without this
    // one.
    handle.reset();
    face.BuildGlyphs();
    EXPECT_STREQ(face.FamilyName(), "DejaVu Sans");
    // Packing starts two pixels in from the left and top edges of the atlas.
    EXPECT_EQ(face.Cell(0).x, 2);
    EXPECT_EQ(face.Cell(0).y, 2);
    EXPECT_GT(face.Metrics('A').width, 0);
    EXPECT_GT(face.Metrics('A').advance, 0);
    // Tops are measured downwards from the baseline, so a letter standing on it has a negative
    // top.
    EXPECT_LT(face.Metrics('A').top, 0) << "above the baseline";
    EXPECT_EQ(std::memcmp(&face.Metrics(0), &face.Metrics('?'), sizeof(GlyphMetrics)), 0);
    // Byte 129 has no character in Windows-1252, so it takes the glyph of the question mark, as
    // byte 0 does.
    EXPECT_EQ(std::memcmp(&face.Metrics(129), &face.Metrics('?'), sizeof(GlyphMetrics)), 0);
    EXPECT_GT(face.LineHeight(), 0);
    EXPECT_GT(face.AtlasHeight(), 2);
    EXPECT_LE(face.AtlasWidth(), 400 + 255);
}

TEST(FontFaceTypeface, AFaceOutlivesItsContext)
{
    // Declared outside the block, so that the library object is destroyed first while this face is
    // still open.
    auto face = std::make_unique<FontFace>();
    {
        FreeTypeLibrary context;
        ASSERT_TRUE(CreateFreeTypeLibrary(context));
        auto record = Bytes({2, 0, 0, 0, 0, 12});
        ASSERT_TRUE(face->Decode(1, *record));
        face->InstallFace(FreeTypeFace::Open(context, 0, DejaVuSans(), 12));
        ASSERT_TRUE(face->HasTypeface());
    }
    // The instance pointer is cleared with the object, even though the face below still keeps
    // FreeType itself alive.
    EXPECT_EQ(FreeTypeLibrary::Instance(), nullptr);
    face->BuildGlyphs();
    EXPECT_GT(face->Metrics('W').width, 0) << "the library stays while a face holds it";
    // Dropping the face last also releases FreeType after its context has gone, which must not
    // crash.
    face.reset();
}

TEST(FontFaceTypeface, NoFaceFromEmptyOrForeignBytes)
{
    FreeTypeLibrary context;
    ASSERT_TRUE(CreateFreeTypeLibrary(context));
    EXPECT_EQ(FreeTypeFace::Open(context, 1, Bytes({}), 12), nullptr);
    EXPECT_EQ(FreeTypeFace::Open(context, 1, nullptr, 12), nullptr);
    EXPECT_EQ(FreeTypeFace::Open(context, 1, Bytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}), 12), nullptr);
    FontFace face;
    // With no typeface installed, building leaves the tables empty, and the family name is an
    // empty string, not a null pointer.
    face.BuildGlyphs();
    EXPECT_EQ(face.AtlasWidth(), 0);
    EXPECT_STREQ(face.FamilyName(), "");
}

}  // namespace
}  // namespace mrv
