// Glyph textures on Mesa: DejaVu Sans at 13 px builds the tables text_expected.py computes with
// python3-freetype, its glyph image read back from the texture page equals FreeType's
// anti-aliased bitmaps there, rects follow the page placement, and after device loss the
// texture comes back only once the texture manager reports it placed again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/tests/TextExpected.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

std::shared_ptr<PacketT> Bytes(const std::vector<uint8_t>& bytes) { return test::PacketOf(bytes); }

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::shared_ptr<FontFace> DejaVu13(FreeTypeLibrary& library)
{
    auto face = std::make_shared<FontFace>();
    auto record = Bytes({2, 0, 0, 0, 0, 13});
    EXPECT_TRUE(face->Decode(100, *record));
    face->InstallFace(FreeTypeFace::Open(library, 0, Bytes(FileBytes(MRV_DEJAVU_SANS)), 13));
    face->BuildGlyphs();
    return face;
}

// A type-0 face of a 256 x 128 atlas whose glyph 65 sits at cell (64, 32, 8, 16).
std::shared_ptr<FontFace> BitmapFace()
{
    std::vector<uint8_t> r{0, 0};
    for (int table = 0; table < 3; ++table) {
        for (int b = 0; b < 256; ++b) r.push_back(b == 65 && table < 2 ? uint8_t(table == 0 ? 8 : 16) : 0);
    }
    r.insert(r.end(), {1, 0, 0, 128});
    for (int table = 0; table < 2; ++table) {
        for (int b = 0; b < 256; ++b) {
            r.push_back(0);
            r.push_back(b == 65 ? uint8_t(table == 0 ? 64 : 32) : 0);
        }
    }
    r.insert(r.end(), {16, 0, 0, 12, 4, 1});
    auto face = std::make_shared<FontFace>();
    auto record = Bytes(r);
    EXPECT_TRUE(face->Decode(7, *record));
    return face;
}

class GlyphAtlasTest : public test::MaterialsDeviceTest {
protected:
    void SetUp() override
    {
        test::MaterialsDeviceTest::SetUp();
        ASSERT_TRUE(CreateFreeTypeLibrary(library));
        manager.BindArchive(&manager, nullptr, nullptr);
    }
    void TearDown() override { manager.ResetPages(); }

    FreeTypeLibrary library;
    TextureManager manager;
};

TEST_F(GlyphAtlasTest, DejaVu13TablesAndGlyphImageEqualFreeTypeThroughTheScript)
{
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/dejavu13.txt " + dir +
                                      "/dejavu13.rgba"));
    const test::ExpectedFace expected = test::ReadExpectedFace(dir + "/dejavu13.txt");
    const std::shared_ptr<FontFace> face = DejaVu13(library);
    test::ExpectFaceEquals(*face, expected);
    EXPECT_EQ(face->Cell(0).x, 2);
    EXPECT_EQ(face->Cell(0).y, 2);

    const std::vector<uint8_t> want = FileBytes(dir + "/dejavu13.rgba");
    ASSERT_EQ(want.size(), size_t(face->AtlasWidth()) * face->AtlasHeight() * 4);

    Font font(&manager, face, nullptr);
    EXPECT_TRUE(font.IsRegistered());
    const std::shared_ptr<Texture2D_OGL> texture = font.GetTexture();
    ASSERT_NE(texture, nullptr);
    const TextureHandle& handle = font.Texture();
    ASSERT_NE(handle, nullptr);
    EXPECT_LT(handle->id, 0) << "a run-time texture";
    const TexturePage& page = *handle->page;
    const TextureSlotRecord& slot = page.GetSlot(handle->slot);
    EXPECT_EQ(slot.width, face->AtlasWidth());
    EXPECT_EQ(slot.height, face->AtlasHeight());

    const std::vector<uint8_t> texels = test::ReadTextureRGBA(*page.PageTexture(), 0, page.Size(), page.Size());
    const int x0 = int(slot.u * float(page.Size()) + 0.5f);
    const int y0 = int(slot.v * float(page.Size()) + 0.5f);
    int differing = 0;
    for (int y = 0; y < face->AtlasHeight(); ++y) {
        for (int x = 0; x < face->AtlasWidth(); ++x) {
            const uint8_t* got = &texels[(size_t(y0 + y) * size_t(page.Size()) + size_t(x0 + x)) * 4];
            const uint8_t* exp = &want[(size_t(y) * face->AtlasWidth() + size_t(x)) * 4];
            if (std::memcmp(got, exp, 4) != 0 && ++differing <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(got[0]) << " " << int(got[3])
                              << ", FreeType " << int(exp[0]) << " " << int(exp[3]);
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // Rects of the placement: glyph 'A' from its cell.
    const float kx = slot.du / float(face->AtlasWidth());
    const float ky = slot.dv / float(face->AtlasHeight());
    const GlyphCell& a = face->Cell('A');
    EXPECT_FLOAT_EQ(font.Rect('A').u, slot.u + float(a.x) * kx);
    EXPECT_FLOAT_EQ(font.Rect('A').v, slot.v + float(a.y) * ky);
    EXPECT_FLOAT_EQ(font.Rect('A').width, float(a.width) * kx);
    EXPECT_FLOAT_EQ(font.Rect('A').height, float(a.height) * ky);
    EXPECT_EQ(font.GetTexture(), texture) << "held until the device goes";
}

TEST(GlyphRects, OffsetAndScaleOfThePlacement)
{
    const std::shared_ptr<FontFace> face = BitmapFace();
    std::vector<GlyphRect> rects;
    Font::ComputeGlyphRects(*face, 0.5f, 0.25f, 0.25f, 0.25f, rects);
    ASSERT_EQ(rects.size(), 256u);
    EXPECT_FLOAT_EQ(rects[65].u, 0.5625f);
    EXPECT_FLOAT_EQ(rects[65].v, 0.3125f);
    EXPECT_FLOAT_EQ(rects[65].width, 0.0078125f);
    EXPECT_FLOAT_EQ(rects[65].height, 0.03125f);
    EXPECT_FLOAT_EQ(rects[66].u, 0.5f) << "an empty cell sits at the offset";
    EXPECT_FLOAT_EQ(rects[66].width, 0.0f);
}

TEST_F(GlyphAtlasTest, AfterDeviceLossTheTextureComesBackWithTheChangedFlag)
{
    Font font(&manager, DejaVu13(library), nullptr);
    ASSERT_NE(font.GetTexture(), nullptr);
    TextureHandle entry = font.Texture();

    font.OnDeviceReset(1);
    EXPECT_NE(font.GetTexture(), nullptr) << "phase 1 keeps the texture";
    font.OnDeviceReset(0);
    manager.ResetPages();  // takes it out of its page and raises the flag
    EXPECT_EQ(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetTexture(), nullptr);

    // The manager places it again: first without raising the flag, then raising it.
    const std::vector<uint8_t> pixels(size_t(64) * 48 * 4, 0);
    const TextureHandle other = manager.CreateTexture(pixels.data(), 64, 48, 0, {});
    ASSERT_NE(other, nullptr);
    const TextureHandle spacer = manager.CreateTexture(pixels.data(), 32, 32, 0, {});
    ASSERT_NE(spacer, nullptr);
    entry->page = spacer->page;
    entry->slot = spacer->slot;
    EXPECT_EQ(font.GetTexture(), nullptr) << "no texture until the flag rises";
    entry->placed = 1;
    ASSERT_NE(font.GetTexture(), nullptr);
    const TextureSlotRecord& slot = spacer->page->GetSlot(spacer->slot);
    const GlyphCell& a = font.Face()->Cell('A');
    EXPECT_FLOAT_EQ(font.Rect('A').u, slot.u + float(a.x) * slot.du / float(font.Face()->AtlasWidth()));
    EXPECT_FLOAT_EQ(font.Rect('A').v, slot.v + float(a.y) * slot.dv / float(font.Face()->AtlasHeight()));
    EXPECT_FALSE(entry->TestPlaced(false)) << "the font took note";
}

TEST_F(GlyphAtlasTest, ABitmapFaceAsksForItsSpriteAndAFaceWithoutGlyphsHasNoTexture)
{
    Font bitmap(&manager, BitmapFace(), nullptr);
    EXPECT_EQ(bitmap.GetTexture(), nullptr) << "sprite 7 is not loaded without an archive";
    ASSERT_NE(bitmap.Texture(), nullptr);
    EXPECT_EQ(bitmap.Texture()->id, 7);

    auto empty = std::make_shared<FontFace>();
    auto record = Bytes({2, 0, 0, 0, 0, 13});
    ASSERT_TRUE(empty->Decode(3, *record));
    Font unopened(&manager, empty, nullptr);
    EXPECT_TRUE(Font::DrawGlyphImage(*empty).empty());
    EXPECT_EQ(unopened.GetTexture(), nullptr);
    EXPECT_EQ(unopened.Texture(), nullptr);
}

}  // namespace
}  // namespace mrv
