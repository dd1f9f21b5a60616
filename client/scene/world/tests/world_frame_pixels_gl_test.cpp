// The world frame's test scene drawn on Mesa into a 512 x 512 target (one single-colour box on
// flat ground, one shadow-casting point light, one water square) through the renderer's main
// geometry pass: the box's centre where python3's projection of the view's matrices puts it,
// the point-light atlas depths and the reflection map, with and without render flag 8. Built a
// second time with the driver answering 4.1.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <sstream>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/scene/world/CubeCaptureTarget.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/DepthReadback.h"
#include "client/scene/world/tests/WorldShapeSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

#ifndef WorldFramePixels
#define WorldFramePixels WorldFramePixels
#endif

namespace mrv {
namespace {

using test::ShapeEntity;

constexpr int32_t kSize = 512;
constexpr int32_t kAtlasSize = 512;
constexpr int32_t kMapSize = 64;

// The reflection pass: clears the map as the view asks and draws its slot.
class MapPass final : public RenderPass {
public:
    MapPass() : RenderPass(kPassReflection) {}
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&, RenderViewDesc& view,
                     RenderPassSlot*) override {
        RenderTargetSetup* setup = item.GetTargetSetup();
        setup->m_viewports.Clear();
        for (size_t i = 0; i < view.viewports.Size(); ++i) setup->m_viewports.PushBack(view.viewports[i]);
        SetRenderTarget(*setup, view.renderTarget);
        ApplyViewTargetAndClears(context, view);
        return true;
    }
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override {
        slots[Index()].owner->DrawQueue(renderer, item, view, 0, Index(), effects);
    }
};

class OneSquareOfWater final : public WaterSource {
public:
    bool GetPieces(int32_t x, int32_t z, std::vector<WaterPiece>& out) override {
        if (x != 0 || z != 0) return false;
        WaterPiece piece;
        piece.localBox.centre = {0.0f, -20.0f, 1800.0f};
        piece.localBox.halfExtents = {400.0f, 1.0f, 300.0f};
        piece.world = Matrix4x4::Identity();
        out.push_back(piece);
        return true;
    }
    void Query(int32_t, int32_t, const Frustum&, const Vector3&, bool, float& height, float& distance) override {
        height = -20.0f;
        distance = 1500.0f;
    }
};

using test::ReadDepths;

double Distance(const test::Pixel& p, const float rgb[3]) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) sum += std::pow(p[size_t(i)] - 255.0 * rgb[i], 2.0);
    return std::sqrt(sum);
}

const float kBoxColour[3] = {0.9f, 0.1f, 0.1f};
const float kGroundColour[3] = {0.1f, 0.7f, 0.2f};

class WorldFramePixels : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0, 0,
                                             0, nullptr);
        scene->fogColour = {0.3f, 0.3f, 0.4f, 1.0f};
        EffectBlockSet& fx = renderer->EffectBlocks();

        auto shadows = std::make_unique<PointLightShadows>(renderer.get(), &fx);
        block = shadows.get();
        fx.ReplaceBlockForTest(kFxPointLightShadows, std::move(shadows), true);
        // The block wants a 1024 MB tier, which llvmpipe may not report.
        s_device->m_videoMemoryLevel = 4;
        fx.SetEnabled(kFxPointLightShadows, true);
        fx.ReplaceBlockForTest(kFxPointLightShadowsPass, std::make_unique<EffectBlock>(), true);
        // One light of two levels from 128: a 512 atlas.
        ShadowMapAtlasSettings atlasSettings;
        atlasSettings.maximumLights = 1;
        atlasSettings.levels = 2;
        atlasSettings.faceSize = 128;
        ASSERT_TRUE(block->Atlas().Initialise(atlasSettings, &renderer->RenderTargets()));
        ASSERT_EQ(block->Atlas().TextureSide(), kAtlasSize);

        auto mirror = std::make_unique<ReflectionBlock>(renderer.get(), &fx, &renderer->RenderTargets());
        reflection = mirror.get();
        fx.ReplaceBlockForTest(kFxReflection, std::move(mirror), true);
        fx.SetEnabled(kFxReflection, true);
        ASSERT_TRUE(reflection->View().CreateMap(ReflectionMapDesc{kMapSize, kMapSize, 16, 0}));

        WorldFrameParts& parts = context->Frame().parts;
        parts.passes[kPassMainGeometry] = &renderer->MainPass();
        parts.passes[kPassReflection] = &mapPass;
        parts.water = &water;

        target = test::MakeTarget(kSize, kSize, 7, 15);
        sceneTarget = test::MakeTarget(kSize, kSize, 7, 15);

        box = std::make_unique<ShapeEntity>(Vector3{50.0f, 50.0f, 50.0f}, kBoxColour, program);
        ground = std::make_unique<ShapeEntity>(Vector3{400.0f, 0.0f, 500.0f}, kGroundColour, program);
        boxNode = Attach(box.get(), {0.0f, 50.0f, 800.0f}, {50.0f, 50.0f, 50.0f});
        groundNode = Attach(ground.get(), {0.0f, 0.0f, 800.0f}, {400.0f, 1.0f, 500.0f});

        auto settings = std::make_shared<ScenePointLightSettings>();
        settings->radius = 600;
        light = std::make_shared<ScenePointLight>();
        light->settings = settings;
        lightNode = new SceneNode();
        lightNode->SetPosition({0.0f, 300.0f, 800.0f});
        light->node = lightNode;
        PointLightAtlasFlags::ResetRequest().store(0);
        PointLightAtlasFlags::Cleared().store(1);
    }
    void TearDown() override {
        for (SceneNode* node : {boxNode, groundNode}) {
            if (node == nullptr) continue;
            scene->RootNode()->RemoveChild(node);
            delete node;
        }
        delete lightNode;
        ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
        SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName("uViewProjMat")), 1, test::kIdentity, 1);
        scene.reset();
        context.reset();
        light.reset();
        renderer.reset();
    }
    SceneNode* Attach(SceneEntity* owner, const Vector3& position, const Vector3& half) {
        SceneNode* node = new SceneNode();
        node->SetOwner(owner);
        node->SetSizeCulled(false);
        node->SetLocalBounds(AABB{{-half.x, -half.y, -half.z}, {half.x, half.y, half.z}});
        node->SetPosition(position);
        scene->RootNode()->AddChild(node);
        return node;
    }
    // Renders one frame with the camera from the reference; returns the target's pixels.
    std::vector<test::Pixel> Frame(int32_t flags, WorldScene* withScene) {
        context->Candidates().clear();
        context->Candidates().push_back({light, 1});
        const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        DeferredRenderContext_OGL& c = Context();
        test::RecordFrame(c, [&] {
            WorldScene::Render(*context, target.get(), sceneTarget, withScene, 3, -1, renderer->EffectBlocks(), nullptr,
                               nullptr, 0, camera, WorldViewport{0, 0, kSize, kSize, 0.0f, 1.0f}, clear, 1, flags);
        });
        return test::ReadTarget(c, target.get(), kSize, kSize);
    }
    void ClearAtlasAndMap() {
        DeferredRenderContext_OGL& c = Context();
        const ClearColour magenta{1.0f, 0.0f, 1.0f, 1.0f};
        test::RecordFrame(c, [&] {
            c.ClearRenderTargetDepthStencil(block->Atlas().Target(), 0, kClearDepth, 1.0f);
            c.ClearRenderTargetColour(reflection->View().GetMapTarget().get(), &magenta, 1);
        });
    }
    void LoadReference() {
        int status = -1;
        std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                    "/tests/world_frame_pixels_reference.py " + std::to_string(kSize) +
                                                    " " + std::to_string(kSize),
                                                &status));
        ASSERT_EQ(status, 0);
        float values[32];
        for (float& v : values) ASSERT_TRUE(out >> v);
        for (int i = 0; i < 16; ++i) camera.view.m[i] = values[i];
        for (int i = 0; i < 16; ++i) camera.projection.m[i] = values[16 + i];
        camera.viewProjection = camera.view * camera.projection;
        camera.position = {0.0f, 400.0f, -200.0f};
        ASSERT_TRUE(out >> boxX >> boxY >> groundX >> groundY);
    }
    void ExpectBoxAndGround(const std::vector<test::Pixel>& pixels) {
        // Every pixel within 2 of the projected centre is nearer to the box's colour.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const test::Pixel p = test::At(pixels, kSize, boxX + dx, boxY + dy);
                EXPECT_LT(Distance(p, kBoxColour), Distance(p, kGroundColour)) << dx << "," << dy;
            }
        }
        const test::Pixel g = test::At(pixels, kSize, groundX, groundY);
        EXPECT_LT(Distance(g, kGroundColour), Distance(g, kBoxColour)) << "the ground away from the box";
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    std::shared_ptr<WorldScene> scene;
    PointLightShadows* block = nullptr;
    ReflectionBlock* reflection = nullptr;
    MapPass mapPass;
    OneSquareOfWater water;
    RenderTargetHandle target, sceneTarget;
    std::unique_ptr<ShapeEntity> box, ground;
    SceneNode* boxNode = nullptr;
    SceneNode* groundNode = nullptr;
    SceneNode* lightNode = nullptr;
    std::shared_ptr<ScenePointLight> light;
    ViewCamera camera;
    int boxX = 0, boxY = 0, groundX = 0, groundY = 0;
};

TEST_F(WorldFramePixels, TheBoxLandsWhereTheProjectionPutsItAndTheShadowAndReflectionMapsFollowFlagEight) {
    LoadReference();
    ClearAtlasAndMap();
    DeferredRenderContext_OGL& c = Context();

    // Render flag 8: the main view only.
    ExpectBoxAndGround(Frame(kWorldRenderMainOnly, scene.get()));
    for (float d : ReadDepths(c, block->Atlas().Target(), kAtlasSize)) ASSERT_EQ(d, 1.0f) << "the atlas keeps its clear depth";
    for (const test::Pixel& p : test::ReadTarget(c, reflection->View().GetMapTarget().get(), kMapSize, kMapSize)) {
        ASSERT_EQ(p, (test::Pixel{255, 0, 255, 255})) << "no reflection map is drawn";
    }
    EXPECT_EQ(light->shadowAllocation, nullptr);

    // The whole frame: the light's faces get depths and the map is cleared to the fog colour.
    ExpectBoxAndGround(Frame(0, scene.get()));
    ASSERT_NE(light->shadowAllocation, nullptr);
    const ShadowMapAllocation& allocation = *light->shadowAllocation;
    const ShadowMapLevel& level = allocation.Levels()[size_t(allocation.CurrentLevel())];
    const std::vector<float> depths = ReadDepths(c, block->Atlas().Target(), kAtlasSize);
    int nearer = 0, outsideWritten = 0;
    for (int32_t y = 0; y < kAtlasSize; ++y) {
        for (int32_t x = 0; x < kAtlasSize; ++x) {
            bool inFace = false;
            for (const auto& f : level.viewports) {
                inFace = inFace || (x >= f[0] && x < f[0] + f[2] && y >= f[1] && y < f[1] + f[3]);
            }
            const float d = depths[size_t(y * kAtlasSize + x)];
            if (inFace && d < 1.0f) ++nearer;
            if (!inFace && d != 1.0f) ++outsideWritten;
        }
    }
    EXPECT_GT(nearer, 0) << "the box and the ground lie within the light's reach";
    EXPECT_EQ(outsideWritten, 0) << "the faces draw inside their viewports only";
    // The mirrored scene lies over a map cleared to the fog colour with alpha 0.
    const test::Pixel fog{77, 77, 102, 0};
    int fogPixels = 0;
    for (const test::Pixel& p : test::ReadTarget(c, reflection->View().GetMapTarget().get(), kMapSize, kMapSize)) {
        ASSERT_NE(p, (test::Pixel{255, 0, 255, 255})) << "the reflection render covers the whole map";
        bool same = true;
        for (size_t i = 0; i < 4; ++i) same = same && std::abs(int(p[i]) - int(fog[i])) <= 1;
        fogPixels += same ? 1 : 0;
    }
    EXPECT_GT(fogPixels, 0);
}


// Two hundred small boxes beside the box give the main geometry pass's slot the 200 entries its
// occlusion needs. With the capture mode switched on and off (the process-wide occlusion switch
// set, as the console's "360camera" does) and the world view's flags (2: occlusion asked), every
// frame into the renderer's forward-lighting target packs its depth into the pass's read-back;
// the ring hands each slot back two frames later, so from then on every frame decodes a grid,
// publishes it (each cell one minus the depth drawn there) and the next frame's sun cascade
// tiles its receivers on it.
TEST_F(WorldFramePixels, EnoughEntriesLetTheMainViewReadItsDepthBackAndTheSunCascadeTileItsReceivers) {
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    LoadReference();
    // Room for every drawn item, as the world scene's own context has.
    context = std::make_unique<SceneDrawContext>(renderer.get(), WorldScene::kDrawItemSlots, 0);
    WorldFrameParts& parts = context->Frame().parts;
    parts.passes[kPassMainGeometry] = &renderer->MainPass();
    parts.passes[kPassReflection] = &mapPass;
    parts.water = &water;
    int32_t appFrame = 10;
    renderer->SetFrameNumberSource(&appFrame);
    renderer->SetRenderSizeSource([] {
        RenderSizeSource source;
        source.drawableWidth = kSize;
        source.drawableHeight = kSize;
        return source;
    });
    renderer->UpdateRenderSize();
    RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(forward, nullptr);
    MainGeometryPass& main = renderer->MainPass();
    ASSERT_NE(main.readback, nullptr);
    ASSERT_EQ(main.grid.width, 192u);

    EffectBlockSet& fx = renderer->EffectBlocks();
    auto sunBlock = std::make_unique<SunlightShadows>(renderer.get(), &fx);
    SunlightShadows* sun = sunBlock.get();
    fx.ReplaceBlockForTest(kFxSunlightShadows, std::move(sunBlock), true);
    fx.SetEnabled(kFxSunlightShadows, true);
    sun->SetDeviceServices(&renderer->RenderTargets(), nullptr);
    ASSERT_TRUE(sun->SetQualityLevel(0));
    SunShadowCascadePass& cascade = sun->Cascades().Pass(0);

    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    std::vector<std::unique_ptr<ShapeEntity>> smalls;
    std::vector<SceneNode*> smallNodes;
    // The first a plate 100 units ahead of the eye (depth about 0.9: the grid's range must pass
    // 0.05 to be published), the others small boxes behind the big one.
    const Vector3 ahead{camera.view.m[2], camera.view.m[6], camera.view.m[10]};
    const Vector3 plate = camera.position + ahead * 100.0f + Vector3{30.0f, 0.0f, 0.0f};
    smalls.push_back(std::make_unique<ShapeEntity>(Vector3{10.0f, 5.0f, 1.0f}, kGroundColour, program));
    smallNodes.push_back(Attach(smalls.back().get(), plate, {10.0f, 5.0f, 1.0f}));
    for (int i = 1; i < 200; ++i) {
        smalls.push_back(std::make_unique<ShapeEntity>(Vector3{2.0f, 2.0f, 2.0f}, kBoxColour, program));
        smallNodes.push_back(Attach(smalls.back().get(), {-300.0f + 3.0f * float(i), 2.0f, 1200.0f}, {2.0f, 2.0f, 2.0f}));
    }

    ASSERT_FALSE(OcclusionCullingEnabled);
    {
        CubeCaptureTarget capture(renderer.get());
        SetFarDistanceMode(capture, true, fx);
        SetFarDistanceMode(capture, false, fx);
    }
    ASSERT_TRUE(OcclusionCullingEnabled);

    DeferredRenderContext_OGL& c = Context();
    const float clear[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const RenderTargetHandle noTarget;
    std::vector<int32_t> writeSlots;
    std::vector<uint32_t> accepted;
    std::vector<bool> tiles;
    for (int f = 0; f < 6; ++f) {
        context->Candidates().clear();
        test::RecordFrame(c, [&] {
            WorldScene::Render(*context, forward, noTarget, scene.get(), 3, -1, fx, nullptr, nullptr, 0, camera,
                               WorldViewport{0, 0, kSize, kSize, 0.0f, 1.0f}, clear, 1, kWorldRenderQueueFlag);
        });
        s_device->NotifyEndFrame();
        writeSlots.push_back(main.readback->GetWriteSlot());
        accepted.push_back(main.grid.lastAcceptedFrame);
        tiles.push_back(cascade.receiverTilesActive);
        ++appFrame;
    }
    OcclusionCullingEnabled = false;
    EXPECT_TRUE(main.hasEnoughItems) << "202 entries";
    // One issue a frame.
    EXPECT_EQ(writeSlots, (std::vector<int32_t>{1, 2, 0, 1, 2, 0}));
    // Frames 10 and 11 map slots never written (flat: not published); from frame 12 on each
    // frame decodes the slot issued two frames before.
    EXPECT_EQ(accepted, (std::vector<uint32_t>{0, 0, 12, 13, 14, 15}));
    // The shadow maps come before the main view: a frame's cascade tiles the grid the frame
    // before published.
    EXPECT_EQ(tiles, (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_GT(cascade.tileSteps, 0u);

    // A cell holds one minus the depth drawn there (the packed depth, decoded as 1 - v): the
    // box's centre, and the sky's top row at 0.
    const std::vector<float> depths = ReadDepths(c, forward, kSize);
    ASSERT_TRUE(main.grid.HasPublishedDepths());
    const float* grid = main.grid.PublishedDepths();
    const int32_t glY = kSize - 1 - boxY;
    const float drawn = depths[size_t(glY) * kSize + size_t(boxX)];
    const float cell = grid[size_t(glY * 108 / kSize) * 192 + size_t(boxX * 192 / kSize)];
    EXPECT_LT(drawn, 1.0f);
    EXPECT_NEAR(cell, 1.0f - drawn, 0.005f);
    EXPECT_EQ(depths[size_t(kSize - 1) * kSize + kSize / 2], 1.0f) << "the sky";
    EXPECT_NEAR(grid[107 * 192 + 96], 0.0f, 0.005f) << "the sky";

    for (SceneNode* node : smallNodes) {
        scene->RootNode()->RemoveChild(node);
        delete node;
    }
}

}  // namespace
}  // namespace mrv
