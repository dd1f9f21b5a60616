// Glyph textures on Mesa: DejaVu Sans at 13 px builds the tables text_expected.py computes with
// python3-freetype, its glyph image read back from the texture page equals FreeType's
// anti-aliased bitmaps there, rects follow the page placement, and after the device's loss or
// reset walk FreeType and bitmap fonts take their glyph textures again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/tests/TextExpected.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

std::shared_ptr<PacketT> Bytes(const std::vector<uint8_t>& bytes) { return test::PacketOf(bytes); }

// Gives an empty vector when the file cannot be opened; the tests compare sizes before they use
// the bytes.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 13-pixel face ready for a Font. The tables come from the typeface, so BuildGlyphs has to
// follow InstallFace. The size stands both in the record and in the Open call, and the two have to
// agree.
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
    // Widths of 8 and heights of 16 for glyph 65; the third table, the tops, stays 0.
    for (int table = 0; table < 3; ++table) {
        for (int b = 0; b < 256; ++b) r.push_back(b == 65 && table < 2 ? uint8_t(table == 0 ? 8 : 16) : 0);
    }
    // Atlas width and height, high byte first: 1 * 256 + 0 = 256 and 128.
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
    // A type-0 record names no texture, so the font id 7 also becomes the sprite that a font on
    // this face asks for.
    EXPECT_TRUE(face->Decode(7, *record));
    return face;
}

// Gives each test a device, a FreeType library and a texture manager of its own. No archive is
// bound, so images made at run time can be placed but sprites cannot load. TearDown lets the
// texture pages go before the members are destroyed.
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
    // The script rasterises the same font file at the same size and writes a table file and a raw
    // RGBA image. Every expected value for the tables and pixels comes from there, not from the
    // code under test.
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/dejavu13.txt " + dir +
                                      "/dejavu13.rgba"));
    const test::ExpectedFace expected = test::ReadExpectedFace(dir + "/dejavu13.txt");
    const std::shared_ptr<FontFace> face = DejaVu13(library);
    test::ExpectFaceEquals(*face, expected);
    EXPECT_EQ(face->Cell(0).x, 2);
    EXPECT_EQ(face->Cell(0).y, 2);

    const std::vector<uint8_t> want = FileBytes(dir + "/dejavu13.rgba");
    // The image is tightly packed, four bytes to a pixel. Checking the size first keeps the
    // indexing below within bounds.
    ASSERT_EQ(want.size(), size_t(face->AtlasWidth()) * face->AtlasHeight() * 4);

    Font font(&manager, face, nullptr);
    EXPECT_TRUE(font.IsRegistered());
    // Asking for the texture is what gets the image onto a page; the handle and slot are read only
    // after this.
    const std::shared_ptr<Texture2D_OGL> texture = font.GetTexture();
    ASSERT_NE(texture, nullptr);
    const TextureHandle& handle = font.Texture();
    ASSERT_NE(handle, nullptr);
    // Run-time textures carry negative ids, which keeps them apart from sprite ids such as the 7
    // of the bitmap face.
    EXPECT_LT(handle->id, 0) << "a run-time texture";
    const TexturePage& page = *handle->page;
    const TextureSlotRecord& slot = page.GetSlot(handle->slot);
    EXPECT_EQ(slot.width, face->AtlasWidth());
    EXPECT_EQ(slot.height, face->AtlasHeight());

    // The whole page is read back, because the glyph image takes up only one slot of it.
    const std::vector<uint8_t> texels = test::ReadTextureRGBA(*page.PageTexture(), 0, page.Size(), page.Size());
    // The slot holds its corner as a fraction of the page. Adding 0.5 rounds to the nearest pixel,
    // since a product that comes out just under a whole number would otherwise be cut to the pixel
    // before.
    const int x0 = int(slot.u * float(page.Size()) + 0.5f);
    const int y0 = int(slot.v * float(page.Size()) + 0.5f);
    int differing = 0;
    for (int y = 0; y < face->AtlasHeight(); ++y) {
        for (int x = 0; x < face->AtlasWidth(); ++x) {
            // Rows are as long as the page in the texture read back but as long as the atlas in
            // the expected image, so the two need different strides.
            const uint8_t* got = &texels[(size_t(y0 + y) * size_t(page.Size()) + size_t(x0 + x)) * 4];
            const uint8_t* exp = &want[(size_t(y) * face->AtlasWidth() + size_t(x)) * 4];
            // The increment runs for every differing pixel, but only the first five are printed;
            // the total is checked after the loops.
            if (std::memcmp(got, exp, 4) != 0 && ++differing <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(got[0]) << " " << int(got[3])
                              << ", FreeType " << int(exp[0]) << " " << int(exp[3]);
            }
        }
    }
    EXPECT_EQ(differing, 0);

    // Rects of the placement: glyph 'A' from its cell.
    const float kx = slot.du / float(face->AtlasWidth());
    // Page units per atlas pixel. Multiplying a cell's pixels by this and adding the slot's corner
    // gives its place on the page.
    const float ky = slot.dv / float(face->AtlasHeight());
    const GlyphCell& a = face->Cell('A');
    EXPECT_FLOAT_EQ(font.Rect('A').u, slot.u + float(a.x) * kx);
    EXPECT_FLOAT_EQ(font.Rect('A').v, slot.v + float(a.y) * ky);
    EXPECT_FLOAT_EQ(font.Rect('A').width, float(a.width) * kx);
    EXPECT_FLOAT_EQ(font.Rect('A').height, float(a.height) * ky);
    // A second request returns the same texture and does not place the image again.
    EXPECT_EQ(font.GetTexture(), texture) << "held until the device goes";
}

// Needs no device, as the rects follow from the face and four numbers. Cell x 64 of 256 is a
// quarter of the placed width: 0.5 + 0.25 * 0.25 = 0.5625. Cell y 32 of 128 gives 0.25 + 0.25 *
// 0.25 = 0.3125. The size is 8 / 256 * 0.25 = 0.0078125 by 16 / 128 * 0.25 = 0.03125.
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

// Fonts on a scene renderer's texture manager through the device's own loss and reset walks:
// the fonts hear of it in their group, the renderer resets the texture pages in its own.
class FontDeviceLossTest : public test::CacheTest {
protected:
    void SetUp() override
    {
        StartDevice(false);
        // A failed ASSERT inside StartDevice returns only from that function, so it has to be
        // checked here before anything is built on the device.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CreateFreeTypeLibrary(library));
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
    }
    void TearDown() override
    {
        // The pages go first, then the renderer, and the base class takes the device down last.
        // The renderer is still null if SetUp stopped early.
        if (renderer != nullptr) renderer->Textures().ResetPages();
        renderer.reset();
        test::CacheTest::TearDown();
    }

    // The font's glyph image read back from its page against want (atlas W x H RGBA), and
    // its rects against the page placement.
    static void ExpectPlaced(Font& font, const std::vector<uint8_t>& want, const char* which)
    {
        // Adds the font's name to any failure below, as the same checks run for two fonts before
        // and after the device is reset.
        SCOPED_TRACE(which);
        const TextureHandle& handle = font.Texture();
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(handle->IsReady());
        const TexturePage& page = *handle->page;
        // The font's cached texture must be the one of the page it sits on now, not one left over
        // from before a reset.
        EXPECT_EQ(font.HalTexture(), page.PageTexture().get());
        const TextureSlotRecord& slot = page.GetSlot(handle->slot);
        const FontFace& face = *font.Face();
        ASSERT_EQ(want.size(), size_t(face.AtlasWidth()) * face.AtlasHeight() * 4);
        const std::vector<uint8_t> texels = test::ReadTextureRGBA(*page.PageTexture(), 0, page.Size(), page.Size());
        const int x0 = int(slot.u * float(page.Size()) + 0.5f);
        const int y0 = int(slot.v * float(page.Size()) + 0.5f);
        int differing = 0;
        for (int y = 0; y < face.AtlasHeight(); ++y) {
            for (int x = 0; x < face.AtlasWidth(); ++x) {
                const uint8_t* got = &texels[(size_t(y0 + y) * size_t(page.Size()) + size_t(x0 + x)) * 4];
                const uint8_t* exp = &want[(size_t(y) * face.AtlasWidth() + size_t(x)) * 4];
                // Colour only where there is coverage.
                const bool same = got[3] == exp[3] && (exp[3] == 0 || std::memcmp(got, exp, 3) == 0);
                // Counts every mismatch and prints the first five. Unlike the comparison in the
                // script test, this one ignores the colour of fully transparent pixels.
                if (!same && ++differing <= 5) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(got[0]) << " " << int(got[3])
                                  << ", expected " << int(exp[0]) << " " << int(exp[3]);
                }
            }
        }
        EXPECT_EQ(differing, 0);
        const GlyphCell& a = face.Cell('A');
        EXPECT_FLOAT_EQ(font.Rect('A').u, slot.u + float(a.x) * slot.du / float(face.AtlasWidth()));
        EXPECT_FLOAT_EQ(font.Rect('A').v, slot.v + float(a.y) * slot.dv / float(face.AtlasHeight()));
        EXPECT_FLOAT_EQ(font.Rect('A').width, float(a.width) * slot.du / float(face.AtlasWidth()));
        EXPECT_FLOAT_EQ(font.Rect('A').height, float(a.height) * slot.dv / float(face.AtlasHeight()));
    }

    FreeTypeLibrary library;
    std::unique_ptr<SceneRenderer> renderer;
};

// The glyph image of sprite 101 from the content description: white, alpha as described.
std::vector<uint8_t> DescribedSprite101()
{
    // The Python text uses single quotes only, since the shell command wraps it in double quotes.
    // It prints the width, the height and the alpha values as one hexadecimal string.
    const std::string script =
        "import sys; sys.path.insert(0, '" MRV_STANDARD_DESCRIPTION "'); import content\n"
        "s = [g for g in content.SPRITES if g['id'] == 101][0]['files'][0]['sprite']\n"
        "print(s['canvas'][0], s['canvas'][1], s['frames'][0]['alpha'])\n";
    // The -B switch keeps Python from writing bytecode files beside the description.
    std::istringstream in(test::RunCommand("python3 -B -c \"" + script + "\""));
    int w = 0, h = 0;
    std::string alpha;
    in >> w >> h >> alpha;
    std::vector<uint8_t> out;
    // Two digits per pixel: pixel 3 reads digits 6 and 7. The loop stops where the string ends, so
    // a short description gives a short image, which the caller's size check reports.
    for (int i = 0; i < w * h && size_t(i) * 2 + 2 <= alpha.size(); ++i) {
        out.insert(out.end(), {255, 255, 255, uint8_t(std::stoi(alpha.substr(size_t(i) * 2, 2), nullptr, 16))});
    }
    return out;
}

// Two fonts on one face: a FreeType face (each font makes its own image) and bitmap font 101
// of the standard set (both fonts on the one entry of sprite 101), through a reset and through
// a loss followed by the reset the client runs after it.
TEST_F(FontDeviceLossTest, BothFontsTakeTheirGlyphTexturesAgainAfterALossOrAReset)
{
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/loss13.txt " + dir +
                                      "/loss13.rgba"));
    const std::vector<uint8_t> freeTypeImage = FileBytes(dir + "/loss13.rgba");
    const std::vector<uint8_t> spriteImage = DescribedSprite101();
    // Sprite 101 is 64 by 32 pixels. An empty result from the Python command would also fail here.
    ASSERT_EQ(spriteImage.size(), size_t(64) * 32 * 4);
    std::ifstream in(std::string(MRV_CONTENT_STANDARD_DIR) + "/files/58/101/0", std::ios::binary);
    const std::vector<uint8_t> record101((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(record101.empty());

    test::ContentServerProcess server;
    ASSERT_TRUE(server.Start());
    test::StoreWithWorker store(server);
    TextureManager& textures = renderer->Textures();
    // Unlike the other fixture's manager, this one gets a store and the sprite archive, so that
    // the bitmap font can load its image from the server.
    textures.BindArchive(&textures, store.store.get(), store.archives->Get(FontRegistry::kSpriteArchive));

    struct Case {
        const char* name;
        bool bitmap;
        bool lostFirst;
    };
    const Case cases[] = {
        {"FreeType, reset", false, false},
        {"FreeType, loss then reset", false, true},
        {"bitmap, reset", true, false},
        {"bitmap, loss then reset", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bitmap cases replace this face with one decoded from the record on disk, which needs
        // neither a typeface nor BuildGlyphs.
        std::shared_ptr<FontFace> face = DejaVu13(library);
        if (c.bitmap) {
            face = std::make_shared<FontFace>();
            ASSERT_TRUE(face->Decode(101, *Bytes(record101)));
        }
        const std::vector<uint8_t>& image = c.bitmap ? spriteImage : freeTypeImage;
        // Both fonts end with each case, so the next one starts with new fonts on the same device
        // and renderer.
        Font first(&textures, face, nullptr), second(&textures, face, nullptr);
        ASSERT_TRUE(first.IsRegistered());
        // The frame: the renderer's texture update, then text asks for its textures.
        const auto frame = [&] {
            store.Tick();
            renderer->UpdateFrame();
            // Both results are stored before they are combined. Written as one condition, a
            // missing first texture would keep the second font from asking in that frame.
            const bool a = first.GetTexture() != nullptr;
            const bool b = second.GetTexture() != nullptr;
            return a && b;
        };
        ASSERT_TRUE(store.TickUntil(frame));
        ExpectPlaced(first, image, "first");
        ExpectPlaced(second, image, "second");
        if (c.bitmap) {
            // Compares the handles: the bitmap fonts share one entry, so after the reset a single
            // placement has to serve both.
            EXPECT_EQ(first.Texture(), second.Texture()) << "one sprite entry";
        }
        // Calls the handler directly with phase 1, without a real reset, to show that this phase
        // alone does not drop the texture.
        first.OnDeviceReset(1);
        EXPECT_NE(first.GetTexture(), nullptr) << "phase 1 keeps the texture";

        if (c.lostFirst) {
            m_device->NotifyDeviceLost();
            EXPECT_EQ(first.HalTexture(), nullptr);
            // The handle itself survives the loss; only its place on a page is gone. That is why
            // it can still be dereferenced here.
            EXPECT_FALSE(first.Texture()->IsReady()) << "out of its page";
        }
        // Without this wrapper, a failed ASSERT inside ResetDevice would end only that function
        // and the case would go on with a broken device.
        ASSERT_NO_FATAL_FAILURE(ResetDevice());
        // Checked before the next frame runs, because the first GetTexture after the reset may
        // fill the pointer again.
        EXPECT_EQ(first.HalTexture(), nullptr);
        EXPECT_EQ(second.HalTexture(), nullptr);
        if (c.bitmap) {
            // The sprite may take several ticks to come back, so this waits; the FreeType fonts
            // below get two frames at most.
            ASSERT_TRUE(store.TickUntil(frame)) << "the sprite is placed again for both fonts";
        } else {
            // The fonts place their images again themselves: at once.
            EXPECT_TRUE(frame() || frame());
        }
        // Compared with the same expected image as before the reset; the rects are checked against
        // the new slot, which may lie elsewhere.
        ExpectPlaced(first, image, "first after");
        ExpectPlaced(second, image, "second after");
    }
}

TEST_F(GlyphAtlasTest, ABitmapFaceAsksForItsSpriteAndAFaceWithoutGlyphsHasNoTexture)
{
    Font bitmap(&manager, BitmapFace(), nullptr);
    // The request still creates a handle with the face's source id, 7, but it holds no texture
    // yet.
    EXPECT_EQ(bitmap.GetTexture(), nullptr) << "sprite 7 is not loaded without an archive";
    ASSERT_NE(bitmap.Texture(), nullptr);
    EXPECT_EQ(bitmap.Texture()->id, 7);

    auto empty = std::make_shared<FontFace>();
    auto record = Bytes({2, 0, 0, 0, 0, 13});
    ASSERT_TRUE(empty->Decode(3, *record));
    // The record is decoded but no typeface is installed, so the atlas is empty and no image can
    // be drawn. Here even the handle stays null, unlike the bitmap font's.
    Font unopened(&manager, empty, nullptr);
    EXPECT_TRUE(Font::DrawGlyphImage(*empty).empty());
    EXPECT_EQ(unopened.GetTexture(), nullptr);
    EXPECT_EQ(unopened.Texture(), nullptr);
}

}  // namespace
}  // namespace mrv
