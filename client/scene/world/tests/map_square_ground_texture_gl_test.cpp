// Square (20, 20) of the standard set, whose grass names material 0 (texture 100 in its atlas,
// viewport-map texture 30): built by the square's own ground step from the loopback content
// server, its textures loaded into the atlas by the texture manager's frames, and drawn by its
// ground entity through the main geometry pass from an orthographic camera straight above. The
// installed level carries its material set as atlas binding and the viewport-map texture its
// materials name; with TEXTURE_ALBEDO_GLOBAL each block centre shows the texture times the layer
// tint, without it the vertex colour (both from ground_texture_reference.py); with VIEWPORTMAP
// the draw hands the level's viewport-map texture to the viewport-map block.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/tests/MapSquareTestSupport.h"
#include "client/scene/world/tests/ServedGroundStep.h"
#include "core/math/Colour.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kTexturedSide = 256;
using test::kSquare;
constexpr int32_t kGrassX = 20, kGrassZ = 20;

struct TexturedPoint {
    int x, y;
    std::array<int, 3> plain, textured;
};

class MapSquareGroundTexture : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        // Texturing level 1: the atlas takes the one-colour block sources.
        savedQuality = TextureQualityLevel();
        SetTextureQualityLevel(1);
        ASSERT_TRUE(s_device->m_hasS3TC || s_device->m_hasETC2) << "no block format for the atlas sources";
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        SceneNodeRegistry::Create();
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> archives{};
        const uint32_t numbers[] = {52, 55, 54, 8, 26, 29, 27};
        for (size_t i = 0; i < archives.size(); ++i) archives[i] = served.store->archives->Get(numbers[i]);
        renderer = std::make_unique<SceneRenderer>(served.store->store.get(), archives, 0, 1, 1);
        renderer->Textures().BindArchive(&renderer->Textures(), served.store->store.get(), archives[3]);
        renderer->GroundResources().Initialise(*renderer);
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        ASSERT_TRUE(served.store->TickUntil([&] { return renderer->Materials().Update(definitions); }));
        // The view's transforms, the vertex colours lit by the diffuse and albedo terms, and the
        // atlas feature (as at start-up; TEXTURE_ALBEDO_GLOBAL is the texturing switch).
        for (uint8_t feature : {uint8_t(EFFECT_DIFFUSE_LIGHTING), uint8_t(GroundFeatureIndex("ALBEDO_LIGHTING")),
                                uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR),
                                uint8_t(GroundFeatureIndex("TEXTURE_ATLAS"))}) {
            renderer->EffectBlocks().SetEnabled(feature, true);
            ASSERT_TRUE(renderer->EffectBlocks().IsEnabled(feature)) << int(feature);
        }
        pool = std::make_unique<AssetWorkerPool>(served.store->store.get(), served.manager.get(), 1, 0,
                                                 AssetWorkerPool::kNoLimit);
        input.renderer = renderer.get();
        input.workers = pool.get();
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        node = Matrix4x4::Identity();
        node(3, 0) = float(kGrassX) * kSquare;
        node(3, 2) = float(kGrassZ) * kSquare;
        SetCamera();
        target = test::MakeTarget(kTexturedSide, kTexturedSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kTexturedSide, kTexturedSide});
        view.clearFlags = kClearColour | kClearDepth;
        view.renderFlags |= kRenderViewWaitForPrograms;
        view.AddPass(&renderer->MainPass());
    }
    void TearDown() override
    {
        if (queues) queues->Clear();
        square.reset();
        if (pool) pool->Shutdown();
        pool.reset();
        queues.reset();
        target.reset();
        renderer.reset();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
        SetTextureQualityLevel(savedQuality);
    }

    // Straight above the square's centre, x to the right and z up the screen, the square filling
    // the view; depths 1 to 20000 from a camera 10000 above the ground.
    void SetCamera()
    {
        view.camera = test::CameraAboveSquare(kGrassX, kGrassZ);
    }

    // The square's ground step, frame by frame with the texture manager's atlas work, until it
    // answers 3: the entity is built and its levels' textures are in their atlas.
    void BuildWithTextures()
    {
        auto* sceneNode = new SceneNode(8);
        sceneNode->SetPosition({float(kGrassX) * kSquare, 0.0f, float(kGrassZ) * kSquare});
        square = std::make_unique<MapSquare>(sceneNode, nullptr, kGrassX, kGrassZ, nullptr);
        int32_t answer = 2;
        ASSERT_TRUE(served.store->TickUntil([&] {
            answer = test::StepServedGround(served, *pool, clockNs, *square, input);
            renderer->Textures().UpdateAtlases();
            s_device->NotifyEndFrame();
            return answer == 3;
        }, 60000)) << "answer " << answer << ", definitions " << int(served.manager->State());
    }

    // The entity's Render into the queues, then the main pass recorded into the cleared target.
    std::vector<test::Pixel> Draw()
    {
        MapSquareGeometryEntity& ground = *square->newestGround;
        ground.builtDetail = ground.wantedDetail = 0;
        ground.Render(queues->Slots(), *renderer, node, view, renderer->EffectBlocks());
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            queues->PrepareView(view, renderer->EffectBlocks(), 0);
            queues->ExecutePasses(view, context, renderer->EffectBlocks(), 0);
        });
        queues->Clear();
        return test::ReadTarget(context, target.get(), kTexturedSide, kTexturedSide);
    }

    // The script's viewport-map texture and block points, from the square's files and the view.
    void Reference(int32_t& viewportMap, std::vector<TexturedPoint>& points)
    {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("mrv_ground_texture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        {
            std::ofstream hsl(dir / "hsl.bin", std::ios::binary);
            hsl.write(reinterpret_cast<const char*>(GetHslToRgbTable()), 65536 * 4);
        }
        const std::string root = MRV_CONTENT_STANDARD_DIR;
        std::ofstream(dir / "inputs.json")
            << "{\"file\": \"" << root << "/files/5/" << MapSquareGeometryJob::GroundGroup(kGrassX, kGrassZ)
            << "/5\", \"colours\": \"" << root << "/files/2/4\", \"textures\": \"" << root
            << "/files/2/1\", \"hsl\": \"" << (dir / "hsl.bin").string() << "\", \"overlayColours\": {}, "
            << "\"flag\": " << int(square->newestGround->buildOption)
            << ", \"referenceDir\": \"" << MRV_GROUND_REFERENCE_DIR << "\"}";
        std::string command = std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                              "/tests/ground_texture_reference.py " + (dir / "inputs.json").string() + " " +
                              MRV_STANDARD_DESCRIPTION + " " + std::to_string(kTexturedSide) + " " +
                              std::to_string(kTexturedSide) + " " + std::to_string(node(3, 0)) + " " +
                              std::to_string(node(3, 2));
        for (const Matrix4x4* m : {&view.camera.view, &view.camera.projection}) {
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) command += " " + std::to_string((*m)(r, c));
            }
        }
        int status = -1;
        std::istringstream out(test::RunCommand(command, &status));
        std::filesystem::remove_all(dir);
        ASSERT_EQ(status, 0) << command;
        std::string word;
        ASSERT_TRUE(out >> word >> viewportMap);
        ASSERT_EQ(word, "viewport");
        for (TexturedPoint p{}; out >> p.x >> p.y >> p.plain[0] >> p.plain[1] >> p.plain[2] >> p.textured[0] >>
                                p.textured[1] >> p.textured[2];) {
            points.push_back(p);
        }
    }

    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<RenderQueueSet> queues;
    std::unique_ptr<MapSquare> square;
    MapSquareBuildInput input;
    uint64_t clockNs = 5'000'000'000ull;
    int32_t savedQuality = 1;
    Matrix4x4 node;
    RenderTargetHandle target;
    RenderViewDesc view;
};

TEST_F(MapSquareGroundTexture, TheInstalledGroundDrawsItsAtlasTexture)
{
    BuildWithTextures();
    if (HasFatalFailure()) return;
    int32_t viewportMap = -2;
    std::vector<TexturedPoint> points;
    Reference(viewportMap, points);
    if (HasFatalFailure()) return;
    ASSERT_EQ(points.size(), 64u);

    // The install gave the level its material set as atlas binding and its viewport-map texture.
    const MapSquareGeometryEntity& ground = *square->newestGround;
    ASSERT_FALSE(ground.levelRenderables.empty());
    GroundTileRenderable* level = ground.levelRenderables[0].get();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->materialSet, nullptr);
    EXPECT_EQ(level->drawState.atlas, level->materialSet);
    ASSERT_NE(level->drawState.Atlas(), nullptr);
    EXPECT_TRUE(level->drawState.Atlas()->TexturesExist());
    EXPECT_EQ(level->drawState.viewportMapTextureId, viewportMap);
    EXPECT_NE(viewportMap, -1);

    // Without TEXTURE_ALBEDO_GLOBAL the vertex colour, with it the texture times the tint.
    const uint32_t albedoGlobal = GroundFeatureIndex("TEXTURE_ALBEDO_GLOBAL");
    const uint32_t atlasFeature = GroundFeatureIndex("TEXTURE_ATLAS");
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured" : "untextured");
        renderer->EffectBlocks().SetEnabled(uint8_t(albedoGlobal), textured);
        ASSERT_EQ(renderer->EffectBlocks().IsEnabled(uint8_t(albedoGlobal)), textured);
        const std::vector<test::Pixel> pixels = Draw();
        EXPECT_EQ(level->drawState.programs[kPassMainGeometry].key.Test(atlasFeature), textured);
        int mismatches = 0;
        for (const TexturedPoint& p : points) {
            const test::Pixel got = test::At(pixels, kTexturedSide, p.x, p.y);
            const std::array<int, 3>& want = textured ? p.textured : p.plain;
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(int(got[c]) - want[c]) > 2 && mismatches++ < 8) {
                    ADD_FAILURE() << "at " << p.x << "," << p.y << " channel " << c << ": " << int(got[c])
                                  << " against " << want[c];
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    // With VIEWPORTMAP in the set the level's key takes it and its draw hands the viewport-map
    // block the level's texture (the standard set has no texture of that id: no pixels are read).
    const uint8_t viewportFeature = uint8_t(GroundFeatureIndex("VIEWPORTMAP"));
    renderer->EffectBlocks().SetEnabled(viewportFeature, true);
    ASSERT_TRUE(renderer->EffectBlocks().IsEnabled(viewportFeature));
    auto* map = dynamic_cast<ViewportMap*>(&renderer->EffectBlocks().GetBlock(viewportFeature));
    ASSERT_NE(map, nullptr);
    Draw();
    EXPECT_TRUE(level->drawState.programs[kPassMainGeometry].key.Test(viewportFeature));
    EXPECT_EQ(map->TextureId(), viewportMap);
}

}  // namespace
}  // namespace mrv
