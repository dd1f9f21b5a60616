// Point-light shadow maps on a Mesa device: detail levels of random lights against python3's
// reference, the level cases (camera inside, one level, no levels), a full atlas, cube faces
// that miss the main view, an empty light list, and the atlas reset after the feature was off
// (depths read back from the atlas target).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <map>
#include <sstream>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using Log = std::vector<std::string>;

// Counts the constant uploads.
class CountingShadows final : public PointLightShadows {
public:
    using PointLightShadows::PointLightShadows;
    void UploadConstants() override { ++uploads; }
    int uploads = 0;
};

// A face pass that records its region and face, the marker it found and whether the shadow
// pass bit was on while it ran; it draws nothing.
class RecordingFacePass final : public RenderPass {
public:
    RecordingFacePass(ShadowMapAllocation& allocation, int32_t face, Log& log)
        : RenderPass(kPassPointLightShadow), m_allocation(allocation), m_face(face), m_log(log) {}
    void PrepareFrame(SceneRenderer&, EffectBlockSet& effects, RenderViewDesc&, RenderQueueSlot*) override {
        m_log.push_back("r" + std::to_string(m_allocation.region) + "f" + std::to_string(m_face));
        markersSeen.push_back(m_allocation.faceMarkers[size_t(m_face)]);
        passBitOn.push_back(effects.ActiveMask().Test(kFxPointLightShadowsPass));
    }
    bool PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc&,
                     RenderQueueSlot*) override {
        return false;
    }
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderQueueSlot*) override {}

    std::vector<std::array<int32_t, 4>> markersSeen;
    std::vector<bool> passBitOn;

private:
    ShadowMapAllocation& m_allocation;
    int32_t m_face;
    Log& m_log;
};

// A leaf the face culls may stamp.
class Leaf final : public SceneEntity {};

Matrix4x4 FromValues(const float* v) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = v[i];
    return m;
}

// Row-vector perspective looking along +z: clip w is view z, clip z from -w to +w.
Matrix4x4 Perspective(float fov, float aspect, float nearZ, float farZ) {
    const float sy = 1.0f / std::tan(fov / 2.0f), sx = sy / aspect;
    const float v[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, (farZ + nearZ) / (farZ - nearZ), 1,
                         0, 0, -2 * farZ * nearZ / (farZ - nearZ), 0};
    return FromValues(v);
}

class PointLightShadowGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        auto made = std::make_unique<CountingShadows>(renderer.get(), &Effects());
        block = made.get();
        Effects().ReplaceBlockForTest(kFxPointLightShadows, std::move(made), true);
        Effects().ReplaceBlockForTest(kFxPointLightShadowsPass, std::make_unique<EffectBlock>(), true);
        Effects().SetEnabled(kFxPointLightShadows, true);
        UseAtlas(512, 3);
        // A camera at the origin looking along +z.
        SetMainView(Matrix4x4::Identity(), Perspective(1.2f, 1.0f, 1.0f, 20000.0f), {0.0f, 0.0f, 0.0f});
        PointLightAtlasFlags::ResetRequest().store(0);
        PointLightAtlasFlags::Cleared().store(1);
    }
    void TearDown() override {
        lights.clear();
        for (SceneNode* node : nodes) delete node;
        nodes.clear();
        context.reset();
        atlases.clear();
        renderer.reset();
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    // A fresh atlas of the size and level count whose face passes record into the log.
    ShadowMapAtlas& UseAtlas(int32_t size, int32_t levels) {
        atlases.push_back(std::make_unique<ShadowMapAtlas>());
        ShadowMapAtlas& atlas = *atlases.back();
        atlas.SetPointLightLayout(size, levels);
        atlas.SetFacePassFactory([this](ShadowMapAllocation& allocation, int32_t face) {
            auto pass = std::make_unique<RecordingFacePass>(allocation, face, log);
            facePasses.push_back(pass.get());
            return pass;
        });
        block->atlas = &atlas;
        return atlas;
    }
    void SetMainView(const Matrix4x4& view, const Matrix4x4& projection, const Vector3& position) {
        ViewCamera camera;
        camera.view = view;
        camera.projection = projection;
        camera.position = position;
        main.camera.Assign(camera);
    }
    std::shared_ptr<ScenePointLight> Light(const Vector3& position, int32_t radius, uint64_t priority) {
        auto settings = std::make_shared<ScenePointLightSettings>();
        settings->radius = radius;
        auto light = std::make_shared<ScenePointLight>();
        light->settings = settings;
        SceneNode* node = new SceneNode();
        nodes.push_back(node);
        node->SetPosition(position);
        light->node = node;
        lights.push_back(light);
        context->Candidates().push_back({light, priority});
        return light;
    }
    void Render(SceneRoot* root = nullptr) { context->RenderPointLightShadows(3, Effects(), main, root); }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    CountingShadows* block = nullptr;
    std::vector<std::unique_ptr<ShadowMapAtlas>> atlases;
    RenderViewDesc main;
    std::vector<SceneNode*> nodes;
    std::vector<std::shared_ptr<ScenePointLight>> lights;
    std::vector<RecordingFacePass*> facePasses;
    Log log;
};

TEST_F(PointLightShadowGL, AtlasAllocationsTakeACellWithHalvingLevelsAndFacePasses) {
    ShadowMapAtlas atlas;
    atlas.SetPointLightLayout(512, 3);
    std::vector<std::shared_ptr<ShadowMapAllocation>> taken;
    for (int i = 0; i < 9; ++i) taken.push_back(atlas.Allocate());
    auto allocation = atlas.AllocatePointLight();
    ASSERT_NE(allocation, nullptr);
    // Region 9 of an 8 x 8 grid of 64-pixel cells: cell (64, 64); faces of 21, 10 and 5 pixels
    // in two rows of three.
    EXPECT_EQ(allocation->region, 9);
    EXPECT_EQ(allocation->owner, &atlas);
    ASSERT_EQ(allocation->levels.size(), 3u);
    const int32_t sides[3] = {21, 10, 5};
    for (int level = 0; level < 3; ++level) {
        for (int face = 0; face < 6; ++face) {
            const ShadowFaceViewport& f = allocation->levels[size_t(level)].faces[size_t(face)];
            const int32_t side = sides[level];
            EXPECT_EQ(f.x, 64 + (face % 3) * side) << level << "/" << face;
            EXPECT_EQ(f.y, 64 + (face / 3) * side) << level << "/" << face;
            EXPECT_EQ(f.width, side);
            EXPECT_EQ(f.height, side);
        }
    }
    for (const auto& marker : allocation->faceMarkers) EXPECT_EQ(marker, kShadowFaceNotCached);
    EXPECT_EQ(allocation->facePasses[0], nullptr) << "no factory: no face passes";
    // Another atlas's allocation is left alone; the owner takes its region back once.
    ShadowMapAtlas other;
    const int32_t free = atlas.FreeRegions();
    other.Release(*allocation);
    EXPECT_EQ(allocation->region, 9);
    atlas.Release(*allocation);
    atlas.Release(*allocation);
    EXPECT_EQ(atlas.FreeRegions(), free + 1);
    // Levels whose faces would be below a pixel are left out.
    ShadowMapAtlas tiny;
    tiny.SetPointLightLayout(64, 5);
    EXPECT_EQ(tiny.AllocatePointLight()->levels.size(), 2u) << "cell 8: faces of 2 and 1 pixels";
}

TEST_F(PointLightShadowGL, DetailLevelsOfRandomLightsMatchThePythonReference) {
    int status = -1;
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/point_light_level_reference.py 200 5 0.1 7",
                                            &status));
    ASSERT_EQ(status, 0);
    float values[32];
    for (float& v : values) ASSERT_TRUE(out >> v);
    // The camera position is the inverse view's translation; the reference's eye.
    SetMainView(FromValues(values), FromValues(values + 16), {1000.0f, 300.0f, -2000.0f});
    block->detailBias = 0.1f;
    struct Expected {
        std::shared_ptr<ScenePointLight> light;
        int32_t level;
    };
    std::vector<Expected> expected;
    float x, y, z;
    int32_t radius, level;
    while (out >> x >> y >> z >> radius >> level) expected.push_back({Light({x, y, z}, radius, 0), level});
    ASSERT_EQ(expected.size(), 200u);
    // Fifty lights to an atlas of 64 regions; each frame gives every light its level.
    for (size_t start = 0; start < expected.size(); start += 50) {
        UseAtlas(4096, 5);
        context->Candidates().clear();
        for (size_t i = start; i < start + 50; ++i) context->Candidates().push_back({expected[i].light, uint64_t(i)});
        Render();
        for (size_t i = start; i < start + 50; ++i) {
            ASSERT_NE(expected[i].light->shadowAllocation, nullptr) << i;
            EXPECT_EQ(expected[i].light->shadowAllocation->currentLevel, expected[i].level) << "light " << i;
        }
    }
}

TEST_F(PointLightShadowGL, LevelCasesCameraInsideOneLevelAndALightFarAway) {
    struct Case {
        const char* name;
        Vector3 position;
        int32_t radius;
        int32_t levels;
        float bias;
        int32_t level;
    };
    // Far away the sphere covers almost nothing: t is the bias (0), the level count - 1.
    const Case cases[] = {
        {"camera inside, bias 0", {10.0f, 0.0f, 20.0f}, 500, 3, 0.0f, 0},
        {"camera inside, bias 0.5", {0.0f, 5.0f, 0.0f}, 50, 4, 0.5f, 0},
        {"one level, far away", {0.0f, 0.0f, 19000.0f}, 60, 1, 0.0f, 0},
        {"three levels, far away", {0.0f, 0.0f, 19000.0f}, 60, 3, 0.0f, 2},
    };
    for (const Case& c : cases) {
        UseAtlas(512, c.levels);
        context->Candidates().clear();
        block->detailBias = c.bias;
        auto light = Light(c.position, c.radius, 1);
        light->shadowStamp = 9;
        light->shadowFade = 0.25f;
        log.clear();
        Render();
        ASSERT_NE(light->shadowAllocation, nullptr) << c.name;
        EXPECT_EQ(int32_t(light->shadowAllocation->levels.size()), c.levels) << c.name;
        EXPECT_EQ(light->shadowAllocation->currentLevel, c.level) << c.name;
        EXPECT_EQ(light->shadowStamp, 0u) << c.name << ": a new allocation resets the shadow state";
        EXPECT_EQ(light->shadowFade, 1.0f) << c.name;
        EXPECT_FALSE(log.empty()) << c.name << ": the light is drawn";
    }
}

TEST_F(PointLightShadowGL, AnAllocationWithoutLevelsIsSkippedAndTheOthersStillDraw) {
    UseAtlas(512, 0);
    auto bare = Light({0.0f, 0.0f, 300.0f}, 100, 5);
    Render();
    ASSERT_NE(bare->shadowAllocation, nullptr);
    EXPECT_TRUE(bare->shadowAllocation->levels.empty());
    EXPECT_TRUE(log.empty()) << "no level table: no face is drawn";
    EXPECT_EQ(bare->shadowAllocation->currentLevel, 0);
    // A light of another atlas with levels, beside it, is drawn.
    UseAtlas(512, 2);
    auto drawn = Light({0.0f, 0.0f, 900.0f}, 100, 1);
    Render();
    ASSERT_NE(drawn->shadowAllocation, nullptr);
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(block->uploads, 2);
}

TEST_F(PointLightShadowGL, AFullAtlasSkipsTheLightsWithoutAllocationAndDrawsTheOnesWithOne) {
    ShadowMapAtlas& atlas = UseAtlas(512, 2);
    auto owner = Light({0.0f, 0.0f, 2000.0f}, 100, 0);
    owner->shadowAllocation = atlas.AllocatePointLight();
    ASSERT_NE(owner->shadowAllocation, nullptr);
    std::vector<std::shared_ptr<ShadowMapAllocation>> taken;
    while (atlas.FreeRegions() > 1) taken.push_back(atlas.Allocate());
    auto first = Light({0.0f, 0.0f, 3000.0f}, 100, 30);
    auto second = Light({0.0f, 0.0f, 4000.0f}, 100, 20);
    auto third = Light({0.0f, 0.0f, 5000.0f}, 100, 10);
    Render();
    ASSERT_NE(first->shadowAllocation, nullptr) << "the highest priority takes the last region";
    EXPECT_EQ(second->shadowAllocation, nullptr);
    EXPECT_EQ(third->shadowAllocation, nullptr);
    const std::string a = "r" + std::to_string(first->shadowAllocation->region);
    const std::string b = "r" + std::to_string(owner->shadowAllocation->region);
    Log expected;
    for (const std::string& region : {a, b}) {
        for (int face = 0; face < 6; ++face) expected.push_back(region + "f" + std::to_string(face));
    }
    EXPECT_EQ(log, expected) << "by priority: the new allocation, then the light that owned one";
    EXPECT_EQ(block->allocations.size(), 1u) << "only the allocation made here joins the served list";
}

TEST_F(PointLightShadowGL, FacesThatMissTheMainViewRecordNoPassAndCullNothing) {
    SceneRoot root;
    Leaf leaf;
    SceneNode* node = new SceneNode();
    nodes.push_back(node);
    node->SetOwner(&leaf);
    node->SetSizeCulled(false);
    node->SetLocalBounds(AABB{{-5.0f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}});
    node->SetPosition({0.0f, 0.0f, 20.0f});
    root.Root()->AddChild(node);
    node->m_layerTags[6] = -7;

    // Wholly behind the camera: every face misses.
    auto behind = Light({0.0f, 0.0f, -5000.0f}, 100, 1);
    Render(&root);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(node->m_layerTags[6], -7) << "nothing was culled";
    ASSERT_NE(behind->shadowAllocation, nullptr);

    // 50 behind the camera with reach 100: the side faces' pyramids (45 degrees about axes
    // across the view) never meet the narrower view cone; only the face along +z does.
    context->Candidates().clear();
    Light({0.0f, 0.0f, -50.0f}, 100, 1);
    Render(&root);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].substr(log[0].find('f')) == "f4" || log[0].substr(log[0].find('f')) == "f5") << log[0];
    EXPECT_EQ(node->m_layerTags[6], 3) << "the visible face culls with the view id in layer 6";

    // In front of the camera every face meets the view.
    log.clear();
    context->Candidates().clear();
    Light({0.0f, 0.0f, 500.0f}, 100, 1);
    Render(&root);
    std::map<std::string, int> faces;
    for (const std::string& entry : log) faces[entry.substr(entry.find('f'))]++;
    EXPECT_EQ(faces.size(), 6u);
    for (RecordingFacePass* pass : facePasses) {
        for (bool on : pass->passBitOn) EXPECT_TRUE(on) << "the face passes see POINT_LIGHT_SHADOWS_PASS";
    }
    EXPECT_FALSE(Effects().IsEnabled(kFxPointLightShadowsPass)) << "cleared again on the way out";
    root.Root()->RemoveChild(node);
}

TEST_F(PointLightShadowGL, AnEmptyListKeepsTheShadowPassBitClearAndStillUploads) {
    Render();
    EXPECT_EQ(block->uploads, 1);
    EXPECT_FALSE(Effects().IsEnabled(kFxPointLightShadowsPass));
    EXPECT_FALSE(Effects().ReadyMask().Test(kFxPointLightShadowsPass)) << "the pass block was never asked";
    EXPECT_TRUE(log.empty());
    Effects().SetEnabled(kFxPointLightShadows, false);
    Render();
    EXPECT_EQ(block->uploads, 1) << "with the feature off nothing runs";
}

// Every depth of the target, read on the render thread.
std::vector<float> ReadDepths(DeferredRenderContext_OGL& c, const RenderTarget_OGL* target, int32_t size) {
    std::vector<float> depths(size_t(size * size), -1.0f);
    EXPECT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     gl.BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                     gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                     gl.ReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                     gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                 }).value);
    return depths;
}

TEST_F(PointLightShadowGL, AFrameWithTheFeatureOffMakesTheNextClearTheAtlasAndResetTheMarkers) {
    constexpr int32_t kSize = 64;
    RenderTargetHandle atlasTarget = test::MakeTarget(kSize, kSize, 7, 15);
    block->atlasTarget = atlasTarget.get();
    block->atlasSize = kSize;
    auto served = std::make_shared<ShadowMapAllocation>();
    served->faceMarkers.fill({5, 6, 7, 8});
    block->Serve(served);
    DeferredRenderContext_OGL& c = Context();
    test::RecordFrame(c, [&] { c.ClearRenderTargetDepthStencil(atlasTarget.get(), 0, kClearDepth, 0.25f); });

    auto frame = [&] { test::RecordFrame(c, [&] { Render(); }); };
    frame();
    for (float d : ReadDepths(c, atlasTarget.get(), kSize)) ASSERT_NEAR(d, 0.25f, 1e-3f) << "a cleared atlas stays";
    EXPECT_EQ(served->faceMarkers[0], (std::array<int32_t, 4>{5, 6, 7, 8}));

    Effects().SetEnabled(kFxPointLightShadows, false);
    frame();
    EXPECT_EQ(PointLightAtlasFlags::Cleared().load(), 0);
    for (float d : ReadDepths(c, atlasTarget.get(), kSize)) ASSERT_NEAR(d, 0.25f, 1e-3f) << "nothing while off";

    Effects().SetEnabled(kFxPointLightShadows, true);
    frame();
    for (float d : ReadDepths(c, atlasTarget.get(), kSize)) ASSERT_EQ(d, 1.0f) << "the next frame clears the atlas";
    for (const auto& marker : served->faceMarkers) EXPECT_EQ(marker, kShadowFaceNotCached);
    EXPECT_EQ(PointLightAtlasFlags::Cleared().load(), 1);

    // A renderer-wide release asks for the reset again.
    served->faceMarkers.fill({1, 1, 1, 1});
    PointLightAtlasFlags::RequestReset();
    frame();
    for (const auto& marker : served->faceMarkers) EXPECT_EQ(marker, kShadowFaceNotCached);
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0);
}

}  // namespace
}  // namespace mrv
