// The tick's sky upkeep installing a cached sky's cube map: the standard set served by the
// loopback content server, a scene renderer whose textures come from the same archive store, and
// sky box record 5 whose material is pointed at the uncompressed cube of archive 54 group 21
// (six 8 x 8 faces). While the cube's file has not arrived the slot stays without a map; on the
// first tick the file is there the map goes in at once, without a fade, and later ticks keep it.
// The map's texels read back equal the file's faces as the texture loader reads them; the
// scene's own sky (-1) and record 6 (no material) never get a map.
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

TEST_F(SkyBoxSlotCube, TheCubeGoesInWithoutFadeOnTheFirstTickItsFileIsThereAndStays)
{
    SceneRenderer& r = *renderer;
    const std::shared_ptr<SkyBox> own = r.SkyBoxes().Get(-1);
    const std::shared_ptr<SkyBox> box = r.SkyBoxes().Get(5);
    const std::shared_ptr<SkyBox> bare = r.SkyBoxes().Get(6);
    const uint32_t flags = EnvironmentParameters::SkyTextureFlags(TextureQualityLevel());
    uint64_t now = 1000;
    int32_t ticks = 0;
    int32_t readyTick = -1;
    int32_t installTick = -1;
    TextureData file;
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        pool->PumpJobs();
        ++ticks;
        // Whether the cube's file is there before this tick's upkeep runs.
        TextureData probe;
        const bool ready = r.Textures().LoadTextureData(&TextureKind::Cube, kCubeGroup, flags, probe) ==
                           ArchiveStatus::Ready;
        if (ready && readyTick < 0) {
            readyTick = ticks;
            file = probe;
        }
        WorldScene::FinishPendingSkyBoxes(r, *served.manager, *pool, ++now);
        if (box->cubeMaps[0] && installTick < 0) installTick = ticks;
        if (!ready) {
            EXPECT_EQ(box->cubeMaps[0], nullptr) << "installed before the file at tick " << ticks;
        }
        return installTick >= 0;
    }, 30000));
    EXPECT_EQ(installTick, readyTick) << "the first tick the file is there";
    EXPECT_GT(readyTick, 0);
    ASSERT_NE(box->cubeMaps[0], nullptr);
    EXPECT_EQ(box->cubeMaps[1], nullptr) << "no second map: no fade";
    EXPECT_EQ(box->fadeStart, box->fadeEnd) << "set at once";

    // The installed map holds the file's six faces.
    ASSERT_EQ(file.images, 6u);
    ASSERT_EQ(file.width, 8u);
    ASSERT_EQ(file.height, 8u);
    const TextureCube_OGL& cube = *box->cubeMaps[0];
    EXPECT_EQ(cube.GetTarget(), GLenum(GL_TEXTURE_CUBE_MAP));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t faceBytes = 8 * 8 * 4;
    ASSERT_GE(file.data.size(), 6 * faceBytes);
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> texels(faceBytes);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        const auto first = file.data.begin() + std::ptrdiff_t(face * faceBytes);
        EXPECT_EQ(texels, std::vector<uint8_t>(first, first + std::ptrdiff_t(faceBytes))) << "face " << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    // Later ticks keep the map they have; the scene's own sky and record 6 get none.
    const std::shared_ptr<TextureCube_OGL> installed = box->cubeMaps[0];
    for (int i = 0; i < 10; ++i) {
        served.store->TickUntil([] { return true; }, 10);
        pool->PumpJobs();
        WorldScene::FinishPendingSkyBoxes(r, *served.manager, *pool, ++now);
    }
    EXPECT_EQ(box->cubeMaps[0], installed);
    EXPECT_EQ(box->cubeMaps[1], nullptr);
    EXPECT_FALSE(own->HasCubeMap());
    EXPECT_FALSE(bare->HasCubeMap());
}

}  // namespace
}  // namespace mrv
