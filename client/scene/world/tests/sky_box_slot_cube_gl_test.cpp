// The tick's sky upkeep on cached skies: the standard set served by the loopback content
// server, a scene renderer whose textures come from the same archive store, and sky box record 5
// whose material is pointed at the uncompressed cube of archive 54 group 21. A cached sky shows
// its record's model; the record's cube texture is the scene's own sky's only, so the slot never
// takes it, before or after the cube's file is there.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/TextureFiles.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/scene/world/WorldScene.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kSkyMaterial = 5;
constexpr uint32_t kCubeGroup = 21;

class SkyBoxSlotCube : public test::HalDeviceSuite {
protected:
    void SetUp() override
    {
        // Uncompressed sky textures: the cube is read from archive 54.
        savedQuality = TextureQualityLevel();
        SetTextureQualityLevel(1);
        ASSERT_TRUE(served.Start(MRV_CONTENT_STANDARD_DIR));
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> archives{};
        const uint32_t numbers[] = {52, 55, 54, 8, 26, 29, 27};
        for (size_t i = 0; i < archives.size(); ++i) archives[i] = served.store->archives->Get(numbers[i]);
        renderer = std::make_unique<SceneRenderer>(served.store->store.get(), archives, 0, 1, 1);
        renderer->Textures().BindArchive(&renderer->Textures(), served.store->store.get(), archives[3]);
        MaterialDefinitionList definitions(served.store->store.get(), served.store->archives->Get(26));
        ASSERT_TRUE(served.store->TickUntil([&] { return renderer->Materials().Update(definitions); }));
        ASSERT_GT(renderer->Materials().Records().size(), size_t(kSkyMaterial));
        MaterialRecord& record = renderer->Materials().Records()[kSkyMaterial];
        ASSERT_EQ(record.valid, 1);
        ASSERT_EQ(record.twoLevel, 0);
        ASSERT_EQ(record.standaloneTexture, 1);
        record.texture0 = int32_t(kCubeGroup);
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, uint64_t(256));
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            return served.manager->IsLoadingComplete();
        }, 30000));
    }
    void TearDown() override
    {
        if (pool) pool->Shutdown();
        pool.reset();
        renderer.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        SetTextureQualityLevel(savedQuality);
    }

    int32_t savedQuality = 0;
    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
};

TEST_F(SkyBoxSlotCube, ACachedSkyNeverTakesItsRecordsCubeTexture)
{
    SceneRenderer& r = *renderer;
    const std::shared_ptr<SkyBox> own = r.SkyBoxes().Get(-1);
    const std::shared_ptr<SkyBox> box = r.SkyBoxes().Get(5);
    const std::shared_ptr<SkyBox> bare = r.SkyBoxes().Get(6);
    const uint32_t flags = EnvironmentParameters::SkyTextureFlags(TextureQualityLevel());
    uint64_t now = 1000;
    int32_t ticksAfterReady = -1;
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        pool->PumpJobs();
        // Ten ticks of upkeep after the cube's file is there.
        TextureData probe;
        if (ticksAfterReady < 0 &&
            r.Textures().LoadTextureData(&TextureKind::Cube, kCubeGroup, flags, probe) == ArchiveStatus::Ready) {
            ticksAfterReady = 0;
        }
        WorldScene::FinishPendingSkyBoxes(r, *served.manager, *pool, ++now);
        EXPECT_FALSE(box->HasCubeMap()) << "a cube texture on a cached sky";
        return ticksAfterReady >= 0 && ++ticksAfterReady > 10;
    }, 30000));
    EXPECT_FALSE(own->HasCubeMap());
    EXPECT_FALSE(bare->HasCubeMap());
}

}  // namespace
}  // namespace mrv
