// The world text list drawn for real on Mesa: a text standing on a map tile, through a scene's
// projection and view, in DejaVu Sans 13 through the 2-D batch; its ink read back lies in the box
// text_expected.py works out from the same matrices and FreeType's coverage. An entry whose end
// tick is the current tick still draws; the next tick removes it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "client/scene/world/WorldScene.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "client/text/TextRenderer.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/text/tests/TextExpected.h"
#include "client/ui/WorldTextList.h"
#include "core/math/Matrix.h"

namespace mrv {
namespace {

constexpr int32_t kSize = test::kSize;

std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class WorldTextDraw : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        ASSERT_TRUE(CreateFreeTypeLibrary(m_library));
        TextureManager& textures = m_renderer->Textures();
        textures.BindArchive(&textures, nullptr, nullptr);
        m_face = test::OpenFreeTypeFace(m_library, MRV_DEJAVU_SANS, 13, 100);
        ASSERT_NE(m_face, nullptr);
        m_font = std::make_unique<Font>(&textures, m_face, nullptr);
        ASSERT_NE(m_font->GetTexture(), nullptr);
        m_text.m_batch = m_batch;
    }
    void TearDown() override
    {
        m_font.reset();
        m_renderer->Textures().ResetPages();
        test::Batch2DFixture::TearDown();
    }

    // The list drawn into the cleared target; red channel by (x, y), y downwards.
    std::vector<uint8_t> DrawList(const WorldTextList& list, const WorldScene& scene)
    {
        // Cleared here as well: a frame with nothing in the batch applies no item.
        Frame([&](Batch2D&) {
            m_main->ClearRenderTargetColour(m_target.get(), 0.0f, 0.0f, 0.0f, 1.0f);
            list.Draw(m_text, m_font.get(), &scene);
        });
        Settle();
        const std::vector<test::Pixel> pixels = Pixels();
        std::vector<uint8_t> red(size_t(kSize * kSize));
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) red[size_t(y * kSize + x)] = test::At(pixels, kSize, x, kSize - 1 - y)[0];
        }
        return red;
    }

    FreeTypeLibrary m_library;
    std::shared_ptr<FontFace> m_face;
    std::unique_ptr<Font> m_font;
    TextRenderer m_text;
};

TEST_F(WorldTextDraw, ATextOnATileInksTheScriptsBoxAndGoesTheTickAfterItsEnd)
{
    const std::string dir = test::ScratchDir();
    ASSERT_TRUE(test::RunTextExpected("freetype " MRV_DEJAVU_SANS " 13 " + dir + "/world13.txt " + dir +
                                      "/world13.rgba"));
    // Tile (3200, 3205) of the world, 512 units to a tile, the text 300 units above the ground;
    // the camera 2000 units in front of it, off to one side and below, looking along +z.
    const float x = 3200.0f * 512.0f, height = 300.0f, z = 3205.0f * 512.0f;
    WorldScene scene;
    BuildPerspectiveMatrix(scene.pickProjection, float(M_PI) / 3.0f, 1.0f, 50.0f, 40000.0f);
    scene.pickViewTransform = Matrix4x4::Translation(Vector3{-x + 300.0f, -height + 200.0f, -z + 2000.0f});
    const std::string text = "Hello";
    {
        std::ofstream out(dir + "/world_case.txt");
        out.precision(9);
        for (const Matrix4x4* m : {&scene.pickProjection, &scene.pickViewTransform}) {
            for (float v : m->m) out << v << ' ';
        }
        out << x << ' ' << height << ' ' << z << ' ' << Hex(text) << '\n';
    }
    ASSERT_TRUE(test::RunTextExpected("world " + dir + "/world13.txt " + dir + "/world13.rgba " +
                                      std::to_string(kSize) + " " + std::to_string(kSize) + " " + dir +
                                      "/world_case.txt " + dir + "/world_box.txt"));
    int32_t box[4] = {0, 0, 0, 0};
    std::ifstream(dir + "/world_box.txt") >> box[0] >> box[1] >> box[2] >> box[3];
    ASSERT_LT(box[0], box[2]);
    ASSERT_LT(box[1], box[3]);

    WorldTextList list(nullptr);
    WorldText entry;
    entry.text = text;
    entry.x = x;
    entry.height = height;
    entry.z = z;
    entry.endTick = 100;
    entry.colour = 0xFFFFFFFFu;
    list.Add(entry);
    // Ink outside the box (one pixel of slack for the edge's blending) and inside it.
    const auto count = [&](const std::vector<uint8_t>& red, int& inside, int& outside) {
        inside = outside = 0;
        for (int32_t py = 0; py < kSize; ++py) {
            for (int32_t px = 0; px < kSize; ++px) {
                if (red[size_t(py * kSize + px)] < 16) continue;
                const bool in = px >= box[0] - 1 && px < box[2] + 1 && py >= box[1] - 1 && py < box[3] + 1;
                (in ? inside : outside) += 1;
            }
        }
    };
    for (uint32_t tick : {99u, 100u}) {
        SCOPED_TRACE(tick);
        list.ExpireTexts(tick);
        ASSERT_EQ(list.Entries().size(), 1u) << "kept up to its end tick";
        int inside = 0, outside = 0;
        count(DrawList(list, scene), inside, outside);
        EXPECT_GT(inside, 40) << "box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        EXPECT_EQ(outside, 0);
    }
    list.ExpireTexts(101);
    EXPECT_TRUE(list.Entries().empty());
    int inside = 0, outside = 0;
    count(DrawList(list, scene), inside, outside);
    EXPECT_EQ(inside + outside, 0) << "nothing is drawn once the entry is gone";
}

}  // namespace
}  // namespace mrv
