// The world manager as a device listener on a Mesa device: the upload buffers prewarmed at
// construction and after a restore, every scene's device resources released on a loss and on
// reset phase 0, the upkeep held while the main context is lost, the listener gone with it; its
// view resources made at construction, following a loss, a restore, a resize and the far view
// distance mode, and released with the manager.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/scene/WorldManager.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// The prewarm sizes and counts as the upload path expects them (bytes, buffers).
constexpr std::array<std::array<uint32_t, 2>, 6> kExpectedPrewarm{{{262144, 70},
                                                                   {331776, 40},
                                                                   {1048576, 3},
                                                                   {1183744, 2},
                                                                   {1327104, 2},
                                                                   {4734976, 1}}};

class ModelHolder final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;
    void ReleaseModels() override { ++released; }
    int32_t released = 0;
};

// The sun-shadow block as far as the far view distance mode reaches it.
class ShadowRangeBlock final : public EffectBlock, public SunShadowRange {
public:
    void SetCascadeFarDistance(float d) override { far = d; }
    float CascadeFarDistance() const override { return far; }
    float far = 0.0f;
};

class WorldManagerDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        ASSERT_TRUE(s_device->m_useBufferRecycling);
        ASSERT_TRUE(s_device->m_hasPixelBuffers || s_device->m_hasPixelBuffers2);
        BufferRecyclePool::Destroy(BufferPoolKind::PixelUnpack);
        SceneNodeRegistry::Create();
    }
    void TearDown() override
    {
        BufferRecyclePool::Destroy(BufferPoolKind::PixelUnpack);
        SceneNodeRegistry::Destroy();
        s_device->m_useBufferRecycling = true;
    }
    static void ExpectPrewarmed()
    {
        BufferRecyclePool* pool = BufferRecyclePool::Get(BufferPoolKind::PixelUnpack);
        ASSERT_NE(pool, nullptr);
        size_t total = 0;
        for (const auto& [bytes, count] : kExpectedPrewarm) {
            ASSERT_EQ(pool->GetSizes().count(bytes), 1u) << bytes;
            EXPECT_EQ(pool->GetSizes().at(bytes).size(), count) << bytes;
            total += count;
        }
        EXPECT_EQ(pool->GetBufferCount(), total);
    }
    static size_t PooledBuffers()
    {
        BufferRecyclePool* pool = BufferRecyclePool::Get(BufferPoolKind::PixelUnpack);
        return pool != nullptr ? pool->GetBufferCount() : 0;
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

TEST_F(WorldManagerDevice, LossAndResetReleaseTheScenesAndARestorePrewarmsAgain)
{
    auto manager = std::make_unique<WorldManager>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(manager->IsRegistered());
    EXPECT_EQ(manager->GetGroup(), kDeviceGroupDefault);
    EXPECT_TRUE(s_device->IsDeviceListenerRegistered(manager.get()));
    ExpectPrewarmed();

    manager->CreateScene(nullptr, 0, 0, 3, 3, false);
    manager->CreateScene(nullptr, 0, 0, 3, 3, false);
    std::array<std::shared_ptr<ModelHolder>, 2> holders;
    auto arm = [&]() {
        for (size_t i = 0; i < 2; ++i) {
            manager->scenes[i]->currentEnvironment = std::make_shared<EnvironmentParameters>();
            manager->scenes[i]->targetEnvironment = std::make_shared<EnvironmentParameters>();
            manager->scenes[i]->environmentMapA = std::make_shared<TextureCube_OGL>("TextureCube");
        }
    };
    auto expectReleased = [&](int32_t times) {
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(holders[i]->released, times);
            EXPECT_EQ(manager->scenes[i]->currentEnvironment, nullptr);
            EXPECT_EQ(manager->scenes[i]->targetEnvironment, nullptr);
            EXPECT_EQ(manager->scenes[i]->environmentMapA, nullptr);
        }
    };
    for (size_t i = 0; i < 2; ++i) {
        holders[i] = std::make_shared<ModelHolder>(new SceneNode(0), manager->scenes[i], 11, 0);
        holders[i]->node->SetOwner(holders[i].get());
        manager->scenes[i]->RootNode()->AddChild(holders[i]->node);
    }
    arm();

    // The upkeep runs while the main context lives.
    EXPECT_EQ(manager->UpdateCurrentScene(1, {100.0f, 0.0f, 100.0f}, 0, 0), 0);
    EXPECT_EQ(manager->GetCurrentScene()->cameraZone, (std::array<int32_t, 2>{0, 0}));

    s_device->NotifyDeviceLost();
    expectReleased(1);
    EXPECT_EQ(manager->UpdateCurrentScene(2, {40000.0f, 0.0f, 100.0f}, 0, 0), 0);
    EXPECT_EQ(manager->GetCurrentScene()->cameraZone, (std::array<int32_t, 2>{0, 0})) << "held while lost";

    arm();
    s_device->OnDeviceReset(0);
    expectReleased(2);
    EXPECT_EQ(PooledBuffers(), 0u) << "the pool empties itself on phase 0";
    s_device->OnDeviceReset(1);
    ExpectPrewarmed();
    expectReleased(2);
    s_device->GetMainContext()->Immediate().SetLost(0);
    manager->UpdateCurrentScene(3, {40000.0f, 0.0f, 100.0f}, 0, 0);
    EXPECT_EQ(manager->GetCurrentScene()->cameraZone, (std::array<int32_t, 2>{9, 0}));

    for (size_t i = 0; i < 2; ++i) manager->scenes[i]->RootNode()->RemoveChild(holders[i]->node);
    const IDeviceListener* listener = manager.get();
    manager.reset();
    EXPECT_FALSE(s_device->IsDeviceListenerRegistered(listener));
}

// A reset phase other than 0 and 1 neither prewarms nor releases anything.
TEST_F(WorldManagerDevice, AResetPhaseOtherThanZeroOrOneChangesNothing)
{
    WorldManager manager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    manager.CreateScene(nullptr, 0, 0, 3, 3, false);
    WorldScene& scene = *manager.scenes[0];
    auto holder = std::make_shared<ModelHolder>(new SceneNode(0), manager.scenes[0], 11, 0);
    holder->node->SetOwner(holder.get());
    scene.RootNode()->AddChild(holder->node);
    scene.currentEnvironment = std::make_shared<EnvironmentParameters>();
    scene.environmentMapA = std::make_shared<TextureCube_OGL>("TextureCube");
    BufferRecyclePool::Destroy(BufferPoolKind::PixelUnpack);
    for (int32_t phase : {2, 3, -1}) {
        SCOPED_TRACE(phase);
        manager.OnDeviceReset(phase);
        EXPECT_EQ(PooledBuffers(), 0u) << "nothing prewarmed";
        EXPECT_EQ(holder->released, 0);
        EXPECT_NE(scene.currentEnvironment, nullptr);
        EXPECT_NE(scene.environmentMapA, nullptr);
    }
    manager.OnDeviceReset(1);
    ExpectPrewarmed();
    EXPECT_EQ(holder->released, 0) << "phase 1 only prewarms";
    scene.RootNode()->RemoveChild(holder->node);
}

TEST_F(WorldManagerDevice, WithoutBufferRecyclingNothingIsPrewarmed)
{
    s_device->m_useBufferRecycling = false;
    WorldManager manager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(PooledBuffers(), 0u);
    s_device->m_useBufferRecycling = true;
    WorldManager::PrewarmDeviceBuffers();
    ExpectPrewarmed();
}

TEST_F(WorldManagerDevice, TheViewResourcesFollowLossResizeAndTheFarModeAndGoWithTheManager)
{
    const bool occlusionAtStart = OcclusionCullingEnabled;
    RenderDeviceDesc& surface = s_device->GetMainContext()->Immediate().m_surface;
    const RenderDeviceDesc surfaceAtStart = surface;
    surface.width = 640;
    surface.height = 480;
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    auto range = std::make_unique<ShadowRangeBlock>();
    ShadowRangeBlock* sun = range.get();
    renderer.EffectBlocks().ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(range), false);
    auto manager = std::make_unique<WorldManager>(nullptr, &renderer, nullptr, nullptr, nullptr, nullptr);

    // Made at construction over the renderer's capture cube, a group-1 listener of its own,
    // with no GL object while the far mode is off.
    ASSERT_NE(manager->viewResources, nullptr);
    const std::weak_ptr<WorldViewResources> resources = manager->viewResources;
    WorldViewResources& view = *manager->viewResources;
    EXPECT_TRUE(s_device->IsDeviceListenerRegistered(&view));
    EXPECT_EQ(view.GetGroup(), kDeviceGroupDefault);
    EXPECT_EQ(view.Cube(), renderer.CaptureCube());
    EXPECT_FALSE(view.Enabled());
    EXPECT_FALSE(view.Cube()->IsCreated());
    auto expectFaces = [&](int32_t size) {
        EXPECT_EQ(view.FaceSize(), size);
        ASSERT_TRUE(view.Cube()->IsCreated());
        EXPECT_EQ(view.Cube()->GetDesc().width, size);
        EXPECT_TRUE(view.Depth().IsCreated());
        EXPECT_NE(view.Target()->GetFramebuffer(), 0u);
    };
    auto expectNone = [&] {
        EXPECT_FALSE(view.Cube()->IsCreated());
        EXPECT_FALSE(view.Depth().IsCreated());
        EXPECT_EQ(view.Target()->GetFramebuffer(), 0u);
    };

    // The far mode on: 25000, faces of half the larger back-buffer side.
    ASSERT_TRUE(manager->SetFarDistanceMode());
    EXPECT_TRUE(view.Enabled());
    EXPECT_EQ(sun->far, 25000.0f);
    expectFaces(320);
    // A loss releases them, a restore makes them again; a resize event at the new size.
    s_device->NotifyDeviceLost();
    expectNone();
    s_device->GetMainContext()->Immediate().SetLost(0);
    s_device->OnDeviceReset(1);
    expectFaces(320);
    surface.width = 600;
    surface.height = 800;
    const DeviceEvent resize{0, 600, 800};
    s_device->BroadcastDeviceEvent(&resize);
    expectFaces(400);
    // The far mode off again: 17500 and nothing left.
    EXPECT_FALSE(manager->SetFarDistanceMode());
    EXPECT_FALSE(view.Enabled());
    EXPECT_EQ(sun->far, 17500.0f);
    expectNone();

    // On once more, then the manager goes: the resources with it, their GL objects released.
    ASSERT_TRUE(manager->SetFarDistanceMode());
    expectFaces(400);
    const IDeviceListener* listener = &view;
    manager.reset();
    EXPECT_TRUE(resources.expired());
    EXPECT_FALSE(s_device->IsDeviceListenerRegistered(listener));
    EXPECT_FALSE(renderer.CaptureCube()->IsCreated());

    // Without a renderer there is nothing to switch.
    WorldManager bare(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bare.viewResources, nullptr);
    EXPECT_FALSE(bare.SetFarDistanceMode());
    EXPECT_FALSE(bare.viewResources->Enabled());

    surface = surfaceAtStart;
    OcclusionCullingEnabled = occlusionAtStart;
}

// The tick copies the renderer's flicker suppression (the effect the FlickeringEffects option
// switches) into the process-wide steady-lights flag, both ways, and only with a current scene.
TEST_F(WorldManagerDevice, TheTickCopiesTheSteadyLightsSwitchIntoTheProcessWideFlag)
{
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    WorldManager manager(nullptr, &renderer, nullptr, nullptr, nullptr, nullptr);
    SetSteadyLightIntensities(false);
    renderer.EffectBlocks().SetEnabled(EFFECT_SUPPRESS_LIGHT_FLICKER, true);
    ASSERT_TRUE(renderer.EffectBlocks().IsEnabled(EFFECT_SUPPRESS_LIGHT_FLICKER));
    manager.TickCurrentScene(1);
    EXPECT_FALSE(SteadyLightIntensities()) << "no current scene: no tick work";

    manager.CreateScene(nullptr, 0, 0, 1, 1, true);
    manager.TickCurrentScene(2);
    EXPECT_TRUE(SteadyLightIntensities());
    renderer.EffectBlocks().SetEnabled(EFFECT_SUPPRESS_LIGHT_FLICKER, false);
    manager.TickCurrentScene(3);
    EXPECT_FALSE(SteadyLightIntensities());
    manager.ClearScenes();
}

}  // namespace
}  // namespace mrv
