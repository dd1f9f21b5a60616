// The world frame on a Mesa device with recording passes and test effect blocks: the order of
// the auxiliary renders, the main view and the closing passes; main-view-only and interface
// renders; the ambient-occlusion decision by target size; the main clear colour; no reflection
// without water; a refraction target that cannot be made; the water height fade; the cascade
// cache.
#include <gtest/gtest.h>

#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/materials/RenderTextureCache.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareLayer.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/DepthReadback.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using Log = std::vector<std::string>;

// Logs its name when it renders and keeps the clear flags, the prefilled flag and the renderables
// of its slot's sky queue it last saw.
class LoggingPass final : public RenderPass {
public:
    // The log is held by reference and shared by the passes and the sky double, so the order of
    // its entries is the order of the renders across them. It must outlive the pass.
    LoggingPass(int32_t index, std::string name, Log& log) : RenderPass(index), m_name(std::move(name)), m_log(log) {}
    // Copies what the frame put in the view into plain members, so a test can read it after the
    // frame. Each call overwrites the last one, so after several renders with the same pass the
    // values are those of the last render.
    bool PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc& view,
                     RenderPassSlot* slots) override {
        clearFlags = view.clearFlags;
        prefilled = view.depthPrefilled;
        for (int i = 0; i < 4; ++i) clearColour[i] = view.clearColour[i];
        // Emptied before the early return below, so a render without slots leaves an empty list
        // and not the entries of an earlier render.
        skyQueue.clear();
        // The pass index selects the slot, so an index at or beyond kQueueSlotCount would read
        // outside the slot array.
        if (slots == nullptr || Index() >= kQueueSlotCount) return true;
        for (const RenderQueueEntry& entry : slots[Index()].queues[SkyBox::kQueue].entries) {
            skyQueue.push_back(entry.renderable);
        }
        return true;
    }
    std::vector<const Renderable*> skyQueue;
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {
        m_log.push_back(m_name);
        // Taken during the draw because the frame gives the lent target back before it returns. A
        // raw pointer adds nothing to the handle's use count, which one of the tests compares
        // before and after a frame.
        lentWhileDrawing = lentSceneTarget.get();
    }
    uint32_t clearFlags = 0;
    bool prefilled = false;
    // No clear colour used in these tests is negative, so -1 in a result means that PrepareWork
    // never ran.
    float clearColour[4] = {-1, -1, -1, -1};
    RenderTarget_OGL* lentWhileDrawing = nullptr;

private:
    std::string m_name;
    Log& m_log;
};

// A geometry pass that logs and counts its target changes.
class CountingGeometryPass final : public GeometryPass {
public:
    // The base class gets the index, which also decides the entry of the frame's pass table this
    // object is put in: pass 3 for the pre-pass, pass 4 for the main pass.
    CountingGeometryPass(int32_t index, std::string name, Log& log)
        : GeometryPass(index), m_name(std::move(name)), m_log(log) {}
    bool PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc& view,
                     RenderPassSlot*) override {
        clearFlags = view.clearFlags;
        prefilled = view.depthPrefilled;
        return true;
    }
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {
        m_log.push_back(m_name);
        lentWhileDrawing = lentSceneTarget.get();
    }
    RenderTarget_OGL* lentWhileDrawing = nullptr;
    // This and the release below count without calling the base class, so no real targets are
    // made. The counters show which of the two geometry passes the frame asks to own targets.
    void CreateRenderTargets() override { ++creates; }
    void ReleaseRenderTargets() override { ++releases; }
    const char* GetOcclusionTargetName() const override { return "TestOcclusion"; }
    int creates = 0, releases = 0;
    uint32_t clearFlags = 0;
    bool prefilled = false;

private:
    std::string m_name;
    Log& m_log;
};

// Counts the frame's calls to let go of stale viewport-map textures.
class CountingTextureCache final : public RenderTextureCache {
public:
    explicit CountingTextureCache(int& evictions) : m_evictions(evictions) {}
    // Replaces the eviction itself by a count. The counter belongs to the test body, so the cache
    // has to be taken out of the viewport map before that variable goes.
    void EvictStale() override { ++m_evictions; }

private:
    int& m_evictions;
};

// Stands in for the refraction block. It is an effect block, so it can sit in the effect set, and
// a RefractionTarget, so the frame can ask it for a target. With succeed set to false it answers
// as if the target could not be made.
class TestRefraction final : public RendererEffectBlock, public RefractionTarget {
public:
    using RendererEffectBlock::RendererEffectBlock;
    using RendererEffectBlock::Update;
    // The call is counted and both descriptions are kept before the result is returned, so a test
    // can still read what the frame asked for when the answer is a failure.
    bool Update(const TextureDesc& colour, const TextureDesc& depth) override {
        ++updates;
        lastColour = colour;
        lastDepth = depth;
        return succeed;
    }
    void ReleaseFrameTarget() override { ++releases; }
    bool succeed = true;
    int updates = 0, releases = 0;
    TextureDesc lastColour, lastDepth;
};

// Draws nothing. It logs "skymaps", which makes the place of the sky maps visible among the pass
// names, and counts how often the frame hands it a camera.
class TestSky final : public SkyBoxRenderer {
public:
    explicit TestSky(Log& log) : m_log(log) {}
    void SetView(const ViewCamera&) override { ++views; }
    void RenderSkyMaps(int32_t, EffectBlockSet&, const InlineList<Viewport, 1>&, const LayerTest&, SceneRoot*) override {
        m_log.push_back("skymaps");
    }
    int views = 0;

private:
    Log& m_log;
};

// One water piece on square (0, 0) at a height the test sets; none when dry.
class TestWater final : public WaterSource {
public:
    // Appends to the list without clearing it, and returns false with the list untouched for a dry
    // source or for any square but (0, 0). The box is 1000 by 2 by 1000 units around the origin,
    // with an identity transform.
    bool GetPieces(int32_t x, int32_t z, std::vector<WaterPiece>& out) override {
        if (dry || x != 0 || z != 0) return false;
        WaterPiece piece;
        piece.localBox.centre = {0.0f, 0.0f, 0.0f};
        piece.localBox.halfExtents = {500.0f, 1.0f, 500.0f};
        piece.world = Matrix4x4::Identity();
        out.push_back(piece);
        return true;
    }
    // Answers the same way for every square, frustum and eye, and does not look at dry. A dry
    // source is therefore told apart by GetPieces alone.
    void Query(int32_t, int32_t, const Frustum&, const Vector3&, bool, float& height, float& distance) override {
        // The out parameter hides the member of the same name, so this-> is needed. Without it the
        // parameter would be assigned to itself and the test's height would never reach the frame.
        height = this->height;
        distance = 10.0f;
    }
    bool dry = false;
    float height = 0.0f;
};

// Adds nothing to SceneEntity. It gives the leaf node an owner that can be created without a model
// or any other content.
class Leaf final : public SceneEntity {};

// Puts a block into the effect set at an index, switches it on and returns a plain pointer of the
// block's own type. The set owns the block, so the pointer is good only while that block stays
// installed there.
template <typename Block>
Block* Install(EffectBlockSet& effects, uint8_t index, std::unique_ptr<Block> block) {
    // Read before the move below, which leaves the unique_ptr empty.
    Block* raw = block.get();
    effects.ReplaceBlockForTest(index, std::move(block), true);
    effects.SetEnabled(index, true);
    return raw;
}

// Runs WorldScene::Render on a real device with most of the frame's parts replaced by recorders. A
// test sets up the doubles, calls Frame one or more times, then reads the log, the counters, the
// effect bits and the frame state. The context lives through the whole test, so the water fade,
// the cascade cache and the log carry over from one Frame to the next.
class WorldFrameGL : public test::PrimitiveShaderSuite {
protected:
    // The order matters: the renderer comes first because the context and the blocks are built
    // over it, the blocks go in before a frame can look them up, and the pass table is filled last
    // from objects the fixture owns.
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0, 0,
                                             0, nullptr);
        // The clear-colour test counts on these numbers: 0.1 plus a brightness offset of 0.25
        // gives the red value 0.35 it expects.
        scene->fogColour = {0.1f, 0.2f, 0.3f, 0.9f};
        EffectBlockSet& fx = Effects();
        sun = Install(fx, kFxSunlightShadows, std::make_unique<SunlightShadows>(renderer.get(), &fx));
        sun->SetDeviceServices(&renderer->RenderTargets(), nullptr);
        // Two sphere-fitted cascades in a 2048 atlas.
        ASSERT_TRUE(sun->SetQualityLevel(0));
        sun->Cascades().Settings().cascadeTextureSelection = 1;
        // The point-light block wants a 1024 MB tier, which llvmpipe may not report.
        s_device->m_videoMemoryLevel = 4;
        shadows = Install(fx, kFxPointLightShadows, std::make_unique<PointLightShadows>(renderer.get(), &fx));
        ASSERT_TRUE(Effects().IsEnabled(kFxPointLightShadows));
        fx.ReplaceBlockForTest(kFxPointLightShadowsPass, std::make_unique<EffectBlock>(), true);
        // Small on purpose of cost: two lights with faces of 128 are enough here, as Frame offers
        // a single light.
        ShadowMapAtlasSettings pointShadows;
        pointShadows.maximumLights = 2;
        pointShadows.levels = 2;
        pointShadows.faceSize = 128;
        ASSERT_TRUE(shadows->Atlas().Initialise(pointShadows, &renderer->RenderTargets()));
        reflection = Install(fx, kFxReflection,
                             std::make_unique<ReflectionBlock>(renderer.get(), &fx, &renderer->RenderTargets()));
        caustics = Install(fx, kFxCaustics, std::make_unique<Caustics>(renderer.get(), &fx, &renderer->RenderTargets()));
        refraction = Install(fx, kFxRefraction, std::make_unique<TestRefraction>(renderer.get(), &fx));
        for (uint8_t plain : {uint8_t(kFxTransblurency), uint8_t(kFxSsao), uint8_t(kFxCascadeTextureSelection),
                              uint8_t(kFxDeferredShadows), uint8_t(kFxSkyboxTextureVisible),
                              uint8_t(kFxDepthOnlyGeometryPass), uint8_t(kFxMsaa)}) {
            // For these effects the frame needs an enabled bit and a block to go with it, which a
            // plain EffectBlock gives. The SSAO test later puts a real SSAOBlock in place of one
            // of them.
            Install(fx, plain, std::make_unique<EffectBlock>());
        }
        // Install has just enabled it along with the others, so it is switched off again and the
        // frames run without multisampling.
        fx.SetEnabled(kFxMsaa, false);

        WorldFrameParts& parts = context->Frame().parts;
        // The order of this list is relied on: tests take passes[0] as the reflection pass and
        // passes[4] as pass 12. A pass added anywhere but at the end shifts those positions.
        passes.emplace_back(new LoggingPass(kPassReflection, "p2", log));
        passes.emplace_back(new LoggingPass(kPassCaustics, "p7", log));
        passes.emplace_back(new LoggingPass(kPassObjectHighlight, "p8", log));
        passes.emplace_back(new LoggingPass(kPassOcclusionDepth, "p9", log));
        passes.emplace_back(new LoggingPass(kPassSsao, "p12", log));
        passes.emplace_back(new LoggingPass(kPassShadowCascadeSelection, "p14", log));
        // The table keeps raw pointers, stored under the pass's own index and not its position in
        // the list. The fixture remains the owner, and the passes stay alive until after TearDown
        // has reset the context.
        for (auto& pass : passes) parts.passes[size_t(pass->Index())] = pass.get();
        pre = std::make_unique<CountingGeometryPass>(kPassGeometryOcclusion, "p3", log);
        mainPass = std::make_unique<CountingGeometryPass>(kPassMainGeometry, "p4", log);
        parts.passes[kPassGeometryOcclusion] = pre.get();
        parts.passes[kPassMainGeometry] = mainPass.get();
        parts.skyBoxRenderer = &sky;
        parts.water = &water;
        // Frames read this clock through the fixture, so time stands at 1000 unless a test changes
        // it. The cascade cache test depends on that value lying within its sun transition.
        parts.now = [this] { return now; };
        selectionTarget = test::MakeTarget(8, 8);
        parts.cascadeSelectionTarget = selectionTarget.get();

        target = test::MakeTarget(64, 64, 7, 15);
        // The same size as the output target. Equal sizes keep ambient occlusion on, which makes
        // it the default for the tests, and a test that wants it off passes a 32 by 32 output.
        sceneTarget = test::MakeTarget(64, 64, 7, 15);
        MoveCamera({1000.0f, 200.0f, 1000.0f});

        // One leaf in front of the camera and one shadow-casting light near it.
        leafNode = new SceneNode();
        leafNode->SetOwner(&leaf);
        // Takes the leaf out of culling by size, so its place in the visible list depends on where
        // it stands and not on how small it looks from 2000 units away.
        leafNode->SetSizeCulled(false);
        leafNode->SetLocalBounds(AABB{{-50.0f, -50.0f, -50.0f}, {50.0f, 50.0f, 50.0f}});
        // The camera stands at (1000, 200, 1000) and looks along +z, so the leaf is 2000 units
        // straight ahead, well between the near plane at 1 and the far plane at 20000.
        leafNode->SetPosition({1000.0f, 200.0f, 3000.0f});
        scene->RootNode()->AddChild(leafNode);
        lightSettings = std::make_shared<ScenePointLightSettings>();
        lightSettings->radius = 300;
        light = std::make_shared<ScenePointLight>();
        light->settings = lightSettings;
        lightNode = new SceneNode();
        // 3000 units ahead of the camera and 200 above it. At that distance the view reaches 3000
        // x tan(0.6), about 2050 units, above its axis, so the light is well inside it.
        lightNode->SetPosition({1000.0f, 400.0f, 4000.0f});
        // The light's node is not added to the scene graph. Frame hands the light over through the
        // candidate list, and TearDown deletes the node itself.
        light->node = lightNode;
    }
    void TearDown() override {
        // The leaf node is detached before it is deleted, so the scene's root is not left with a
        // pointer to it. The scene then goes before the context and the renderer it was used with.
        scene->RootNode()->RemoveChild(leafNode);
        delete leafNode;
        delete lightNode;
        scene.reset();
        context.reset();
        renderer.reset();
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    // A camera at the position looking along +z.
    void MoveCamera(const Vector3& position) {
        // The view matrix is a pure translation by the negated position, so a world point becomes
        // its offset from the eye. The translation sits in row 3 because vectors are multiplied
        // from the left.
        camera.position = position;
        camera.view = Matrix4x4::Identity();
        camera.view(3, 0) = -position.x;
        camera.view(3, 1) = -position.y;
        camera.view(3, 2) = -position.z;
        // The half angle of the view is 0.6 radians in both directions, as the viewport is square.
        // The scale s is about 1.46.
        const float n = 1.0f, f = 20000.0f, s = 1.0f / std::tan(0.6f);
        camera.projection = Matrix4x4::Zero();
        camera.projection(0, 0) = s;
        camera.projection(1, 1) = s;
        // Together with the entries below, depth runs from -1 to 1. At z = n the sum is (n(f + n)
        // - 2fn) / (f - n) = -n, which divided by w = n gives -1. At z = f it is f, which gives 1.
        camera.projection(2, 2) = (f + n) / (f - n);
        // Copies the view-space z into w, which makes +z the viewing direction.
        camera.projection(2, 3) = 1.0f;
        camera.projection(3, 2) = -2.0f * f * n / (f - n);
        // View first, then projection, as row vectors require. It has to be worked out again
        // whenever either matrix changes, so tests move the camera through this method and not by
        // writing its position.
        camera.viewProjection = camera.view * camera.projection;
    }
    // Renders one complete frame with the fixture's camera, scene target and light. A null scene
    // gives an interface render. The log is not cleared here, so a test that counts passes over
    // several frames has to clear it in between.
    void Frame(int32_t flags, WorldScene* withScene, RenderTarget_OGL* output, SkyBox* skyBox = nullptr) {
        // The candidate list belongs to the context and outlives the frame. Without clearing it,
        // the light would be listed once more with each call.
        context->Candidates().clear();
        context->Candidates().push_back({light, 1});
        // The colour the caller asks for. It reaches the main view unchanged when no sky box is
        // passed, which the clear-colour test checks with the same four numbers.
        const float clear[4] = {0.5f, 0.6f, 0.7f, 0.8f};
        DeferredRenderContext_OGL& c = Context();
        test::RecordFrame(c, [&] {
            WorldScene::Render(*context, output, sceneTarget, withScene, 3, -1, Effects(), skyBox, nullptr, 0, camera,
                               WorldViewport{0, 0, 64, 64, 0.0f, 1.0f}, clear, 1, flags);
        });
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    std::shared_ptr<WorldScene> scene;
    // Must stay declared ahead of passes, pre, mainPass and sky. They keep a reference to it, and
    // sky takes it while the fixture is being constructed.
    Log log;
    SunlightShadows* sun = nullptr;
    PointLightShadows* shadows = nullptr;
    ReflectionBlock* reflection = nullptr;
    Caustics* caustics = nullptr;
    TestRefraction* refraction = nullptr;
    std::vector<std::unique_ptr<LoggingPass>> passes;
    std::unique_ptr<CountingGeometryPass> pre, mainPass;
    TestSky sky{log};
    TestWater water;
    uint64_t now = 1000;
    RenderTargetHandle selectionTarget, target, sceneTarget;
    ViewCamera camera;
    // Held by value, so it stays in place for as long as leafNode points to it as its owner.
    Leaf leaf;
    SceneNode* leafNode = nullptr;
    SceneNode* lightNode = nullptr;
    std::shared_ptr<ScenePointLightSettings> lightSettings;
    std::shared_ptr<ScenePointLight> light;
};

// Cascades and point-light faces do not go through the logging passes, so the log says nothing of
// them. They are checked afterwards by their own counters and records.
TEST_F(WorldFrameGL, TheRendersComeInTheFrameOrder) {
    Frame(0, scene.get(), target.get());
    const Log expected = {"p3", "skymaps", "p2", "p7", "p7", "p14", "p12", "p4", "p8", "p9"};
    EXPECT_EQ(log, expected);
    // The light in view gets an allocation whose six faces are prepared once.
    ASSERT_NE(light->shadowAllocation, nullptr);
    for (int f = 0; f < 6; ++f) {
        const PointLightShadowPass& face = light->shadowAllocation->Face(f);
        // Either a draw or a skip counts as handling the face. A sum of 1 rules out both a face
        // left out and one handled twice.
        EXPECT_EQ(face.draws + face.skips, 1u) << "face " << f;
    }
    EXPECT_EQ(sun->UniformUpdates(), 1u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sun->Cascades().Pass(i).fittedThisFrame) << i;
        EXPECT_NE(sun->Cascades().Pass(i).mainDesc, nullptr) << "cascade " << i << " was drawn after the sky maps";
    }
    EXPECT_EQ(refraction->releases, 1) << "the refraction target goes back at the end";
    EXPECT_FALSE(Effects().IsEnabled(kFxDeferredShadows)) << "an AO frame switches deferred shadows off";
    EXPECT_TRUE(Effects().IsEnabled(kFxReflection)) << "the override of the reflection render restores its bits";
    EXPECT_FALSE(Effects().IsEnabled(kFxCausticsStencil));
    EXPECT_EQ(pre->creates, 1) << "AO in use: the pre-pass makes its targets";
    EXPECT_EQ(mainPass->creates, 0);
    EXPECT_TRUE(mainPass->prefilled) << "with AO the main view's depth comes from the pre-pass";
    EXPECT_EQ(mainPass->clearFlags, 1u);
    ASSERT_EQ(context->Frame().visible.size(), 1u) << "the leaf in front of the camera";
}

// Both halves expect the same three passes, but for different reasons: first the flag holds back
// the other renders of a full scene, then there is no scene and the sky renderer and shadows are
// taken away.
TEST_F(WorldFrameGL, MainOnlyAndInterfaceRendersRunThePrePassAndTheMainViewAlone) {
    Frame(kWorldRenderMainOnly, scene.get(), target.get());
    EXPECT_EQ(log, (Log{"p3", "p12", "p4"}));
    EXPECT_EQ(context->Frame().visible.size(), 1u) << "it still culls";
    EXPECT_EQ(refraction->updates, 1) << "and updates the refraction target";
    EXPECT_EQ(sky.views, 1) << "and the sky-box view";
    EXPECT_FALSE(sun->Cascades().Pass(0).fittedThisFrame) << "but fits no cascades";
    EXPECT_EQ(light->shadowAllocation, nullptr) << "and draws no point-light shadows";

    // An interface model view: no scene, no sky-box renderer, no shadows.
    log.clear();
    context->Frame().parts.skyBoxRenderer = nullptr;
    Effects().SetEnabled(kFxSunlightShadows, false);
    Effects().SetEnabled(kFxPointLightShadows, false);
    // The first frame has already moved these counters, so the second one is judged by their
    // change and not by fixed numbers.
    const int creates = pre->creates, releases = pre->releases;
    const int mainCreates = mainPass->creates, mainReleases = mainPass->releases;
    // 0xC1 is the 0xC0 used by other tests with the lowest bit added. That bit is the one that
    // must leave the create and release counts as they were.
    Frame(0xC1, nullptr, target.get());
    EXPECT_EQ(log, (Log{"p3", "p12", "p4"}));
    EXPECT_EQ(pre->creates, creates) << "render flag 1 leaves the pass resources alone";
    EXPECT_EQ(pre->releases, releases);
    EXPECT_EQ(mainPass->creates, mainCreates);
    EXPECT_EQ(mainPass->releases, mainReleases);
    EXPECT_TRUE(context->Frame().visible.empty()) << "no scene: nothing culled";
}

// The output is 32 by 32 against a scene target of 64 by 64. The first frame checks every effect
// of losing ambient occlusion, and the second, with equal sizes, shows that the choice is made
// anew for each frame.
TEST_F(WorldFrameGL, AnOutputSmallerThanTheSceneTargetTurnsAmbientOcclusionOff) {
    RenderTargetHandle small = test::MakeTarget(32, 32, 7, 15);
    Frame(0xC0, scene.get(), small.get());
    EXPECT_EQ(std::count(log.begin(), log.end(), "p3"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "p12"), 0);
    // With these flags the main pass is the last to log, so neither the highlight pass nor the
    // occlusion depth pass follows it, unlike in a frame with flags 0.
    EXPECT_EQ(log.back(), "p4");
    EXPECT_EQ(mainPass->clearFlags, uint32_t(kClearColour | kClearDepth)) << "the main view clears depth itself";
    EXPECT_FALSE(mainPass->prefilled);
    EXPECT_TRUE(Effects().IsEnabled(kFxDepthOnlyGeometryPass)) << "left as it was";
    EXPECT_EQ(mainPass->creates, 1) << "without AO the main pass makes its own targets";
    EXPECT_TRUE(Effects().IsEnabled(kFxSsao)) << "SSAO stays requested";

    Frame(0xC0, scene.get(), target.get());
    EXPECT_FALSE(Effects().IsEnabled(kFxDepthOnlyGeometryPass)) << "equal sizes switch it off";
    EXPECT_EQ(mainPass->clearFlags, uint32_t(kClearColour));
}

TEST_F(WorldFrameGL, PassesThreeAndTwelveHoldTheSceneTargetOnlyWhileTheFrameDrawsThem) {
    LoggingPass* ssao = passes[4].get();
    ASSERT_EQ(ssao->Index(), int32_t(kPassSsao));
    // The fixture holds a reference too, so the test compares with this count and not with a fixed
    // one. A reference left on a pass after the frame would make it larger.
    const long held = sceneTarget.use_count();
    Frame(0, scene.get(), target.get());
    EXPECT_EQ(pre->lentWhileDrawing, sceneTarget.get()) << "the AO pre-pass draws with the scene target";
    EXPECT_EQ(ssao->lentWhileDrawing, sceneTarget.get());
    EXPECT_EQ(mainPass->lentWhileDrawing, nullptr) << "the main pass is lent nothing";
    EXPECT_FALSE(pre->lentSceneTarget) << "taken back at the end of the frame";
    EXPECT_FALSE(ssao->lentSceneTarget);
    EXPECT_EQ(sceneTarget.use_count(), held);

    // Without AO pass 12 gets none, even when a reference was left on it.
    ssao->lentSceneTarget = sceneTarget;
    RenderTargetHandle small = test::MakeTarget(32, 32, 7, 15);
    Frame(0xC0, scene.get(), small.get());
    EXPECT_FALSE(ssao->lentSceneTarget);
    EXPECT_FALSE(pre->lentSceneTarget);
    EXPECT_EQ(sceneTarget.use_count(), held);
}

// While SSAO is on, every frame hands the SSAO block the renderer's current occlusion image (an
// offscreen render may have lent its own); with SSAO off the block keeps what it had.
TEST_F(WorldFrameGL, TheSsaoBlockSamplesTheRenderersCurrentImageWhileSsaoIsOn) {
    // Replaces the plain block from SetUp, because only the real one has a target to hand an image
    // to.
    auto* block = Install(Effects(), kFxSsao, std::make_unique<SSAOBlock>(renderer.get(), &Effects()));
    ASSERT_TRUE(Effects().IsEnabled(kFxSsao));
    const RenderTargetHandle saved = renderer->SsaoTarget();
    RenderTargetHandle first = test::MakeTarget(64, 64, 7), second = test::MakeTarget(64, 64, 7);
    renderer->SsaoTarget() = first;
    // A render without a scene, so the hand-over is shown not to depend on one.
    Frame(0xC1, nullptr, target.get());
    EXPECT_EQ(block->Target(), first);
    renderer->SsaoTarget() = second;
    Frame(0, scene.get(), target.get());
    EXPECT_EQ(block->Target(), second);
    Effects().SetEnabled(kFxSsao, false);
    // The renderer now holds a different image from the block. If the frame still handed it over
    // with SSAO off, the last check would find first and not second.
    renderer->SsaoTarget() = first;
    Frame(0, scene.get(), target.get());
    EXPECT_EQ(block->Target(), second);
    renderer->SsaoTarget() = saved;
}

TEST_F(WorldFrameGL, EveryFrameLetsTheViewportMapCacheDropStaleTextures) {
    // SetUp does not install this block, so it is the renderer's own. The checked cast makes the
    // test stop here if the index holds a block of another type.
    auto* map = dynamic_cast<ViewportMap*>(&Effects().GetBlock(kFxViewportMap));
    ASSERT_NE(map, nullptr);
    int evictions = 0;
    map->SetTextureCache(std::make_unique<CountingTextureCache>(evictions));
    Frame(0, scene.get(), target.get());
    EXPECT_EQ(evictions, 1);
    Frame(kWorldRenderMainOnly, nullptr, target.get());
    EXPECT_EQ(evictions, 2) << "also without a scene";
    // Also drops the cache that refers to the local counter, before the test body ends and the
    // counter with it.
    map->SetTextureCache(nullptr);
    Frame(0, scene.get(), target.get());
    EXPECT_EQ(evictions, 2) << "no cache, nothing to evict";
}

TEST_F(WorldFrameGL, TheMainClearColourFollowsTheSkyBox) {
    auto* main = passes[4].get();  // pass 12 reads the same view; the last clear colour it saw
    struct Case {
        const char* name;
        bool skyBox;
        bool cubeMap;
        float expected[4];
        bool visible;
    };
    // Fog (0.1, 0.2, 0.3, 0.9) plus the brightness offset 0.25 on red, green and blue.
    const Case cases[] = {
        {"no cube map", true, false, {0.35f, 0.45f, 0.55f, 0.9f}, false},
        {"a cube map", true, true, {0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"no sky box", false, false, {0.5f, 0.6f, 0.7f, 0.8f}, false},
    };
    for (const Case& c : cases) {
        // A new sky box for each case, so a cube map set in one case cannot reach the next.
        SkyBox box;
        box.brightnessOffset = 0.25f;
        if (c.cubeMap) box.cubeMaps[0] = std::make_shared<TextureCube_OGL>("TextureCube");
        Frame(kWorldRenderMainOnly, scene.get(), target.get(), c.skyBox ? &box : nullptr);
        // The brightness offset is added to three channels only: alpha stays at the fog's 0.9.
        // With a cube map all four are zero, whatever the fog and the offset are.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(main->clearColour[i], c.expected[i], 1e-6f) << c.name << " " << i;
        EXPECT_EQ(Effects().IsEnabled(kFxSkyboxTextureVisible), c.visible) << c.name;
    }
    // A ready sky model (built, nothing to wait for) makes the sky texture visible without a
    // cube map; one still building does not.
    SkyBox modelled;
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    modelled.SetModel(model, 0, 0);
    Frame(kWorldRenderMainOnly, scene.get(), target.get(), &modelled);
    EXPECT_FALSE(Effects().IsEnabled(kFxSkyboxTextureVisible));
    // Nothing but the build state changes between the two frames, so the frame reads it anew each
    // time and a model that finishes late is picked up without setting it again.
    model->buildState = ModelBuildState::Renderable;
    Frame(kWorldRenderMainOnly, scene.get(), target.get(), &modelled);
    EXPECT_TRUE(Effects().IsEnabled(kFxSkyboxTextureVisible));
}

// The effect bit stays on although nothing is rendered: a frame without water skips the reflection
// and does not switch it off, so the next frame with water needs no enabling.
TEST_F(WorldFrameGL, NoWaterInViewMeansNoReflectionRender) {
    water.dry = true;
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(std::count(log.begin(), log.end(), "p2"), 0);
    EXPECT_EQ(context->Frame().water.visible, 0);
    EXPECT_TRUE(Effects().IsEnabled(kFxReflection));
}

TEST_F(WorldFrameGL, TheScenesOwnSquareWaterGivesTheReflectionItsHeight) {
    // Square (0, 0) with a built layer of one level piece at height 1300, 2000 across, ahead of
    // the camera; the frame reads it through the scene's own water source.
    auto* squareNode = new SceneNode(8);
    auto square = std::make_shared<MapSquare>(squareNode, scene, 0, 0, nullptr);
    squareNode->SetOwner(square.get());
    // The scene's grid cell is how its own water source finds the square. The entry is taken out
    // again at the end of the test.
    scene->MutableCell(0, 0)->square = square;
    auto* layerNode = new SceneNode(8);
    square->newestLayer = std::make_shared<MapSquareLayer>(layerNode, scene, 0, 0, nullptr);
    layerNode->SetOwner(square->newestLayer.get());
    squareNode->AddChild(layerNode);
    square->newestLayer->built = 1;
    WaterPlacement placement;
    placement.position = {1000.0f, 1300.0f, 3000.0f};
    // Centred at x 1000 and z 3000, the piece covers x from 0 to 2000 and z from 2000 to 4000,
    // which is 1000 to 3000 units ahead of the camera.
    placement.sizeX = placement.sizeZ = 2000;
    placement.sizeY = 10;
    auto* pieceNode = new SceneNode();
    auto piece = std::make_shared<MapSquareLayerPiece>(pieceNode, scene, std::make_shared<MeshRenderable>(placement));
    pieceNode->SetOwner(piece.get());
    pieceNode->SetLocalBounds(piece->mesh->localBounds);
    // The node and the transform below must name the same place. Both have y = 0, so the height of
    // 1300 the frame reports comes from the mesh made from the placement and not from the node.
    pieceNode->SetPosition({1000.0f, 0.0f, 3000.0f});
    piece->transform = Matrix4x4::Translation({1000.0f, 0.0f, 3000.0f});
    layerNode->AddChild(pieceNode);
    // Done after the piece is attached and placed, so that the layer's bounds take it in.
    layerNode->UpdateSubtreeBounds(true);
    square->newestLayer->pieces.push_back(piece);

    // The scene has a draw context of its own, and its water source replaces the test double in
    // the fixture's context. It belongs to the scene, which must outlive the frames drawn with it.
    WaterSource* own = scene->DrawContext().Frame().parts.water;
    ASSERT_NE(own, nullptr);
    context->Frame().parts.water = own;
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(std::count(log.begin(), log.end(), "p2"), 1);
    const WorldFrameState& frame = context->Frame();
    EXPECT_EQ(frame.water.visible, 1);
    EXPECT_EQ(frame.water.height, 1300);
    // The mirror plane y = 1325: the eye at height 200 goes to 2450.
    EXPECT_NEAR(frame.reflectedEye.y, 2450.0f, 1e-3f);
    // The clip plane uses the water height itself, 1300, while the mirror plane lies 25 above it.
    EXPECT_EQ(frame.clipPlane.w, -1300.0f);

    // The layer out of the graph: no water, no reflection render.
    squareNode->RemoveChild(layerNode);
    // The first frame's "p2" is still in the log and would make the count below 1.
    log.clear();
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(std::count(log.begin(), log.end(), "p2"), 0);
    EXPECT_EQ(context->Frame().water.visible, 0);
    squareNode->AddChild(layerNode);
    // Empties the cell so the scene no longer holds the square when TearDown resets it.
    scene->MutableCell(0, 0)->square.reset();
}

// A scene made over a renderer takes the renderer's own sky (id -1) and hands it to its draw
// context: the scene's frame with water in view queues that sky, with its cube map, in the
// reflection pass's sky queue, and a frame with the sky taken off queues nothing there.
TEST_F(WorldFrameGL, TheScenesSkyIsDrawnInItsOwnFramesReflection) {
    // Unlike the fixture's scene, this one is given the renderer, which is where its sky comes
    // from.
    auto own = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0,
                                            0, 0, 0, nullptr);
    ASSERT_NE(own->skyBox, nullptr);
    EXPECT_EQ(own->skyBox, renderer->SkyBoxes().Get(-1));
    own->skyBox->cubeMaps[0] = std::make_shared<TextureCube_OGL>("TextureCube");
    Install(Effects(), EFFECT_TEXTURE_ALBEDO_GLOBAL, std::make_unique<EffectBlock>());
    SceneDrawContext& drawContext = own->DrawContext();
    WorldFrameParts& parts = drawContext.Frame().parts;
    // The new scene has its own draw context, whose parts know nothing of the fixture's recorders.
    // They are all entered again here, or the frame would not write to the log.
    for (auto& pass : passes) parts.passes[size_t(pass->Index())] = pass.get();
    parts.passes[kPassGeometryOcclusion] = pre.get();
    parts.passes[kPassMainGeometry] = mainPass.get();
    parts.skyBoxRenderer = &sky;
    parts.water = &water;
    parts.now = [this] { return now; };
    parts.cascadeSelectionTarget = selectionTarget.get();
    LoggingPass& reflectionPass = *passes[0];
    // Does the work of Frame for the other scene: the same targets and camera, but its own context
    // and sky, and no light candidates.
    auto frame = [&] {
        const float clear[4] = {0.5f, 0.6f, 0.7f, 0.8f};
        test::RecordFrame(Context(), [&] {
            WorldScene::Render(drawContext, target.get(), sceneTarget, own.get(), 3, -1, Effects(), own->skyBox.get(),
                               nullptr, 0, camera, WorldViewport{0, 0, 64, 64, 0.0f, 1.0f}, clear, 1, 0);
        });
    };
    frame();
    ASSERT_EQ(std::count(log.begin(), log.end(), "p2"), 1) << "the water in view gives a reflection render";
    EXPECT_EQ(reflectionPass.skyQueue, (std::vector<const Renderable*>{own->skyBox.get()}));

    own->skyBox->cubeMaps[0].reset();
    log.clear();
    frame();
    // The reflection must still be rendered, otherwise an empty sky queue would prove nothing
    // about the missing sky.
    ASSERT_EQ(std::count(log.begin(), log.end(), "p2"), 1);
    EXPECT_TRUE(reflectionPass.skyQueue.empty()) << "no cube map and no model: no sky to draw";
    renderer->SkyBoxes().Remove(own->skyBox.get());
}

TEST_F(WorldFrameGL, ARefractionTargetThatCannotBeMadeSwitchesRefractionOffForTheFrame) {
    refraction->succeed = false;
    Frame(kWorldRenderMainOnly, scene.get(), target.get());
    EXPECT_EQ(refraction->updates, 1);
    EXPECT_FALSE(Effects().IsEnabled(kFxRefraction));
    EXPECT_FALSE(Effects().IsEnabled(kFxTransblurency));
    // The frame asks with the full size of the scene target. Halving it is left to the real
    // refraction block, as the last test shows.
    EXPECT_EQ(refraction->lastColour.width, 64);
    EXPECT_EQ(refraction->lastColour.depth, 4) << "TRANSBLURENCY asks for the third integer 4";
    EXPECT_EQ(refraction->lastDepth.format, 22);
    // The next frame (the bits asked for again) tries again.
    refraction->succeed = true;
    // The failed frame left both bits off and a later frame does not put them back, so whoever
    // wants refraction has to ask for it again.
    Effects().SetEnabled(kFxRefraction, true);
    Effects().SetEnabled(kFxTransblurency, true);
    Frame(kWorldRenderMainOnly, scene.get(), target.get());
    EXPECT_EQ(refraction->updates, 2);
    EXPECT_TRUE(Effects().IsEnabled(kFxRefraction));
    EXPECT_TRUE(Effects().IsEnabled(kFxTransblurency));
}

TEST_F(WorldFrameGL, TheWaterHeightFollowsSmallStepsAndFadesAcrossJumps) {
    // The fade moves by this much in each frame, so four frames take it from 1 to 0 and four more
    // bring it back.
    context->Frame().parts.frameSeconds = 0.25f;
    // measured is what the water source reports, height and fade are what the frame makes of it.
    // Each row starts from the state the one before left, so the rows cannot be reordered or run
    // alone.
    struct Step {
        float measured;
        int32_t height;
        float fade;
    };
    // By hand: 100 away is taken at once; 200 away fades out at 0.25 a frame, switches at 0
    // and fades back in.
    const Step steps[] = {{1000, 1000, 1.0f}, {1100, 1100, 1.0f}, {1300, 1100, 0.75f}, {1300, 1100, 0.5f},
                          {1300, 1100, 0.25f}, {1300, 1300, 0.0f}, {1300, 1300, 0.25f}, {1300, 1300, 0.5f},
                          {1300, 1300, 0.75f}, {1300, 1300, 1.0f}, {1300, 1300, 1.0f}};
    int i = 0;
    for (const Step& step : steps) {
        water.height = step.measured;
        Frame(0xC0, scene.get(), target.get());
        EXPECT_EQ(context->Frame().water.height, step.height) << "frame " << i;
        EXPECT_NEAR(reflection->contribution, step.fade, 1e-6f) << "frame " << i;
        ++i;
    }
    // The clip plane and the mirrored eye follow the smoothed height.
    const WorldFrameState& frame = context->Frame();
    EXPECT_EQ(frame.clipPlane.y, 1.0f);
    EXPECT_EQ(frame.clipPlane.w, -1300.0f);
    // The mirror plane is 25 above the water, so the eye at 200 goes to 2 x 1325 - 200 = 2450. Its
    // x is unchanged by a level mirror.
    EXPECT_NEAR(frame.reflectedEye.y, 2.0f * (1300.0f + 25.0f) - 200.0f, 1e-3f);
    EXPECT_NEAR(frame.reflectedEye.x, 1000.0f, 1e-3f);
    // By hand, the camera at (1000, 200, 1000) looking along +z: the mirrored target of the
    // point 1000 ahead, and the caustics eye 7500 ahead at the height plus 10000.
    EXPECT_NEAR(frame.reflectedTarget.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(frame.reflectedTarget.y, 2450.0f, 1e-3f);
    EXPECT_NEAR(frame.reflectedTarget.z, 2000.0f, 1e-3f);
    // The frame refreshes the caustics block's own view record, which its bind reads.
    const CausticsView& record = caustics->View();
    EXPECT_NEAR(record.position.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(record.position.y, 11300.0f, 1e-3f);
    EXPECT_NEAR(record.position.z, 8500.0f, 1e-3f);
    EXPECT_EQ(record.waterHeight, 1300.0f);
    EXPECT_EQ(caustics->PlaneHeight(), 1300.0f);
}

TEST_F(WorldFrameGL, TheCascadeCacheHoldsForSmallMovesOfASteadyCamera) {
    Sunlight& sunlight = static_cast<Sunlight&>(Effects().GetBlock(kFxSunlightDirect));
    // Start and end at 0 mean no transition is under way, so at first the camera alone decides
    // about the cache.
    sunlight.m_direction.startTime = 0;
    sunlight.m_direction.endTime = 0;
    struct Step {
        const char* name;
        float moveX;
        uint64_t transitionEnd;
        bool cache;
    };
    const Step steps[] = {
        {"first frame: no previous camera", 0.0f, 0, false},
        {"still", 0.0f, 0, true},
        {"12.4 units", 12.4f, 0, true},
        {"12.5 units", 12.5f, 0, false},
        {"still again", 0.0f, 0, true},
        {"the sun still turning", 0.0f, 5000, false},
    };
    Vector3 position{1000.0f, 200.0f, 1000.0f};
    for (const Step& step : steps) {
        // The moves add up: x goes from 1000 to 1012.4 and then 1024.9. The row after the long
        // move holds the cache again, so the distance is measured from the previous frame and not
        // from the first.
        position.x += step.moveX;
        MoveCamera(position);
        // The last row runs from 500 to 5000 with the clock at 1000, so the sun is in mid-turn and
        // the cache is refused although the camera stands still.
        sunlight.m_direction.startTime = step.transitionEnd != 0 ? 500 : 0;
        sunlight.m_direction.endTime = step.transitionEnd;
        Frame(0xC0, scene.get(), target.get());
        EXPECT_EQ(context->Frame().cascadeCache, step.cache ? 1 : 0) << step.name;
        EXPECT_EQ(sun->Cascades().Pass(0).cacheFlag, step.cache ? 1 : 0) << step.name;
    }
}

// Every depth of the target, read on the render thread.
using test::ReadDepths;

TEST_F(WorldFrameGL, TheSunAtlasIsClearedOnlyWithoutTheCacheAndIdleCascadesAreSkipped) {
    // A 512 atlas whose cascade 1 is fitted every second staggered frame.
    SunShadowSettings settings = SunlightShadows::PresetForLevel(0, true);
    settings.mapSize = 256;
    // With an interval of 2, cascade 1 sits out the second frame and is due again in the third,
    // which the steps below follow. An extra frame in between would shift that.
    settings.updateIntervals[1] = 2;
    SunShadowCascades& cascades = sun->Cascades();
    ASSERT_TRUE(cascades.Apply(settings));
    constexpr int32_t kAtlas = 512;
    RenderTarget_OGL* sunAtlas = cascades.Atlas();
    ASSERT_NE(sunAtlas, nullptr);
    // Cells of 256 side by side: cascade 0 starts at x = 0 and cascade 1 at x = 256. The samples
    // at (100, 100), (300, 100) and (100, 300) each fall in a different cell.
    ASSERT_EQ(cascades.AtlasSize(), kAtlas);
    DeferredRenderContext_OGL& c = Context();
    // 0.25 differs from the cleared depth of 1, so a texel that still reads 0.25 after a frame was
    // not touched by it.
    auto fill = [&] { test::RecordFrame(c, [&] { c.ClearRenderTargetDepthStencil(sunAtlas, 0, kClearDepth, 0.25f); }); };
    const auto at = [](const std::vector<float>& d, int x, int y) { return d[size_t(y) * kAtlas + size_t(x)]; };

    fill();
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(context->Frame().cascadeCache, 0) << "the first frame has no previous camera";
    for (float d : ReadDepths(c, sunAtlas, kAtlas)) ASSERT_EQ(d, 1.0f) << "no cache: the atlas is cleared";

    fill();
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(context->Frame().cascadeCache, 1);
    std::vector<float> depths = ReadDepths(c, sunAtlas, kAtlas);
    EXPECT_EQ(at(depths, 100, 100), 1.0f) << "cascade 0, fitted this frame, clears its cell";
    EXPECT_NEAR(at(depths, 0, 100), 0.25f, 1e-3f) << "but not its border";
    EXPECT_NEAR(at(depths, 300, 100), 0.25f, 1e-3f) << "cascade 1 waits a frame and keeps its map";
    EXPECT_NEAR(at(depths, 100, 300), 0.25f, 1e-3f) << "no cascade 2";
    EXPECT_FALSE(cascades.Pass(1).fittedThisFrame);

    // A disabled cascade is skipped even when due.
    cascades.Pass(1).enabled = false;
    // Set to null so that a value found after the frame can only come from a draw in that frame.
    // The same trick is used for cascade 0 below.
    cascades.Pass(1).mainDesc = nullptr;
    Frame(0xC0, scene.get(), target.get());
    // Fitting and drawing are separate steps: the cascade is still fitted when it is due, but
    // being disabled keeps it from being drawn.
    EXPECT_TRUE(cascades.Pass(1).fittedThisFrame);
    EXPECT_EQ(cascades.Pass(1).mainDesc, nullptr);

    // Frozen cascades or no shadow strength: no cascade render, no constants.
    const uint32_t uploads = sun->UniformUpdates();
    for (int round = 0; round < 2; ++round) {
        // Each round tests one condition alone: first frozen at full strength, then running at
        // strength 0.
        cascades.frozen = round == 0;
        sun->SetStrength(round == 0 ? 1.0f : 0.0f, 0, uint64_t(FrameClock::NowMs()));
        cascades.Pass(0).mainDesc = nullptr;
        Frame(0xC0, scene.get(), target.get());
        EXPECT_EQ(cascades.Pass(0).mainDesc, nullptr) << round;
    }
    EXPECT_EQ(sun->UniformUpdates(), uploads);
    // Every cascade disabled: the constants still go up.
    cascades.frozen = false;
    // The second round left the strength at 0, which would hold back the constants on its own, so
    // it is raised before the frame.
    sun->SetStrength(1.0f, 0, uint64_t(FrameClock::NowMs()));
    // Cascade 1 was disabled further up, so now neither of the two can be drawn and the one extra
    // upload is not owed to a draw.
    cascades.Pass(0).enabled = false;
    Frame(0xC0, scene.get(), target.get());
    EXPECT_EQ(sun->UniformUpdates(), uploads + 1);
}

// The strength the area sets through the block is taken every frame, before the idle test: once it
// reached 0 the cascades render again as soon as it rises (targets outside 0..1 are clamped).
TEST_F(WorldFrameGL, SunShadowStrengthReturnsAfterReachingZero) {
    // With transitions on, a new strength could be reached gradually, and the exact values
    // compared after a single frame would not hold.
    ASSERT_FALSE(Effects().IsEnabled(kFxTransitions)) << "targets take effect at once";
    SunShadowCascades& cascades = sun->Cascades();
    ASSERT_TRUE(cascades.Apply(SunlightShadows::PresetForLevel(0, true)));
    ASSERT_NE(cascades.Atlas(), nullptr);
    const struct {
        float target, strength;
        bool rendered;
    } steps[] = {{0.0f, 0.0f, false}, {1.0f, 1.0f, true}, {-0.2f, 0.0f, false}, {1.7f, 1.0f, true}};
    // The targets alternate between none and full, so each rise starts from a frame in which the
    // cascades were idle. -0.2 ends at 0 and 1.7 at 1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.target);
        sun->SetStrength(step.target, 0, uint64_t(FrameClock::NowMs()));
        cascades.Pass(0).mainDesc = nullptr;
        Frame(0xC0, scene.get(), target.get());
        EXPECT_EQ(cascades.Settings().strength, step.strength);
        EXPECT_EQ(cascades.Pass(0).mainDesc != nullptr, step.rendered) << "cascade 0 drawn this frame";
        if (step.rendered) {
            // Index 6 is 4 + 2, the third value of the block's second group of four. It is read
            // only after a rendered frame because an idle one uploads no constants.
            EXPECT_EQ(sun->BlockData()[6], step.strength) << "uMappingParams.z";
        }
    }
}

// The renderer's own refraction block: a frame with REFRACTION off makes no "RefractionRT" at all;
// with it on the frame takes a target of half the scene target's size from the renderer's pool
// and gives it back when the frame is over.
TEST_F(WorldFrameGL, RefractionRTIsMadeOnlyForFramesWithRefractionOn) {
    EffectBlockSet& fx = Effects();
    auto* real =
        Install(fx, kFxRefraction, std::make_unique<RefractionBlock>(renderer.get(), &fx, &renderer->RenderTargets()));
    // The fixture's pointer meant the double that the real block has just replaced, so it is not
    // to be used from here on.
    refraction = nullptr;
    if (!real->IsAvailable()) GTEST_SKIP() << "the device cannot refract";
    // Finds the pool's entries by the target's name and skips those without a target. The results
    // point into the pool's own list, so they are read before another frame can change it.
    const auto refractionEntries = [&] {
        std::vector<const RenderTargetManager::Entry*> found;
        for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
            if (entry.target && entry.target->GetName() == RefractionBlock::kTargetName) found.push_back(&entry);
        }
        return found;
    };
    fx.SetEnabled(kFxRefraction, false);
    // Left on while refraction is off, to show that this bit alone does not cause a target to be
    // made.
    fx.SetEnabled(kFxTransblurency, true);
    for (int i = 0; i < 2; ++i) Frame(kWorldRenderMainOnly, scene.get(), target.get());
    EXPECT_TRUE(refractionEntries().empty()) << "REFRACTION off: nothing made";
    EXPECT_EQ(real->Target(), nullptr);

    fx.SetEnabled(kFxRefraction, true);
    ASSERT_TRUE(fx.IsEnabled(kFxRefraction));
    Frame(kWorldRenderMainOnly, scene.get(), target.get());
    EXPECT_TRUE(fx.IsEnabled(kFxRefraction));
    const auto made = refractionEntries();
    ASSERT_EQ(made.size(), 1u);
    // Half of the scene target's 64. The depth below is not halved, as it is the number of layers.
    EXPECT_EQ(made[0]->colour.width, 32);
    EXPECT_EQ(made[0]->colour.height, 32);
    EXPECT_EQ(made[0]->colour.depth, 4) << "four layers with TRANSBLURENCY";
    // A count of 1 means the pool's entry is the last holder. The entry stays in the pool after
    // the frame, while the block has let go of its target.
    EXPECT_EQ(made[0]->target.use_count(), 1) << "given back to the pool after the frame";
    EXPECT_EQ(real->Target(), nullptr);
}

}  // namespace
}  // namespace mrv
