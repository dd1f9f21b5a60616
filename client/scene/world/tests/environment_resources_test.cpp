// The environment record's resource getters over the definition manager, the archive store, its
// content worker and the loopback content server serving the standard set (sky boxes 5 and 6 of
// archive 2 group 29), for a scene renderer on a Mesa device: Missing for -1, Pending while the
// server holds the sky box records back, the model through the asset worker pool (started again
// when the pool cancels the build), and the texture kind flags the device's formats and the
// settings choose.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <functional>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/EntityPools.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelBuildRenderer.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using namespace test;

class EnvironmentResources : public HalDeviceSuite {
protected:
    void SetUp() override
    {
        build = std::make_unique<ModelBuildRenderer>();
        renderer = build->renderer.get();
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 4, 0, AssetWorkerPool::kNoLimit);
    }
    void TearDown() override
    {
        pool->Shutdown();
        pool.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        build.reset();
    }
    void Start(const std::vector<std::string>& switches = {})
    {
        ASSERT_TRUE(served.Start("", switches));
    }
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            pool->PumpJobs();
            return done();
        }, timeoutMs);
    }
    bool ManagerReady()
    {
        return TickUntil([&] { return served.manager->State() == DefinitionLoadState::Ready; });
    }

    std::unique_ptr<ModelBuildRenderer> build;
    SceneRenderer* renderer = nullptr;
    std::unique_ptr<AssetWorkerPool> pool;
    ServedDefinitions served;
};

TEST_F(EnvironmentResources, MissingForMinusOne)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EnvironmentParameters p;
    ASSERT_EQ(p.skyBoxId, -1);
    std::shared_ptr<TextureCube_OGL> texture;
    std::shared_ptr<Model> model;
    EXPECT_EQ(p.GetSkyBoxTexture(texture, *renderer, *served.manager), ArchiveStatus::Missing);
    EXPECT_EQ(p.GetSkyBoxModel(model, *renderer, *served.manager, *pool), ArchiveStatus::Missing);
    EXPECT_EQ(EnvironmentParameters::RequestMaterialTexture(texture, *renderer, -1), ArchiveStatus::Missing);
    EXPECT_EQ(p.skyBoxRecord, nullptr);
}

TEST_F(EnvironmentResources, PendingWhileTheSkyBoxRecordsAreHeldBack)
{
    ASSERT_NO_FATAL_FAILURE(Start({"--hold", "2/29"}));
    EnvironmentParameters p;
    p.skyBoxId = 5;
    std::shared_ptr<TextureCube_OGL> texture;
    std::shared_ptr<Model> model;
    // Before the manager is ready, then while the server holds the group.
    EXPECT_EQ(p.GetSkyBoxTexture(texture, *renderer, *served.manager), ArchiveStatus::Pending);
    ASSERT_TRUE(ManagerReady());
    ASSERT_TRUE(TickUntil([&] {
        EXPECT_EQ(p.GetSkyBoxTexture(texture, *renderer, *served.manager), ArchiveStatus::Pending);
        EXPECT_EQ(p.GetSkyBoxModel(model, *renderer, *served.manager, *pool), ArchiveStatus::Pending);
        return served.content.Has("fault hold 2/29");
    }));
    for (int i = 0; i < 30; ++i) {
        served.store->Tick();
        served.manager->Update();
        EXPECT_EQ(p.GetSkyBoxTexture(texture, *renderer, *served.manager), ArchiveStatus::Pending);
        EXPECT_EQ(p.GetSkyBoxModel(model, *renderer, *served.manager, *pool), ArchiveStatus::Pending);
    }
    EXPECT_EQ(p.skyBoxRecord, nullptr);
    EXPECT_EQ(model, nullptr);
    ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0);

    // Released: the record resolves and the model builds on the workers.
    const ArchiveStatus* status = ArchiveStatus::Pending;
    ASSERT_TRUE(TickUntil([&] {
        status = p.GetSkyBoxModel(model, *renderer, *served.manager, *pool);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(p.skyBoxRecord, nullptr);
    EXPECT_EQ(p.skyBoxRecord->Id(), 5);
    EXPECT_EQ(p.skyBoxRecord->materialId, 5);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, p.skyBoxModel);
    EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
    EXPECT_EQ(model->sourceModelIds, std::vector<int32_t>{100});
    EXPECT_EQ(p.GetSkyBoxModel(model, *renderer, *served.manager, *pool), ArchiveStatus::Ready) << "cached";
}

TEST_F(EnvironmentResources, ASkyBoxBuildThePoolCancelsIsStartedAgain)
{
    // A pool with room for one pending job: a job that outranks the sky box build takes its
    // place and cancels it, as the client's pool does once its pending list is full.
    pool->Shutdown();
    pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 4, 0, 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ManagerReady());
    EnvironmentParameters p;
    p.skyBoxId = 5;
    std::shared_ptr<Model> model;
    // The record resolves and the build waits in the pending list (nothing pumps it here).
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        EXPECT_EQ(p.GetSkyBoxModel(model, *renderer, *served.manager, *pool), ArchiveStatus::Pending);
        return pool->PendingCount() == 1;
    }, 30000));
    ASSERT_NE(p.skyBoxModel, nullptr);
    std::vector<ModelRequest> noInputs;
    const std::shared_ptr<ModelAssemblyJob> urgent =
        CreateModelAssemblyJob(20000, 4, false, renderer, noInputs, CreatePooledModel());
    ASSERT_TRUE(pool->Submit(urgent));
    EXPECT_EQ(pool->PendingCount(), 1u) << "the sky box build was pushed out";

    // The cancelled build is dropped and a new one builds the model.
    const ArchiveStatus* status = ArchiveStatus::Pending;
    ASSERT_TRUE(TickUntil([&] {
        status = p.GetSkyBoxModel(model, *renderer, *served.manager, *pool);
        return status != ArchiveStatus::Pending;
    }, 10000)) << "the sky box stayed pending after its build was cancelled";
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, p.skyBoxModel);
    EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
    EXPECT_EQ(model->sourceModelIds, std::vector<int32_t>{100});
}

TEST_F(EnvironmentResources, SkyBoxWithoutItsModelOrMaterialIsMissing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ManagerReady());
    EnvironmentParameters p;
    p.skyBoxId = 6;
    std::shared_ptr<TextureCube_OGL> texture;
    std::shared_ptr<Model> model;
    const ArchiveStatus* status = ArchiveStatus::Pending;
    ASSERT_TRUE(TickUntil([&] {
        status = p.GetSkyBoxTexture(texture, *renderer, *served.manager);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Missing) << "material -1";
    ASSERT_TRUE(TickUntil([&] {
        status = p.GetSkyBoxModel(model, *renderer, *served.manager, *pool);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Missing) << "model 999 is not in the archive";
    EXPECT_EQ(model, nullptr);

    // An id no record has: Missing, not pending for ever.
    EnvironmentParameters none;
    none.skyBoxId = 40;
    ASSERT_TRUE(TickUntil([&] {
        status = none.GetSkyBoxTexture(texture, *renderer, *served.manager);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Missing);
}

TEST_F(EnvironmentResources, KindFlagsFollowTheDeviceFormatsAndTheSettings)
{
    RenderDevice_OGL& device = *s_device;
    const bool saved[3] = {device.m_hasS3TC, device.m_hasETC2, device.m_hasSRGB};
    struct Case {
        bool s3tc, etc2, srgb;
        int32_t setting;
        uint32_t sky, material;
    };
    // setting: the texture quality for the sky, the "Texturing" level for a material.
    const Case cases[] = {
        {true, false, false, 0, 0x01, 0x01},  {true, false, false, 1, 0x20, 0x01},
        {true, false, false, 2, 0x20, 0x20},  {false, true, false, 0, 0x04, 0x04},
        {false, true, false, 2, 0x20, 0x20},  {false, true, true, 0, 0x84, 0x84},
        {false, true, true, 1, 0xA0, 0x84},   {false, false, false, 0, 0x20, 0x20},
        {false, false, true, 1, 0xA0, 0xA0},  {true, false, true, 0, 0x81, 0x81},
        {true, false, true, 2, 0xA0, 0xA0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.s3tc) + std::to_string(c.etc2) + std::to_string(c.srgb) + " setting " +
                     std::to_string(c.setting));
        device.m_hasS3TC = c.s3tc;
        device.m_hasETC2 = c.etc2;
        device.m_hasSRGB = c.srgb;
        EXPECT_EQ(EnvironmentParameters::SkyTextureFlags(c.setting), c.sky);
        EXPECT_EQ(EnvironmentParameters::MaterialTextureFlags(c.setting), c.material);
    }
    device.m_hasS3TC = saved[0];
    device.m_hasETC2 = saved[1];
    device.m_hasSRGB = saved[2];
}

}  // namespace
}  // namespace mrv
