// The batched scenery job's installation on a Mesa device: the worker's merged models are
// uploaded (state 4) by the time their batch entities exist, an instance whose placement is
// gone is installed and drawn without its link, an opcode-198 loc starts hidden, a cancelled
// job makes nothing, the batch's ambient loops are heard on the loc's level, and an object that
// no lower level carries is never level-cut.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/BatchedLocBuildJob.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/WorldScene.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"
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

// A loc definition decoded from the record packer's bytes of the given table lines.
std::shared_ptr<LocType> DecodedLoc(int32_t id, const std::vector<std::string>& lines)
{
    std::string table = "['record r'";
    for (const std::string& line : lines) table += ", '" + line + "'";
    table += "]";
    const std::string script = "import sys; sys.path.insert(0, '" MRV_RECORDPACK_DIR
                               "'); import recordpack\n"
                               "(_, d), = recordpack.parse(" +
                               table + ")\nprint(d.hex())\n";
    int status = -1;
    const std::string hex = test::RunCommand(std::string(MRV_PYTHON) + " -B -c \"" + script + "\"", &status);
    EXPECT_EQ(status, 0) << hex;
    PacketT packet(hex.size() / 2);
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        packet.Data()[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    auto type = std::make_shared<LocType>(nullptr, id);
    EXPECT_EQ(type->Decode(packet), ArchiveStatus::Ready);
    type->PostDecode();
    return type;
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
        auto type = std::make_shared<LocType>(nullptr, locId);
        type->interactive = 1;
        PlaceOf(type, tileX, tileZ);
        return type;
    }
    // A shape-10 placement of the definition in the tier-0 list.
    LocPlacementRecord& PlaceOf(std::shared_ptr<LocType> type, int32_t tileX, int32_t tileZ)
    {
        auto record = std::make_shared<LocPlacementRecord>();
        record->locId = type->Id();
        record->tileX = tileX;
        record->tileZ = tileZ;
        record->transform.shape = 10;
        record->locType = std::move(type);
        LocSetEntry entry;
        entry.placement = record;
        entry.modelRequest.result = LocTriangleModel();
        cell->tiers[0].placements.push_back(std::move(entry));
        return *record;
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

// A decoded loc with an ambient loop (opcode 78: sound 500 and radius r; opcode 178: second
// distance s) on tile (10, 20), its sound at the tile's centre, the listener 3 tiles (1536
// units) east. The loop runs from s x 512 to r x 512 and is heard only on the loc's level, at
// 0.9 a of its volume with a = (inner - d) / (outer - inner) + 1, worked by hand: r 7, s 0
// gives 1 - 1536 / 3584; r 7, s 2 gives 1 - 512 / 2560 = 0.8.
TEST_F(BatchedLocInstallGL, AmbientLoopsRunFromTheSecondDistanceToTheRadiusOnTheLocsLevel)
{
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(manager->StartAudio());
    struct Case {
        int32_t radius, second, locLevel, listenerLevel;
        bool heard;
        float a;
    };
    const Case cases[] = {
        {7, 0, 0, 0, true, 1.0f - 1536.0f / 3584.0f},
        {7, 2, 0, 0, true, 0.8f},
        {7, 0, 1, 1, true, 1.0f - 1536.0f / 3584.0f},
        {7, 0, 1, 0, false, 0.0f},
        {7, 0, 0, 1, false, 0.0f},
    };
    const float centreX = float(kCellSquare * 32768 + 10 * 512 + 256);
    const float centreZ = float(kCellSquare * 32768 + 20 * 512 + 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << ", second " << c.second << ", loc level "
                                        << c.locLevel << ", listener level " << c.listenerLevel);
        cell->tiers[0].placements.clear();
        const std::shared_ptr<LocType> type =
            DecodedLoc(9, {"u8 78", "u16 500", "u8 " + std::to_string(c.radius), "u8 178 " + std::to_string(c.second),
                           "u8 0"});
        PlaceOf(type, 10, 20).level = uint8_t(c.locLevel);
        BatchedLocBuildJob job(nullptr, 32768, *cell, 0, kCellSquare, kCellSquare);
        const std::shared_ptr<void> output = Run(job);
        ASSERT_NE(output, nullptr);
        job.TakeResult(output);
        ASSERT_EQ(job.batchEntities.size(), 1u);
        LocBatchEntity& batch = *job.batchEntities[0];
        ASSERT_EQ(batch.soundSources.size(), 1u);
        const LocBatchSoundSource& source = batch.soundSources[0];
        EXPECT_EQ(source.loopSoundId, 500);
        EXPECT_EQ(source.extraRange, c.radius);
        EXPECT_EQ(source.innerRange, c.second);
        EXPECT_EQ(source.worldFilter, c.locLevel);
        EXPECT_EQ(source.position.x, centreX);
        EXPECT_EQ(source.position.z, centreZ);

        manager->listenerLevel = c.listenerLevel;
        manager->listenerPosition = Vector3(centreX + 1536.0f, 0.0f, centreZ);
        ASSERT_TRUE(batch.UpdateSounds());
        EXPECT_EQ(batch.ActiveVoices(), c.heard ? 1 : 0);
        if (c.heard && batch.voices[0] != nullptr) {
            SoundVoice& voice = *batch.voices[0];
            EXPECT_EQ(voice.id, 500);
            EXPECT_EQ(voice.innerRange, c.second * 512);
            EXPECT_EQ(voice.outerRange, c.radius * 512);
            EXPECT_EQ(voice.area, c.locLevel);
            manager->UpdateVoiceDistance(voice);
            EXPECT_NEAR(voice.currentVolume, 0.9f * c.a * voice.baseVolume, 1e-3f);
        }
        batch.StopAllSounds();
    }
    SoundManager::DestroyInstance();
}

// Three objects on level 2 of tiles without flag 0x08, under a view that shows levels up to 1.
// The footprint scan's answer is the instance's cut level: the one standing on level 1 is cut,
// the one on level 0 is not (below the view's level), and the one no lower level carries (-1)
// never is.
TEST_F(BatchedLocInstallGL, AnObjectThatNoLowerLevelCarriesIsNeverLevelCut)
{
    const std::shared_ptr<LocType> type = DecodedLoc(9, {"u8 0"});
    struct Case {
        int32_t support;
        bool cut;
    };
    const Case cases[] = {{-1, false}, {0, false}, {1, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        LocPlacementRecord& record = PlaceOf(type, int32_t(10 + i), 20);
        record.level = 2;
        record.supportLevel = int8_t(cases[i].support);
    }
    BatchedLocBuildJob job(nullptr, 32768, *cell, 0, kCellSquare, kCellSquare);
    const std::shared_ptr<void> output = Run(job);
    ASSERT_NE(output, nullptr);
    job.TakeResult(output);
    ASSERT_EQ(job.batchEntities.size(), 1u);
    LocBatchEntity& batch = *job.batchEntities[0];
    ASSERT_EQ(batch.instances.size(), std::size(cases));

    world->visibleLevelLimit = 1;
    batch.PrepareViewHides(1u << 4, 4);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "supporting level " << cases[i].support);
        const LocBatchInstance& in = batch.instances[i];
        EXPECT_EQ(in.cutLevel, cases[i].support);
        EXPECT_EQ((batch.listA.HideBits(in.key) & LocBatchEntity::kHideTileHidden) != 0, cases[i].cut);
    }
}

}  // namespace
}  // namespace mrv
