// The minimap's targets on a Mesa device: "mb" and "mc" sizes, the mosaic drawn tile by tile,
// "mc" composed around the player at the displayed zoom and its middle blitted to the screen.
// Expected pixels are worked out from the composition formulas in the comments below.
#include "client/text/tests/Batch2DTestSupport.h"

#include <cmath>
#include <sstream>
#include <string>

#include "client/scene/world/MinimapRenderer.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {
namespace {

using test::Pixel;

constexpr uint32_t kNorthWest = 0xFF0000FFu;  // red
constexpr uint32_t kNorthEast = 0x00FF00FFu;  // green
constexpr uint32_t kSouthWest = 0x0000FFFFu;  // blue
constexpr uint32_t kSouthEast = 0xFFFFFFFFu;  // white

Pixel Of(uint32_t rgba) { return Pixel{uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), 255}; }

class MinimapComposite : public test::Batch2DFixture {
protected:
    // The standard world's square (50, 50): the player half a tile north-east of its corner.
    static constexpr float kAt = 3200 * 512 + 256;
    static constexpr int32_t kLeft = 20;
    static constexpr int32_t kTop = 30;

    std::unique_ptr<MinimapRenderer> Make()
    {
        auto r = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
        r->SetBatch(m_batch);
        MinimapRenderer* raw = r.get();
        // Each square filled with the colour of its quarter of the window around the corner
        // (50, 50); mosaic row 0 is the window's north edge.
        r->SetTileDrawer([this, raw](MinimapTile& tile, int32_t, bool ground) {
            if (ground) return false;
            const MinimapWindowBounds& b = raw->Bounds();
            const bool east = tile.squareX >= 50;
            const bool north = tile.squareZ >= 50;
            const uint32_t colour = north ? (east ? kNorthEast : kNorthWest) : (east ? kSouthEast : kSouthWest);
            m_batch->FillRect((tile.squareX - b.xSquareStart) * 512, (b.zSquareEnd - 1 - tile.squareZ) * 512, 512, 512,
                              colour, true);
            ++drawn;
            return true;
        });
        return r;
    }
    void Step(MinimapRenderer& r, uint64_t now, float x = kAt, float z = kAt, float angle = 0.0f)
    {
        Frame([&](Batch2D& b) {
            r.RenderTiles(now, 10, true, MinimapPlayer{0, x, 0.0f, z}, angle, 1.0f);
            r.Draw(b, kLeft, kTop);
        });
    }
    // A pixel of the minimap's rectangle on screen, (0, 0) its top left.
    Pixel Screen(const std::vector<Pixel>& pixels, int32_t x, int32_t y) { return At(pixels, kLeft + x, kTop + y); }
    int drawn = 0;
};

TEST_F(MinimapComposite, TheMosaicTurnsByTheAngleAboutThePlayer)
{
    auto r = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
    r->SetBatch(m_batch);
    MinimapRenderer* raw = r.get();
    // Black squares; tile (3200, 3204), four north of the player's, red.
    r->SetTileDrawer([this, raw](MinimapTile& tile, int32_t, bool ground) {
        if (ground) return false;
        const MinimapWindowBounds& b = raw->Bounds();
        m_batch->FillRect((tile.squareX - b.xSquareStart) * 512, (b.zSquareEnd - 1 - tile.squareZ) * 512, 512, 512,
                          0x000000FFu, true);
        if (tile.squareX == 50 && tile.squareZ == 50) {
            const int32_t col = (3200 - b.xSquareStart * 64) * 8;
            const int32_t row = (b.zSquareEnd * 64 - 1 - 3204) * 8;
            m_batch->FillRect(col, row, 8, 8, kNorthWest, true);
        }
        return true;
    });
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py", &status));
    ASSERT_EQ(status, 0);
    int cases = 0;
    uint64_t now = 1000;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        float angle = 0, ex = 0, ey = 0;
        if (!(words >> head) || head != "turn" || !(words >> angle >> ex >> ey)) continue;
        ++cases;
        Step(*r, now, kAt, kAt, angle);
        while (!r->Pending().empty()) Step(*r, now += 20, kAt, kAt, angle);
        Step(*r, now += 300, kAt, kAt, angle);
        ASSERT_FLOAT_EQ(r->DisplayedZoom(), 0.5f);
        const std::vector<Pixel> pixels = Pixels();
        // The red tile is 4 x 4 pixels of "mc" about (ex, ey); look within 2 pixels.
        bool found = false;
        for (int32_t dy = -2; dy <= 2 && !found; ++dy) {
            for (int32_t dx = -2; dx <= 2 && !found; ++dx) {
                found = Screen(pixels, int32_t(std::lround(ex)) + dx, int32_t(std::lround(ey)) + dy) == Of(kNorthWest);
            }
        }
        EXPECT_TRUE(found) << "angle " << angle << ": red near " << ex << "," << ey;
        EXPECT_EQ(Screen(pixels, 100, 75), Of(0x000000FFu)) << "the player's own spot is not the marker";
    }
    EXPECT_EQ(cases, 5);
}

TEST_F(MinimapComposite, TargetsFollowTheSizes)
{
    auto r = Make();
    ASSERT_TRUE(r->MosaicTarget());
    ASSERT_TRUE(r->CompositeTarget());
    EXPECT_EQ(r->MosaicTarget()->GetColourTexture(0)->GetDesc().width, 2048);
    EXPECT_EQ(r->CompositeTarget()->GetColourTexture(0)->GetDesc().width, 256);
    const RenderTarget_OGL* mosaic = r->MosaicTarget().get();
    const RenderTarget_OGL* composite = r->CompositeTarget().get();
    r->SetSize(200, 150);
    EXPECT_EQ(r->MosaicTarget().get(), mosaic) << "the same size does nothing";
    EXPECT_EQ(r->CompositeTarget().get(), composite);
    r->SetSize(300, 100);
    EXPECT_EQ(r->MosaicTarget().get(), mosaic) << "a new size re-creates only mc";
    ASSERT_TRUE(r->CompositeTarget());
    EXPECT_EQ(r->CompositeTarget()->GetColourTexture(0)->GetDesc().width, 512);
}

TEST_F(MinimapComposite, ThePlayerSitsAtTheCentreAndTheBlitCutsTheMiddle)
{
    auto r = Make();
    Step(*r, 1000);  // recentres: nothing drawn, nothing composed
    EXPECT_EQ(drawn, 0);
    for (uint64_t now = 1200; !r->Pending().empty(); now += 20) Step(*r, now);
    Step(*r, 2000);
    ASSERT_EQ(drawn, 16);
    ASSERT_FLOAT_EQ(r->DisplayedZoom(), 0.5f);
    const std::vector<Pixel> pixels = Pixels();
    // At zoom 0.5 one "mc" pixel is two mosaic pixels. The player (mosaic column 1024 + 4, row
    // 1024 - 4) is at the centre (128, 128) of "mc", so the square corner is at "mc" (126, 130);
    // the blit shows "mc" from ((256 - 200) / 2, (256 - 150) / 2) = (28, 53): the corner lands
    // at (98, 77) of the minimap's rectangle.
    EXPECT_EQ(Screen(pixels, 50, 30), Of(kNorthWest));
    EXPECT_EQ(Screen(pixels, 150, 30), Of(kNorthEast));
    EXPECT_EQ(Screen(pixels, 50, 120), Of(kSouthWest));
    EXPECT_EQ(Screen(pixels, 150, 120), Of(kSouthEast));
    EXPECT_EQ(Screen(pixels, 96, 75), Of(kNorthWest));
    EXPECT_EQ(Screen(pixels, 100, 75), Of(kNorthEast));
    EXPECT_EQ(Screen(pixels, 96, 79), Of(kSouthWest));
    EXPECT_EQ(Screen(pixels, 100, 79), Of(kSouthEast));
    EXPECT_EQ(Screen(pixels, 199, 149), Of(kSouthEast)) << "the rectangle is filled to its corner";
    EXPECT_EQ(At(pixels, kLeft + 201, kTop + 10), At(pixels, 255, 255)) << "nothing outside it";

    // A frame that recentres shows the previous composite: the player jumps a square west,
    // the mosaic is cleared, yet the screen keeps the old picture.
    Step(*r, 2020, kAt - 2 * 32768, kAt);
    EXPECT_EQ(Screen(Pixels(), 150, 120), Of(kSouthEast));
}

// The device's loss drops both targets and its return makes them anew; the mosaic is then drawn
// again tile by tile and the screen shows the squares as before.
TEST_F(MinimapComposite, TheDeviceLossDropsTheTargetsAndItsReturnRedrawsTheMosaic)
{
    auto r = Make();
    for (uint64_t now = 1000; drawn == 0 || !r->Pending().empty(); now += 20) Step(*r, now);
    ASSERT_EQ(drawn, 16);
    m_device->NotifyDeviceLost();
    EXPECT_FALSE(r->MosaicTarget());
    EXPECT_FALSE(r->CompositeTarget());
    m_device->OnDeviceReset(1);
    m_main->Immediate().SetLost(0);
    ASSERT_TRUE(r->MosaicTarget());
    ASSERT_TRUE(r->CompositeTarget());
    drawn = 0;
    for (uint64_t now = 3000; drawn == 0 || !r->Pending().empty(); now += 20) {
        ASSERT_LT(now, 4000u) << "the mosaic is not drawn again";
        Step(*r, now);
    }
    Step(*r, 5000);
    EXPECT_GE(drawn, 16) << "every square drawn again";
    const std::vector<Pixel> pixels = Pixels();
    EXPECT_EQ(Screen(pixels, 50, 30), Of(kNorthWest));
    EXPECT_EQ(Screen(pixels, 150, 120), Of(kSouthEast));
}

// Shown at a quarter of its size, the mosaic is read from its mip levels: every fourth mosaic
// column white, the rest black, reads as a quarter white in every screen pixel (without the
// levels each pixel would sample a pair of texels and show black or half white).
TEST_F(MinimapComposite, AShrunkMosaicIsReadFromItsMipLevels)
{
    if (!m_device->m_hasGenerateMipmap) GTEST_SKIP() << "no mipmap generation";
    auto r = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
    r->SetBatch(m_batch);
    const MinimapRenderer* raw = r.get();
    r->SetTileDrawer([this, raw](MinimapTile& tile, int32_t, bool ground) {
        if (ground) return false;
        const MinimapWindowBounds& b = raw->Bounds();
        const int32_t x0 = (tile.squareX - b.xSquareStart) * 512, y0 = (b.zSquareEnd - 1 - tile.squareZ) * 512;
        m_batch->FillRect(x0, y0, 512, 512, 0x000000FFu, true);
        for (int32_t x = 0; x < 512; x += 4) m_batch->FillRect(x0 + x, y0, 1, 512, 0xFFFFFFFFu, true);
        return true;
    });
    const auto step = [&](uint64_t now) {
        Frame([&](Batch2D& b) {
            r->RenderTiles(now, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 0.5f);
            r->Draw(b, kLeft, kTop);
        });
    };
    uint64_t now = 1000;
    for (; now < 1400 || !r->Pending().empty(); now += 20) step(now);
    step(now + 20);
    ASSERT_FLOAT_EQ(r->DisplayedZoom(), 0.25f);
    const std::vector<Pixel> pixels = Pixels();
    // A 4 x 4 box of one white column and three black ones: 255 / 4.
    for (const auto& [x, y] : {std::pair{40, 40}, std::pair{101, 60}, std::pair{160, 110}}) {
        const Pixel p = Screen(pixels, x, y);
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(p[channel], 64, 4) << x << ", " << y;
    }
}

// The interface draws the minimap under its layer's screen clip rectangle; the mosaic and the
// composite are drawn in their own pixels whatever that rectangle is, and it is put back.
TEST_F(MinimapComposite, TheLayersClipRectangleNeitherCutsTheMosaicNorTheComposite)
{
    struct Row {
        const char* name;
        ClipRect clip;
    };
    // As the interface sets it: {left, top, right, bottom, width, height}.
    const Row rows[] = {{"none", ClipRect{}},
                        {"whole window", ClipRect{0, 0, 1280, 720, 1280, 720}},
                        {"right-edge layer", ClipRect{1070, 0, 1280, 210, 210, 210}}};
    for (const Row& row : rows) {
        for (const float angle : {0.0f, 0.3f}) {
            auto r = Make();
            const auto step = [&](uint64_t now) {
                Frame([&](Batch2D&) {
                    m_renderer->Clip() = row.clip;
                    r->RenderTiles(now, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, angle, 1.0f);
                    const ClipRect& after = m_renderer->Clip();
                    EXPECT_TRUE(after.left == row.clip.left && after.top == row.clip.top &&
                                after.right == row.clip.right && after.bottom == row.clip.bottom &&
                                after.width == row.clip.width && after.height == row.clip.height)
                        << row.name << ": the clip rectangle is put back";
                });
            };
            uint64_t now = 1000;
            step(now);
            while (!r->Pending().empty()) step(now += 20);
            step(now += 300);
            ASSERT_FLOAT_EQ(r->DisplayedZoom(), 0.5f);
            const std::vector<Pixel> mc = test::ReadTarget(*m_main, r->CompositeTarget().get(), 256, 256);
            // The player at "mc" (128, 128) sits 2 pixels from the corner of the four coloured
            // quarters; 60 pixels out along each diagonal stays inside its quarter at any turn
            // below 45 degrees.
            const struct {
                int32_t x, y;
                uint32_t colour;
            } points[] = {{86, 86, kNorthWest}, {170, 86, kNorthEast}, {86, 170, kSouthWest}, {170, 170, kSouthEast}};
            for (const auto& p : points) {
                EXPECT_EQ(At(mc, p.x, p.y), Of(p.colour)) << row.name << ", angle " << angle << " at " << p.x << ","
                                                          << p.y;
            }
        }
    }
    m_renderer->Clip() = ClipRect{};
}

TEST_F(MinimapComposite, OverlayIconsTurnWithTheMosaicAndThePlayerIsTheCentreSquare)
{
    auto r = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
    r->SetBatch(m_batch);
    MinimapRenderer* raw = r.get();
    r->SetTileDrawer([this, raw](MinimapTile& tile, int32_t, bool ground) {
        if (ground) return false;
        const MinimapWindowBounds& b = raw->Bounds();
        m_batch->FillRect((tile.squareX - b.xSquareStart) * 512, (b.zSquareEnd - 1 - tile.squareZ) * 512, 512, 512,
                          0x000000FFu, true);
        return true;
    });
    // One texel of texture A: (column 1, row 0).
    MinimapSpriteFrame frame{m_textureA.get(), 8, 8, 0.75f, 0.25f, 0.0f, 0.0f};
    int overlays = 0;
    r->SetOverlay([&](MinimapRenderer& on, const MinimapPlayer& player) {
        ++overlays;
        EXPECT_EQ(&on, raw);
        on.DrawSprite(frame, player.x, player.z + 2048.0f);
        on.DrawPlayerMarker();
    });
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py", &status));
    ASSERT_EQ(status, 0);
    int32_t markerLo = -1, markerHi = -1;
    struct Icon {
        float angle;
        int32_t x0, y0, x1, y1;
    };
    std::vector<Icon> icons;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        Icon icon{};
        if (head == "icon" && words >> icon.angle >> icon.x0 >> icon.y0 >> icon.x1 >> icon.y1) icons.push_back(icon);
        if (head == "marker") words >> markerLo >> markerHi;
    }
    ASSERT_EQ(icons.size(), 3u);
    ASSERT_GT(markerHi, markerLo);
    uint64_t now = 1000;
    // "mc" pixel (x, y) shows at (x - 28, y - 53) of the minimap's rectangle.
    const auto mc = [&](const std::vector<Pixel>& pixels, int32_t x, int32_t y) { return Screen(pixels, x - 28, y - 53); };
    for (const Icon& icon : icons) {
        Step(*r, now, kAt, kAt, icon.angle);
        while (!r->Pending().empty()) Step(*r, now += 20, kAt, kAt, icon.angle);
        Step(*r, now += 300, kAt, kAt, icon.angle);
        const std::vector<Pixel> pixels = Pixels();
        const Pixel texel = test::TexelColour(1, 0);
        EXPECT_EQ(mc(pixels, icon.x0, icon.y0), texel) << "angle " << icon.angle;
        EXPECT_EQ(mc(pixels, icon.x1 - 1, icon.y1 - 1), texel) << "angle " << icon.angle;
        EXPECT_EQ(mc(pixels, icon.x0 - 1, icon.y0), Of(0x000000FFu)) << "angle " << icon.angle;
        EXPECT_EQ(mc(pixels, icon.x1, icon.y1 - 1), Of(0x000000FFu)) << "angle " << icon.angle;
        for (int32_t v : {markerLo, markerHi - 1}) {
            EXPECT_EQ(mc(pixels, v, v), Of(0xFFFFFFFFu)) << "the player's square, angle " << icon.angle;
        }
        EXPECT_EQ(mc(pixels, markerLo - 1, markerLo), Of(0x000000FFu));
        EXPECT_EQ(mc(pixels, markerHi, markerHi - 1), Of(0x000000FFu));
    }
    EXPECT_GT(overlays, 0);
    // The visible rectangle: 200 x 150 at displayed zoom 0.5 reaches 12800 units east and
    // 9600 north when the map is not turned.
    Step(*r, now += 20, kAt, kAt, 0.0f);
    EXPECT_TRUE(r->IsInView(kAt + 12800.0f, kAt + 9600.0f));
    EXPECT_FALSE(r->IsInView(kAt + 12801.0f, kAt));
    EXPECT_FALSE(r->IsInView(kAt, kAt - 9601.0f));
}

}  // namespace
}  // namespace mrv
