// The batched scenery worker on hand-built models: the model key and owner tag, the grouping
// limits and rules, the transforms of each copy, items that draw nothing and the failure of a
// group without model.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "client/scene/world/BatchedLocBuild.h"

namespace mrv {
namespace {

// A model of one triangle (100, 0, 0), (0, 0, 0), (0, 10, 0) repeated `triangles` times.
std::shared_ptr<Model> TriangleModel(uint32_t triangles = 1)
{
    // The faces all index the same three vertices, so the index count grows with `triangles` while
    // the geometry stays at three positions. A test can pass the 65,535 index limit with a tiny
    // vertex set.
    auto model = std::make_shared<Model>();
    ModelPart& part = merge_test::NewPart(*model);
    ModelPartGeometry& g = *part.geometry;
    g.positions = {{100, 0, 0}, {0, 0, 0}, {0, 10, 0}};
    g.vertices.resize(3);
    for (uint32_t t = 0; t < triangles; ++t) {
        g.lodIndices[0].insert(g.lodIndices[0].end(), {0, 1, 2});
        g.faceColours.push_back(1);
        g.faceAlphas.push_back(0);
    }
    FaceGroup group;
    group.lodRange[0] = {0, 3 * triangles};
    group.vertexRange = {0, 3};
    part.faceGroups.push_back(group);
    // Set by hand, since no build step runs here. Bounds come last because they are derived from
    // the positions filled in above.
    model->buildState = ModelBuildState::RenderPiecesBuilt;
    model->ComputeBounds();
    return model;
}

// Owns the worker's input jointly with the task, so a test can still compare the state's own
// models with the output after the run.
struct Fixture {
    std::shared_ptr<BatchedLocBuildState> state = std::make_shared<BatchedLocBuildState>();
    Fixture() { state->atlasLayout = TextureAtlasLayout::Preset(0); }

    LocBuildItem& Add(int32_t locId, std::shared_ptr<Model> model, uint8_t shape = 10, uint8_t rotation = 0)
    {
        LocBuildItem& item = state->items.emplace_back();
        item.locId = locId;
        item.shape = shape;
        item.rotation = rotation;
        // Items of equal key share one group entry, and the first non-null model given for it
        // stays; a later one for the same key is dropped. A null model leaves the entry without
        // one, which is how the failure test builds its input.
        LocModelGroup& group = state->groups[item.Key()];
        if (group.model == nullptr) {
            group.key = group.keyCopy = item.Key();
            group.model = std::move(model);
        }
        return item;
    }
    // Runs the task on a thread of its own (whose atlas starts empty).
    std::shared_ptr<BatchedLocOutput> Run(const ArchiveStatus** status = nullptr)
    {
        BatchedLocWorkerTask task;
        task.m_input = state;
        const ArchiveStatus* result = nullptr;
        // The lambda writes a local by reference, so the join must come before `result` and
        // `m_output` are read.
        std::thread worker([&] { result = task.Run(nullptr); });
        worker.join();
        if (status != nullptr) *status = result;
        return std::static_pointer_cast<BatchedLocOutput>(task.m_output);
    }
};

TEST(BatchedLocBuild, KeysAndOwnerTags)
{
    // 1234 * 256 + 2 * 64 + 1 * 32 + 10 = 316074, so for these values the four arguments occupy
    // separate bits.
    EXPECT_EQ(LocModelKey(1234, 2, 1, 10), 316074u);
    EXPECT_NE(LocModelKey(1234, 2, 0, 10), LocModelKey(1234, 2, 1, 10));
    // The two tags differ by 0x800000 alone, so the last argument decides bit 23. Batched
    // instances are expected with it set and single records with it clear.
    EXPECT_EQ(LocOwnerTag(0, 5, 7, 1, 10, true), 0x948E29);
    EXPECT_EQ(LocOwnerTag(0, 5, 7, 1, 10, false), 0x148E29);
}

TEST(BatchedLocBuild, GroupingLimitsAndRules)
{
    Fixture f;
    const auto model = TriangleModel();
    // 301 is one more than a group takes. 300 such items hold only 900 indices, so here the item
    // count closes the first group, not the index total.
    for (int n = 0; n < 301; ++n) f.Add(1, model);
    // Another render flag: a group of its own. No texture set: joins the first fitting group.
    f.Add(2, TriangleModel()).placementRenderFlag = 0;
    LocBuildItem& textured = f.Add(3, TriangleModel());
    f.state->groups[textured.Key()].singleTextureSet = 1;
    f.state->groups[textured.Key()].textureSet = 9;
    f.Add(4, TriangleModel()).animated = 1;
    LocBuildItem& multi = f.Add(5, TriangleModel());
    f.state->groups[multi.Key()].multiTextureSet = 1;
    f.Add(6, TriangleModel(21846));  // 65,538 indices alone
    f.Add(7, TriangleModel()).sound.soundId = 12;

    // Both lists hold pointers to the items in `f.state`, which is why the `batched` marks can be
    // read through them below.
    BatchedLocOutput out;
    std::vector<LocBuildItem*> unbatched;
    ASSERT_TRUE(BatchedLocWorkerTask::GroupItems(*f.state, out, unbatched));
    ASSERT_EQ(out.groups.size(), 3u);
    EXPECT_EQ(out.groups[0].items.size(), 300u);
    // The 301st goes to the next fitting group (a new one), which the textured item then joins
    // and gives its texture set; the sound item joins the first group with room.
    EXPECT_EQ(out.groups[1].items.size(), 3u);
    EXPECT_EQ(out.groups[1].textureSet, 9);
    EXPECT_EQ(out.groups[1].items[1]->locId, 3);
    EXPECT_EQ(out.groups[1].items[2]->locId, 7);
    ASSERT_EQ(out.groups[1].sounds.size(), 1u);
    EXPECT_EQ(out.groups[1].sounds[0].sound.soundId, 12);
    EXPECT_EQ(out.groups[1].indexTotal, 9u);
    // Group order follows the item that opened each group: the 301st copy of loc 1 came before loc
    // 2, so loc 2's group is last.
    EXPECT_EQ(out.groups[2].items[0]->locId, 2);
    ASSERT_EQ(unbatched.size(), 3u);
    EXPECT_EQ(unbatched[0]->locId, 4);
    EXPECT_EQ(unbatched[1]->locId, 5);
    EXPECT_EQ(unbatched[2]->locId, 6);
    EXPECT_EQ(unbatched[2]->batched, 0);
    EXPECT_EQ(out.groups[0].items[0]->batched, 1);
}

TEST(BatchedLocBuild, AnIndexTotalPastTheLimitStartsAnotherGroup)
{
    Fixture f;
    // 21845 * 3 = 65,535 just fits, and one more triangle would make 65,538.
    f.Add(1, TriangleModel(21845));  // 65,535
    f.Add(2, TriangleModel());
    BatchedLocOutput out;
    std::vector<LocBuildItem*> unbatched;
    ASSERT_TRUE(BatchedLocWorkerTask::GroupItems(*f.state, out, unbatched));
    ASSERT_EQ(out.groups.size(), 2u);
    EXPECT_EQ(out.groups[0].indexTotal, 65535u);
}

TEST(BatchedLocBuild, RotationsOfEachCopy)
{
    // Extent of the copy's box in x and z after its shape and rotation turn.
    struct Case {
        uint8_t shape, rotation;
        float dx, dz;
    };
    // The angle is 45 degrees in radians. Shape 11 adds it to the quarter turns of the rotation,
    // so the 100-unit edge spans about 70.71 in both x and z at either rotation.
    const float diagonal = 100.0f * std::cos(0.7853982f);
    for (const Case c : {Case{10, 0, 100, 0}, Case{10, 1, 0, 100}, Case{10, 2, 100, 0}, Case{11, 0, diagonal, diagonal},
                         Case{11, 1, diagonal, diagonal}}) {
        Fixture f;
        LocBuildItem& item = f.Add(1, TriangleModel(), c.shape, c.rotation);
        // 40000 is more than 32767, so a position cut to a signed 16-bit value would come back as
        // -25536.
        item.localX = 40000;  // past 16 bits
        item.localZ = 256;
        const std::shared_ptr<BatchedLocOutput> out = f.Run();
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->batches.size(), 1u);
        const LocBatchInstance& in = out->batches[0].instances.at(0);
        EXPECT_NEAR(in.bounds.max.x - in.bounds.min.x, c.dx, 0.01f) << int(c.shape) << " " << int(c.rotation);
        EXPECT_NEAR(in.bounds.max.z - in.bounds.min.z, c.dz, 0.01f) << int(c.shape) << " " << int(c.rotation);
        EXPECT_EQ(in.position.x, 40000.0f);
        EXPECT_EQ(in.key, LocOwnerTag(0, 0, 0, c.rotation, c.shape, true));
        const Model& merged = *out->batches[0].model;
        EXPECT_EQ(merged.combinedSourceIds, (std::vector<int32_t>{int32_t(item.Key())}));
        EXPECT_EQ(merged.buildState, ModelBuildState::RenderPiecesBuilt);
    }
}

TEST(BatchedLocBuild, SilentItemsCountButDrawNothingAndSinglesStandAlone)
{
    Fixture f;
    f.Add(1, TriangleModel());
    f.Add(2, TriangleModel()).opcode198 = 1;  // no sound: nothing drawn
    LocBuildItem& voiced = f.Add(3, TriangleModel());
    voiced.opcode198 = 1;
    voiced.sound.soundId = 4;
    LocBuildItem& lone = f.Add(4, TriangleModel());
    lone.opcode198 = 1;
    lone.placementRenderFlag = 0;  // a group of its own whose only item draws nothing
    LocBuildItem& moving = f.Add(5, TriangleModel(), 10, 1);
    // An animated item stays out of the groups, so this one becomes the single record. Its
    // footprint of 1024 units at 512 a tile gives a `sizeX` of 2.
    moving.animated = 1;
    moving.footprintWidth = 1024;
    const std::shared_ptr<BatchedLocOutput> out = f.Run();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->groups.size(), 2u);
    EXPECT_EQ(out->groups[0].items.size(), 3u) << "the silent item still counts";
    ASSERT_EQ(out->batches.size(), 1u) << "a batch whose items are all skipped gives no record";
    // Locs 1, 2 and 3 share the first group, but only 1 and 3 get instances. Instance indices
    // therefore do not match item indices: instance 1 is loc 3, which is item 2.
    ASSERT_EQ(out->batches[0].instances.size(), 2u);
    EXPECT_EQ(out->batches[0].instances[1].locId, 3);
    ASSERT_EQ(out->singles.size(), 1u);
    const LocSingleRecord& single = out->singles[0];
    EXPECT_EQ(single.locId, 5);
    EXPECT_EQ(single.sizeX, 2);
    ASSERT_NE(single.model, nullptr);
    EXPECT_EQ(single.model->tilePosition, LocOwnerTag(0, 0, 0, 1, 10, false));
    // The run quantises the single's geometry, so it has to work on a geometry object of its own;
    // the next check compares the two by address.
    EXPECT_FALSE(single.model->parts[0]->geometry->quantised.empty());
    EXPECT_NE(single.model->parts[0]->geometry, f.state->groups[moving.Key()].model->parts[0]->geometry)
        << "the scene's model is not changed";
}

TEST(BatchedLocBuild, AGroupWithoutModelFailsTheRun)
{
    Fixture f;
    f.Add(1, TriangleModel());
    // Loc 1 has a model, yet one group without a model fails the whole run: the status is Missing
    // and there is no output at all.
    f.Add(2, nullptr);
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(f.Run(&status), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);

    // Having no items is a success, unlike a missing model: the output exists and its lists are
    // empty.
    Fixture empty;
    const std::shared_ptr<BatchedLocOutput> out = empty.Run(&status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->batches.empty() && out->singles.empty());
}

}  // namespace
}  // namespace mrv
