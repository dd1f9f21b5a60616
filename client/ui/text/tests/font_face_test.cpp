// Font records and FreeType faces over Debian's DejaVu Sans.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/text/FontFace.h"

namespace mrv {
namespace {

// Copies the bytes into a packet of exactly their size. The copy is skipped for an empty vector,
// whose data() may be null, which memcpy does not allow even for zero bytes.
std::shared_ptr<PacketT> Bytes(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    if (!bytes.empty()) std::memcpy(packet->Data(), bytes.data(), bytes.size());
    return packet;
}

// A font file that cannot be opened gives an empty packet, not an error; the size assertion in the
// test below catches that.
std::shared_ptr<PacketT> DejaVuSans()
{
    std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
    return Bytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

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
    // The four bytes after the kind are the group, high byte first: 0, 0, 1, 7 is 1 * 256 + 7 =
    // 263, and 12 is the flag. A record cut before its flag must leave the group at -1 even when
    // all four group bytes were there.
    const Case cases[] = {
        {"kind 2 header", {2, 0, 0, 1, 7, 12}, true, 2, 263, 12},
        {"kind 2 cut in the group", {2, 0, 0}, false, 2, -1, 0},
        {"kind 2 without its flag", {2, 0, 0, 0, 9}, false, 2, -1, 0},
        {"kind 7 reads nothing more", {7, 1, 2, 3}, true, 7, -1, 0},
        {"bitmap kind is not decoded yet", {0, 1, 2, 3}, false, 0, -1, 0},
        {"empty record", {}, false, 3, -1, 0},
    };
    for (const Case& c : cases) {
        // A new face for each row, so no value from an earlier record can pass for a default.
        FontFace face;
        auto record = Bytes(c.bytes);
        EXPECT_EQ(face.Decode(41, *record), c.decoded) << c.what;
        EXPECT_EQ(face.FontId(), 41) << c.what;
        EXPECT_EQ(face.Kind(), c.kind) << c.what;
        EXPECT_EQ(face.FontFileGroup(), c.group) << c.what;
        EXPECT_EQ(face.FaceFlag(), c.flag) << c.what;
        EXPECT_FALSE(face.HasTypeface()) << c.what;
    }
}

TEST(FontFaceTypeface, OpensDejaVuSansAndBuildsItsTables)
{
    FreeTypeContext context;
    ASSERT_TRUE(CreateFreeTypeLibrary(context));
    EXPECT_EQ(FreeTypeContext::Instance(), &context);
    FontFace face;
    auto record = Bytes({2, 0, 0, 0, 3, 16});
    ASSERT_TRUE(face.Decode(5, *record));
    auto file = DejaVuSans();
    ASSERT_GT(file->Size(), 1000u);
    auto handle = FontFace::OpenFace(context, face.FontFileGroup(), file, face.FaceFlag());
    ASSERT_NE(handle, nullptr);
    // The two owners are this test's pointer and the face. FreeType reads a memory font in place,
    // so the bytes have to live as long as the face does.
    EXPECT_EQ(file.use_count(), 2) << "the face keeps the font file's bytes";
    face.InstallFace(handle);
    // From here only the installed reference keeps the typeface open for BuildGlyphs.
    handle.reset();
    face.BuildGlyphs();
    EXPECT_STREQ(face.FamilyName(), "DejaVu Sans");
    // The first cell starts two pixels in from the atlas's left and top edges.
    EXPECT_EQ(face.Cell(0).x, 2);
    EXPECT_EQ(face.Cell(0).y, 2);
    EXPECT_GT(face.Metrics('A').width, 0);
    EXPECT_GT(face.Metrics('A').advance, 0);
    EXPECT_LT(face.Metrics('A').top, 0) << "above the baseline";
    // Codes 0 and 129 take the metrics of '?', compared byte for byte over the whole struct.
    EXPECT_EQ(std::memcmp(&face.Metrics(0), &face.Metrics('?'), sizeof(GlyphMetrics)), 0);
    EXPECT_EQ(std::memcmp(&face.Metrics(129), &face.Metrics('?'), sizeof(GlyphMetrics)), 0);
    EXPECT_GT(face.LineHeight(), 0);
    EXPECT_GT(face.AtlasHeight(), 2);
    EXPECT_LE(face.AtlasWidth(), 400 + 255);
}

TEST(FontFaceTypeface, AFaceOutlivesItsContext)
{
    // Held by pointer so that the face can be destroyed at a chosen moment, after the context's
    // scope has ended.
    auto face = std::make_unique<FontFace>();
    {
        FreeTypeContext context;
        ASSERT_TRUE(CreateFreeTypeLibrary(context));
        auto record = Bytes({2, 0, 0, 0, 0, 12});
        ASSERT_TRUE(face->Decode(1, *record));
        face->InstallFace(FontFace::OpenFace(context, 0, DejaVuSans(), 12));
        ASSERT_TRUE(face->HasTypeface());
    }
    EXPECT_EQ(FreeTypeContext::Instance(), nullptr);
    // Glyphs are built only now, with the context gone, so this needs a FreeType library that is
    // still open.
    face->BuildGlyphs();
    EXPECT_GT(face->Metrics('W').width, 0) << "the library stays while a face holds it";
    face.reset();
}

TEST(FontFaceTypeface, NoFaceFromEmptyOrForeignBytes)
{
    FreeTypeContext context;
    ASSERT_TRUE(CreateFreeTypeLibrary(context));
    // Three inputs give no face: a packet without bytes, no packet, and bytes that are no font
    // format.
    EXPECT_EQ(FontFace::OpenFace(context, 1, Bytes({}), 12), nullptr);
    EXPECT_EQ(FontFace::OpenFace(context, 1, nullptr, 12), nullptr);
    EXPECT_EQ(FontFace::OpenFace(context, 1, Bytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}), 12), nullptr);
    FontFace face;
    // Without an installed typeface the build leaves the atlas width at 0 and the name an empty
    // string, not null.
    face.BuildGlyphs();
    EXPECT_EQ(face.AtlasWidth(), 0);
    EXPECT_STREQ(face.FamilyName(), "");
}

}  // namespace
}  // namespace mrv
