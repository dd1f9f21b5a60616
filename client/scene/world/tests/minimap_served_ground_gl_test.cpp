// The minimap's mosaic over the standard world as served: the squares' ground files come from the
// loopback content server, the squares' own ground step builds their ground entities into a
// world scene on a Mesa device, and the minimap renderer draws them tile by tile into "mb"
// through its pass. Read back, every tile whose corners share a colour shows it across its 8 x 8
// pixels, and a tile on a block's north or east edge shows its own colour at its south-west
// corner pixel and its north-east neighbour's at its north-east one: each nearer to that colour than
// to any other colour of the world (minimap_expected.py's, from the world description). The
// composite "mc" then shows the player's tile at its centre and the tiles around it in place.
// With the sun block on, the mosaic's ground is lit by the minimap's own sunlight.
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "client/text/tests/Batch2DTestSupport.h"

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/ServedGroundStep.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {
namespace {

using test::Pixel;

constexpr float kAt = 3200 * 512 + 256;
using test::kSquare;
constexpr int32_t kFirstSquare = 48, kLastSquare = 51;

struct ExpectedSquare {
    int32_t squareX = 0, squareZ = 0;
    // By tile, x outer, z inner: its colour index, its north-east corner's and whether its four
    // corners agree.
    std::vector<int32_t> tiles, corners, uniform;
    int32_t originX = 0, originY = 0;
};

struct CompositePoint {
    std::string name;
    int32_t x = 0, y = 0, colour = 0;
};

struct Expected {
    std::vector<CompositePoint> composite;
    std::vector<std::string> names;
    std::vector<std::array<int32_t, 3>> colours;
    std::vector<ExpectedSquare> squares;
};

Expected ReadExpected(std::string& error)
{
    Expected out;
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py ground", &status));
    if (status != 0) {
        error = "minimap_expected.py ground failed";
        return out;
    }
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "colour") {
            std::string name;
            std::array<int32_t, 3> c{};
            words >> name >> c[0] >> c[1] >> c[2];
            out.names.push_back(name);
            out.colours.push_back(c);
        } else if (head == "square") {
            ExpectedSquare square;
            words >> square.squareX >> square.squareZ;
            for (int32_t v; words >> v;) square.tiles.push_back(v);
            out.squares.push_back(std::move(square));
        } else if ((head == "corner" || head == "uniform") && !out.squares.empty()) {
            int32_t x = 0, z = 0;
            words >> x >> z;
            std::vector<int32_t>& into = head == "corner" ? out.squares.back().corners : out.squares.back().uniform;
            for (int32_t v; words >> v;) into.push_back(v);
        } else if (head == "mc") {
            CompositePoint point;
            words >> point.name >> point.x >> point.y >> point.colour;
            out.composite.push_back(point);
        } else if (head == "origin" && !out.squares.empty()) {
            words >> out.squares.back().originX >> out.squares.back().originY;
        }
    }
    return out;
}

class MinimapServedGround : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        SceneNodeRegistry::Create();
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        m_renderer->GroundResources().Initialise(*m_renderer);
        // The ground program's view transforms and vertex colours lit by the diffuse and albedo
        // terms, beside the 2-D batch's features.
        for (uint8_t feature : {uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS)}) {
            m_renderer->EffectBlocks().SetEnabled(feature, true);
        }
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        ASSERT_TRUE(served.store->TickUntil([&] { return m_renderer->Materials().Update(definitions); }));
        pool = std::make_unique<AssetWorkerPool>(served.store->store.get(), served.manager.get(), 1, 0,
                                                 AssetWorkerPool::kNoLimit);
        scene = std::make_shared<WorldScene>(nullptr, m_renderer.get(), nullptr, served.manager.get(), nullptr,
                                             pool.get(), nullptr, 3, kFirstSquare, kFirstSquare, kLastSquare,
                                             kLastSquare, nullptr);
        for (int32_t x = kFirstSquare; x <= kLastSquare; ++x) {
            for (int32_t z = kFirstSquare; z <= kLastSquare; ++z) scene->MutableCell(x, z)->status = ArchiveStatus::Missing;
        }
        input.renderer = m_renderer.get();
        input.workers = pool.get();
    }
    void TearDown() override
    {
        if (scene) {
            scene->Reset();
            scene.reset();
        }
        squares.clear();
        if (pool) pool->Shutdown();
        pool.reset();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
        test::Batch2DFixture::TearDown();
    }

    // The square's ground built by its own step from the served files and set into its cell;
    // the frame clock runs on past the first build's fade-in.
    void LoadSquare(int32_t x, int32_t z)
    {
        auto* node = new SceneNode(8);
        node->SetPosition({float(x) * kSquare, 0.0f, float(z) * kSquare});
        std::shared_ptr<MapSquare> square = MapSquare::Create(node, scene, x, z, nullptr);
        int32_t answer = 0;
        ASSERT_TRUE(served.store->TickUntil([&] {
            answer = test::StepServedGround(served, *pool, clockNs, *square, input);
            return answer == 3;
        }, 60000)) << "square " << x << ", " << z << " answers " << answer;
        ASSERT_NE(square->newestGround, nullptr);
        clockNs += 1'000'000'000;
        FrameClock::UpdateAt(clockNs);
        square->newestGround->Update(0, 0, Matrix4x4::Identity());
        EXPECT_FALSE(square->newestGround->fadeActive);
        SquareCell* cell = scene->MutableCell(x, z);
        cell->square = square;
        cell->status = ArchiveStatus::Ready;
        squares.push_back(square);
    }

    // One frame of the minimap around the player, 20 ms after the last.
    void Step(MinimapRenderer& r)
    {
        Frame([&](Batch2D&) { r.RenderTiles(now, 10, true, MinimapPlayer{0, kAt, 0.0f, kAt}, 0.0f, 1.0f); });
        now += 20;
    }
    // A minimap renderer over the scene whose first frame recentres it, stepped until no tile is
    // pending (40 frames at most).
    std::unique_ptr<MinimapRenderer> DrawMosaic()
    {
        auto r = std::make_unique<MinimapRenderer>(served.manager.get(), &m_renderer->RenderTargets(), 4, 200, 150, 0);
        r->SetBatch(m_batch);
        r->SetScene(scene.get());
        Step(*r);
        for (int frame = 0; frame < 40 && !r->Pending().empty(); ++frame) Step(*r);
        return r;
    }

    test::ServedDefinitions served;
    std::unique_ptr<AssetWorkerPool> pool;
    std::shared_ptr<WorldScene> scene;
    std::vector<std::shared_ptr<MapSquare>> squares;
    MapSquareBuildInput input;
    uint64_t clockNs = 5'000'000'000ull;
    uint64_t now = 1000;
};

TEST_F(MinimapServedGround, EachServedTileShowsItsBlocksColourInTheMosaicAndAroundThePlayerInTheComposite)
{
    std::string error;
    const Expected expected = ReadExpected(error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(expected.squares.empty());
    for (const ExpectedSquare& square : expected.squares) {
        ASSERT_EQ(square.tiles.size(), 4096u) << square.squareX << ", " << square.squareZ;
        ASSERT_EQ(square.corners.size(), 4096u);
        ASSERT_EQ(square.uniform.size(), 4096u);
        LoadSquare(square.squareX, square.squareZ);
        if (HasFatalFailure()) return;
    }

    std::unique_ptr<MinimapRenderer> r = DrawMosaic();
    ASSERT_TRUE(r->Pending().empty()) << r->Pending().size() << " tiles still pending";
    for (const MinimapTile& tile : r->Finished()) {
        const bool inWorld = tile.squareX > kFirstSquare && tile.squareZ > kFirstSquare;
        EXPECT_EQ(tile.groundBand, inWorld ? 0 : int(MinimapTile::kNotDrawn)) << tile.squareX << ", " << tile.squareZ;
    }

    const int32_t m = r->MosaicSize();
    ASSERT_EQ(m, 2048);
    const std::vector<Pixel> pixels = test::ReadTarget(*m_main, r->MosaicTarget().get(), m, m);
    ASSERT_EQ(pixels.size(), size_t(m) * size_t(m));
    // Batch row y is read-back row m - 1 - y.
    const auto at = [&](int32_t x, int32_t y) -> const Pixel& { return pixels[size_t(m - 1 - y) * size_t(m) + size_t(x)]; };
    const auto nearest = [&](const std::array<double, 3>& c) {
        size_t best = 0;
        double bestDistance = 1e30;
        for (size_t i = 0; i < expected.colours.size(); ++i) {
            double d = 0.0;
            for (size_t k = 0; k < 3; ++k) d += (c[k] - expected.colours[i][k]) * (c[k] - expected.colours[i][k]);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return int32_t(best);
    };
    // The mean colour of w x h pixels from (left, top), and the world's colour nearest to it.
    const auto mean = [&](int32_t left, int32_t top, int32_t w, int32_t h) {
        std::array<double, 3> sum{};
        for (int32_t dy = 0; dy < h; ++dy) {
            for (int32_t dx = 0; dx < w; ++dx) {
                const Pixel& p = at(left + dx, top + dy);
                for (size_t k = 0; k < 3; ++k) sum[k] += p[k] / double(w * h);
            }
        }
        return sum;
    };
    int mismatches = 0, uniformTiles = 0, shadedTiles = 0;
    const auto check = [&](const ExpectedSquare& square, int32_t x, int32_t z, const char* what, int32_t left,
                           int32_t top, int32_t w, int32_t h, int32_t want) {
        const std::array<double, 3> c = mean(left, top, w, h);
        const int32_t got = nearest(c);
        if (got != want && mismatches++ < 8) {
            ADD_FAILURE() << "square " << square.squareX << ", " << square.squareZ << " tile " << x << ", " << z << " "
                          << what << " at " << left << "," << top << " shows " << c[0] << " " << c[1] << " " << c[2]
                          << " (" << expected.names[size_t(got)] << "), not " << expected.names[size_t(want)];
        }
    };
    for (const ExpectedSquare& square : expected.squares) {
        for (int32_t x = 0; x < 64; ++x) {
            for (int32_t z = 0; z < 64; ++z) {
                // Tile (x, z): its 8 x 8 pixels from the square's top-left origin, north up.
                const int32_t left = square.originX + x * 8, top = square.originY + (63 - z) * 8;
                const size_t i = size_t(x * 64 + z);
                if (square.uniform[i] != 0) {
                    ++uniformTiles;
                    check(square, x, z, "all", left, top, 8, 8, square.tiles[i]);
                } else {
                    ++shadedTiles;
                    // The corner pixels: seven eighths or more of their corner's colour, however
                    // the tile's quad is split.
                    check(square, x, z, "south-west", left, top + 7, 1, 1, square.tiles[i]);
                    check(square, x, z, "north-east", left + 7, top, 1, 1, square.corners[i]);
                }
            }
        }
    }
    EXPECT_GT(uniformTiles, 9 * 2800);
    EXPECT_GT(shadedTiles, 9 * 900);
    EXPECT_EQ(mismatches, 0);
    // The window's squares beyond the world (x or z 48) stay the cleared black.
    for (int32_t y : {0, 700, 1500, 2047}) {
        EXPECT_EQ(at(100, y), (Pixel{0, 0, 0, 255})) << "row " << y;
    }
    for (int32_t x : {600, 1200, 2000}) EXPECT_EQ(at(x, 1800), (Pixel{0, 0, 0, 255})) << "column " << x;

    // "mc", composed from the mosaic each frame at the displayed zoom with the player at its
    // centre: the player's tile and tiles around it on each side, once the zoom has
    // reached its 200 ms ramp's end.
    for (int frame = 0; frame < 11; ++frame) Step(*r);
    ASSERT_FLOAT_EQ(r->DisplayedZoom(), 0.5f);
    const int32_t c = r->CompositeSize();
    ASSERT_EQ(c, 256);
    const std::vector<Pixel> composite = test::ReadTarget(*m_main, r->CompositeTarget().get(), c, c);
    ASSERT_EQ(composite.size(), size_t(c) * size_t(c));
    ASSERT_EQ(expected.composite.size(), 8u);
    for (const CompositePoint& point : expected.composite) {
        const Pixel& p = composite[size_t(c - 1 - point.y) * size_t(c) + size_t(point.x)];
        const int32_t got = nearest({double(p[0]), double(p[1]), double(p[2])});
        EXPECT_EQ(expected.names[size_t(got)], expected.names[size_t(point.colour)])
            << point.name << " at " << point.x << "," << point.y << " shows " << int(p[0]) << " " << int(p[1]) << " "
            << int(p[2]);
    }
}

// The mosaic's ground lit by the minimap's own sunlight, not the world's: with the sun block and
// ambient lighting on and the world's sun set far from the minimap's (minimap_expected.py's: a
// blue sun from straight above, a faint blue ambient), every level tile of the player's square
// whose corners agree shows its colour as the minimap's sun lights it: of the world's colours lit
// by either sun, the nearest to the tile's middle is its own under the minimap's. After the
// draws the block holds the world's sun again.
TEST_F(MinimapServedGround, TheMosaicIsLitByTheMinimapsSunlightAndTheWorldsSunComesBack)
{
    std::string error;
    const Expected expected = ReadExpected(error);
    ASSERT_TRUE(error.empty()) << error;
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/minimap_expected.py lit", &status));
    ASSERT_EQ(status, 0);
    constexpr int32_t kPlayerSquare = 50;
    std::array<float, 9> worldSun{};
    // Lit by the minimap's sun (the first half) and by the world's (the second), in colour order.
    std::vector<std::array<int32_t, 3>> candidates, byWorld;
    std::vector<int32_t> level;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head, name;
        int32_t x = 0, z = 0;
        words >> head;
        if (head == "sun") {
            for (float& v : worldSun) words >> v;
        } else if (head == "lit" || head == "world") {
            std::array<int32_t, 3> c{};
            words >> name >> c[0] >> c[1] >> c[2];
            (head == "lit" ? candidates : byWorld).push_back(c);
        } else if (head == "level" && words >> x >> z && x == kPlayerSquare && z == kPlayerSquare) {
            for (int32_t v; words >> v;) level.push_back(v);
        }
    }
    ASSERT_EQ(candidates.size(), expected.colours.size());
    ASSERT_EQ(byWorld.size(), expected.colours.size());
    candidates.insert(candidates.end(), byWorld.begin(), byWorld.end());
    ASSERT_EQ(level.size(), 4096u);
    const ExpectedSquare* square = nullptr;
    for (const ExpectedSquare& s : expected.squares) {
        if (s.squareX == kPlayerSquare && s.squareZ == kPlayerSquare) square = &s;
    }
    ASSERT_NE(square, nullptr);

    EffectBlockSet& effects = m_renderer->EffectBlocks();
    for (uint8_t feature : {uint8_t(21), uint8_t(EFFECT_SUNLIGHT_DIRECT_LIGHTING)}) {  // 21: AMBIENT_LIGHTING
        effects.SetEnabled(feature, true);
        ASSERT_TRUE(effects.IsEnabled(feature)) << int(feature);
    }
    auto* sun = dynamic_cast<Sunlight*>(&effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    ASSERT_NE(sun, nullptr);
    sun->SetDirection({worldSun[0], worldSun[1], worldSun[2]}, 0, 0);
    sun->SetSunColour({worldSun[3], worldSun[4], worldSun[5]}, 0, 0);
    sun->SetAmbientColour({worldSun[6], worldSun[7], worldSun[8]}, 0, 0);
    LoadSquare(kPlayerSquare, kPlayerSquare);
    if (HasFatalFailure()) return;

    std::unique_ptr<MinimapRenderer> r = DrawMosaic();
    ASSERT_TRUE(r->Pending().empty()) << r->Pending().size() << " tiles still pending";

    const int32_t m = r->MosaicSize();
    const std::vector<Pixel> pixels = test::ReadTarget(*m_main, r->MosaicTarget().get(), m, m);
    ASSERT_EQ(pixels.size(), size_t(m) * size_t(m));
    int checked = 0, mismatches = 0;
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t z = 0; z < 64; ++z) {
            const size_t i = size_t(x * 64 + z);
            if (square->uniform[i] == 0 || level[i] == 0) continue;
            ++checked;
            // The tile's middle 4 x 4 pixels, north up (batch row y is read-back row m - 1 - y).
            const int32_t left = square->originX + x * 8 + 2, top = square->originY + (63 - z) * 8 + 2;
            std::array<double, 3> mean{};
            for (int32_t dy = 0; dy < 4; ++dy) {
                for (int32_t dx = 0; dx < 4; ++dx) {
                    const Pixel& p = pixels[size_t(m - 1 - (top + dy)) * size_t(m) + size_t(left + dx)];
                    for (size_t k = 0; k < 3; ++k) mean[k] += p[k] / 16.0;
                }
            }
            size_t nearest = 0;
            double best = 1e30;
            for (size_t c = 0; c < candidates.size(); ++c) {
                double d = 0.0;
                for (size_t k = 0; k < 3; ++k) d += (mean[k] - candidates[c][k]) * (mean[k] - candidates[c][k]);
                if (d < best) best = d, nearest = c;
            }
            const size_t want = size_t(square->tiles[i]);
            if (nearest != want && mismatches++ < 8) {
                const std::array<int32_t, 3>& w = candidates[want];
                ADD_FAILURE() << "tile " << x << ", " << z << " shows " << mean[0] << " " << mean[1] << " " << mean[2]
                              << ", not " << expected.names[want] << " in the minimap's sun (" << w[0] << " " << w[1]
                              << " " << w[2] << ")"
                              << (nearest >= expected.colours.size() ? " but in the world's" : "");
            }
        }
    }
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(mismatches, 0);
    // The world's sun is in the block again: towards the sun, then the ambient and sun colours.
    const float* block = sun->BlockData();
    const std::array<float, 12> world = {-worldSun[0], -worldSun[1], -worldSun[2], 0.0f,        worldSun[6],
                                         worldSun[7],  worldSun[8],  1.0f,         worldSun[3], worldSun[4],
                                         worldSun[5],  1.0f};
    for (size_t i = 0; i < world.size(); ++i) EXPECT_FLOAT_EQ(block[i], world[i]) << "block float " << i;
}

}  // namespace
}  // namespace mrv
