// The batched scenery job's installation on a Mesa device: the worker's merged models are
// uploaded (state 4) by the time their batch entities exist, an instance whose placement is
// gone is installed and drawn without its link, an opcode-198 loc starts hidden, and a
// cancelled job makes nothing.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/BatchedLocBuildJob.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/WorldScene.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

constexpr int32_t kCellSquare = 50;

std::shared_ptr<Model> LocTriangleModel()
{
    auto model = std::make_shared<Model>();
    ModelPart& part = merge_test::NewPart(*model);
    ModelPartGeometry& g = *part.geometry;
    g.positions = {{100, 0, 0}, {0, 0, 0}, {0, 50, 0}};
    g.vertices.resize(3);
    g.lodIndices[0] = {0, 1, 2};
    g.faceColours = {1};
    g.faceAlphas = {0};
    FaceGroup group;
    group.lodRange[0] = {0, 3};
    group.vertexRange = {0, 3};
    part.faceGroups.push_back(group);
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    model->ComputeBounds();
    return model;
}

class BatchedLocInstallGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        SceneNodeRegistry::Create();
        world = std::make_shared<WorldScene>();
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, kCellSquare, kCellSquare, 8, 16,
                                                  15, 23);
    }
    void TearDown() override
    {
        if (cell != nullptr) cell->OnRemove();
        cell.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // An interactive placement (its instance gets an entity and a link) of the tier-0 list; the
    // returned definition can be given more before the job runs.
    std::shared_ptr<LocType> Place(int32_t locId, int32_t tileX, int32_t tileZ)
    {
        auto record = std::make_shared<LocPlacementRecord>();
        record->locId = locId;
        record->tileX = tileX;
        record->tileZ = tileZ;
        record->transform.shape = 10;
        auto type = std::make_shared<LocType>(nullptr, locId);
        type->interactive = 1;
        record->locType = type;
        LocSetEntry entry;
        entry.placement = record;
        entry.modelRequest.result = LocTriangleModel();
        cell->tiers[0].placements.push_back(std::move(entry));
        return type;
    }
    // Update and the worker run; the worker's output.
    std::shared_ptr<void> Run(BatchedLocBuildJob& job)
    {
        EXPECT_EQ(job.Update(nullptr, nullptr), ArchiveStatus::Ready);
        const std::shared_ptr<AssetWorkerTask> task = job.CreateWorkerTask();
        std::thread worker([&] { EXPECT_EQ(task->Run(nullptr), ArchiveStatus::Ready); });
        worker.join();
        return task->m_output;
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::shared_ptr<WorldScene> world;
    std::unique_ptr<LocEntityManager> cell;
};

TEST_F(BatchedLocInstallGL, MergedModelsAreUploadedAndAnUnlinkedInstanceIsStillInstalled)
{
    // Three placements of one loc id on different tiles: each instance links to its own.
    Place(7, 10, 20);
    Place(7, 11, 20);
    Place(7, 12, 20);
    BatchedLocBuildJob job(nullptr, 32768, *cell, 0, kCellSquare, kCellSquare);
    const std::shared_ptr<void> output = Run(job);
    ASSERT_NE(output, nullptr);
    auto& out = *std::static_pointer_cast<BatchedLocOutput>(output);
    ASSERT_EQ(out.batches.size(), 1u);
    ASSERT_EQ(out.batches[0].instances.size(), 3u);
    // The second instance's placement is gone from the list by the time the job installs.
    out.batches[0].instances[1].tileX += 30;

    const auto result = std::static_pointer_cast<BatchedLocResult>(job.TakeResult(output));
    ASSERT_EQ(job.batchEntities.size(), 1u);
    EXPECT_EQ(result->groups.size(), 1u);
    const LocBatchEntity& batch = *job.batchEntities[0];
    ASSERT_NE(batch.model, nullptr);
    EXPECT_EQ(batch.model->buildState, ModelBuildState::Renderable);
    for (const PartHandle<ModelPart>& part : batch.model->parts) EXPECT_NE(part->geometry->positionBuffer.GetName(), 0u);
    ASSERT_EQ(batch.instances.size(), 3u) << "the unlinked instance is kept";
    for (const LocBatchInstance& in : batch.instances) EXPECT_NE(in.entity, nullptr);
    // Each linked to the placement of its own tile, not the first of its loc id.
    ASSERT_NE(batch.instances[0].placement, nullptr);
    EXPECT_EQ(batch.instances[0].placement, cell->tiers[0].placements[0].placement);
    EXPECT_EQ(batch.instances[1].placement, nullptr);
    EXPECT_EQ(batch.instances[2].placement, cell->tiers[0].placements[2].placement);
    EXPECT_EQ(batch.node->GetParent(), cell->Node());
    EXPECT_TRUE(batch.listA.entries.empty()) << "nothing hidden: both are drawn";
}

TEST_F(BatchedLocInstallGL, AnOpcode198LocWithASoundIsInstalledHiddenWithTheRemovedBit)
{
    // Loc 8 carries opcode 198 and an ambient sound, so it keeps its instance; loc 7 is plain.
    Place(7, 10, 20);
    const std::shared_ptr<LocType> hidden = Place(8, 11, 20);
    hidden->flag198 = true;
    hidden->sound = std::make_shared<LocSoundSettings>();
    hidden->sound->soundId = 5;
    BatchedLocBuildJob job(nullptr, 32768, *cell, 0, kCellSquare, kCellSquare);
    const std::shared_ptr<void> output = Run(job);
    ASSERT_NE(output, nullptr);
    job.TakeResult(output);
    ASSERT_EQ(job.batchEntities.size(), 1u);
    const LocBatchEntity& batch = *job.batchEntities[0];
    ASSERT_EQ(batch.instances.size(), 2u);
    const LocBatchInstance& plain = batch.instances[0];
    const LocBatchInstance& silent = batch.instances[1];
    ASSERT_EQ(silent.locId, 8);
    // Hidden right after creation with bit 0x01 in all three lists; the other instance is not.
    ASSERT_EQ(batch.listA.entries.size(), 1u);
    EXPECT_EQ(batch.listA.HideBits(silent.key), 0x01);
    EXPECT_EQ(batch.listB.HideBits(silent.key), 0x01);
    EXPECT_EQ(batch.listC.HideBits(silent.key), 0x01);
    EXPECT_EQ(batch.listA.HideBits(plain.key), 0);
    ASSERT_NE(silent.entity, nullptr);
    EXPECT_EQ(silent.entity->removed, 1);
    EXPECT_EQ(silent.entity->tileHidden, 0);
    ASSERT_NE(plain.entity, nullptr);
    EXPECT_EQ(plain.entity->removed, 0);
}

TEST_F(BatchedLocInstallGL, ACancelledJobReturnsItsOutputAndMakesNothing)
{
    Place(7, 10, 20);
    BatchedLocBuildJob job(nullptr, 32768, *cell, 0, kCellSquare, kCellSquare);
    const std::shared_ptr<void> output = Run(job);
    ASSERT_NE(output, nullptr);
    job.Cancel();
    const auto result = std::static_pointer_cast<BatchedLocResult>(job.TakeResult(output));
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->groups.empty() && result->locs.empty());
    EXPECT_TRUE(job.batchEntities.empty() && job.singleEntities.empty());
    EXPECT_EQ(cell->Node()->ChildCount(), 0u);
    const auto& out = *std::static_pointer_cast<BatchedLocOutput>(output);
    ASSERT_EQ(out.batches.size(), 1u) << "the output is returned as the worker made it";
    EXPECT_NE(out.batches[0].model, nullptr);
}

}  // namespace
}  // namespace mrv
