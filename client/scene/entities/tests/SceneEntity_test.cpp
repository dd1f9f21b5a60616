// The entity base: rebuild requests up the scene graph, heights, sound buses and types, load
// weights, destruction, node positions, the Update walk and the five sound voices.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/Visibility.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {
namespace {

// Counts the calls and still runs the base Update, so the voice test can rely on the real one to
// hand back finished voices.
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
    // The registry comes first because nodes are taken from its pool.
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
    }
    // Entities go first, since their destructors still use their nodes, the world and a running
    // sound manager. The registry goes last because it owns the pool the nodes live in.
    // DestroyInstance is also reached by tests that made no manager or destroyed it themselves.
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
        // The node is allocated here and not deleted by the fixture; it goes with its entity. A
        // child hint of 8 is what the tests pass for entities meant as groups, while 0 leaves the
        // node without the group flag.
        auto entity = std::make_unique<CountingEntity>(new SceneNode(childHint), world, kind, level);
        entity->node->SetOwner(entity.get());
        if (parent != nullptr) parent->node->AddChild(entity->node);
        entities.push_back(std::move(entity));
        // The raw pointer stays good while the vector grows, because the vector moves the
        // unique_ptr and not the entity. It ends when the entity is erased.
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
    // By the packing Set uses, this is kind byte 0xFF over index 0, with the high byte clear.
    EXPECT_EQ(e->GetEntityRef().value, 0x00FF0000u);
    EXPECT_EQ(e->GetRefKind(), -1);
    EXPECT_EQ(e->GetCharacterType(), -1);
    EXPECT_TRUE(e->IsSingleObject());
    EXPECT_TRUE(e->IsVisible());
    EXPECT_FLOAT_EQ(e->GetLoadProgress(), 1.0f);
}

TEST_F(SceneEntityTest, TheVisibilityWalkEntersASceneryCellButCollectsOnlyItsLocs)
{
    // A scenery cell manager is a group (IsSingleObject false): the walk goes into its node for
    // the locs under it but must not hand the cell itself to the draw list.
    auto cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, 1, 1, 0, 0, 15, 15);
    CountingEntity* loc = Make(kEntityLoc, 0, nullptr);
    cell->node->AddChild(loc->node);
    Frustum everything;
    // A plane with a zero normal gives the same result at every point, so no position can put a
    // node outside the frustum. The box test passed to Cull below accepts everything too.
    for (Plane& p : everything.planes) p = Plane{0, 0, 0, 1};
    everything.matrix = Matrix4x4::Identity();
    std::vector<VisibleItem> items;
    SceneNode::Cull(cell->node, items, 1, everything, 1, 1,
                    [](uint8_t*, Frustum&, const Frustum&, int, AABB&, const OrientedBox&) { return true; }, nullptr,
                    nullptr);
    ASSERT_EQ(items.size(), 1u) << "the loc alone, not its cell";
    EXPECT_EQ(items[0].owner, static_cast<ISceneNodeOwner*>(loc));
    EXPECT_EQ(cell->node->m_layerTags[1], 1) << "the cell's node was walked";
    // The loc lives on in the fixture's list until TearDown, so it is detached before the cell and
    // its node are destroyed at the end of this scope.
    loc->node->RemoveFromParent();
}

TEST_F(SceneEntityTest, EntityRefKeepsItsHighByteAndComparesTheIdentity)
{
    SceneEntity::EntityRef a;
    a.value = 0xAB00FFFFu;
    // Set replaces the low 24 bits, kind in bits 16 to 23 and index in the low 16, and leaves the
    // top byte: 0xAB00FFFF becomes 0xAB021234.
    a.Set(2, 0x1234);
    EXPECT_EQ(a.value, 0xAB021234u);
    SceneEntity::EntityRef b;
    // The top byte differs from a's (0x11 against 0xAB) but the low 24 bits are the same 0x021234,
    // so the two compare equal. Changing the kind to 1 below breaks that.
    b.value = 0x11021234u;
    EXPECT_TRUE(a == b);
    b.Set(1, 0x1234);
    EXPECT_FALSE(a == b);
}

// A request acts when built equals wanted: built goes up by one, capped at 6, and the parent is
// asked in turn. So 2/2 becomes 3/2, and 6/6 stays 6 but still passes up. With 6/0 the two already
// differ, so nothing changes and the parent isn't asked.
TEST_F(SceneEntityTest, RequestRebuildMarksStaleAndPassesUp)
{
    struct Case {
        uint8_t built, wanted, builtAfter;
        bool parentAsked;
    };
    for (const Case c : {Case{6, 6, 6, true}, Case{6, 0, 6, false}, Case{2, 2, 3, true}, Case{5, 5, 6, true}}) {
        CountingEntity* parent = Make(kEntityLocManager, -1, nullptr, 8);
        // The parent starts with equal details so that a request reaching it shows as 2, while 1
        // means it was not asked.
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
    // Every level starts with built equal to wanted, since a level where they differ would stop
    // the request there. Each then goes from 0 to 1.
    for (CountingEntity* e : {outer, middle, inner}) e->builtDetail = e->wantedDetail = 0;
    inner->RequestRebuild();
    for (CountingEntity* e : {outer, middle, inner}) EXPECT_EQ(e->builtDetail, 1);
}

TEST_F(SceneEntityTest, HeightIsTheTopOfTheLocalBoundsTruncated)
{
    CountingEntity* e = Make(kEntityLoc);
    EXPECT_EQ(e->GetHeight(), 0);
    // The top is 150.7, cut to 150 and not rounded to 151. The bottom at -10 doesn't count, or the
    // height would be 160.
    e->node->SetLocalBounds(AABB({-5.0f, -10.0f, -5.0f}, {5.0f, 150.7f, 5.0f}));
    EXPECT_EQ(e->GetHeight(), 150);
}

TEST_F(SceneEntityTest, SoundBusAndTypeByKind)
{
    struct Case {
        int32_t kind, bus, type;
    };
    // Kinds 0, 1 and 2 have buses of their own (11, 10, 9) and the others tried here share 12. For
    // the type, kind 0 gives 4, kind 4 gives 7 and the rest give 5.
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
    // Each weighted kind looks at one bit: kind 1 at value 2, kind 2 at value 1, kind 9 at value
    // 4. So flags 3 give kind 1 its weight of 1 but leave kind 9 at 0, and kind 0 stays at 0 even
    // with all three set.
    for (const Case c : {Case{1, 1, 0.0f}, Case{1, 3, 1.0f}, Case{2, 1, 1.0f}, Case{2, 2, 0.0f}, Case{9, 4, 10.0f},
                         Case{9, 3, 0.0f}, Case{0, 7, 0.0f}}) {
        world->loadFlags = c.flags;
        CountingEntity* e = Make(c.kind);
        EXPECT_FLOAT_EQ(e->GetLoadWeight(), c.weight) << c.kind << " " << c.flags;
        EXPECT_FLOAT_EQ(e->GetModelResource(), c.weight) << "the node owner face";
    }
    // An entity may be made with a null world; it then has no flags to read and weighs 0.
    CountingEntity noWorld(new SceneNode(0), nullptr, kEntityNpc, 0);
    EXPECT_FLOAT_EQ(noWorld.GetLoadWeight(), 0.0f);
}

TEST_F(SceneEntityTest, DestroyingTheOnlyChildClearsTheParentsChildFlag)
{
    CountingEntity* parent = Make(kEntityMapSquare, -1, nullptr, 8);
    CountingEntity* a = Make(kEntityLoc, 0, parent);
    CountingEntity* b = Make(kEntityLoc, 0, parent);
    ASSERT_EQ(parent->node->ChildCount(), 2u);
    // Erasing the unique_ptr destroys the entity at once. The return must follow directly, because
    // erase invalidates the iterator the loop would go on with.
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
    // The remaining child has moved into slot 0, so an index into a node's children doesn't
    // survive a removal.
    EXPECT_EQ(parent->node->Child(0), b->node);
    EXPECT_NE(parent->node->Flags() & NodeHasChildren, 0);
    drop(b);
    EXPECT_EQ(parent->node->ChildCount(), 0u);
    EXPECT_EQ(parent->node->Flags() & NodeHasChildren, 0);
    entities.clear();
    // The parent went with the list just cleared, so a node still live here would be one that its
    // entity failed to release.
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
    // The root's position has just been read, so the chain is marked again from the top before the
    // child is asked. The child's place is then the sum of all three: 100 + 20 + 3 = 123, 1 + 2 +
    // 4 = 7 and 1000 + 2000 + 5 = 3005.
    root->node->MarkDirty(7);
    const Vector3 at = own->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.x, 123.0f);
    EXPECT_FLOAT_EQ(at.y, 7.0f);
    EXPECT_FLOAT_EQ(at.z, 3005.0f);
    for (CountingEntity* e : {root, parent, own}) {
        // Reading the world position settles the position flag on the whole chain but leaves the
        // transform flag set, so a position read doesn't stand in for a transform update.
        EXPECT_EQ(e->node->Flags() & NodePositionDirty, 0);
        EXPECT_NE(e->node->Flags() & NodeTransformDirty, 0);
    }
    // SetHeight replaces the entity's own y of 4 and needs no MarkDirty from the caller: the world
    // height becomes 1 + 2 + 40 = 43. The node and interpolated positions checked after it are the
    // entity's own, without its parents' offsets.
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
    // The premise of the test: being given a child doesn't make a node a group. The walk therefore
    // updates the leaf itself but doesn't go on to the entity under it.
    ASSERT_EQ(leaf->node->Flags() & NodeGroup, 0);
    WalkEntityUpdate(root->node, 0, 1);
    EXPECT_EQ(root->updates, 1);
    EXPECT_EQ(group->updates, 1);
    EXPECT_EQ(inGroup->updates, 1);
    EXPECT_EQ(leaf->updates, 1);
    EXPECT_EQ(underLeaf->updates, 0);
}

// The sound manager with its output open on SDL's dummy driver (set by the test run).
SoundManager* RunningSoundManager()
{
    SoundManager* manager = SoundManager::CreateInstance(nullptr, nullptr, {}, {}, {});
    // Null stands for an output that didn't open, which the tests assert against. The instance
    // exists even then, and TearDown destroys it.
    return manager->StartAudio() ? manager : nullptr;
}

// A request the manager plays from any distance on any level.
SoundRequest Request(int32_t id, int32_t type, int32_t rangeType = SoundManager::kRangeUnlimited)
{
    SoundRequest request;
    request.id = id;
    request.soundType = type;
    request.rangeType = rangeType;
    // The range is in tiles of 512 units, so 100 becomes an outer range of 51200.
    request.range = 100;
    return request;
}

TEST_F(SceneEntityTest, FiveVoicesAtMostAndTheTypesThatPlayOnAfterStopAllSounds)
{
    CountingEntity* e = Make(kEntityPlayer);
    EXPECT_FALSE(e->PlaySound(Request(7, 9))) << "nothing plays without a sound manager";
    SoundManager* manager = RunningSoundManager();
    ASSERT_NE(manager, nullptr);
    // Types that play on after StopAllSounds (4, 14, 7) alternate with types that stop (9, 13), so
    // a mix-up of slots would show.
    const int32_t types[] = {4, 9, 14, 13, 7};
    for (int32_t type : types) EXPECT_TRUE(e->PlaySound(Request(7, type))) << type;
    EXPECT_FALSE(e->PlaySound(Request(8, 3))) << "a sixth sound is dropped";
    EXPECT_EQ(e->ActiveVoices(), 5);
    EXPECT_EQ(e->FindVoice(8), nullptr);
    EXPECT_EQ(manager->ActiveCount(), 5) << "voices of the manager's pool";
    // The entity's slots are empty after StopAllSounds, so the voices are remembered by raw
    // pointer. They belong to the manager's pool, which keeps them alive for the checks below.
    SoundVoice* held[5];
    for (int i = 0; i < 5; ++i) {
        held[i] = e->voices[i].get();
        EXPECT_EQ(held[i]->soundType, types[i]) << "the five are untouched";
        // The owner is kept as an untyped pointer, so the entity must first be cast to its
        // SoundEmitter base: with several bases that address can differ from the entity's own.
        EXPECT_EQ(held[i]->owner, static_cast<const void*>(static_cast<SoundEmitter*>(e)));
        EXPECT_EQ(held[i]->startRequested, 1) << "started (it waits for its sound)";
    }
    manager->Update(0.02f);
    EXPECT_EQ(manager->ActiveCount(), 5) << "the manager leaves an emitter's voices alone";
    e->StopAllSounds();
    EXPECT_EQ(e->ActiveVoices(), 0);
    struct Case {
        int32_t type;
        bool playsOn;
    } cases[] = {{4, true}, {9, false}, {14, true}, {13, false}, {7, true}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].type);
        EXPECT_EQ(held[i]->state == SoundVoice::kStateLoading, cases[i].playsOn);
        EXPECT_EQ(held[i]->owner, static_cast<const void*>(manager)) << "handed back";
    }
    manager->Update(0.02f);
    // Stopped voices still count until the manager's next update takes them back. The three left
    // are types 4, 14 and 7.
    EXPECT_EQ(manager->ActiveCount(), 3) << "the stopped ones go back to the pool";
}

TEST_F(SceneEntityTest, VoicesFollowTheEntityOnTheListenersLevelAndStopByType)
{
    SoundManager* manager = RunningSoundManager();
    ASSERT_NE(manager, nullptr);
    CountingEntity* e = Make(kEntityNpc);
    // Slot order: a positional type-13 loop, a positional type 5, a type 1 (kept where it
    // started), a range-type-4 sound (not moved), one on level 0 only.
    ASSERT_TRUE(e->PlaySound(Request(3, 13, 0)));
    ASSERT_TRUE(e->PlaySound(Request(4, 5, 0)));
    ASSERT_TRUE(e->PlaySound(Request(5, 1, 0)));
    ASSERT_TRUE(e->PlaySound(Request(6, 5)));
    // No range type is given, so this one is unlimited and, unlike the positional ones, keeps its
    // position when the entity moves.
    SoundRequest levelled = Request(7, 9, 0);
    levelled.level = 0;
    ASSERT_TRUE(e->PlaySound(levelled));
    EXPECT_EQ(e->voices[0]->outerRange, 51200) << "100 tiles";
    e->SetPosition(512.0f, 10.0f, 1024.0f);
    EXPECT_TRUE(e->UpdateSounds());
    // The entity stands at height 10 but the moved voices get y 0. Slots 2 and 3 stay at the
    // origin, where they were when the sounds began.
    struct Case {
        float x, y, z;
    } at[] = {{512, 0, 1024}, {512, 0, 1024}, {0, 0, 0}, {0, 0, 0}, {512, 0, 1024}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(e->voices[i]->position.x, at[i].x);
        EXPECT_FLOAT_EQ(e->voices[i]->position.y, at[i].y) << "positions are on the ground plane";
        EXPECT_FLOAT_EQ(e->voices[i]->position.z, at[i].z);
    }
    EXPECT_EQ(e->FindVoice(4), e->voices[1].get());
    EXPECT_TRUE(e->HasVoiceOfType(13));
    // Type 10 is in no slot; 9 itself would be found in slot 4.
    EXPECT_FALSE(e->HasVoiceOfType(9 + 1));

    // The listener moves to level 1: the level-0 voice stops and is handed back a step later.
    manager->listenerLevel = 1;
    // Leaving a voice's level takes two steps: this call stops the voice but keeps its slot, and
    // the next call finds it stopped and empties the slot.
    e->UpdateSounds();
    EXPECT_EQ(e->voices[4]->state, SoundVoice::kStateStopped);
    EXPECT_EQ(e->voices[3]->state, SoundVoice::kStateLoading) << "level -1 plays on every level";
    e->UpdateSounds();
    EXPECT_EQ(e->voices[4], nullptr);

    // The pointer is taken before StopSound empties the slot, so that the voice's state can still
    // be read afterwards.
    SoundVoice* loop = e->voices[0].get();
    e->StopSound(13, 0.15f);
    EXPECT_EQ(loop->state, SoundVoice::kStateStopped) << "no channel yet: stopped at once";
    EXPECT_EQ(e->voices[0], nullptr) << "handed back at once";
    EXPECT_FALSE(e->HasVoiceOfType(13));
    // The end of the sound is set by hand, as no real sound plays here. The entity's Update then
    // has to notice it.
    e->voices[1]->state = SoundVoice::kStateDone;
    e->Update(0, 0, Matrix4x4::Identity());
    // Of the five, slot 4 went with the level, slot 0 by its type and slot 1 as finished, which
    // leaves slots 2 and 3.
    EXPECT_EQ(e->ActiveVoices(), 2) << "a finished voice is handed back by the update";
    manager->Update(0.02f);
    EXPECT_EQ(manager->ActiveCount(), 2);
    // Both voices are remembered before the entity is destroyed, as its slots go with it. The pool
    // keeps the voices themselves until the manager's next update.
    SoundVoice* kept = e->voices[2].get();
    SoundVoice* playsOn = e->voices[3].get();
    entities.clear();
    EXPECT_EQ(kept->state, SoundVoice::kStateStopped) << "destruction stops a type-1 voice";
    EXPECT_EQ(playsOn->state, SoundVoice::kStateLoading) << "and hands a type-5 voice to the manager";
    manager->Update(0.02f);
    // The stopped type-1 voice is back in the pool, and the type-5 voice now belongs to the
    // manager and still waits.
    EXPECT_EQ(manager->ActiveCount(), 1);
}

TEST_F(SceneEntityTest, AnEntityOutlivingTheSoundManagerLetsGoOfItsVoices)
{
    // Two entities are needed because each way of stopping empties the slots it handles:
    // StopAllSounds is tried on one and StopSound on the other, each still holding a voice whose
    // pool is gone.
    ASSERT_NE(RunningSoundManager(), nullptr);
    CountingEntity* e = Make(kEntityNpc);
    CountingEntity* f = Make(kEntityNpc);
    ASSERT_TRUE(e->PlaySound(Request(3, 9)));
    ASSERT_TRUE(f->PlaySound(Request(4, 13)));
    SoundManager::DestroyInstance();  // the pool goes with it
    e->StopAllSounds();
    EXPECT_EQ(e->ActiveVoices(), 0);
    f->StopSound(13, 0.15f);
    EXPECT_EQ(f->ActiveVoices(), 0);
    EXPECT_FALSE(f->UpdateSounds());
}

TEST_F(SceneEntityTest, EntitySoundsByOwnershipBusesAndLevel)
{
    // A player whose reference is the owner id its sounds carry.
    struct OwnedEntity final : SceneEntity {
        using SceneEntity::SceneEntity;
        // The owner id carried by the sounds comes from this reference, so the test can play
        // another player, the local player or the tracked entity by changing ref alone.
        EntityRef GetEntityRef() const override { return ref; }
        EntityRef ref;
    };
    auto owned = std::make_unique<OwnedEntity>(new SceneNode(0), world, kEntityPlayer, 1);
    owned->node->SetOwner(owned.get());
    OwnedEntity* e = owned.get();
    // Without a manager the handler returns with no voice made and nothing kept for later.
    e->soundEventHandler(9, 0, 200, -1, 4, 256);
    EXPECT_EQ(e->ActiveVoices(), 0) << "no sound manager";
    SoundManager* manager = RunningSoundManager();
    ASSERT_NE(manager, nullptr);
    constexpr int32_t kOwn = 0x10, kTracked = 0x20, kOther = 0x30;
    // The manager learns whose sound it is through these two hooks, so they must be set before the
    // cases run.
    manager->isLocalPlayer = [](int32_t owner) { return owner == kOwn; };
    manager->isTrackedEntity = [](int32_t owner) { return owner == kTracked; };
    manager->listenerLevel = 1;
    // The event handler's arguments: id, play count, volume, percentage, range in tiles, rate.
    struct Case {
        // What a sound does depends on its owner. The local player's own is governed by bus 1,
        // ignores the percentage, takes range type 4 and plays even at range 0. Another's is
        // governed by bus 4 and needs a range above 0 and either the listener's level or level -1.
        // When plays is false the last three numbers are not looked at.
        const char* what;
        int32_t owner, percentage, range, level;
        const char* silentBus;
        bool plays;
        int32_t volume, rangeType, outer;
    } cases[] = {
        {"another player's, 10 tiles at 50 %", kOther, 50, 10, 1, nullptr, true, 100, 0, 5120},
        {"the local player's own", kOwn, 50, 10, 1, nullptr, true, 200, 4, 5120},
        {"the local player's own at range 0", kOwn, 50, 0, 1, nullptr, true, 200, 4, 0},
        {"the tracked entity's keeps its volume", kTracked, 50, 10, 1, nullptr, true, 200, 0, 5120},
        {"no percentage", kOther, -1, 10, 1, nullptr, true, 200, 0, 5120},
        {"another's at range 0", kOther, 50, 0, 1, nullptr, false, 0, 0, 0},
        {"on another level", kOther, 50, 10, 2, nullptr, false, 0, 0, 0},
        {"level -1 plays on every level", kOther, 50, 10, -1, nullptr, true, 100, 0, 5120},
        {"bus 4 silent", kOther, 50, 10, 1, "4", false, 0, 0, 0},
        {"bus 4 silent, own", kOwn, 50, 10, 1, "4", true, 200, 4, 5120},
        {"bus 1 silent, own", kOwn, 50, 10, 1, "1", false, 0, 0, 0},
    };
    e->SetPosition(5.0f, 6.0f, 7.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case's voice is let go first, so each case that plays finds its own in slot 0.
        e->StopAllSounds();
        e->ref.value = uint32_t(c.owner);
        e->level = c.level;
        // Both buses are turned up again for each case, or a bus silenced by one case would
        // silence those after it.
        for (int32_t bus : {1, 4}) manager->Audio().FindBus(bus)->SetVolume(1.0f);
        if (c.silentBus != nullptr) manager->Audio().FindBus(std::atoi(c.silentBus))->SetVolume(0.0f);
        e->soundEventHandler(9, 2, 200, c.percentage, c.range, 300);
        ASSERT_EQ(e->ActiveVoices(), c.plays ? 1 : 0);
        if (!c.plays) continue;
        const SoundVoice& v = *e->voices[0];
        EXPECT_EQ(v.id, 9);
        EXPECT_EQ(v.loops, 1) << "a play count of 2 loops once";
        // The percentage scales the volume for another player's sound: 50 % of 200 is 100. With
        // -1, or for the local player or the tracked entity, it stays 200.
        EXPECT_EQ(v.volume, c.volume);
        EXPECT_EQ(v.rangeType, c.rangeType);
        EXPECT_EQ(v.innerRange, 0);
        // The range is given in tiles and stored in units: 10 x 512 = 5120.
        EXPECT_EQ(v.outerRange, c.outer);
        EXPECT_EQ(v.rate, 300);
        EXPECT_EQ(v.bus, 9) << "a player's sound bus";
        EXPECT_EQ(v.soundType, 5);
        EXPECT_EQ(v.area, c.level);
        EXPECT_FLOAT_EQ(v.position.x, 5.0f);
        EXPECT_FLOAT_EQ(v.position.z, 7.0f);
    }
}

TEST_F(SceneEntityTest, ACameraTargetIsABareEntityAtItsPoint)
{
    // The arguments are x, z and then height, so 3000 ends up as z and 250 as y.
    const std::shared_ptr<SceneEntity> target = CreateCameraTarget(1000.0f, 3000.0f, 250.0f, world);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, -1);
    EXPECT_EQ(target->level, 0);
    EXPECT_EQ(target->scene, world);
    ASSERT_NE(target->node, nullptr);
    // The function makes the node and sets its owner itself; the caller has just the shared
    // pointer to hold.
    EXPECT_EQ(target->node->GetOwner(), target.get());
    const Vector3 at = target->GetWorldPosition();
    EXPECT_EQ(at.x, 1000.0f);
    EXPECT_EQ(at.y, 250.0f);
    EXPECT_EQ(at.z, 3000.0f);
    const Quaternion q = target->node->GetRotation();
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

}  // namespace
}  // namespace mrv
