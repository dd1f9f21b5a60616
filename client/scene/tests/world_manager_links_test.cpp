// What the world manager lends the rest of the client: its level heights to the renderer's
// particles (on a Mesa device: taken from the manager while it lives, the particle manager and
// its emitters holding none once it has gone), and the region reset of the minimap module's
// renderer (against minimap_expected.py's window around the standard world's square (50, 50)).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/scene/MapModules.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MinimapRenderer.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

class WorldManagerParticles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        SceneNodeRegistry::Create();
    }
    void TearDown() override { SceneNodeRegistry::Destroy(); }

    static std::unique_ptr<RenderDevice_OGL> s_device;
};

std::unique_ptr<RenderDevice_OGL> WorldManagerParticles::s_device;

TEST_F(WorldManagerParticles, TheParticlesAskTheManagerForHeightsWhileItLives)
{
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    ParticleManager& particles = renderer.Particles();
    EXPECT_EQ(particles.Levels(), nullptr);
    auto manager = std::make_unique<WorldManager>(nullptr, &renderer, nullptr, nullptr, nullptr, nullptr);
    LevelProvider* provider = particles.Levels();
    ASSERT_EQ(provider, static_cast<LevelProvider*>(manager.get()));

    // The heights are the manager's ground heights: none without a scene, -1 on every level of
    // a square without ready ground (and -1 + 4096 above the top one).
    int32_t heights[5] = {9, 9, 9, 9, 9};
    const float point[3] = {32767.9f, 0.0f, 100.0f};
    EXPECT_FALSE(provider->QueryLevels(heights, point));
    EXPECT_EQ(heights[0], 9);
    manager->CreateScene(nullptr, 0, 0, 1, 1, true);
    manager->CurrentScene()->MutableCell(0, 0)->square = std::make_shared<MapSquare>(nullptr, nullptr, 0, 0, nullptr);
    EXPECT_FALSE(provider->QueryLevels(heights, point));
    EXPECT_EQ((std::array<int32_t, 5>{heights[0], heights[1], heights[2], heights[3], heights[4]}),
              (std::array<int32_t, 5>{-1, -1, -1, -1, 4095}));

    // A move asks again once it crosses a 512-unit tile on x or z or a 256-unit band of height.
    const struct {
        std::array<float, 3> from, to;
        bool again;
    } moves[] = {
        {{100.0f, 100.0f, 100.0f}, {511.9f, 255.9f, 511.9f}, false},
        {{100.0f, 100.0f, 100.0f}, {512.0f, 100.0f, 100.0f}, true},
        {{100.0f, 100.0f, 100.0f}, {100.0f, 100.0f, 512.0f}, true},
        {{100.0f, 100.0f, 100.0f}, {100.0f, 256.0f, 100.0f}, true},
        // Truncation: -100 and 100 share tile 0 and band 0.
        {{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}, false},
        {{1024.0f, 0.0f, 0.0f}, {1535.0f, 0.0f, 0.0f}, false},
    };
    for (const auto& m : moves) {
        EXPECT_EQ(provider->NeedsRequery(m.from.data(), m.to.data()), m.again)
            << m.from[0] << "," << m.from[1] << "," << m.from[2] << " -> " << m.to[0] << "," << m.to[1] << ","
            << m.to[2];
    }

    // An emitter holds the provider its manager had when it was made; the manager's teardown
    // leaves neither the particle manager nor the emitter pointing at it.
    ParticleSystem system(&particles);
    system.emitters.GrowAndAppend(nullptr, &particles, &system);
    system.emitters[0].levelProvider = particles.Levels();
    manager->ClearScenes();
    manager.reset();
    EXPECT_EQ(particles.Levels(), nullptr);
    EXPECT_EQ(system.emitters[0].levelProvider, nullptr);
}

TEST_F(WorldManagerParticles, AManagerWithoutARendererLeavesTheParticlesAlone)
{
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    WorldManager bare(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(renderer.Particles().Levels(), nullptr);
}

// The script's lines by their first word.
std::multimap<std::string, std::vector<int>> Expected()
{
    int status = -1;
    std::istringstream in(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/world/tests/minimap_expected.py", &status));
    EXPECT_EQ(status, 0);
    std::multimap<std::string, std::vector<int>> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        std::vector<int> rest;
        for (std::string w; words >> w;) {
            try {
                rest.push_back(std::stoi(w));
            } catch (...) {
                rest.push_back(0);
            }
        }
        out.emplace(head, rest);
    }
    return out;
}

TEST(WorldManagerMinimap, ARegionChangeResetsTheMinimapRenderersWindow)
{
    const auto expected = Expected();
    ASSERT_EQ(expected.count("window"), 1u);
    // window: x, z, x squares start/end, x tiles min/max, z squares start/end, z tiles, centre x, z.
    const std::vector<int>& w = expected.find("window")->second;
    std::vector<int> size;
    for (auto [it, end] = expected.equal_range("size"); it != end; ++it) {
        if (it->second[0] == 200 && it->second[1] == 150) size = it->second;
    }
    ASSERT_EQ(size.size(), 5u);

    WorldManager manager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // No module, or a module without a renderer: nothing to reset.
    manager.ResetMinimapForRegion();
    MinimapModule module(nullptr);
    manager.minimap = &module;
    manager.ResetMinimapForRegion();

    // A renderer on square (50, 50), every tile drawn and its clears done.
    MinimapRenderer renderer(nullptr, nullptr, 4, 200, 150, 0);
    renderer.SetTileDrawer([](MinimapTile&, int32_t, bool) { return true; });
    module.SetRenderer(&renderer);
    const float centre = float(w[0]);
    for (int i = 0; i < 40 && (i < 2 || !renderer.Pending().empty()); ++i) {
        renderer.RenderTiles(1000, 10, true, MinimapPlayer{0, centre, 0.0f, centre}, 0.0f, 1.0f);
    }
    ASSERT_TRUE(renderer.Pending().empty());
    ASSERT_EQ(renderer.Finished().size(), 16u);
    ASSERT_FALSE(renderer.RecentrePending());
    ASSERT_FALSE(renderer.ClearDepthPending());
    ASSERT_FALSE(renderer.ClearColourPending());

    manager.ResetMinimapForRegion();
    EXPECT_TRUE(renderer.RecentrePending());
    EXPECT_TRUE(renderer.ClearDepthPending());
    EXPECT_TRUE(renderer.ClearColourPending());
    EXPECT_TRUE(renderer.Dirty());
    EXPECT_EQ(renderer.SquaresAcross(), size[2]);
    EXPECT_EQ(renderer.MosaicSize(), size[3]);
    // Every square of the window waits to be drawn again, the one under the centre first.
    EXPECT_TRUE(renderer.Finished().empty());
    ASSERT_EQ(renderer.Pending().size(), size_t((w[3] - w[2]) * (w[7] - w[6])));
    EXPECT_EQ(renderer.Pending().front().squareX, w[10] / 32768);
    EXPECT_EQ(renderer.Pending().front().squareZ, w[11] / 32768);
    for (const MinimapTile& tile : renderer.Pending()) {
        EXPECT_GE(tile.squareX, w[2]);
        EXPECT_LT(tile.squareX, w[3]);
        EXPECT_GE(tile.squareZ, w[6]);
        EXPECT_LT(tile.squareZ, w[7]);
        EXPECT_EQ(tile.groundBand, MinimapTile::kNotDrawn);
    }
    module.SetRenderer(nullptr);
}

}  // namespace
}  // namespace mrv
