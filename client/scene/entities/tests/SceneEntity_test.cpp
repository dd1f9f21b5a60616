// The entity base: rebuild requests up the scene graph, heights, sound buses and types, load
// weights, destruction, node positions, the Update walk and the five sound voices.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {
namespace {

class CountingEntity final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& world) override
    {
        ++updates;
        SceneEntity::Update(clock, tick, world);
    }
    int updates = 0;
};

class SceneEntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
    }
    void TearDown() override
    {
        entities.clear();
        world.reset();
        SoundManager::DestroyInstance();
        SceneNodeRegistry::Destroy();
    }
    // An entity on a new node, owning it and attached under parent when given.
    CountingEntity* Make(int32_t kind, int32_t level = 0, SceneEntity* parent = nullptr, int childHint = 0)
    {
        auto entity = std::make_unique<CountingEntity>(new SceneNode(childHint), world, kind, level);
        entity->node->SetOwner(entity.get());
        if (parent != nullptr) parent->node->AddChild(entity->node);
        entities.push_back(std::move(entity));
        return entities.back().get();
    }

    std::shared_ptr<EntityWorld> world;
    std::vector<std::unique_ptr<CountingEntity>> entities;
};

TEST_F(SceneEntityTest, ConstructionDefaults)
{
    CountingEntity* e = Make(kEntityLoc, 2);
    EXPECT_EQ(e->kind, 0);
    EXPECT_EQ(e->level, 2);
    EXPECT_EQ(e->supportLevel, -1);
    EXPECT_EQ(e->builtDetail, 6);
    EXPECT_EQ(e->wantedDetail, 6);
    EXPECT_EQ(e->loadState, 0);
    EXPECT_TRUE(e->nearFlaggedScenery);
    EXPECT_FALSE(e->screenRect.valid);
    EXPECT_FALSE(e->screenCircle.valid);
    EXPECT_EQ(e->node->GetParent(), nullptr) << "the creator attaches the node";
    EXPECT_EQ(world.use_count(), 2) << "one reference taken on the world";
    EXPECT_EQ(e->GetEntityRef().value, 0x00FF0000u);
    EXPECT_EQ(e->GetRefKind(), -1);
    EXPECT_EQ(e->GetCharacterType(), -1);
    EXPECT_TRUE(e->IsSingleObject());
    EXPECT_TRUE(e->IsVisible());
    EXPECT_FLOAT_EQ(e->GetLoadProgress(), 1.0f);
}

TEST_F(SceneEntityTest, EntityRefKeepsItsHighByteAndComparesTheIdentity)
{
    SceneEntity::EntityRef a;
    a.value = 0xAB00FFFFu;
    a.Set(2, 0x1234);
    EXPECT_EQ(a.value, 0xAB021234u);
    SceneEntity::EntityRef b;
    b.value = 0x11021234u;
    EXPECT_TRUE(a == b);
    b.Set(1, 0x1234);
    EXPECT_FALSE(a == b);
}

TEST_F(SceneEntityTest, RequestRebuildMarksStaleAndPassesUp)
{
    struct Case {
        uint8_t built, wanted, builtAfter;
        bool parentAsked;
    };
    for (const Case c : {Case{6, 6, 6, true}, Case{6, 0, 6, false}, Case{2, 2, 3, true}, Case{5, 5, 6, true}}) {
        CountingEntity* parent = Make(kEntityLocManager, -1, nullptr, 8);
        parent->builtDetail = parent->wantedDetail = 1;
        CountingEntity* child = Make(kEntityLoc, 0, parent);
        child->builtDetail = c.built;
        child->wantedDetail = c.wanted;
        child->RequestRebuild();
        EXPECT_EQ(child->builtDetail, c.builtAfter) << int(c.built) << "/" << int(c.wanted);
        EXPECT_EQ(child->wantedDetail, c.wanted);
        EXPECT_EQ(parent->builtDetail, c.parentAsked ? 2 : 1) << int(c.built) << "/" << int(c.wanted);
    }
}

TEST_F(SceneEntityTest, RequestRebuildReachesEveryNestedEntity)
{
    CountingEntity* outer = Make(kEntityMapSquare, -1, nullptr, 8);
    CountingEntity* middle = Make(kEntityLocManager, -1, outer, 8);
    CountingEntity* inner = Make(kEntityLoc, 0, middle);
    for (CountingEntity* e : {outer, middle, inner}) e->builtDetail = e->wantedDetail = 0;
    inner->RequestRebuild();
    for (CountingEntity* e : {outer, middle, inner}) EXPECT_EQ(e->builtDetail, 1);
}

TEST_F(SceneEntityTest, HeightIsTheTopOfTheLocalBoundsTruncated)
{
    CountingEntity* e = Make(kEntityLoc);
    EXPECT_EQ(e->GetHeight(), 0);
    e->node->SetLocalBounds(AABB({-5.0f, -10.0f, -5.0f}, {5.0f, 150.7f, 5.0f}));
    EXPECT_EQ(e->GetHeight(), 150);
}

TEST_F(SceneEntityTest, SoundBusAndTypeByKind)
{
    struct Case {
        int32_t kind, bus, type;
    };
    for (const Case c : {Case{-1, 12, 5}, Case{0, 11, 4}, Case{1, 10, 5}, Case{2, 9, 5}, Case{3, 12, 5},
                         Case{4, 12, 7}, Case{5, 12, 5}, Case{9, 12, 5}}) {
        CountingEntity* e = Make(c.kind);
        EXPECT_EQ(e->GetSoundBus(), c.bus) << c.kind;
        EXPECT_EQ(e->GetSoundType(), c.type) << c.kind;
    }
}

TEST_F(SceneEntityTest, LoadWeightFollowsTheWorldsLoadFlags)
{
    struct Case {
        int32_t kind;
        uint64_t flags;
        float weight;
    };
    for (const Case c : {Case{1, 1, 0.0f}, Case{1, 3, 1.0f}, Case{2, 1, 1.0f}, Case{2, 2, 0.0f}, Case{9, 4, 10.0f},
                         Case{9, 3, 0.0f}, Case{0, 7, 0.0f}}) {
        world->loadFlags = c.flags;
        CountingEntity* e = Make(c.kind);
        EXPECT_FLOAT_EQ(e->GetLoadWeight(), c.weight) << c.kind << " " << c.flags;
        EXPECT_FLOAT_EQ(e->GetModelResource(), c.weight) << "the node owner face";
    }
    CountingEntity noWorld(new SceneNode(0), nullptr, kEntityNpc, 0);
    EXPECT_FLOAT_EQ(noWorld.GetLoadWeight(), 0.0f);
}

TEST_F(SceneEntityTest, DestroyingTheOnlyChildClearsTheParentsChildFlag)
{
    CountingEntity* parent = Make(kEntityMapSquare, -1, nullptr, 8);
    CountingEntity* a = Make(kEntityLoc, 0, parent);
    CountingEntity* b = Make(kEntityLoc, 0, parent);
    ASSERT_EQ(parent->node->ChildCount(), 2u);
    auto drop = [&](CountingEntity* e) {
        for (auto it = entities.begin(); it != entities.end(); ++it) {
            if (it->get() == e) {
                entities.erase(it);
                return;
            }
        }
    };
    drop(a);
    EXPECT_EQ(parent->node->ChildCount(), 1u);
    EXPECT_EQ(parent->node->Child(0), b->node);
    EXPECT_NE(parent->node->Flags() & NodeHasChildren, 0);
    drop(b);
    EXPECT_EQ(parent->node->ChildCount(), 0u);
    EXPECT_EQ(parent->node->Flags() & NodeHasChildren, 0);
    entities.clear();
    EXPECT_EQ(SceneNodeRegistry::NodePool()->Live(), 0u) << "every node went with its entity";
    EXPECT_EQ(world.use_count(), 1) << "every world reference released";
}

TEST_F(SceneEntityTest, WorldPositionSumsTheChainAfterMarkDirty)
{
    CountingEntity* root = Make(kEntityMapSquare, -1, nullptr, 8);
    CountingEntity* parent = Make(kEntityLocManager, -1, root, 8);
    CountingEntity* own = Make(kEntityLoc, 0, parent);
    root->SetPosition(100.0f, 1.0f, 1000.0f);
    parent->SetPosition(20.0f, 2.0f, 2000.0f);
    own->SetPosition(3.0f, 4.0f, 5.0f);
    (void)root->GetWorldPosition();
    root->node->MarkDirty(7);
    const Vector3 at = own->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.x, 123.0f);
    EXPECT_FLOAT_EQ(at.y, 7.0f);
    EXPECT_FLOAT_EQ(at.z, 3005.0f);
    for (CountingEntity* e : {root, parent, own}) {
        EXPECT_EQ(e->node->Flags() & NodePositionDirty, 0);
        EXPECT_NE(e->node->Flags() & NodeTransformDirty, 0);
    }
    own->SetHeight(40.0f);
    EXPECT_FLOAT_EQ(own->GetWorldPosition().y, 43.0f);
    EXPECT_FLOAT_EQ(own->GetNodePosition()->x, 3.0f);
    EXPECT_FLOAT_EQ(own->GetInterpolatedPosition().y, 40.0f);
}

TEST_F(SceneEntityTest, UpdateWalkDescendsOnlyThroughGroupNodes)
{
    CountingEntity* root = Make(kEntityMapSquare, -1, nullptr, 8);
    CountingEntity* group = Make(kEntityLocManager, -1, root, 8);
    CountingEntity* inGroup = Make(kEntityLoc, 0, group);
    CountingEntity* leaf = Make(kEntityLoc, 0, root);
    CountingEntity* underLeaf = Make(kEntityLoc, 0, leaf);
    ASSERT_EQ(leaf->node->Flags() & NodeGroup, 0);
    WalkEntityUpdate(root->node, 0, 1);
    EXPECT_EQ(root->updates, 1);
    EXPECT_EQ(group->updates, 1);
    EXPECT_EQ(inGroup->updates, 1);
    EXPECT_EQ(leaf->updates, 1);
    EXPECT_EQ(underLeaf->updates, 0);
}

TEST_F(SceneEntityTest, FiveVoicesAtMost)
{
    CountingEntity* e = Make(kEntityPlayer);
    SoundRequest request;
    request.id = 7;
    EXPECT_FALSE(e->PlaySound(request)) << "nothing plays without a sound manager";
    SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(e->PlaySound(request)) << i;
    EXPECT_FALSE(e->PlaySound(request)) << "a sixth sound finds no voice";
    EXPECT_EQ(e->ActiveVoices(), 5);
    std::shared_ptr<SoundVoice> first = e->voices[0];
    e->StopAllSounds();
    EXPECT_EQ(e->ActiveVoices(), 0);
    EXPECT_EQ(first->state, SoundVoice::kStateStopped);
}

TEST_F(SceneEntityTest, VoicesFollowTheEntityAndStopByType)
{
    SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    CountingEntity* e = Make(kEntityNpc);
    SoundRequest request;
    request.id = 3;
    request.soundType = 13;
    ASSERT_TRUE(e->PlaySound(request));
    request.soundType = 5;
    ASSERT_TRUE(e->PlaySound(request));
    e->SetPosition(512.0f, 10.0f, 1024.0f);
    e->UpdateSounds();
    EXPECT_FLOAT_EQ(e->voices[0]->position.x, 512.0f);
    EXPECT_FLOAT_EQ(e->voices[1]->position.z, 1024.0f);
    std::shared_ptr<SoundVoice> fading = e->voices[0];
    e->StopSound(13, 0.15f);
    EXPECT_EQ(fading->state, SoundVoice::kStateFading);
    EXPECT_EQ(e->voices[0], nullptr);
    ASSERT_NE(e->voices[1], nullptr);
    e->voices[1]->state = SoundVoice::kStateStopped;
    e->Update(0, 0, Matrix4x4::Identity());
    EXPECT_EQ(e->ActiveVoices(), 0) << "a finished voice is handed back";
}

TEST_F(SceneEntityTest, AnimationSoundsPlayOnTheListenersLevel)
{
    CountingEntity* e = Make(kEntityLoc, 1);
    e->soundEventHandler(9, 0, 200, -1, 4, 256);
    EXPECT_EQ(e->ActiveVoices(), 0) << "no sound manager";
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    manager->listenerLevel = 0;
    e->soundEventHandler(9, 0, 200, -1, 4, 256);
    EXPECT_EQ(e->ActiveVoices(), 0) << "level 1 is not the listener's";
    manager->listenerLevel = 1;
    e->SetPosition(5.0f, 6.0f, 7.0f);
    e->soundEventHandler(9, 2, 200, -1, 4, 300);
    ASSERT_EQ(e->ActiveVoices(), 1);
    const SoundVoice& v = *e->voices[0];
    EXPECT_EQ(v.id, 9);
    EXPECT_EQ(v.loops, 2);
    EXPECT_EQ(v.volume, 200);
    EXPECT_EQ(v.range, 4);
    EXPECT_EQ(v.rate, 300);
    EXPECT_EQ(v.bus, 11);
    EXPECT_EQ(v.soundType, 4);
    EXPECT_FLOAT_EQ(v.position.y, 6.0f);
    CountingEntity* anywhere = Make(kEntityAnchor, -1);
    manager->listenerLevel = 3;
    anywhere->soundEventHandler(9, 0, 200, -1, 0, 256);
    EXPECT_EQ(anywhere->ActiveVoices(), 1) << "level -1 plays on every level";
    std::shared_ptr<SoundVoice> held = e->voices[0];
    entities.clear();
    EXPECT_EQ(held->state, SoundVoice::kStateStopped) << "destruction stops the voices";
}

}  // namespace
}  // namespace mrv
