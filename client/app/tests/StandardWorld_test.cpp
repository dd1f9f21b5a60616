// Into the standard world with the real client frame loop, in this process, on the real render
// device in a 1280 x 720 window: the launch configuration from the loopback web service, the
// standard content set from the loopback content server, and a direct world login against the
// loopback game server running the world-entry script (tools/gameserver/world_entry.py). The
// nine squares around the start tile load and the loading ends; then the frame, read back before
// its swap, shows at 24 points the colours that tools/contentpack/world/project.py works out from
// the world table and the scripted camera, and the world view is drawn in each of 300 frames.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/app/tests/WorldLoginScripts.h"
#include "client/audio/SoundManager.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/SceneJobSet.h"
#include "client/scene/world/WorldScene.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentServices.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/FrameClock.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

struct ScriptAccessTag {};
}  // namespace

template <>
class ClientAppTestAccessT<ScriptAccessTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {
using ScriptAccess = ClientAppTestAccessT<ScriptAccessTag>;

const std::string kSource = MRV_SOURCE_DIR;

class StandardWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld", s_dir, s_script));
        int status = -1;
        test::RunCommand("python3 " + kSource + "/tools/contentpack/world/project.py " + s_dir + "/points.txt",
                         &status);
        ASSERT_EQ(status, 0);
        s_expected = test::ReadWorldPoints(s_dir + "/points.txt");
        ASSERT_EQ(s_expected.points.size(), 24u);
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    void StartClient() { StandardWorldClient::StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir); }
    void EnterWorld() { StandardWorldClient::EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir); }


    static std::string s_dir, s_script;
    static test::WorldPoints s_expected;
};

std::string StandardWorldTest::s_dir, StandardWorldTest::s_script;
test::WorldPoints StandardWorldTest::s_expected;

TEST_F(StandardWorldTest, ADirectLoginEntersTheWorldAndTheNineSquaresLoad)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    EXPECT_EQ(State(), kInWorld);
    WorldViewModule& view = Access::WorldView(*app);
    // Centre chunk 400 less half the 256-tile zone, in tiles.
    EXPECT_EQ(view.BaseX(), (400 - 16) * 8);
    EXPECT_EQ(view.BaseZ(), (400 - 16) * 8);
    EXPECT_TRUE(app->GetWorldLoadingModule()->ReadyReceived());

    // The ground queries answer over the loaded squares: tile centres of the plain and of the
    // raised block's top, heights from tools/contentpack/world/project.py's ground_height
    // (0, 2048, 2048).
    WorldScene* scene = app->GetWorldManager()->CurrentScene();
    ASSERT_NE(scene, nullptr);
    const struct {
        int32_t tileX, tileZ, height;
    } grounds[] = {{3200, 3200, 0}, {3195, 3211, 2048}, {3193, 3209, 2048}};
    for (const auto& g : grounds) {
        const GroundHeightResult at = GetGroundHeightAt(scene, 0, g.tileX * 512 + 256, g.tileZ * 512 + 256, 0, 0);
        EXPECT_EQ(at.status, ArchiveStatus::Ready) << g.tileX << ", " << g.tileZ;
        EXPECT_EQ(at.height, g.height) << g.tileX << ", " << g.tileZ;
    }
    // The frames drew with the scene's draw distance: the camera's cached far distance is 1024
    // beyond the current band's threshold (band 1 at start, 32768), not its default 920.
    EXPECT_EQ(scene->distanceBands.CurrentBand(), 1);
    EXPECT_DOUBLE_EQ(view.ViewCamera().GetEffectiveViewDistance(nullptr), 1024.0 + 32768.0);

    // By the first frame the world view draws, the local player's appearance (block 2 of the
    // script's player update) is applied and its body built and displayed under the scene.
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
    ASSERT_NE(local, nullptr);
    EXPECT_FALSE(local->pendingAppearance);
    ASSERT_NE(local->appearance, nullptr);
    const std::shared_ptr<Model>& body = local->modelComponent.DisplayedModel();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->parts.empty());
    ASSERT_NE(local->Node(), nullptr);
    EXPECT_NE(local->Node()->GetParent(), nullptr);

    // Start-up waited for the world map's areas: the world manager's list is the description's
    // (tools/contentpack/standard/worldmap.py), an empty slot for the unpaired detail file.
    const WorldMapAreaList& areas = app->GetWorldManager()->worldMapAreas;
    const std::vector<test::Words> lines =
        test::ExpectedLines("areas", kSource + "/client/worldmap/tests/worldmap_expected.py");
    ASSERT_EQ(areas.Count(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i][0] == "empty") {
            EXPECT_FALSE(areas.Areas()[i]) << i;
            continue;
        }
        ASSERT_TRUE(areas.Areas()[i]) << i;
        test::ExpectAreaEquals(*areas.Areas()[i], lines[i]);
    }
    // These are the areas the minimap component's renderer is given.
    EXPECT_EQ(static_cast<IComponentServices&>(*app).ComponentWorldMapAreas(), &areas);
}

TEST_F(StandardWorldTest, TheDrawnWorldShowsItsColoursAtTheProjectedPointsInEachFrame)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The camera packets' transitions over: two frames with the same eye and look-at.
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    // Where the world-entry script puts them (tile centres, ground 0 plus the given heights).
    EXPECT_FLOAT_EQ(eye.x, 3200 * 512 + 256);
    EXPECT_FLOAT_EQ(eye.y, 3072);
    EXPECT_FLOAT_EQ(eye.z, 3193 * 512 + 256);
    EXPECT_FLOAT_EQ(look.x, 3201 * 512 + 256);
    EXPECT_FLOAT_EQ(look.y, 0);
    EXPECT_FLOAT_EQ(look.z, 3207 * 512 + 256);

    // The square lighting measured again under the squares' own environment, and its blends over.
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    if (const char* dump = getenv("MRV_WORLD_FRAME_DUMP")) {
        // For looking at a failing frame: a binary PPM, top row first.
        std::ofstream out(dump, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (int32_t y = kHeight - 1; y >= 0; --y)
            for (int32_t x = 0; x < kWidth; ++x) {
                out.write(reinterpret_cast<const char*>(&rgba[(size_t(y) * kWidth + x) * 4]), 3);
            }
    }
    // The frame went through bloom and the standard environment's tone mapping at the adapted
    // luminance it measured: project.py puts the world's colours through the same.
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    const PostEffectHandle bloom = renderer->PostChain().FindEffect(kPostEffectBloom);
    ASSERT_NE(bloom, nullptr);
    EXPECT_TRUE(bloom->IsEnabled());
    EXPECT_EQ(static_cast<BloomEffect&>(*bloom).settings.toneMappingOperator, 3);
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints toned;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "", toned, adapted));
    ASSERT_EQ(toned.points.size(), s_expected.points.size());

    // Every point (block centres, the raised block, the scenery boxes and the local player's
    // front face): the 5 x 5 mean is nearest to its colour among every colour of the world, and
    // within 8 steps of it on every channel.
    int checked = 0;
    for (const test::CheckPoint& point : toned.points) {
        SCOPED_TRACE(point.name);
        ++checked;
        std::array<double, 3> mean;
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, toned.colours, mean), point.colour)
            << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " " << mean[2]
            << " (adapted luminance " << adapted << ")";
        for (const test::WorldColour& colour : toned.colours) {
            if (colour.name != point.colour) continue;
            for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(mean[ch], colour.rgb[ch], 8.0) << "channel " << ch;
        }
    }
    EXPECT_EQ(checked, 24);

    // The three scenery boxes and the ember stand are built in batches and have faded in: the
    // frame animates the merged models their updates placed, and nothing of them stands alone.
    WorldScene* scene = app->GetWorldManager()->CurrentScene();
    ASSERT_NE(scene, nullptr);
    std::vector<float> fades;
    size_t batched = 0, singles = 0;
    scene->ForEachNodeEntity([&](SceneEntity& entity) {
        if (auto* batch = dynamic_cast<LocBatchEntity*>(&entity); batch != nullptr && batch->model != nullptr) {
            fades.push_back(batch->model->fade);
            batched += batch->instances.size();
        } else if (auto* loc = dynamic_cast<LocEntity*>(&entity); loc != nullptr && loc->model.result != nullptr) {
            ++singles;
        }
    });
    EXPECT_FALSE(fades.empty());
    EXPECT_EQ(fades, std::vector<float>(fades.size(), 0.0f));
    EXPECT_EQ(batched, 4u);
    EXPECT_EQ(singles, 0u);

    // The world view is drawn in every frame from here on.
    InterfaceManager* interfaces = Access::Interfaces(*app);
    ASSERT_NE(interfaces, nullptr);
    int drawn = 0;
    for (int i = 0; i < 300; ++i) {
        Frame();
        if (interfaces->worldViewDrawn) ++drawn;
    }
    EXPECT_EQ(drawn, 300);
    EXPECT_EQ(State(), kInWorld);

    // The highlight pass (EntityHighlights at its default 1) has its targets in every frame.
    int highlighted = 0;
    for (int i = 0; i < 10; ++i) {
        Frame();
        if (renderer->HighlightPass().enabled && renderer->HighlightPass().HasTargets()) ++highlighted;
    }
    EXPECT_EQ(highlighted, 10);
}

// A script on the client's own script system finds each scenery box by its tile and id (334) and
// asks for its screen position half its height up (140) and its name (686): the boxes are batched,
// so the subject is the batched instance's own object; the drawn frame shows that box's colour
// at the position.
TEST_F(StandardWorldTest, TheScenerySubjectsScreenPositionLandsOnItsBoxInTheDrawnFrame)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    const float adapted = AdaptedLuminance();
    test::WorldPoints toned;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "", toned, adapted));
    ScriptSystem* scripts = ScriptAccess::Scripts(*app);
    ASSERT_NE(scripts, nullptr);
    // world.py's SCENERY: loc 256 (model 110) at tile (3196, 3205), loc 257 (model 111) at
    // (3203, 3211); the boxes are 448 high.
    struct Case {
        int32_t loc, x, z;
        const char* colour;
        const char* name;
    } cases[] = {{256, 3196, 3205, "box110", "Pale crate"}, {257, 3203, 3211, "box111", "Gold crate"}};
    std::vector<std::array<int32_t, 4>> answers;
    for (const Case& c : cases) {
        const std::string text = "script \"t\"\npush_int " + std::to_string(c.x << 14 | c.z) + "\npush_int " +
                                 std::to_string(c.loc) + "\nop 334\npush_int 224\nop 140\nop 686\nreturn\n";
        PacketT group = test::GroupOf(test::Assemble(text));
        auto script = std::make_shared<Script>(1);
        ASSERT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready);
        PooledScriptState* state = scripts->AcquireState(script);
        ASSERT_NE(state, nullptr);
        scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
        ASSERT_EQ(state->IntCount(), 4u) << c.loc;
        ASSERT_EQ(state->StringCount(), 1u);
        EXPECT_EQ(state->StringEntry(0).AsString(), c.name) << "the batched object's definition";
        std::array<int32_t, 4> ints{};
        for (size_t i = 4; i-- > 0;) ints[i] = state->PopInt();
        answers.push_back(ints);
    }
    const std::vector<uint8_t> rgba = CaptureFrame();
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(cases[i].colour);
        const auto& [found, x, y, depth] = answers[i];
        EXPECT_EQ(found, 1);
        ASSERT_GE(x, 2);
        ASSERT_LT(x, kWidth - 2);
        ASSERT_GE(y, 2);
        ASSERT_LT(y, kHeight - 2);
        EXPECT_GT(depth, 0);
        std::array<double, 3> mean;
        test::CheckPoint point{cases[i].colour, x, y, cases[i].colour};
        EXPECT_EQ(test::NearestColour(rgba, kWidth, kHeight, point, toned.colours, mean), cases[i].colour)
            << "at (" << x << ", " << y << ") the mean is " << mean[0] << " " << mean[1] << " " << mean[2];
    }
}

// On the running client's own script system: the local player's team number (1401; no team in
// the standard world) is answered rather than waited for, and the shader pre-load share (1314)
// is the renderer's own count.
TEST_F(StandardWorldTest, TheClientStateAnswersTheLocalPlayersTeamAndTheShaderPreload)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ScriptSystem* scripts = ScriptAccess::Scripts(*app);
    ASSERT_NE(scripts, nullptr);
    PacketT group = test::GroupOf(test::Assemble("script \"t\"\nop 1401\nop 1314\nreturn\n"));
    auto script = std::make_shared<Script>(1);
    ASSERT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready);
    PooledScriptState* state = scripts->AcquireState(script);
    ASSERT_NE(state, nullptr);
    scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
    ASSERT_EQ(state->IntCount(), 2u) << "the run ended with both values";
    const int32_t preload = state->PopInt();
    const int32_t team = state->PopInt();
    EXPECT_EQ(team, 0);
    const ShaderManager& shaders = app->GetSceneRenderer()->Shaders();
    const size_t total = shaders.StoredRecords().size();
    EXPECT_EQ(preload, total == 0 ? 0 : int32_t(uint32_t(shaders.PreloadIndex()) * 100u / uint32_t(total)));
}

TEST_F(StandardWorldTest, TheCompassTurnsWithTheActiveCameraOfTheRunningClient)
{
    // The rotated sprite (the compass) and the minimap clicks ask the client's component
    // services for the active camera's rotation. The scripted camera (packets 116 and 22) holds
    // a point controller, whose angle query answers 0.
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    IComponentServices& services = *app;
    float angle = -1.0f;
    ASSERT_TRUE(FramesUntil([&] { return services.CameraAngle(angle); }, 30)) << "the camera has its targets";
    EXPECT_FLOAT_EQ(angle, 0.0f);
}

TEST_F(StandardWorldTest, TheLocalPlayerCentresTheOcclusionExemptBoxOnItselfInTheDrawnFrame)
{
    // With occlusion culling off the main geometry pass is the occlusion source; the local
    // player drawn in a frame puts the grid's exempt box at its position, 5000 each way.
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    PlayerUpdateDecoder* players = app->GetPlayerUpdateDecoder();
    ASSERT_NE(players, nullptr);
    ASSERT_TRUE(FramesUntil([&] {
        const std::shared_ptr<PlayerEntity>& local = players->Get(players->LocalIndex());
        return local != nullptr && local->modelComponent.DisplayedModel() != nullptr;
    }, 300));
    ASSERT_FALSE(OcclusionCullingEnabled);
    Frame();
    const Vector3 at = players->Get(players->LocalIndex())->GetWorldPosition();
    const AABB& box = app->GetSceneRenderer()->MainPass().grid.exemptBox;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(box.min[i], at[i] - 5000.0f) << i;
        EXPECT_FLOAT_EQ(box.max[i], at[i] + 5000.0f) << i;
    }
}

// At ShadowQuality 1 (three cascades) a frame of the world leaves the atlas with the casters'
// depths in cells 0 to 2 and cell 3 at its clear.
TEST_F(StandardWorldTest, AFrameDrawsThreeCascadesIntoTheSunShadowAtlasAndLeavesTheFourthClear)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    SceneRenderer* renderer = app->GetSceneRenderer();
    Preferences* preferences = app->GetPreferences();
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(preferences, nullptr);
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto* block = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(block, nullptr);
    if (!block->IsAvailable()) GTEST_SKIP() << "the device cannot hold sun shadows";
    preferences->Shadows.SetValue(1, *renderer, effects);
    preferences->ShadowQuality.SetValue(1, *renderer, effects);
    ASSERT_TRUE(effects.IsEnabled(EFFECT_SUNLIGHT_SHADOWS));
    for (int i = 0; i < 3; ++i) Frame();
    SunShadowCascades& cascades = block->Cascades();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(cascades.Pass(k).enabled, k < 3) << "cascade " << k;
    const Texture_OGL* map = cascades.GetShadowMapTexture();
    ASSERT_NE(map, nullptr);
    const int32_t size = map->GetDesc().width;
    ASSERT_EQ(size, 2048);
    std::vector<float> depth(size_t(size) * size_t(size), -1.0f);
    ASSERT_TRUE(GetRenderDevice()
                    ->GetMainContext()
                    ->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        GLint previous = 0;
                        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
                        glBindTexture(GL_TEXTURE_2D, map->GetGLName());
                        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
                    })
                    .value);
    const int32_t m = size / 2;
    for (int k = 0; k < 4; ++k) {
        float nearest = 2.0f, farthest = -1.0f;
        for (int32_t y = (k / 2) * m; y < (k / 2 + 1) * m; ++y) {
            for (int32_t x = (k % 2) * m; x < (k % 2 + 1) * m; ++x) {
                const float d = depth[size_t(y) * size_t(size) + size_t(x)];
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
        }
        SCOPED_TRACE("cell " + std::to_string(k));
        if (k < 3) {
            EXPECT_LT(nearest, 1.0f) << "the casters' depths";
            EXPECT_GE(nearest, 0.0f);
        } else {
            EXPECT_EQ(nearest, 1.0f) << "the clear";
            EXPECT_EQ(farthest, 1.0f);
        }
    }
}

// The world view asks for occlusion while the free camera's hand-over flag (its enable switch,
// on by default) is set: each drawn frame the main geometry pass, the occlusion source while the
// pre-pass is not, counts its slot (the standard world's few entries are under its 200) and
// stamps every renderable of its slot for itself and for the pre-pass, 30 frames ahead.
TEST_F(StandardWorldTest, TheWorldViewAsksForOcclusionAndTheMainPassStampsItsRenderables)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(Access::WorldView(*app).GetCamera().IsEnabled());
    MainGeometryPass& main = renderer->MainPass();
    ASSERT_EQ(&renderer->OcclusionSourcePass(), &main);
    ASSERT_NE(Scene(), nullptr);
    RenderQueueSet& set = Scene()->DrawContext().QueueSet2();
    uint32_t drawnFrame = 0;
    for (int i = 0; i < 3; ++i) {
        drawnFrame = renderer->FrameNumber();
        Frame();
    }
    EXPECT_FALSE(main.hasEnoughItems) << "the slot was counted: fewer than 200 entries";
    size_t entries = 0;
    for (int32_t q = 0; q < kQueuesPerSlot; ++q) {
        for (const RenderQueueEntry& entry : set.Queue(kPassMainGeometry, q).entries) {
            ++entries;
            EXPECT_EQ(entry.renderable->stamps[kPassMainGeometry], drawnFrame + 30) << "queue " << q;
            EXPECT_EQ(entry.renderable->stamps[kPassGeometryOcclusion], drawnFrame + 30) << "queue " << q;
        }
    }
    EXPECT_GT(entries, 0u);
    EXPECT_LT(entries, 200u);
}

}  // namespace
}  // namespace mrv
