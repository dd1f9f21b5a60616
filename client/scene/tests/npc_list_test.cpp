// The NPC list: one step per direction from the NPC's position or its last queued step, removal
// by index, the clear every main-state change makes, the scene references dropped on a resend,
// and lookups of indexes that share a bucket.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/entities/CharacterMover.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {
namespace {

std::shared_ptr<NpcEntity> NpcAt(float x, float y, float z)
{
    auto npc = std::make_shared<NpcEntity>();
    npc->mover->Clear();
    npc->level = 0;
    npc->position = {x, y, z};
    return npc;
}

// Counts OnRemove calls; the list's own NPC type otherwise.
class CountingNpc final : public NpcEntity {
public:
    void OnRemove() override { ++removed; }
    int removed = 0;
};

TEST(NpcListStep, EachDirectionMovesOneTileFromThePosition)
{
    // Offsets by hand from the direction order: north (z + 512) first, then clockwise.
    struct Case {
        int32_t direction;
        float x, z;
    };
    const Case cases[] = {
        {0, 1000, 2512}, {1, 1512, 2512}, {2, 1512, 2000}, {3, 1512, 1488}, {4, 1000, 1488},
        {5, 488, 1488},  {6, 488, 2000},  {7, 488, 2512},  {8, 1000, 2000}, {-1, 1000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        std::shared_ptr<NpcEntity> npc = NpcAt(1000.0f, 0.0f, 2000.0f);
        NpcList::StepNpc(*npc, c.direction, MoveSpeed::Walk);
        ASSERT_GE(npc->mover->Count(), 1u);
        const MoveStepEntry& step = npc->mover->Last();
        EXPECT_EQ(step.level, 0);
        EXPECT_FLOAT_EQ(step.x, c.x);
        EXPECT_FLOAT_EQ(step.y, 0.0f);
        EXPECT_FLOAT_EQ(step.z, c.z);
        EXPECT_EQ(step.kind, &MoveSpeed::Walk);
    }
}

TEST(NpcListStep, QueuedWaypointsStartTheStepAtTheLastOne)
{
    std::shared_ptr<NpcEntity> npc = NpcAt(1000.0f, 0.0f, 2000.0f);
    npc->QueueStep(MoveStepEntry{1, 4096.0f, 0.0f, 4096.0f, nullptr}, &MoveSpeed::Walk, false);
    npc->QueueStep(MoveStepEntry{2, 6144.0f, 0.0f, 7168.0f, nullptr}, &MoveSpeed::Walk, false);
    NpcList::StepNpc(*npc, 3, MoveSpeed::Run);
    ASSERT_GE(npc->mover->Count(), 3u);
    const MoveStepEntry& step = npc->mover->Last();
    EXPECT_EQ(step.level, 2);
    EXPECT_FLOAT_EQ(step.x, 6656.0f);
    EXPECT_FLOAT_EQ(step.z, 6656.0f);
    EXPECT_EQ(step.kind, &MoveSpeed::Run);
}

TEST(NpcList, IndexesOneBucketApartAreBothFoundAndErasedAlone)
{
    NpcList list;
    auto a = std::make_shared<NpcEntity>();
    auto b = std::make_shared<NpcEntity>();
    ASSERT_TRUE(list.Add(5, a));
    ASSERT_TRUE(list.Add(5 + 953, b));
    EXPECT_EQ(list.Find(5), a);
    EXPECT_EQ(list.Find(958), b);
    EXPECT_EQ(list.Find(958 + 953), nullptr);

    EXPECT_EQ(list.EraseById(5), 1u);
    EXPECT_EQ(list.EraseById(5), 0u);
    EXPECT_EQ(list.Find(5), nullptr);
    EXPECT_EQ(list.Find(958), b);
    EXPECT_EQ(list.Count(), 1u);
    // The list held one reference; the test holds the other.
    EXPECT_EQ(a.use_count(), 1);
}

TEST(NpcList, NodesBeyondThoseInPlaceComeFromTheHeapAndGoBack)
{
    NpcList list;
    std::vector<std::shared_ptr<NpcEntity>> npcs;
    const int32_t total = int32_t(NpcList::kCapacity) + 100;
    for (int32_t i = 0; i < total; ++i) {
        npcs.push_back(std::make_shared<NpcEntity>());
        ASSERT_TRUE(list.Add(i * 7, npcs.back())) << i;
    }
    EXPECT_FALSE(list.Full());
    EXPECT_EQ(list.Count(), size_t(total));
    EXPECT_EQ(list.HeapNodeCount(), 100u);
    for (int32_t i = 0; i < total; ++i) ASSERT_EQ(list.Find(i * 7), npcs[size_t(i)]) << i;

    // The last one is a heap node: erased, it goes back to the heap and releases its NPC.
    EXPECT_EQ(list.EraseById((total - 1) * 7), 1u);
    EXPECT_EQ(list.HeapNodeCount(), 99u);
    EXPECT_EQ(npcs.back().use_count(), 1);
    // The first one is in place: its node is free for the next new index, no heap node taken.
    EXPECT_TRUE(list.Remove(0));
    ASSERT_TRUE(list.Add(1, std::make_shared<NpcEntity>()));
    EXPECT_EQ(list.HeapNodeCount(), 99u);
    EXPECT_EQ(list.Count(), size_t(total - 1));

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.HeapNodeCount(), 0u);
    for (const auto& npc : npcs) ASSERT_EQ(npc.use_count(), 1);
}

class NpcListWithNodes : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override { SceneNodeRegistry::Destroy(); }
};

TEST_F(NpcListWithNodes, MainStateChangeEmptiesTheMapAndResetsEverySlot)
{
    NpcList list;
    SceneNode parent(8);
    auto npc = std::make_shared<CountingNpc>();
    npc->node = new SceneNode(8);
    parent.AddChild(npc->node);
    npc->scene = std::make_shared<EntityWorld>();
    ASSERT_TRUE(list.Add(12, npc));
    ASSERT_TRUE(list.Add(40, std::make_shared<NpcEntity>()));
    ASSERT_TRUE(list.AppendIndex(12));
    ASSERT_TRUE(list.AppendIndex(40));
    list.Removals().PushBack(40);

    list.OnMainStateChange(30, 10);

    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.IndexCount(), 0u);
    for (size_t i = 0; i < NpcList::kCapacity; ++i) ASSERT_EQ(list.IndexAt(i), -1) << i;
    EXPECT_EQ(list.Removals().Size(), 0u);
    EXPECT_EQ(npc->removed, 1);
    EXPECT_EQ(npc->node->GetParent(), nullptr);
    EXPECT_EQ(parent.ChildCount(), 0u);
    EXPECT_EQ(npc->scene, nullptr);
    EXPECT_EQ(npc.use_count(), 1);
    // The list takes new NPCs again after the clear.
    EXPECT_TRUE(list.Add(12, std::make_shared<NpcEntity>()));
}

TEST(NpcList, NotifyAllRemovedKeepsEveryNpc)
{
    NpcList list;
    auto a = std::make_shared<CountingNpc>();
    auto b = std::make_shared<CountingNpc>();
    ASSERT_TRUE(list.Add(1, a));
    ASSERT_TRUE(list.Add(954, b));
    list.NotifyAllRemoved();
    EXPECT_EQ(a->removed, 1);
    EXPECT_EQ(b->removed, 1);
    EXPECT_EQ(list.Count(), 2u);
}

TEST(NpcList, DropSceneReferencesStopsAtTheFirstIndexWithoutAnNpc)
{
    NpcList list;
    auto world = std::make_shared<EntityWorld>();
    auto first = std::make_shared<NpcEntity>();
    auto last = std::make_shared<NpcEntity>();
    first->scene = world;
    last->scene = world;
    ASSERT_TRUE(list.Add(4, first));
    ASSERT_TRUE(list.Add(12, last));
    for (int32_t index : {4, 9, 12}) ASSERT_TRUE(list.AppendIndex(index));

    list.DropSceneReferences();

    EXPECT_EQ(first->scene, nullptr);
    EXPECT_EQ(last->scene, world);
    EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace mrv
