// The light intensities of a map square's grid as a real program holds them: the square's tick
// builds the grid of its lights and hands their intensities to the grid block, the block binds
// them, and glGetUniformfv reads "uPointLightData" back element by element. Then the shadow
// casters a world render picks: a light the render offers keeps its shadow region tick after
// tick; once no render offers it, it lets the region go after its hold time. Last, the strength
// a caster's region hands the lit programs ("PointLightShadows", read back from its buffer)
// frame by frame as its shadow fades in, and the regions of a new atlas after a shadow-quality
// change.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/PointLightShadow.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/WorldFrameState.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/Matrix.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

const char* const kVertex = "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";

// Every element is read, so that the whole array stays active.
const char* const kFragment =
    "uniform float uPointLightData[256];\n"
    "uniform sampler2D uPointLightIndicesMap;\n"
    "uniform float uPointLightIndicesLevel;\n"
    "uniform vec4 uPointLightIndicesClampLimits;\n"
    "void main()\n{\n"
    "    float s = 0.0;\n"
    "    for (int i = 0; i < 256; ++i) s += uPointLightData[i];\n"
    "    gl_FragColor = texture(uPointLightIndicesMap, vec2(0.5)) * s + uPointLightIndicesClampLimits *\n"
    "                   uPointLightIndicesLevel;\n"
    "}\n";

class LightDataReadbackGL : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        MapSquareLightGrids::Entries().clear();
        renderer = test::MakeBareRenderer();
        const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kVertex;
        const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kFragment;
        ASSERT_TRUE(program.CreateFromSource(vs, fs, quad.layout, 0)) << program.GetLastError();
        program.WaitUntilReady();
        ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
    }
    void TearDown() override
    {
        if (square) square->ReleaseLights();
        square.reset();
        renderer.reset();
        MapSquareLightGrids::Entries().clear();
    }

    // A light of the square over tile (tx, tz).
    std::shared_ptr<PointLightEntity> Light(int32_t tx, int32_t tz, float intensity)
    {
        auto record = std::make_shared<PointLight>();
        record->level = 0;
        record->x = float(tx * 512 + 256);
        record->z = float(tz * 512 + 256);
        record->range = 512;
        auto entity = std::make_shared<PointLightEntity>();
        entity->light = record;
        entity->range = 512;
        entity->currentIntensity = intensity;
        return entity;
    }
    // Element i of the bound array, read from the program object.
    float Element(int32_t i)
    {
        const std::string name = "uPointLightData[" + std::to_string(i) + "]";
        const GLint at = glGetUniformLocation(program.GetProgramName(), name.c_str());
        EXPECT_GE(at, 0) << name;
        float value = -12345.0f;
        glGetUniformfv(program.GetProgramName(), at, &value);
        return value;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::shared_ptr<MapSquare> square;
    test::ColourQuad quad{-1, -1, 1, 1, 0, 0, 0};
    ShaderProgram_OGL program{"LightDataReadback"};
};

TEST_F(LightDataReadbackGL, EachArrayEntryReadsBackAsItsGridLightsIntensityAfterEveryTick)
{
    square = MapSquare::Create(new SceneNode(8), nullptr, 3, 4, nullptr);
    ASSERT_NE(square, nullptr);
    // Grid light k is the square's k-th light (1-based); entry 0 is "no light".
    const std::vector<float> first{0.25f, 0.75f, 1.5f, 0.125f};
    for (size_t i = 0; i < first.size(); ++i) square->activeLights.push_back(Light(int32_t(4 + 3 * i), 9, first[i]));
    square->gridDirty = true;
    square->UpdateLightIntensities(renderer.get(), 5);
    ASSERT_NE(square->lightGrid, nullptr);
    ASSERT_NE(square->lightGrid->block, nullptr);
    MapSquareLightGridBlock& block = *square->lightGrid->block;
    ASSERT_NE(block.texture, nullptr) << "the grid texture is made on the build";

    RenderItem item;
    block.Bind(item, Context(), program);
    EXPECT_EQ(Element(0), 0.0f);
    for (size_t k = 1; k <= first.size(); ++k) EXPECT_EQ(Element(int32_t(k)), first[k - 1]) << "grid light " << k;
    EXPECT_EQ(Element(int32_t(first.size()) + 1), 0.0f) << "past the last light";

    // The next tick's intensities replace them; the second light changes every tick.
    const std::vector<float> second{0.5f, 2.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < second.size(); ++i) square->activeLights[i]->currentIntensity = second[i];
    square->activeLights[1]->changesEachTick = 1;
    square->UpdateLightIntensities(renderer.get(), 6);
    ASSERT_NE(square->lightGrid->block, nullptr);
    RenderItem again;
    square->lightGrid->block->Bind(again, Context(), program);
    EXPECT_EQ(Element(0), 0.0f);
    for (size_t k = 1; k <= second.size(); ++k) EXPECT_EQ(Element(int32_t(k)), second[k - 1]) << "grid light " << k;
}


// Square (1, 1) of a 3 x 3 scene with two lights that cast shadows: A in its middle, B 8000 units
// west and north of it. The camera stands 3000 units south of A, 1500 up.
class ShadowCasterGL : public test::PrimitiveShaderSuite {
protected:
    static constexpr float kAx = 49152.0f, kAz = 49152.0f;

    void SetUp() override
    {
        MapSquareLightGrids::Entries().clear();
        renderer = test::MakeBareRenderer();
        context = std::make_unique<SceneDrawContext>(renderer.get(), 64, 0);
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0, 3,
                                             3, nullptr);
        scene->distanceBands.SetCurrentBand(4);
        EffectBlockSet& fx = renderer->EffectBlocks();
        fx.ReplaceBlockForTest(kFxPointLighting, std::make_unique<EffectBlock>(), true);
        fx.SetEnabled(kFxPointLighting, true);
        target = test::MakeTarget(64, 64, 7, 15);
        sceneTarget = test::MakeTarget(64, 64, 7, 15);

        square = MapSquare::Create(new SceneNode(8), scene, 1, 1, nullptr);
        square->node->SetOwner(square.get());
        square->node->SetPosition({32768.0f, 0.0f, 32768.0f});
        square->node->SetLocalBounds(AABB{{0.0f, -1000.0f, 0.0f}, {32768.0f, 1000.0f, 32768.0f}});
        scene->RootNode()->AddChild(square->node);
        scene->MutableCell(1, 1)->square = square;
        scene->MutableCell(1, 1)->status = ArchiveStatus::Ready;
        square->wantedDetail = 0;
        square->BuildLightsFrom({Record(16384.0f, 16384.0f), Record(8384.0f, 8384.0f)}, renderer.get(), 7);
    }
    void TearDown() override
    {
        if (scene) scene->Reset();
        square.reset();
        scene.reset();
        context.reset();
        renderer.reset();
        MapSquareLightGrids::Entries().clear();
    }
    // A light over the square's local (x, z), range 512, a 3 x 3-tile footprint, casting shadows.
    static std::shared_ptr<PointLight> Record(float x, float z)
    {
        auto record = std::make_shared<PointLight>();
        record->level = 0;
        record->x = x;
        record->z = z;
        record->height = 200.0f;
        record->range = 512;
        record->castsShadow = 1;
        (void)record->spans.Resize(3, kArrayReallocate);
        for (size_t i = 0; i < 3; ++i) record->spans[i] = 3;
        return record;
    }
    // One main-view render with the camera looking at the point (from 3000 units south of A
    // unless told otherwise).
    void Frame(const Vector3& lookAt,
               int32_t flags = kWorldRenderMainOnly | kWorldRenderNoOcclusionDepth | kWorldRenderNoHighlight,
               const Vector3& eye = Vector3{kAx, 1500.0f, kAz - 3000.0f})
    {
        ViewCamera camera;
        BuildLookAtMatrix(camera.view, eye, lookAt, {0.0f, 1.0f, 0.0f}, 0.0f);
        BuildPerspectiveMatrix(camera.projection, 0.785398f, 1.0f, 50.0f, 40000.0f);
        camera.viewProjection = camera.view * camera.projection;
        camera.position = eye;
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        test::RecordFrame(Context(), [&] {
            WorldScene::Render(*context, target.get(), sceneTarget, scene.get(), 3, -1, renderer->EffectBlocks(),
                               nullptr, nullptr, 0, camera, WorldViewport{0, 0, 64, 64, 0.0f, 1.0f}, clear, 1,
                               flags);
        });
    }
    // Every light's per-tick update, a quarter second each.
    void Tick()
    {
        ++tick;
        for (const auto& light : square->lightEntities) light->Update(0, tick, Matrix4x4::Identity());
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<SceneDrawContext> context;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    RenderTargetHandle target, sceneTarget;
    int32_t tick = 10;
};

TEST_F(ShadowCasterGL, AnOfferedCasterKeepsItsRegionAndOneNoLongerOfferedLetsItGo)
{
    ASSERT_EQ(square->lightEntities.size(), 2u);
    PointLightEntity& a = *square->lightEntities[0];
    PointLightEntity& b = *square->lightEntities[1];
    ASSERT_NE(a.shadowLight, nullptr);
    for (PointLightEntity* light : {&a, &b}) {
        light->frameSeconds = [] { return 0.25f; };
        light->SetShadowRegion(std::make_shared<ShadowMapAllocation>());
    }
    const std::weak_ptr<ShadowMapAllocation> regionA = a.ShadowRegion(), regionB = b.ShadowRegion();
    const Vector3 atA{kAx, 200.0f, kAz};

    // Looking at A for 1.5 s of ticks: A is asked for every frame and keeps its region, B is not.
    for (int i = 0; i < 6; ++i) {
        Frame(atA);
        EXPECT_TRUE(a.IsShadowRequested()) << "frame " << i;
        EXPECT_FALSE(b.IsShadowRequested()) << "frame " << i;
        Tick();
    }
    EXPECT_NE(a.ShadowRegion(), nullptr);
    EXPECT_FALSE(regionA.expired());
    EXPECT_FLOAT_EQ(a.shadowIntensity, 1.0f) << "faded in after 1.25 s";
    EXPECT_EQ(b.ShadowRegion(), nullptr);
    EXPECT_TRUE(regionB.expired()) << "never offered: given back after 0.5 s";

    // Turned away from A (towards B): A is no longer asked, holds its region 0.5 s, then gives it back.
    const Vector3 away{kAx - 20000.0f, 1500.0f, kAz - 20000.0f};
    Frame(away);
    EXPECT_FALSE(a.IsShadowRequested());
    Tick();
    Tick();
    EXPECT_NE(a.ShadowRegion(), nullptr) << "held for 0.5 s";
    Frame(away);
    Tick();
    EXPECT_EQ(a.ShadowRegion(), nullptr);
    EXPECT_TRUE(regionA.expired());
}

// The renderer's own point-light shadow block with an atlas of two lights; each frame of the
// client advances the frame clock by a quarter second, runs the scene's tick over its nodes and
// renders the world.
class ShadowFadeGL : public ShadowCasterGL {
protected:
    void SetUp() override
    {
        s_device->m_videoMemoryLevel = 4;
        ShadowCasterGL::SetUp();
        if (HasFatalFailure()) return;
        EffectBlockSet& fx = renderer->EffectBlocks();
        auto made = std::make_unique<PointLightShadows>(renderer.get(), &fx);
        block = made.get();
        block->SetDeviceServices(&targets);
        fx.ReplaceBlockForTest(kFxPointLightShadows, std::move(made), true);
        fx.ReplaceBlockForTest(kFxPointLightShadowsPass, std::make_unique<EffectBlock>(), true);
        ASSERT_TRUE(block->IsAvailable());
        ASSERT_TRUE(block->CreateDeviceResources());
        ASSERT_TRUE(block->SetQualityLevel(0));
        fx.SetEnabled(kFxPointLightShadows, true);
        PointLightAtlasFlags::RequestReset();
        FrameClock::Reset();
    }
    void TearDown() override
    {
        ShadowCasterGL::TearDown();
        targets.ReleaseAll();
        FrameClock::Reset();
    }
    // One frame as the client runs it: the clock, the tick, the world render.
    void ClientFrame(const Vector3& lookAt, const Vector3& eye = Vector3{kAx, 1500.0f, kAz - 3000.0f})
    {
        FrameClock::UpdateAt(now);
        now += 250ull * 1000 * 1000;
        ++tick;
        scene->TickNodes(tick);
        // The whole frame: the point-light shadow maps are drawn with the views beside the main one.
        Frame(lookAt, kWorldRenderNoOcclusionDepth | kWorldRenderNoHighlight, eye);
    }
    // The strength of the region's entry as the uploaded block holds it (FilterBiasParams.w).
    float UploadedStrength(const ShadowMapAllocation& region)
    {
        std::vector<float> image(PointLightShadows::kBlockBytes / 4, -1.0f);
        glBindBuffer(GL_UNIFORM_BUFFER, block->Buffer().GetName());
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(PointLightShadows::kBlockBytes), image.data());
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        const size_t entry = size_t(region.Id()) * sizeof(PointLightSMConsts) / 4;
        return image[entry + 4 + 3];
    }

    RenderTargetManager targets{"ShadowFadeTargets", 8, -1};
    PointLightShadows* block = nullptr;
    uint64_t now = 1000ull * 1000 * 1000;
};

TEST_F(ShadowFadeGL, ACastersStrengthRisesFromNothingToFullOverOneAndAQuarterSeconds)
{
    ASSERT_EQ(square->lightEntities.size(), 2u);
    PointLightEntity& a = *square->lightEntities[0];
    const Vector3 atA{kAx, 200.0f, kAz};
    // min(0.8 x fade time, 1): the region is made in the first frame's render, and each later
    // tick adds a quarter second before its render.
    const float expected[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (size_t frame = 0; frame < std::size(expected); ++frame) {
        ClientFrame(atA);
        EXPECT_EQ(a.lastTick, tick) << "the scene's tick reached the light";
        const std::shared_ptr<ShadowMapAllocation> region = a.ShadowRegion();
        ASSERT_NE(region, nullptr) << "frame " << frame;
        EXPECT_NEAR(region->Light().strength, expected[frame], 1e-5f) << "frame " << frame;
        EXPECT_NEAR(UploadedStrength(*region), expected[frame], 1e-5f) << "frame " << frame;
    }
    // Away: the first tick still sees the request of the last render, the next three hold the
    // region for 0.25, 0.5 and 0.75 s, and past 0.5 s it is given back. Offered again, the next
    // region fades in anew.
    const Vector3 away{kAx - 20000.0f, 1500.0f, kAz - 20000.0f};
    for (int i = 0; i < 3; ++i) ClientFrame(away);
    EXPECT_NE(a.ShadowRegion(), nullptr) << "held for 0.5 s";
    ClientFrame(away);
    EXPECT_EQ(a.ShadowRegion(), nullptr);
    for (float strength : {0.0f, 0.2f}) {
        ClientFrame(atA);
        ASSERT_NE(a.ShadowRegion(), nullptr);
        EXPECT_NEAR(UploadedStrength(*a.ShadowRegion()), strength, 1e-5f);
    }
}

// A shadow-quality change rebuilds the atlas: the scene's lights give their regions back first,
// and the next frames hand them regions of the new layout. Per level (lights, levels): 0 (2, 2),
// 1 (2, 3), 2 (3, 4), 3 (4, 4).
TEST_F(ShadowFadeGL, AQualityChangeGivesEveryLightARegionOfTheNewAtlas)
{
    ASSERT_EQ(square->lightEntities.size(), 2u);
    PointLightEntity& a = *square->lightEntities[0];
    PointLightEntity& b = *square->lightEntities[1];
    // B is seen from 3000 units south of it: nearer than the shortest fade distance.
    const Vector3 atA{kAx, 200.0f, kAz}, atB{kAx - 8000.0f, 200.0f, kAz - 8000.0f};
    const Vector3 southOfB{kAx - 8000.0f, 1500.0f, kAz - 11000.0f};
    struct Layout {
        int32_t lights, levels;
    };
    const Layout layouts[4] = {{2, 2}, {2, 3}, {3, 4}, {4, 4}};
    // As the client changes the option: the scene's release first, then the block's new level.
    const auto change = [&](int32_t level) {
        scene->ReleasePointLightShadows();
        ASSERT_TRUE(block->SetQualityLevel(level));
    };
    // A frame at each light: A holds its region through the frame at B.
    const auto lookAtBoth = [&](int32_t level) {
        ClientFrame(atA);
        ClientFrame(atB, southOfB);
        const std::vector<ShadowMapAllocation*> live = block->Atlas().Live();
        std::set<int32_t> ids;
        for (PointLightEntity* light : {&a, &b}) {
            const std::shared_ptr<ShadowMapAllocation> region = light->ShadowRegion();
            ASSERT_NE(region, nullptr) << (light == &a ? "A" : "B");
            EXPECT_NE(std::find(live.begin(), live.end(), region.get()), live.end()) << "a region of the atlas";
            EXPECT_LT(region->Id(), layouts[level].lights);
            EXPECT_EQ(int32_t(region->Levels().size()), layouts[level].levels);
            ids.insert(region->Id());
        }
        EXPECT_EQ(ids.size(), 2u) << "one slot each";
    };
    const struct {
        int32_t from, to;
    } cases[] = {{3, 0}, {0, 3}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        change(c.from);
        lookAtBoth(c.from);
        change(c.to);
        EXPECT_EQ(a.ShadowRegion(), nullptr);
        EXPECT_EQ(b.ShadowRegion(), nullptr);
        EXPECT_FLOAT_EQ(a.maxShadowIntensity, 1.0f);
        EXPECT_TRUE(block->Atlas().Live().empty());
        lookAtBoth(c.to);
    }
}

}  // namespace
}  // namespace mrv
