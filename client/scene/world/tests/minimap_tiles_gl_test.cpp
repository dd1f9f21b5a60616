// The minimap's tiles drawn from a world scene on a Mesa device: one square (50, 50) with a
// ready ground and one scenery cell, the rest of the grid missing. Wall lines are read back from
// "mb" against minimap_expected.py's pixels; the ground pass, the full draw's readiness rules,
// the draw limit and the map elements of the placements are checked on the tile.
#include "client/text/tests/Batch2DTestSupport.h"

#include <sstream>
#include <string>

#include "client/config/records/LocType.h"
#include "client/renderer/core/RenderView.h"
#include "client/scene/LocRequest.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {
namespace {

using test::Pixel;

constexpr float kAt = 3200 * 512 + 256;

struct Wall {
    uint8_t shape;
    uint8_t rotation;
    int32_t interactive;
    int32_t tileX;
    int32_t tileZ;
};

class MinimapTiles : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        scene = std::make_shared<WorldScene>();
        scene->SetGridBounds(48, 48, 53, 53);
        for (int32_t x = 48; x <= 53; ++x) {
            for (int32_t z = 48; z <= 53; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
        }
        square = std::make_shared<MapSquare>(nullptr, scene, 50, 50, nullptr);
        ground = std::make_shared<MapSquareGeometryEntity>(nullptr, scene);
        ground->builtDetail = ground->wantedDetail = 0;
        ground->levelRenderables = {nullptr};  // a level without materials to wait for
        square->newestGround = ground;
        cell = std::make_shared<LocEntityManager>(nullptr, scene, nullptr, nullptr, 50, 50, 0, 0, 15, 15);
        cell->builtDetail = cell->wantedDetail = 0;
        square->sceneryCells = {{cell}};
        SquareCell* at = scene->MutableCell(50, 50);
        at->square = square;
        at->status = ArchiveStatus::Ready;
    }
    void TearDown() override
    {
        square->sceneryCells.clear();
        square->newestGround.reset();
        // The square holds its scene: the cells let go of it first.
        for (SquareCell& cell : scene->cells) cell.square.reset();
        scene.reset();
        test::Batch2DFixture::TearDown();
    }
    void Place(const Wall& wall, int32_t mapElement = -1, int32_t level = 0)
    {
        auto type = std::make_shared<LocType>(nullptr, 100 + int32_t(square->placements.size()));
        type->interactive = wall.interactive;
        type->mapElementId = mapElement;
        auto placement = std::make_shared<LocPlacementRecord>();
        placement->locType = type;
        placement->level = uint8_t(level);
        placement->tileX = uint8_t(wall.tileX - 3200);
        placement->tileZ = uint8_t(wall.tileZ - 3200);
        placement->transform.shape = wall.shape;
        placement->transform.rotation = wall.rotation;
        square->placements.push_back(placement);
    }
    std::unique_ptr<MinimapRenderer> Make()
    {
        auto r = std::make_unique<MinimapRenderer>(nullptr, &m_renderer->RenderTargets(), 4, 200, 150, 0);
        r->SetBatch(m_batch);
        r->SetScene(scene.get());
        return r;
    }
    void Step(MinimapRenderer& r, uint64_t now)
    {
        Frame([&](Batch2D&) { r.RenderTiles(now, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 1.0f); });
    }
    // The tile of square (50, 50) in either list.
    MinimapTile* Tile(MinimapRenderer& r)
    {
        for (MinimapTileList* list : {&r.Pending(), &r.Finished()}) {
            for (MinimapTile& t : *list) {
                if (t.squareX == 50 && t.squareZ == 50) return &t;
            }
        }
        return nullptr;
    }

    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    std::shared_ptr<MapSquareGeometryEntity> ground;
    std::shared_ptr<LocEntityManager> cell;
};

TEST_F(MinimapTiles, WallLinesLandWhereTheScriptPutsThem)
{
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py", &status));
    ASSERT_EQ(status, 0);
    struct Expect {
        int32_t x, y;
        uint32_t rgb;
        bool on;
        std::string what;
    };
    std::vector<Expect> expects;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        Wall w{};
        int shape = 0, rotation = 0;
        if (!(words >> head) || head != "wall" ||
            !(words >> shape >> rotation >> w.interactive >> w.tileX >> w.tileZ)) {
            continue;
        }
        w.shape = uint8_t(shape);
        w.rotation = uint8_t(rotation);
        Place(w);
        std::string kind, hex;
        Expect e{};
        while (words >> kind >> e.x >> e.y >> hex) {
            e.rgb = uint32_t(std::stoul(hex, nullptr, 16));
            e.on = kind == "on";
            e.what = "shape " + std::to_string(shape) + " rotation " + std::to_string(rotation) + " at " +
                     std::to_string(e.x) + "," + std::to_string(e.y);
            expects.push_back(e);
        }
    }
    ASSERT_EQ(square->placements.size(), 5u);
    auto r = Make();
    Step(*r, 1000);  // recentres
    for (uint64_t now = 1020; now < 1400 && !r->Pending().empty(); now += 20) Step(*r, now);
    ASSERT_TRUE(r->Pending().empty());
    MinimapTile* tile = Tile(*r);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->groundBand, 0);
    EXPECT_EQ(tile->changed, 0) << "the wall lines were drawn";
    const int32_t m = r->MosaicSize();
    const std::vector<Pixel> pixels = test::ReadTarget(*m_main, r->MosaicTarget().get(), m, m);
    ASSERT_EQ(pixels.size(), size_t(m) * size_t(m));
    int on = 0;
    for (const Expect& e : expects) {
        // The read-back rows run from the target's bottom: batch row y is row m - 1 - y.
        const Pixel& p = pixels[size_t(m - 1 - e.y) * size_t(m) + size_t(e.x)];
        const Pixel want{uint8_t(e.rgb >> 16), uint8_t(e.rgb >> 8), uint8_t(e.rgb), 255};
        EXPECT_EQ(p, want) << e.what;
        on += e.on ? 1 : 0;
    }
    EXPECT_GT(on, 16);
}

TEST_F(MinimapTiles, TheFullDrawWaitsForGroundCellsAndTheDrawLimit)
{
    Place(Wall{0, 2, 0, 3202, 3202}, 7);
    Place(Wall{0, 0, 0, 3203, 3203}, -1);  // no map element
    auto r = Make();
    Step(*r, 1000);
    r->SetBatch(nullptr);  // the checks below draw no lines
    MinimapTile tile;
    tile.squareX = 50;
    tile.squareZ = 50;
    const int32_t level = 0;

    // Outside the grid and missing cells are complete at once; a cell with no square is not.
    MinimapTile outside = tile;
    outside.squareX = 60;
    EXPECT_TRUE(r->DrawTile(1, *scene, outside, level, false, true));
    MinimapTile missing = tile;
    missing.squareX = 49;
    EXPECT_TRUE(r->DrawTile(1, *scene, missing, level, false, true));
    scene->MutableCell(49, 49)->status = ArchiveStatus::Pending;
    MinimapTile empty = tile;
    empty.squareX = empty.squareZ = 49;
    EXPECT_FALSE(r->DrawTile(1, *scene, empty, level, false, true));

    // A ground band of 5 is never fully drawn until the ground pass draws it.
    EXPECT_FALSE(r->DrawTile(1, *scene, tile, level, false, true));
    tile.blockBands[0] = 0;
    EXPECT_TRUE(r->DrawTile(1, *scene, tile, level, true, false));
    EXPECT_EQ(tile.groundBand, 0);
    EXPECT_EQ(tile.blockBands[0], 5) << "a ground drawn anew sends the scenery back";

    // A cell not ready: a block never drawn is skipped, one drawn before fails the tile.
    cell->wantedDetail = 1;
    EXPECT_TRUE(r->DrawTile(1, *scene, tile, level, false, true));
    tile.blockBands[0] = 2;
    EXPECT_FALSE(r->DrawTile(1, *scene, tile, level, false, true));
    EXPECT_EQ(tile.blockBands[0], 5);
    cell->wantedDetail = 0;

    // Over 999 draws in the frame the tile stops and is retried; below, it completes.
    r->SetDrawCounter(1000);
    EXPECT_FALSE(r->DrawTile(1, *scene, tile, level, false, true));
    r->SetDrawCounter(999);
    EXPECT_TRUE(r->DrawTile(1, *scene, tile, level, false, true));
    ASSERT_EQ(tile.elements.size(), 1u) << "only the placement with an element";
    EXPECT_EQ(tile.elements[0].id, 7);
    EXPECT_EQ(tile.elements[0].x, 3202 << 9);
    EXPECT_EQ(tile.elements[0].z, 3202 << 9);

    // A ground still rebuilding holds the full draw.
    ground->wantedDetail = 1;
    EXPECT_FALSE(r->DrawTile(1, *scene, tile, level, false, true));
}

// A clear obeys the scissor and depth mask the last draw left, and the 2-D batch's draws leave
// depth writes off: a recentre must still clear all of "mb"'s depth to 1, or every ground drawn
// into the mosaic later fails its depth test.
TEST_F(MinimapTiles, ARecentreClearsAllOfTheMosaicsDepthWhateverTheLastDrawLeft)
{
    auto r = Make();
    ASSERT_NE(r->MosaicTarget(), nullptr);
    Texture_OGL* depth = r->MosaicTarget()->GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    const int32_t m = r->MosaicSize();
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    Frame([&](Batch2D&) {
        // Depth 0 everywhere, then the states a 2-D draw leaves: no depth writes, a scissor.
        m_main->SetDepthStencilState(&states.m_defaultDepthStencil);
        m_main->ClearRenderTargetDepthStencil(r->MosaicTarget().get(), 0, kClearDepth, 0.0f);
        m_main->SetDepthStencilState(&states.m_depthDisabledDepthStencil);
        m_main->SetScissor(true, 0, 0, 8, 8);
        r->RenderTiles(1000, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 1.0f);  // recentres
    });
    std::vector<float> values(size_t(m) * size_t(m), -1.0f);
    ASSERT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                    glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
                    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
                    glBindTexture(GL_TEXTURE_2D, 0);
                }).value);
    size_t uncleared = 0;
    for (float v : values) uncleared += v != 1.0f ? 1 : 0;
    EXPECT_EQ(uncleared, 0u) << "of " << values.size() << " depth texels; the first reads " << values[0];
}

// A scenery change leaves a rectangle of "mb" to be cleared in depth; the frame clears exactly
// that rectangle to 1 (tile (3200, 3210) of the window from square 48: pixels (1024, 1104), the
// 2 x 3 loc turned once gives 24 x 16) and gives the scissor back.
TEST_F(MinimapTiles, ASceneryChangeClearsItsRectangleOfTheMosaicsDepth)
{
    auto r = Make();
    r->SetLocSizeLookup([](int32_t) {
        return MinimapRenderer::LocSize{MinimapRenderer::LocSize::State::Loaded, 2, 3};
    });
    Step(*r, 1000);  // recentres
    Step(*r, 1050);  // the clears the level change asked for
    ASSERT_NE(r->MosaicTarget(), nullptr);
    Texture_OGL* depth = r->MosaicTarget()->GetDepthTexture();
    ASSERT_NE(depth, nullptr);
    const int32_t m = r->MosaicSize();
    ASSERT_EQ(m, 2048);
    auto change = std::make_shared<LocRequest>();
    change->x = 3200;
    change->z = 3210;
    change->rotation = 1;
    change->locId = 5;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    bool scissorKept = false;
    Frame([&](Batch2D&) {
        m_main->SetDepthStencilState(&states.m_defaultDepthStencil);
        m_main->ClearRenderTargetDepthStencil(r->MosaicTarget().get(), 0, kClearDepth, 0.0f);
        m_main->SetDepthStencilState(&states.m_depthDisabledDepthStencil);
        m_main->SetScissor(true, 0, 0, 8, 8);
        r->OnLocChanged(change);
        ASSERT_EQ(r->DepthClears().size(), 1u);
        r->RenderTiles(1100, 11, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 1.0f);
        // Later draws of the frame must not stay cut to the rectangle.
        scissorKept = !(m_main->m_recordedScissorEnabled && m_main->m_recordedScissorRect.x == 1024 &&
                        m_main->m_recordedScissorRect.y == 1104);
        m_main->SetScissor(false, 0, 0, m, m);
    });
    EXPECT_TRUE(r->DepthClears().empty());
    EXPECT_TRUE(scissorKept);
    std::vector<float> values(size_t(m) * size_t(m), -1.0f);
    ASSERT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                    glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
                    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
                    glBindTexture(GL_TEXTURE_2D, 0);
                }).value);
    size_t wrong = 0, inside = 0;
    for (int32_t y = 0; y < m; ++y) {
        for (int32_t x = 0; x < m; ++x) {
            const bool in = x >= 1024 && x < 1048 && y >= 1104 && y < 1120;
            inside += in ? 1 : 0;
            wrong += values[size_t(y) * size_t(m) + size_t(x)] != (in ? 1.0f : 0.0f) ? 1 : 0;
        }
    }
    EXPECT_EQ(inside, 24u * 16u);
    EXPECT_EQ(wrong, 0u) << "texel (1024, 1104) reads " << values[1104 * size_t(m) + 1024] << ", (0, 0) reads "
                         << values[0];
}

}  // namespace
}  // namespace mrv
