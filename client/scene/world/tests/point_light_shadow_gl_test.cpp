// Point-light shadow maps of the world frame on a Mesa device: detail levels of random lights
// against the atlas reference script, the level cases (camera inside, one level), a full atlas,
// cube faces that miss the main view, an empty light list, and the atlas reset after the feature
// was off (depths read back from the atlas target).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/tests/DepthReadback.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// A leaf the face culls may stamp.
class Leaf final : public SceneEntity {};

// Copies sixteen floats in storage order, without transposing, so the caller lays them out as
// Matrix4x4 stores them. The pointer must have sixteen readable values behind it.
Matrix4x4 FromValues(const float* v) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = v[i];
    return m;
}

// Row-vector perspective looking along +z: clip w is view z, clip z from -w to +w.
Matrix4x4 Perspective(float fov, float aspect, float nearZ, float farZ) {
    // The vertical scale is the cotangent of half the field of view: for 1.2 radians, 1 / tan(0.6)
    // is about 1.46. At depth d the view therefore reaches about 0.68 d to each side when the
    // aspect is 1.
    const float sy = 1.0f / std::tan(fov / 2.0f), sx = sy / aspect;
    // Rows follow each other, so the 1 at index 11 copies view z into clip w and the last row
    // holds the depth offset. At z = nearZ clip z comes to -nearZ, at z = farZ to +farZ, which
    // after the divide gives -1 and 1.
    const float v[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, (farZ + nearZ) / (farZ - nearZ), 1,
                         0, 0, -2 * farZ * nearZ / (farZ - nearZ), 0};
    return FromValues(v);
}

ShadowMapAtlasSettings Settings(int32_t lights, int32_t levels, int32_t face, float bias = 0.0f) {
    ShadowMapAtlasSettings s;
    s.maximumLights = lights;
    s.levels = levels;
    s.faceSize = face;
    s.levelBias = bias;
    return s;
}

// Faces a frame prepared (drawn or skipped) and drew.
int32_t Prepared(ShadowMapAllocation& a, int face) { return int32_t(a.Face(face).draws + a.Face(face).skips); }

// Fixture for the tests below: Light puts a light on the candidate list, Render runs one shadow
// frame over that list, and the tests then look at the light's allocation, the face counters, the
// effect bits and the atlas flags.
class PointLightShadowGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        s_device->m_videoMemoryLevel = 4;
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        auto made = std::make_unique<PointLightShadows>(renderer.get(), &Effects());
        // The effect set takes ownership of the block two lines further down, so this plain
        // pointer is taken first. It stays usable only as long as the renderer's block set keeps
        // the block.
        block = made.get();
        block->SetDeviceServices(&targets);
        Effects().ReplaceBlockForTest(kFxPointLightShadows, std::move(made), true);
        Effects().ReplaceBlockForTest(kFxPointLightShadowsPass, std::make_unique<EffectBlock>(), true);
        Effects().SetEnabled(kFxPointLightShadows, true);
        UseAtlas(Settings(4, 3, 128));
        // A camera at the origin looking along +z.
        SetMainView(Matrix4x4::Identity(), Perspective(1.2f, 1.0f, 1.0f, 20000.0f), {0.0f, 0.0f, 0.0f});
        // The flags are reached through static functions and not through the fixture, so a test
        // could inherit them from the one before. No request and already cleared is the state in
        // which a frame leaves the atlas contents alone.
        PointLightAtlasFlags::ResetRequest().store(0);
        PointLightAtlasFlags::Cleared().store(1);
    }
    // Lights go first because they hold allocations of the atlas and plain pointers to the nodes.
    // The context goes before the renderer it was built on, and the targets are released last,
    // when the block that used them is gone.
    void TearDown() override {
        lights.clear();
        for (SceneNode* node : nodes) delete node;
        nodes.clear();
        context.reset();
        renderer.reset();
        targets.ReleaseAll();
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }
    // The block's atlas built again for the settings (the lights' allocations are dropped).
    ShadowMapAtlas& UseAtlas(const ShadowMapAtlasSettings& settings) {
        // Allocations belong to the atlas that handed them out, so each light must drop its own
        // before the target is released and the atlas is set up with another layout. Lights
        // without an allocation pass through unchanged.
        for (auto& light : lights) light->shadowAllocation.reset();
        block->Atlas().ReleaseRenderTarget();
        EXPECT_TRUE(block->Atlas().Initialise(settings, &targets));
        return block->Atlas();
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
        // The fixture owns the node until TearDown; the light only points at it. A light that a
        // test drops early leaves its node behind, which is harmless since TearDown deletes it.
        nodes.push_back(node);
        node->SetPosition(position);
        light->node = node;
        lights.push_back(light);
        // The entry stays on the list over later frames, so a second Render considers the light
        // again without another call. Tests that want only their newest light clear the list
        // first.
        context->Candidates().push_back({light, priority});
        return light;
    }
    // The 3 is the view id, which the face culls write into the nodes' layer tags. Without a root
    // there is no scene to cull, yet the lights still get allocations and prepared faces.
    void Render(SceneRoot* root = nullptr) { context->RenderPointLightShadows(3, Effects(), main, root); }

    // Declared first and so destroyed last: the renderer's block and its atlas use this manager,
    // and it must outlive them.
    RenderTargetManager targets{"PointLightShadowWorldTargets", 8, -1};
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    PointLightShadows* block = nullptr;
    RenderViewDesc main;
    std::vector<SceneNode*> nodes;
    std::vector<std::shared_ptr<ScenePointLight>> lights;
};

TEST_F(PointLightShadowGL, DetailLevelsOfRandomLightsMatchThePythonReference) {
    int status = -1;
    // The script's arguments must agree with the test: 200 lights are read back below, and the 5
    // levels and the bias of 0.1 return in the atlas settings.
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/../../renderer/lighting/tests/point_light_shadow_reference.py levels 200 5 0.1 7",
                                            &status));
    ASSERT_EQ(status, 0);
    // Thirty-five values come before the lights: sixteen for the view, sixteen for the projection
    // and three for the camera position. The light rows follow in the same stream, so reading one
    // value too few or too many would shift them all.
    float values[35];
    for (float& v : values) ASSERT_TRUE(out >> v);
    SetMainView(FromValues(values), FromValues(values + 16), {values[32], values[33], values[34]});
    struct Expected {
        std::shared_ptr<ScenePointLight> light;
        int32_t level;
    };
    std::vector<Expected> expected;
    float x, y, z;
    int32_t radius, level;
    while (out >> x >> y >> z >> radius >> level) expected.push_back({Light({x, y, z}, radius, 0), level});
    // The batches below index up to 199 without a further check, so a short or malformed script
    // output has to stop the test here.
    ASSERT_EQ(expected.size(), 200u);
    // Fifty lights to an atlas of fifty; each frame gives every light its level.
    for (size_t start = 0; start < expected.size(); start += 50) {
        // Building the atlas again also drops the previous fifty allocations, so every batch
        // starts with fifty free slots and no light can fail for want of room.
        UseAtlas(Settings(50, 5, 64, 0.1f));
        // Light already queued all 200 lights while the script output was read. Without this clear
        // they would compete for the fifty slots.
        context->Candidates().clear();
        for (size_t i = start; i < start + 50; ++i) context->Candidates().push_back({expected[i].light, uint64_t(i)});
        Render();
        for (size_t i = start; i < start + 50; ++i) {
            ASSERT_NE(expected[i].light->shadowAllocation, nullptr) << i;
            EXPECT_EQ(expected[i].light->shadowAllocation->CurrentLevel(), expected[i].level) << "light " << i;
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
    // Far away the sphere covers almost nothing: s is the bias (0), the level count - 1.
    const Case cases[] = {
        {"camera inside, bias 0", {10.0f, 0.0f, 20.0f}, 500, 3, 0.0f, 0},
        {"camera inside, bias 0.5", {0.0f, 5.0f, 0.0f}, 50, 4, 0.5f, 0},
        {"one level, far away", {0.0f, 0.0f, 19000.0f}, 60, 1, 0.0f, 0},
        {"three levels, far away", {0.0f, 0.0f, 19000.0f}, 60, 3, 0.0f, 2},
    };
    // Both inside cases keep the camera well within the radius: (10, 0, 20) is about 22 from the
    // origin, against 500. The far lights end at 19000 + 60 = 19060, short of the far plane at
    // 20000, so they are still in view and get drawn.
    for (const Case& c : cases) {
        // There is a single slot, so the previous case's light has to lose its allocation before
        // this one can get any. UseAtlas sees to that, as the older lights remain in the fixture's
        // list.
        UseAtlas(Settings(1, c.levels, 256, c.bias));
        context->Candidates().clear();
        auto light = Light(c.position, c.radius, 1);
        // Values a new allocation does not leave behind, so the 0 and 1 expected after the frame
        // prove that the state was reset and not merely never touched.
        light->shadowStamp = 9;
        light->shadowFade = 0.25f;
        Render();
        ASSERT_NE(light->shadowAllocation, nullptr) << c.name;
        EXPECT_EQ(int32_t(light->shadowAllocation->Levels().size()), c.levels) << c.name;
        EXPECT_EQ(light->shadowAllocation->CurrentLevel(), c.level) << c.name;
        EXPECT_EQ(light->shadowStamp, 0u) << c.name << ": a new allocation resets the shadow state";
        EXPECT_EQ(light->shadowFade, 1.0f) << c.name;
        int32_t prepared = 0;
        for (int f = 0; f < 6; ++f) prepared += Prepared(*light->shadowAllocation, f);
        EXPECT_GT(prepared, 0) << c.name << ": the light is drawn";
    }
}

TEST_F(PointLightShadowGL, WithoutAnAtlasNoLightGetsAnAllocation) {
    block->Atlas().ReleaseRenderTarget();
    // Initialise reports the failure through its result, and the frame that follows must cope with
    // an atlas that has no target.
    EXPECT_FALSE(block->Atlas().Initialise(Settings(2, 0, 256), &targets)) << "no levels: no atlas";
    auto bare = Light({0.0f, 0.0f, 300.0f}, 100, 5);
    Render();
    EXPECT_EQ(bare->shadowAllocation, nullptr);
    UseAtlas(Settings(2, 2, 128));
    Render();
    ASSERT_NE(bare->shadowAllocation, nullptr);
    // The light lies wholly in view, so all six faces are prepared. A count of exactly 1 also
    // shows that the earlier frame without an atlas added nothing.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(Prepared(*bare->shadowAllocation, f), 1) << f;
}

TEST_F(PointLightShadowGL, AFullAtlasSkipsTheLightsWithoutAllocationAndDrawsTheOnesWithOne) {
    ShadowMapAtlas& atlas = UseAtlas(Settings(2, 2, 128));
    auto owner = Light({0.0f, 0.0f, 2000.0f}, 100, 0);
    // The lowest priority gets its allocation before the frame. It must keep it, because priority
    // decides only who receives a free slot and takes none away from a holder.
    owner->shadowAllocation = HoldShadowMapAllocation(atlas.Allocate());
    ASSERT_NE(owner->shadowAllocation, nullptr);
    auto first = Light({0.0f, 0.0f, 3000.0f}, 100, 30);
    auto second = Light({0.0f, 0.0f, 4000.0f}, 100, 20);
    auto third = Light({0.0f, 0.0f, 5000.0f}, 100, 10);
    Render();
    ASSERT_NE(first->shadowAllocation, nullptr) << "the highest priority takes the last slot";
    EXPECT_EQ(second->shadowAllocation, nullptr);
    EXPECT_EQ(third->shadowAllocation, nullptr);
    // The owner allocated first and has id 1, the light after it id 0: this atlas of two hands out
    // its higher slot first.
    EXPECT_EQ(first->shadowAllocation->Id(), 0);
    EXPECT_EQ(owner->shadowAllocation->Id(), 1);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(Prepared(*first->shadowAllocation, f), 1) << f;
        EXPECT_EQ(Prepared(*owner->shadowAllocation, f), 1) << f;
    }
    // A light that goes away gives its slot back; the next frame the waiting light takes it.
    lights.erase(std::find(lights.begin(), lights.end(), first));
    // This drops the last reference the test holds. The step depends on the candidate list not
    // keeping the light alive; otherwise the slot would stay taken and the second light would
    // still wait.
    first.reset();
    Render();
    // Priority 20 beats 10 for the one freed slot. Both lights were still queued from the first
    // frame, so nothing had to be added again.
    ASSERT_NE(second->shadowAllocation, nullptr);
    EXPECT_EQ(third->shadowAllocation, nullptr);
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
    // A marker that differs from the view id 3, so any cull that reaches the node shows as a
    // changed tag.
    node->m_layerTags[6] = -7;
    auto faces = [](ShadowMapAllocation& a) {
        std::vector<int> out;
        for (int f = 0; f < 6; ++f) {
            if (Prepared(a, f) > 0) out.push_back(f);
        }
        return out;
    };

    // Wholly behind the camera: every face misses.
    auto behind = Light({0.0f, 0.0f, -5000.0f}, 100, 1);
    Render(&root);
    // The allocation is made even though no face will be drawn: a light gets its slot whether or
    // not its faces meet the view.
    ASSERT_NE(behind->shadowAllocation, nullptr);
    EXPECT_TRUE(faces(*behind->shadowAllocation).empty());
    EXPECT_EQ(node->m_layerTags[6], -7) << "nothing was culled";

    // 50 behind the camera with reach 100: only the face along the view meets it.
    context->Candidates().clear();
    // The sphere spans z from -150 to 50. At depth 50 the view is about 34 wide to each side,
    // while the side faces begin only 100 off the axis there, so they miss it. The node at z = 20
    // is 70 from the light and within its reach.
    auto near = Light({0.0f, 0.0f, -50.0f}, 100, 1);
    Render(&root);
    ASSERT_NE(near->shadowAllocation, nullptr);
    const std::vector<int> seen = faces(*near->shadowAllocation);
    ASSERT_EQ(seen.size(), 1u);
    // In cube-map order faces 4 and 5 are the pair along z. The test accepts either one and does
    // not fix which sign comes first.
    EXPECT_TRUE(seen[0] == 4 || seen[0] == 5) << seen[0];
    EXPECT_EQ(node->m_layerTags[6], 3) << "the visible face culls with the view id in layer 6";

    // In front of the camera every face meets the view.
    context->Candidates().clear();
    auto front = Light({0.0f, 0.0f, 500.0f}, 100, 1);
    Render(&root);
    ASSERT_NE(front->shadowAllocation, nullptr);
    // The sphere spans depths 400 to 600, and at 400 the view reaches about 273 to each side. All
    // of the light's reach of 100 is inside, so no face can be rejected.
    EXPECT_EQ(faces(*front->shadowAllocation).size(), 6u);
    EXPECT_FALSE(Effects().IsEnabled(kFxPointLightShadowsPass)) << "cleared again on the way out";
    // The fixture deletes the node in TearDown, after this local root is gone, so the node has to
    // leave the tree first.
    root.Root()->RemoveChild(node);
}

TEST_F(PointLightShadowGL, AnEmptyListKeepsTheShadowPassBitClear) {
    Render();
    EXPECT_FALSE(Effects().IsEnabled(kFxPointLightShadowsPass));
    EXPECT_FALSE(Effects().ReadyMask().Test(kFxPointLightShadowsPass)) << "the pass block was never asked";
    EXPECT_TRUE(block->Atlas().Live().empty());
    Effects().SetEnabled(kFxPointLightShadows, false);
    // The returned pointer can be ignored because the fixture's list keeps the light alive. With a
    // live candidate queued, an empty atlas can only come from the feature being off.
    Light({0.0f, 0.0f, 500.0f}, 100, 1);
    Render();
    EXPECT_TRUE(block->Atlas().Live().empty()) << "with the feature off nothing runs";
}

TEST_F(PointLightShadowGL, AFrameWithTheFeatureOffMakesTheNextClearTheAtlasAndResetTheKeys) {
    ShadowMapAtlas& atlas = UseAtlas(Settings(1, 1, 16));
    const int32_t size = atlas.TextureSide();
    ASSERT_EQ(size, 64);
    RenderTarget_OGL* target = atlas.Target();
    ASSERT_NE(target, nullptr);
    // Held by the test itself and by no light. The candidate list stays empty, so every change to
    // the depths or keys below comes from the reset and not from drawing.
    std::shared_ptr<ShadowMapAllocation> held = HoldShadowMapAllocation(atlas.Allocate());
    for (int f = 0; f < 6; ++f) held->Face(f).keys[0] = held->Face(f).keys[1] = 5;
    DeferredRenderContext_OGL& c = Context();
    // A depth of 0.25 marks the texels as untouched; a reset would turn them into 1. The tolerance
    // in the checks allows for depth formats that cannot store 0.25 exactly, whereas 1 is exact.
    test::RecordFrame(c, [&] { c.ClearRenderTargetDepthStencil(target, 0, kClearDepth, 0.25f); });

    auto frame = [&] { test::RecordFrame(c, [&] { Render(); }); };
    frame();
    for (float d : test::ReadDepths(c, target, size)) ASSERT_NEAR(d, 0.25f, 1e-3f) << "a cleared atlas stays";
    EXPECT_EQ(held->Face(0).keys[0], 5u);

    Effects().SetEnabled(kFxPointLightShadows, false);
    frame();
    // A frame with the feature off only notes that the atlas is no longer known to be cleared. The
    // clear itself waits for the next frame with the feature on.
    EXPECT_EQ(PointLightAtlasFlags::Cleared().load(), 0);
    for (float d : test::ReadDepths(c, target, size)) ASSERT_NEAR(d, 0.25f, 1e-3f) << "nothing while off";

    Effects().SetEnabled(kFxPointLightShadows, true);
    frame();
    for (float d : test::ReadDepths(c, target, size)) ASSERT_EQ(d, 1.0f) << "the next frame clears the atlas";
    for (int f = 0; f < 6; ++f) EXPECT_EQ(held->Face(f).keys[0], kFaceKeyNone);
    EXPECT_EQ(PointLightAtlasFlags::Cleared().load(), 1);

    // A renderer-wide release asks for the reset again.
    for (int f = 0; f < 6; ++f) held->Face(f).keys[1] = 1;
    // The cleared flag is 1 at this point, so this request alone must bring about the reset. The
    // frame then takes the request back to 0, and later frames do not clear again.
    PointLightAtlasFlags::RequestReset();
    frame();
    for (int f = 0; f < 6; ++f) EXPECT_EQ(held->Face(f).keys[1], kFaceKeyNone);
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0);
}

// Lights giving back their allocations: while one is held nothing is asked; the last one given
// back asks for the reset, and the next frame clears the whole atlas to depth 1.
TEST_F(PointLightShadowGL, TheLastAllocationGivenBackMakesTheNextFrameClearTheAtlas) {
    ShadowMapAtlas& atlas = UseAtlas(Settings(2, 1, 16));
    const int32_t size = atlas.TextureSide();
    RenderTarget_OGL* target = atlas.Target();
    ASSERT_NE(target, nullptr);
    auto first = Light({0.0f, 0.0f, 2000.0f}, 100, 2);
    auto second = Light({0.0f, 0.0f, 3000.0f}, 100, 1);
    DeferredRenderContext_OGL& c = Context();
    auto frame = [&] { test::RecordFrame(c, [&] { Render(); }); };
    frame();
    ASSERT_NE(first->shadowAllocation, nullptr);
    ASSERT_NE(second->shadowAllocation, nullptr);
    ASSERT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0);

    lights.erase(std::find(lights.begin(), lights.end(), first));
    // The second light still has its allocation, so the atlas remains in use and its contents must
    // not be thrown away.
    first.reset();
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0) << "one allocation is still held";
    frame();
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0);

    // Filled again after the last ordinary frame, so that the depth of 1 read at the end can only
    // come from the clear that the request causes.
    test::RecordFrame(c, [&] { c.ClearRenderTargetDepthStencil(target, 0, kClearDepth, 0.25f); });
    lights.erase(std::find(lights.begin(), lights.end(), second));
    second.reset();
    // The request is raised when the allocation is given back, before any frame runs. The next
    // frame only acts on it.
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 1) << "every allocation given back";
    frame();
    for (float d : test::ReadDepths(c, target, size)) ASSERT_EQ(d, 1.0f) << "the atlas is cleared";
    EXPECT_EQ(PointLightAtlasFlags::ResetRequest().load(), 0);
    EXPECT_EQ(PointLightAtlasFlags::Cleared().load(), 1);
}

}  // namespace
}  // namespace mrv
