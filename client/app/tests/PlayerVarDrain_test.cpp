// Over the game client, the tick drains the real player variable store: each id that
// VarDomainStore::CollectChanges gives lands in ring 0 of the change tracker, and variables of
// client codes 5 and 6 set the menu-option and chat-effects flags from their values; a main-state
// change empties the variables and the inventory store.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "client/state/ChangeTracker.h"
#include "client/app/TickPlayerState.h"
#include "client/app/tests/ClientTickTestSupport.h"
#include "client/state/InventoryStore.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using test::Int;

class PlayerVarDrainTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        for (int32_t id = 1; id <= 4; ++id) types.Add("var_type1", 0, id);
        store = std::make_unique<VarDomainStore>();
        store->AttachDefinitions(&types);
        face = std::make_unique<TickPlayerState>(*store, &inventories);
        FrameClock::Reset();
        FrameClock::UpdateAt(uint64_t(10000) * 1000000u);
        // Set before the rig is built, because the same modules go both to its constructor and to
        // AttachSubsystems below.
        modules.changes = &tracker;
        rig = std::make_unique<test::ClientRig>(true, modules);
        rig->host.state = MainState::Lobby;
        ClientNeighbours neighbours = rig->n.All();
        neighbours.playerState = face.get();
        rig->client->AttachSubsystems(neighbours, modules);
        // Variable 2 carries client code 5 and variable 3 carries code 6; variable 1 has no code,
        // so it can show up only in the ring.
        rig->n.defs.clientCodes = {{2, 5}, {3, 6}};
    }
    void TearDown() override
    {
        // Users go before what they use: the client in the rig points at face, and face was built
        // over *store.
        rig.reset();
        face.reset();
        store.reset();
        FrameClock::Reset();
        test::VarDefinitionsTest::TearDown();
    }
    VarTypeRef Type(int32_t id) { return types.types.at({0, id}); }

    test::DecodedVarTypes types;
    InventoryStore inventories{nullptr};
    std::unique_ptr<VarDomainStore> store;
    std::unique_ptr<TickPlayerState> face;
    ChangeTracker tracker;
    ClientModules modules;
    std::unique_ptr<test::ClientRig> rig;
};

TEST_F(PlayerVarDrainTest, EveryCollectedIdReachesRingZeroAndTheCodedOnesSetTheFlags)
{
    store->SetFromServer(Type(1), Int(9));
    store->SetFromServer(Type(2), Int(4));
    store->SetFromServer(Type(3), Int(0));
    rig->Tick();
    EXPECT_TRUE(rig->client->menuOptionFlag) << "code 5 with a value other than 0";
    EXPECT_TRUE(rig->client->chatEffectsFlag) << "code 6 with the value 0";
    const ChangeTracker::Ring& ring = tracker.GetRing(0);
    ASSERT_EQ(ring.count, 3u);
    // Compared as a set, so the order in which the store gives its changes doesn't matter.
    std::set<int32_t> posted(ring.buffer.begin(), ring.buffer.begin() + 3);
    EXPECT_EQ(posted, (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(store->CollectChanges(), -1) << "the tick drained the store";

    // Both values cross over, so each flag must be cleared as well as set: code 5 goes from 4 to
    // 0, code 6 from 0 to 5.
    store->SetFromServer(Type(2), Int(0));
    store->SetFromServer(Type(3), Int(5));
    rig->Tick();
    EXPECT_FALSE(rig->client->menuOptionFlag);
    EXPECT_FALSE(rig->client->chatEffectsFlag);
    // The ring keeps the first tick's entries: 3 + 2 = 5, with ids 2 and 3 posted a second time.
    EXPECT_EQ(tracker.GetRing(0).count, 5u);
}

TEST_F(PlayerVarDrainTest, AMainStateChangeEmptiesTheVariablesAndTheInventoryStore)
{
    store->SetFromServer(Type(1), Int(9));
    Inventory& bag = inventories.ResetInventory(7, 0);
    bag.EnsureSize(3, true);
    bag.SetSlot(3, 11, 2);
    inventories.ResetInventory(7, 1);
    ASSERT_EQ(inventories.Records().size(), 2u);
    // No tick runs in this test, so the state change alone must empty both stores, including the
    // change to variable 1 that was never drained.
    rig->client->OnMainStateChange(30, 10);
    EXPECT_TRUE(inventories.Records().empty());
    EXPECT_EQ(inventories.Find(7, 0), nullptr);
    EXPECT_EQ(store->ServerValues().Count(), 0u);
}

}  // namespace
}  // namespace mrv
