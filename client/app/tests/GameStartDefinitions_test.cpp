// Game start-up with definitions loaded from the loopback content server: the start-up's
// definition manager reaches its ready state over the store it assembled, and the Texturing
// callback keeps the decoded definitions when switching between qualities 1 and 2 but clears
// every list's records when switching to or from 0. On a Mesa device the scene renderer starts
// with its frame targets, fills its material table during ticks and leaves no pool thread.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/state/InventoryStore.h"
#include "client/app/tests/AddressSupport.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/StartedAppSupport.h"
#include "client/audio/SoundManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/ui/ScreenRenderer.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "core/time/FrameClock.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderParameters.h"
#include "core/tests/WatchdogTestSupport.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct GameStartDefinitionsTag {};
}  // namespace

template <>
class ClientAppTestAccessT<GameStartDefinitionsTag> {
public:
    static PublicKeys& Keys(ClientApp& a) { return a.m_PublicKeys; }
    static ScreenRenderer& Screen(ClientApp& a) { return *a.m_ScreenRenderer; }
};
namespace {
using GameStartDefinitionsAccess = ClientAppTestAccessT<GameStartDefinitionsTag>;
}  // namespace

namespace {

using test::PortOf;

class GameStartDefinitions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string log;
        s_root = test::PackDefinitionSet(test::DefinitionSetManifest(MRV_DEJAVU_SANS), &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    void SetUp() override {
        ASSERT_FALSE(s_root.empty());
        SetMainThread(true);
        ASSERT_TRUE(server.Start({}, s_root));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey,
                                      GameStartDefinitionsAccess::Keys(*app), error))
            << error;
        app->SetRunning(true);
        SystemInitParams params;
        for (const std::string& a :
             {std::string("morvath"), std::string("35"), std::string("http://127.0.0.1:9/"), std::string("27"),
              std::string("1"), std::string("5"), std::string("0"), std::string("6"), std::string("0"),
              std::string("25"), std::string("4"), std::string("38"),
              std::to_string(std::stoi(PortOf(server.HttpBase())) - 7000), std::string("41"),
              PortOf(server.PlainAddress()), std::string("42"), PortOf(server.SecureAddress())}) {
            params.args.Append(a.c_str());
        }
        ASSERT_TRUE(app->StartUpStep(params));
        app->Tick(true);
        ASSERT_TRUE(app->IsGameStarted());
    }
    void TearDown() override {
        test::ReleaseStartedApp(app);
    }
    // The store's and the manager's steps, as the client tick runs them, until done() holds.
    bool Drive(const std::function<bool()>& done) {
        return test::WaitFor([&] {
            app->GetArchiveStore()->Update();
            WorkerRegistry::Instance().RunCallbacks();
            app->GetDefinitionManager()->Update();
            return done();
        }, 60000);
    }

    static std::string s_root;
    test::ContentServerProcess server;
    std::unique_ptr<ClientApp> app;
};
std::string GameStartDefinitions::s_root;

TEST_F(GameStartDefinitions, TexturingKeepsDefinitionsBetweenOneAndTwoAndClearsThemToOrFromZero) {
    DefinitionManager* defs = app->GetDefinitionManager();
    ASSERT_TRUE(Drive([&] { return defs->IsLoadingComplete() && defs->RunningJobs() == 0; }))
        << "state " << int(defs->State());
    auto* grounds = static_cast<GroundTextureTypeList*>(defs->GetList(1));
    ASSERT_NE(grounds, nullptr);
    const ArchiveStatus* status = nullptr;
    struct Case {
        int32_t from, to;
        bool kept;
    } cases[] = {{2, 1, true}, {1, 2, true}, {2, 0, false}, {0, 2, false}};
    TexturingOption& texturing = app->GetPreferences()->Texturing;
    SceneRenderer& renderer = *app->GetSceneRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::shared_ptr<GroundTextureType> before;
        ASSERT_TRUE(Drive([&] { return (before = *grounds->Get(2, &status)) != nullptr; }));
        // The loader keeps its latest answer through a clear: make that another id.
        ASSERT_TRUE(Drive([&] { return *grounds->Get(4, &status) != nullptr; }));
        texturing.m_value = c.from;
        texturing.SetValue(c.to, renderer, renderer.EffectBlocks());
        std::shared_ptr<GroundTextureType> after;
        ASSERT_TRUE(Drive([&] { return (after = *grounds->Get(2, &status)) != nullptr; }));
        EXPECT_EQ(after == before, c.kept);
        EXPECT_EQ(before->Id(), 2);
    }
}

// The client tick ends by letting go of fonts nobody asked for in 1,500 ticks: the DejaVu
// record's font, asked for once and held by nobody else, stays 1,499 ticks and goes at the next.
TEST_F(GameStartDefinitions, TheTickLetsGoOfAFontNotAskedForInFifteenHundredTicks) {
    FontRegistry& fonts = *app->GetFontRegistry();
    ASSERT_TRUE(Drive([&] { return fonts.GetFont(0, nullptr) != nullptr; })) << "font 0 is the DejaVu record";
    const std::weak_ptr<Font> font = fonts.GetFont(0, nullptr);
    for (int i = 0; i < 1499; ++i) app->Tick(true);
    EXPECT_FALSE(font.expired()) << "after 1,499 ticks";
    app->Tick(true);
    EXPECT_TRUE(font.expired()) << "after 1,500 ticks";
}

// The client object's tick and state change reach the application's own variable and inventory
// stores, not only a test's.
TEST_F(GameStartDefinitions, TheClientObjectClearsTheApplicationsInventoryStore) {
    ASSERT_NE(app->GetGameClient(), nullptr);
    IPlayerState* state = app->GetGameClient()->Neighbours().playerState;
    ASSERT_NE(state, nullptr);
    InventoryStore* inventories = app->GetInventoryStore();
    ASSERT_NE(inventories, nullptr);
    inventories->ResetInventory(7, 0).SetSlot(3, 995, 10);
    ASSERT_EQ(inventories->Records().size(), 1u);
    state->ClearInventories();
    EXPECT_TRUE(inventories->Records().empty());
    EXPECT_EQ(state->CollectChange(), -1);
}

// Threads of this process whose name starts with the prefix.
size_t ThreadsNamed(const std::string& prefix) {
    size_t n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++n;
        }
        closedir(tasks);
    }
    return n;
}

// The same start on a Mesa render device that the renderer finds.
class GameStartOnMesa : public GameStartDefinitions {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::InitHalTestProcess());
        device = test::MakeDevice(false);
        ASSERT_NE(device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
        GameStartDefinitions::SetUp();
    }
    void TearDown() override {
        GameStartDefinitions::TearDown();
        ShutdownRenderHAL();
        device.reset();
    }
    std::unique_ptr<RenderDevice_OGL> device;
};

TEST_F(GameStartOnMesa, TheRendererStartsFillsItsMaterialsInTicksAndLeavesNoPoolThread) {
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->IsInitialised());
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kForwardLightingSlot), nullptr);
    EXPECT_EQ(renderer->RenderWidth(), 64);
    ASSERT_NE(app->GetGameClient(), nullptr);
    ISceneRenderer* face = app->GetGameClient()->Neighbours().renderer;
    ASSERT_NE(face, nullptr) << "the tick reaches the renderer";
    face->SetDrawDistanceCode(3);
    face->SetFarDistance(15400.0f);
    EXPECT_EQ(renderer->DrawDistanceCode(), 3);
    EXPECT_EQ(renderer->FarDistance(), 15400.0f);
    EXPECT_FALSE(renderer->Materials().IsFilled());
    ASSERT_TRUE(Drive([&] {
        face->ApplyPendingChanges();
        return renderer->Materials().IsFilled();
    })) << "the material table fills during ticks";
    EXPECT_EQ(ThreadsNamed("ImmediateTP"), renderer->ImmediatePool()->GetThreadCount());
    app->ReleaseStartupCallbacks();
    app.reset();
    EXPECT_EQ(ThreadsNamed("ImmediateTP"), 0u);
}

// A whole device reset under the running game: the root's targets, its atlases, its programs
// and its effect blocks' buffers are there again, and a frame draws.
TEST_F(GameStartOnMesa, AfterADeviceResetTheRootHasItsResourcesAgainAndAFrameDraws) {
    SceneRenderer* renderer = app->GetSceneRenderer();
    ASSERT_NE(renderer, nullptr);
    ISceneRenderer* face = app->GetGameClient()->Neighbours().renderer;
    ASSERT_TRUE(Drive([&] {
        face->ApplyPendingChanges();
        return renderer->Materials().IsFilled();
    }));
    MaterialRefList list;
    for (int32_t material : {0, 3}) renderer->Materials().AppendMaterial(list, material, 0);
    list.Sort();
    std::shared_ptr<MaterialSet> set = MaterialSet::Create(renderer->Textures().AtlasSet(), &AtlasKind::kValues[0], list);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->Atlas(), nullptr);
    TextureAtlas& atlas = *set->Atlas();
    ASSERT_TRUE(atlas.TexturesExist());

    VertexAttribute position;
    position.name = shader_params::aVertexPosition2D_F2.name;
    position.format = shader_params::aVertexPosition2D_F2.type;
    position.semantic = shader_params::aVertexPosition2D_F2.semantic;
    position.hash = static_cast<uint32_t>(shader_params::aVertexPosition2D_F2.hash);
    VertexAttribute uv = position;
    uv.name = shader_params::aTextureUV_F2.name;
    uv.format = shader_params::aTextureUV_F2.type;
    uv.semantic = shader_params::aTextureUV_F2.semantic;
    uv.hash = static_cast<uint32_t>(shader_params::aTextureUV_F2.hash);
    const VertexAttribute attributes[] = {position, uv};
    VertexLayout layout;
    ASSERT_TRUE(layout.CopyFrom(attributes, 2));
    constexpr uint64_t kNoEffects[2] = {0, 0};
    ShaderProgramEntryPtr program = renderer->Shaders().GetProgram(16, nullptr, kNoEffects, &layout, 0, -1);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->PollReady(nullptr), 6);

    auto viewTransforms = [&]() -> const UniformBufferBlock* {
        if (!renderer->EffectBlocks().ReadyMask().Test(EFFECT_VIEW_TRANSFORMS)) return nullptr;
        return dynamic_cast<const UniformBufferBlock*>(&renderer->EffectBlocks().GetBlock(EFFECT_VIEW_TRANSFORMS));
    };
    const UniformBufferBlock* block = viewTransforms();
    ASSERT_NE(block, nullptr) << "the view transforms block is made at start";
    ASSERT_NE(block->Buffer().GetName(), 0u);

    {
        test::Watchdog watchdog(30, "ResetRenderDevice");
        ASSERT_TRUE(ResetRenderDevice(*device, device->GetMainContext()->Immediate().m_surface, *GetHalThreadPool()));
    }
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(atlas.TexturesExist()) << "the atlas textures are made again";
    EXPECT_EQ(program->PollReady(nullptr), 6) << "the program is linked again";
    EXPECT_TRUE(program->IsBound());
    EXPECT_NE(block->Buffer().GetName(), 0u) << "the effect block's buffer is made again";

    DeferredRenderContext_OGL& context = *device->GetMainContext();
    test::RecordFrame(context, [&] { context.ClearRenderTargetColour(forward, 0.0f, 1.0f, 0.0f, 1.0f); });
    const int32_t width = renderer->RenderWidth(), height = renderer->RenderHeight();
    const std::vector<test::Pixel> pixels = test::ReadTarget(context, forward, width, height);
    EXPECT_EQ(test::At(pixels, width, width / 2, height / 2), (test::Pixel{0, 255, 0, 255}));
}

// A frame of the screen renderer draws the debug overlays after the interfaces, with the font
// of default font slot 1: the overlays take that font's line height and the panels are drawn.
TEST_F(GameStartOnMesa, TheFramesOverlayPassDrawsTheDebugOverlaysWithTheDefaultFont) {
    FontRegistry& fonts = *app->GetFontRegistry();
    ASSERT_TRUE(Drive([&] { return fonts.GetFont(0, nullptr) != nullptr; })) << "font 0 is the DejaVu record";
    const std::shared_ptr<Font> font = fonts.GetFont(0, nullptr);
    ASSERT_NE(font->Face(), nullptr);
    const int32_t lineHeight = int32_t(font->Face()->Ascent()) + int32_t(font->Face()->Descent());
    ASSERT_GT(lineHeight, 0);
    DebugOverlays& overlays = *app->GetDebugOverlays();
    overlays.m_enabled = true;
    overlays.m_anchorX = 600;
    overlays.m_anchorY = 40;
    // This set's object defaults name no sprites, so a whole frame's interface pass gives slot 1
    // the id -1 again; the frame's overlay pass alone draws with the font slot 1 names here.
    app->GetSpriteSetCache()->Slot(1).id = 0;
    FrameClock::UpdateAt(FrameClock::NowNs() + 5'000'000'000);
    DeferredRenderContext_OGL& context = *device->GetMainContext();
    test::RecordFrame(context, [&] { GameStartDefinitionsAccess::Screen(*app).FrameServices().drawOverlays(); });
    EXPECT_EQ(overlays.m_lineHeight, lineHeight);
    const std::shared_ptr<DebugDisplay>& main = overlays.Displays()[0];
    EXPECT_EQ(main->m_lastDrawTime, uint64_t(FrameClock::NowMs())) << "the main frame-rate panel was drawn";
    EXPECT_EQ(main->m_lineStep, lineHeight + 2);
}

}  // namespace
}  // namespace mrv
