// The NPC's type over a real definition manager: NPC records packed from npcentity.table and
// served by the loopback content server in archive 18 group 0. While the group is held back the
// type stays unresolved; once it arrives the NPC takes its name, combat level and turn rate, and
// its size in the scene update (npc_player_reference.py's turn rates: speed 64 gives pi/16, 2048
// wraps to 0); a stepwise type replaces the mover.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/NpcTypeList.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"

namespace mrv {
namespace {

// These ids are the positions of the fixtures in the group ServedManifest builds, guard first and
// crab second, so reordering that list changes which record each test gets.
constexpr int32_t kGuard = 0;
constexpr int32_t kCrab = 1;

// Swaps archive 18's placeholder for the two NPC fixtures by plain text replacement. The search
// text must match the manifest character for character; if it is absent the result is empty, which
// SetUpTestSuite reports as a failure.
std::string ServedManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string from = test::ArchiveJson(18, {test::GroupJson(0, test::EmptyRecords(1))});
    const size_t at = manifest.find(from);
    if (at == std::string::npos) return std::string();
    return manifest.replace(at, from.size(), test::ArchiveJson(18, {test::FixtureGroup(0, {"npce_guard", "npce_crab"})}));
}

class NpcServedTest : public ::testing::Test {
protected:
    // Packs the content once for the whole suite; the tests share it through s_root. A failed
    // ASSERT leaves only this function, so Start checks s_root again.
    static void SetUpTestSuite()
    {
        const std::string manifest = ServedManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds archive 18";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    // Each test calls this itself because the server switches differ: one holds the group back,
    // the other passes none.
    void Start(const std::vector<std::string>& switches = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(served.Start(s_root, switches));
        // The manager must be ready before its pointer goes into creation and the NPC is made from
        // it.
        ASSERT_TRUE(Until([&] { return served.manager->State() == DefinitionLoadState::Ready; }));
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        view.currentScene = world;
        creation.worldView = &view;
        creation.definitions = served.manager.get();
        // A clock fixed at zero keeps real time out of the NPC; the tests advance it through tick
        // instead.
        creation.clock = [] { return uint64_t(0); };
        npc = CreatePooledNpcEntity(creation, &client, new SceneNode(0), world, 0);
    }
    // Releases the NPC before the world and the manager it was created with, and destroys the
    // registry last. The Exists check covers a Start that stopped before creating it.
    void TearDown() override
    {
        npc.reset();
        view.currentScene.reset();
        world.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        if (SceneNodeRegistry::Exists()) SceneNodeRegistry::Destroy();
    }
    // Updates the manager before every check of done, so a condition sees whatever that update
    // delivered. Returns false on timeout, hence the ASSERT_TRUE around the calls.
    bool Until(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, timeoutMs);
    }

    static inline std::string s_root;
    test::ServedDefinitions served;
    std::shared_ptr<EntityWorld> world;
    CharacterWorldView view;
    CharacterCreation creation;
    CharacterClient client;
    std::shared_ptr<NpcEntity> npc;
    int32_t tick = 10;
};

TEST_F(NpcServedTest, TheTypeResolvesOnceItsRecordArrives)
{
    Start({"--hold", "18/0"});
    // Cleared first so that the 1 expected below can only come from SetTypeId.
    npc->modelDirty = 0;
    npc->SetTypeId(kGuard);
    EXPECT_EQ(npc->typeId, kGuard);
    EXPECT_EQ(npc->modelDirty, 1) << "the model was reset";
    // Waits until the server logs the hold. Without this, a null type below could merely mean that
    // the request had not reached the server yet.
    ASSERT_TRUE(Until([&] {
        npc->TickUpdate(tick++, false, 0);
        return served.content.Has("fault hold 18/0");
    }));
    // Five more rounds give a wrongly resolved type the chance to show up.
    for (int i = 0; i < 5; ++i) {
        served.store->Tick();
        served.manager->Update();
        npc->TickUpdate(tick++, false, 0);
    }
    EXPECT_EQ(npc->activeType, nullptr) << "held back";
    EXPECT_TRUE(npc->IsAwaitingDefinition());
    EXPECT_FALSE(npc->IsVisible());

    // The signal makes the server release the held group; the wait after it ends once the type is
    // set.
    ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(Until([&] {
        npc->TickUpdate(tick++, false, 0);
        return npc->activeType != nullptr;
    }));
    const std::shared_ptr<NpcType>* record = served.manager->Npcs()->Get(kGuard);
    ASSERT_NE(record, nullptr);
    // Comparing shared pointers compares addresses, so an equal copy of the record would fail.
    EXPECT_EQ(npc->activeType, *record) << "the list's shared record";
    EXPECT_FALSE(npc->IsAwaitingDefinition());
    EXPECT_EQ(npc->name, "Guard");
    EXPECT_EQ(npc->combatLevel, 12);
    EXPECT_EQ(npc->size, 1) << "the size follows in the scene update";
    npc->Update(0, tick, Matrix4x4::Identity());
    EXPECT_EQ(npc->size, 2);
    EXPECT_NEAR(npc->turnState.turnRate, 1.963495463e-01f, 1e-6f);
}

TEST_F(NpcServedTest, AStepwiseServedTypeReplacesTheMover)
{
    Start();
    npc->SetTypeId(kGuard);
    ASSERT_TRUE(Until([&] {
        npc->TickUpdate(tick++, false, 0);
        return npc->activeType != nullptr;
    }));
    ASSERT_TRUE(npc->UsesSmoothMovement());
    // Queues a step to 768, 768 so that there is a destination to lose when the mover is replaced;
    // the checks at the end expect the same x and z.
    npc->QueueStep({0, 768.0f, 0.0f, 768.0f, nullptr}, &MoveSpeed::Walk, false);
    const MoveStepEntry destination = npc->GetDestination();
    const CharacterMover* smooth = npc->mover.get();
    npc->SetTypeId(kCrab);
    ASSERT_TRUE(Until([&] {
        npc->TickUpdate(tick++, false, 0);
        return npc->activeType != nullptr;
    }));
    EXPECT_EQ(npc->name, "Crab");
    // No Update call precedes these checks, so the new mover and turn rate must not depend on one,
    // unlike the size in the test above.
    EXPECT_FALSE(npc->UsesSmoothMovement());
    EXPECT_NE(npc->mover.get(), smooth);
    EXPECT_EQ(npc->GetDestination().x, destination.x);
    EXPECT_EQ(npc->GetDestination().z, destination.z);
    EXPECT_NEAR(npc->turnState.turnRate, 0.0f, 1e-6f) << "2048 wraps to 0";
}

}  // namespace
}  // namespace mrv
