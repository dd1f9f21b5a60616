// The inventory store over the definition manager loading record-packer records from the loopback
// content server (a 28-slot inventory type, objects with parameters and categories, a parameter
// default), and the three inventory packets over a ciphered world connection from the loopback
// game server, read by the dispatcher through the registered table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/handlers/tests/CipheredSession.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/state/ChangeTracker.h"
#include "client/state/InventoryStore.h"
#include "client/state/RequirementDefinitions.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// Drives the inventory store in two ways: by direct calls against served definition records, and
// by scripted packet sessions that reach the same store through the dispatcher. Suite setup packs
// and serves the definitions once and waits until the needed records have settled; a new store is
// then built over that shared manager for each case. The packet cases extend this fixture with a
// handler context, and their play helper runs one session to its marker and returns the ids posted
// meanwhile. Definitions must be loaded before a case starts, because slot counts, parameter
// defaults and categories are read from them synchronously.
constexpr int32_t kBag = 7;        // type 7 declares 28 slots
// Must agree with the inv_slots_28 record: loading is polled until the manager reports exactly
// this count, so a mismatch shows up as a timeout in suite setup, not as a failed slot check.
constexpr int32_t kSlots = 28;
constexpr int32_t kParam = 10;     // default 5
constexpr int32_t kBitVar = 1;     // all of variable 4
// Removing it ends every session: the last id posted on the inventory ring.
constexpr int32_t kEndMarker = 65535;

// Builds one file entry for the manifest, for example id 7 with the path ending in
// /inv_slots_28.dat. The path goes into the JSON unescaped, so the fixture directory must not
// contain quotes or backslashes.
std::string FixtureFile(uint32_t id, const char* name)
{
    return "{\"id\": " + std::to_string(id) + ", \"path\": \"" + std::string(MRV_RECORD_FIXTURES) + "/" + name +
           ".dat\"}";
}

// The definition set with inventory type 7 (group 5), parameter 10 (group 11), variable 4 and
// bit-variable 1 over it, and objects 0 (category 3, parameter 10 = 7), 1 (no category, only
// parameter 11) and 2 (the empty record); object 3 is absent.
std::string InventoryManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    // Each swap is a plain text replacement, so the old text must match the base manifest
    // character for character, spacing included. The first swap also inserts group 5 in front of
    // group 11.
    const struct {
        std::string from, to;
    } swaps[] = {
        {test::GroupJson(11, {{0, "00"}, {1, "00"}, {2, "00"}, {5, "00"}}),
         "{\"id\": 5, \"files\": [" + FixtureFile(kBag, "inv_slots_28") + "]}, {\"id\": 11, \"files\": [" +
             FixtureFile(kParam, "param_default5") + "]}"},
        {test::GroupJson(60, test::EmptyRecords(4)), test::GroupJson(60, {{4, "030100"}})},
        {test::GroupJson(69, test::EmptyRecords(2)), test::GroupJson(69, {{kBitVar, "0100000402001f00"}})},
        {"{\"id\": 19, \"groups\": [" + test::GroupJson(0, test::EmptyRecords(2)),
         "{\"id\": 19, \"groups\": [{\"id\": 0, \"files\": [" + FixtureFile(0, "obj_category3_param10") + ", " +
             FixtureFile(1, "obj_no_category") + ", {\"id\": 2, \"hex\": \"00\"}]}"},
    };
    for (const auto& swap : swaps) {
        const size_t at = manifest.find(swap.from);
        // An empty result tells the suite setup that the base set has changed. Carrying on would
        // serve definitions without the records the cases expect.
        if (at == std::string::npos) return std::string();
        manifest.replace(at, swap.from.size(), swap.to);
    }
    return manifest;
}

// Shared by the cases of a suite, since packing and loading are slow. The packet fixture inherits
// the static setup and teardown, so its suite builds a set of its own after this one has been
// deleted and reset to null.
test::ServedDefinitions* g_definitions = nullptr;

// Ready, and every record the cases read is loaded.
bool Loaded(DefinitionManager& manager)
{
    // Meant to be polled: asking for a record is also what gets it loaded, so early calls return
    // false while the later ones find the results.
    if (!manager.IsLoadingComplete()) return false;
    const ArchiveStatus* status = ArchiveStatus::Pending;
    bool ready = Inventory::TypeSlotCount(&manager, kBag) == kSlots && manager.GetVarBitType(kBitVar) != nullptr;
    // The lookup stands before "&& ready" so that the parameter is requested even while an earlier
    // record is still missing.
    ready = manager.GetParamType(kParam, &status) != nullptr && ready;
    // Object 3 has no record, so the test is that its status has left Pending, not that it is
    // Ready. Demanding Ready would never succeed.
    for (int32_t id = 0; id <= 3; ++id) {
        manager.Objects()->Get(id, &status);
        ready = ready && status != ArchiveStatus::Pending;
    }
    return ready;
}

class InventoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = InventoryManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced here";
        std::string log;
        const std::string root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(root.empty()) << log;
        g_definitions = new test::ServedDefinitions();
        ASSERT_TRUE(g_definitions->Start(root));
        // The manager advances only when updated, so every tick of the store also calls Update
        // before checking the records.
        ASSERT_TRUE(g_definitions->store->TickUntil([] {
            g_definitions->manager->Update();
            return Loaded(*g_definitions->manager);
        }, 30000)) << "the definitions did not load";
    }
    static void TearDownTestSuite()
    {
        delete g_definitions;
        g_definitions = nullptr;
    }

    void SetUp() override
    {
        // A setup that stopped before creating the definitions leaves this pointer null; the
        // assertion ends the case before the manager is dereferenced.
        ASSERT_NE(g_definitions, nullptr);
        manager = g_definitions->manager.get();
        store = std::make_unique<InventoryStore>(manager);
    }

    // Borrowed from the suite's definitions, which outlive the case; the store beside it is owned
    // and starts empty every time.
    DefinitionManager* manager = nullptr;
    std::unique_ptr<InventoryStore> store;
};

std::vector<int32_t> Keys(const InventoryStore& store)
{
    std::vector<int32_t> keys;
    for (const InventoryStore::Record& r : store.Records()) keys.push_back(r.key);
    return keys;
}

TEST_F(InventoryTest, RecordsAreKeyedByIdAndFlagInKeyOrder)
{
    store->ResetInventory(kBag, 1);
    store->ResetInventory(3, 0);
    store->ResetInventory(kBag, 0);
    store->ResetInventory(kBag, 2);  // only the lowest flag bit counts
    // The key is id * 2 plus the flag bit: 3 with flag 0 gives 6, 7 with flag 0 gives 14 and 7
    // with flag 1 gives 15. Flag 2 has a clear low bit, so it resets 14 instead of adding a fourth
    // record. Key 15 was inserted first, yet the list comes back sorted.
    EXPECT_EQ(Keys(*store), (std::vector<int32_t>{6, 14, 15}));
    ASSERT_NE(store->Find(kBag, 0), store->Find(kBag, 1));
    EXPECT_EQ(store->Find(kBag, 1)->Id(), kBag);
    store->Remove(kBag, 0);
    store->Remove(99, 0);  // missing: nothing changes
    EXPECT_EQ(Keys(*store), (std::vector<int32_t>{6, 15}));
    EXPECT_EQ(store->Find(kBag, 0), nullptr);
    store->Clear();
    EXPECT_TRUE(store->Records().empty());
}

TEST_F(InventoryTest, SlotsGrowToTheTypesCountOrTheWrittenSlotAndVariableSetsOnlyWhenAsked)
{
    Inventory& bag = store->ResetInventory(kBag, 0);
    for (int32_t s = 0; s < kSlots; ++s) {
        // Slot 0 already sizes the bag to 28 slots. Asking for variables once, at slot 4, then
        // makes 28 sets, and the later calls without variables neither add nor drop any.
        bag.EnsureSize(s, s == 4);
        bag.SetSlot(s, s, 1);
    }
    ASSERT_EQ(bag.SlotCount(), size_t(kSlots));
    EXPECT_EQ(bag.VariableSetCount(), size_t(kSlots));
    Inventory& reset = store->ResetInventory(kBag, 0);
    EXPECT_EQ(reset.SlotCount(), 0u);
    EXPECT_EQ(reset.VariableSetCount(), 0u);
    // The target size is the larger of the type's count and slot + 1, here max(28, 1) = 28.
    reset.EnsureSize(0, false);
    ASSERT_EQ(reset.SlotCount(), size_t(kSlots));
    for (const InventorySlot& s : reset.Slots()) EXPECT_TRUE(s.object == -1 && s.count == 0);
    EXPECT_EQ(reset.VariableSetCount(), 0u) << "without variables no set is made";
    reset.EnsureSize(3, true);
    EXPECT_EQ(reset.VariableSetCount(), size_t(kSlots)) << "sets up to the target size";
    // max(28, 51) = 51 slots, but the sets stay at 28 because none were asked for. The two sizes
    // can therefore differ, and code indexing the sets must not rely on the slot count.
    reset.EnsureSize(50, false);
    EXPECT_EQ(reset.SlotCount(), 51u);
    EXPECT_EQ(reset.VariableSetCount(), size_t(kSlots));
    reset.EnsureSize(60, true);
    EXPECT_EQ(reset.SlotCount(), 61u);
    EXPECT_EQ(reset.VariableSetCount(), 61u);

    // A type without a record declares no slots: a write sizes to the slot + 1.
    Inventory& plain = store->ResetInventory(500, 0);
    // With zero declared slots the target is max(0, 3 + 1) = 4.
    plain.EnsureSize(3, false);
    EXPECT_EQ(plain.SlotCount(), 4u);
}

TEST_F(InventoryTest, ReadsOutsideTheSlotsGiveEmptyValues)
{
    Inventory& bag = store->ResetInventory(kBag, 0);
    bag.EnsureSize(0, false);
    bag.SetSlot(0, 4, 9);
    const VarBitTypeRef bits = manager->GetVarBitType(kBitVar);
    const struct {
        int32_t object, count, bits;
        int32_t slot;
    } cases[] = {{-1, 0, 0, -1}, {-1, 0, 0, kSlots}, {4, 9, 0, 0}, {-1, 0, 0, 1}};
    // The slots tried are one below the range, one past its end, a filled one and an empty one.
    // Slot 0 holds 9 of object 4 but still reads 0 bits, since no variable set was ever made.
    for (const auto& c : cases) {
        EXPECT_EQ(bag.GetObject(c.slot), c.object) << c.slot;
        EXPECT_EQ(bag.GetCount(c.slot), c.count) << c.slot;
        EXPECT_EQ(bag.GetSlotVariableBits(c.slot, bits), c.bits) << c.slot;
    }
    // 27 of the 28 slots hold -1 here, so a plain comparison with the object id would match them.
    EXPECT_EQ(bag.CountObject(-1), 0) << "empty slots are not counted";
    EXPECT_EQ(store->ResetInventory(8, 0).CountObject(4), 0);
}

TEST_F(InventoryTest, SumsCountsAndFreeSlotsReadTheObjectAndParameterRecords)
{
    Inventory& bag = store->ResetInventory(kBag, 0);
    // Object 0: category 3, parameter 10 = 7; 1: no category, no parameter 10; 2: the empty
    // record; 3: no record (the default one).
    const InventorySlot slots[] = {{0, 2}, {-1, 5}, {1, 3}, {0, 0}, {2, 1}, {3, 4}};
    for (int32_t s = 0; s < 6; ++s) {
        bag.EnsureSize(s, false);
        bag.SetSlot(s, slots[s].object, slots[s].count);
    }
    // The first row adds up per slot: 2 * 7 = 14, 3 * 5 = 15, 0, 1 * 5 = 5 and 4 * 5 = 20, giving
    // 54. Objects lacking the parameter use its default of 5. Without multiplying, each slot with
    // a positive count adds its value once: 7 + 5 + 5 + 5 = 22. Slot 1 has a count of 5 but no
    // object and adds nothing.
    const struct {
        int32_t param;
        bool multiply;
        int32_t sum;
    } sums[] = {
        {kParam, true, 2 * 7 + 3 * 5 + 0 * 7 + 1 * 5 + 4 * 5},  // 54
        {kParam, false, 7 + 5 + 5 + 5},                         // count-0 slot skipped
        {11, true, 3 * 1},                                      // no parameter record: default 0
        {99, false, 0},
    };
    for (const auto& s : sums) EXPECT_EQ(bag.SumParam(s.param, s.multiply), s.sum) << s.param << " " << s.multiply;
    EXPECT_EQ(bag.CountObject(0), 2);
    EXPECT_EQ(bag.CountByCategory(3), 2);
    // Objects 1, 2 and 3 have no category and count 3 + 1 + 4 = 8; the empty slot's count of 5
    // stays out.
    EXPECT_EQ(bag.CountByCategory(-1), 3 + 1 + 4) << "65535 reads -1";
    EXPECT_EQ(bag.CountByCategory(65535), 0);
    // Empty stored slots plus declared minus stored: 23 + 28 - 28 = 23. Slot 3 holds object 0 with
    // count 0 and is still occupied, which is why five are taken and not four.
    EXPECT_EQ(bag.FreeSlots(kBag), (kSlots - 5) + kSlots - kSlots);

    Inventory& full = store->ResetInventory(kBag, 1);
    for (int32_t s = 0; s < 40; ++s) {
        full.EnsureSize(s, false);
        full.SetSlot(s, 0, 1);
    }
    // The result may go negative: no empty slots, 28 declared and 40 stored give -12. Callers
    // can't treat it as unsigned.
    EXPECT_EQ(full.FreeSlots(kBag), 0 + kSlots - 40) << "more stored than declared";
    EXPECT_EQ(InventoryStore(nullptr).ResetInventory(kBag, 0).FreeSlots(kBag), 0) << "no definitions: no slots";
}

// The quest and requirement-list checks' lookups through the same manager: requirement lists 0
// and 1 (archive 57) are empty records; the level tables hold no entries.
TEST_F(InventoryTest, TheManagerServesTheQuestAndRequirementLookups)
{
    ManagerRequirementDefinitions lookups(manager);
    ASSERT_TRUE(lookups.Ready());
    EXPECT_NE(lookups.PlayerVarType(4), nullptr);
    EXPECT_EQ(lookups.PlayerVarType(3), manager->GetVarType(FindVarDomain(0), 3));
    EXPECT_EQ(lookups.VarBitType(kBitVar), manager->GetVarBitType(kBitVar));
    EXPECT_EQ(lookups.RequirementListCount(), 2);
    const ArchiveStatus* status = ArchiveStatus::Pending;
    std::shared_ptr<RequirementListType> list;
    // The list's contents arrive later than the count, so the lookup is repeated while the store
    // ticks until its status settles.
    ASSERT_TRUE(g_definitions->store->TickUntil([&] {
        list = lookups.RequirementList(1, &status);
        return status != ArchiveStatus::Pending;
    }, 10000));
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Id(), 1);
    EXPECT_EQ(lookups.StatDefinition(0), nullptr);

    // Without a manager every lookup used here still answers. Note the uneven "no data" values:
    // the quest count is -1 while the requirement-list count is 0. The status was Ready before the
    // call, so Missing shows that the lookup writes it.
    ManagerRequirementDefinitions none(nullptr);
    EXPECT_FALSE(none.Ready());
    EXPECT_EQ(none.PlayerVarType(4), nullptr);
    EXPECT_EQ(none.Quest(0), nullptr);
    EXPECT_EQ(none.QuestCount(), -1);
    EXPECT_EQ(none.RequirementList(1, &status), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(none.RequirementListCount(), 0);
}

// The packets: each script ends by removing the marker inventory; the session lasts until its
// id reaches the ring (bounded).
class InventoryPacketsTest : public InventoryTest {
protected:
    void SetUp() override
    {
        // The base setup comes first because the context takes its manager and store pointers from
        // it.
        InventoryTest::SetUp();
        context.definitions = manager;
        context.changes = &changes;
        context.inventories = store.get();
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
    }
    void TearDown() override
    {
        // The dispatcher goes before the handlers are uninstalled, and the handlers must let go of
        // the context because it is destroyed with the fixture.
        dispatcher.reset();
        InstallServerHandlers(nullptr);
    }

    const ChangeTracker::Ring& Ring() const { return changes.GetRing(ChangeTracker::kInventoryRing); }

    // Plays the script; the ids posted on the inventory ring during it (the marker's left out)
    // and the log lines come back.
    std::vector<int32_t> Play(const std::string& script, std::string* logged = nullptr)
    {
        // The ring's count is a running total and doesn't restart between sessions, so each call
        // remembers where its own posts begin.
        const uint32_t before = Ring().count;
        test::GameServerProcess game;
        // The marker works although inventory 65535 never exists, because a removal posts its id
        // even when nothing is there. The script is glued on in front, so it must end with a
        // newline.
        EXPECT_TRUE(game.Start("seed 1 2 3 4\n" + script + "inventory-remove 65535 1\n"));
        std::shared_ptr<ServerConnection> world = dispatcher->World();
        EXPECT_TRUE(test::ConnectCiphered(*world, game.WorldPort()));
        bool ended = false;
        const std::string log = test::LoggedSession([&] {
            dispatcher->Process(true);
            // The count has to move first: after an earlier call the newest entry is already the
            // marker, and without that check a second call would end before reading a packet.
            return ended = Ring().count != before && Ring().buffer[(Ring().count - 1) & 63] == kEndMarker;
        });
        EXPECT_TRUE(ended) << "the session's last packet arrived";
        world->Close();
        if (logged != nullptr) *logged = log;
        std::vector<int32_t> posted;
        // Positions wrap at 64. Starting at 62 with a final count of 66, it reads entries 62, 63
        // and 0 and leaves out the marker at 1. A script posting more than 63 ids would overwrite
        // its own earliest ones.
        for (uint32_t i = before; i + 1 < Ring().count; ++i) posted.push_back(Ring().buffer[i & 63]);
        return posted;
    }

    // Returns a copy, so a snapshot taken before a session stays unchanged by it. A missing
    // inventory looks the same as one without slots; cases that care call Find.
    std::vector<InventorySlot> SlotsOf(int32_t id, int32_t flag)
    {
        Inventory* inventory = store->Find(id, flag);
        return inventory != nullptr ? inventory->Slots() : std::vector<InventorySlot>();
    }
    int32_t SlotVariable(int32_t id, int32_t flag, int32_t slot, int32_t key)
    {
        Inventory* inventory = store->Find(id, flag);
        SimpleVarDomain* variables = inventory != nullptr ? inventory->SlotVariables(slot) : nullptr;
        // -999 stands for no inventory or no variable set, and is distinct from the -1 and 0 that
        // cases expect as real values.
        return variables != nullptr ? variables->FindCopy(key).AsInt() : -999;
    }

    ChangeTracker changes;
    HandlerContext context;
    test::RecordingDispatcherHost host;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

TEST_F(InventoryPacketsTest, AFullUpdateReplacesTheSlotsAndSizesThemToTheType)
{
    // Objects travel as id + 1, so 0005 is object 4 and 0000 is an empty slot. A count byte of FF
    // announces a four-byte count. In the flags byte, bit 0 picks the inventory and bit 1 says
    // that variables follow each filled slot, so 03 means both. The posted id carries no flag,
    // hence 261 twice.
    const std::vector<int32_t> posted = Play(
        // Inventory 7: objects 4 (1), none, 9 (1,000,000: FF 000F4240).
        "packet 108 0007 00 0003 0005 01 0000 00 000A FF000F4240\n"
        // Inventory 261 (01 05) with flag 1: slot 0 with variable 4 = 0x01020304.
        "packet 108 0105 03 0001 0002 01 01 0004 01020304\n"
        "packet 108 0105 02 0000\n");  // the same id with flag 0: empty
    EXPECT_EQ(posted, (std::vector<int32_t>{7, 261, 261}));
    const std::vector<InventorySlot> bag = SlotsOf(kBag, 0);
    ASSERT_EQ(bag.size(), size_t(kSlots));
    const InventorySlot sent[] = {{4, 1}, {-1, 0}, {9, 1000000}};
    for (size_t s = 0; s < bag.size(); ++s) {
        const InventorySlot want = s < 3 ? sent[s] : InventorySlot{};
        EXPECT_TRUE(bag[s].object == want.object && bag[s].count == want.count) << "slot " << s;
    }
    EXPECT_EQ(store->Find(kBag, 0)->VariableSetCount(), 0u);
    Inventory* flagged = store->Find(261, 1);
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(flagged->SlotCount(), 1u) << "type 261 declares no slots";
    EXPECT_EQ(flagged->GetObject(0), 1);
    EXPECT_EQ(flagged->GetSlotVariableBits(0, manager->GetVarBitType(kBitVar)), 0x01020304);
    ASSERT_NE(store->Find(261, 0), nullptr);
    EXPECT_EQ(store->Find(261, 0)->SlotCount(), 0u);

    // N = 0 leaves no slots at all and still posts the id.
    EXPECT_EQ(Play("packet 108 0007 00 0000\n"), (std::vector<int32_t>{7}));
    EXPECT_EQ(store->Find(kBag, 0)->SlotCount(), 0u);
}

TEST_F(InventoryPacketsTest, APartialUpdateWritesTheListedSlots)
{
    // A partial update has no entry count; entries run to the end of the payload. Slots below 128
    // take one byte, larger ones two with the top bit set: 8100 less 8000 is 256. The high slot
    // comes first, so writing slot 5 afterwards must not shrink the inventory.
    const std::vector<int32_t> posted = Play(
        // Created by the first partial update: slot 256 (81 00) and slot 5 (05).
        "packet 49 0007 00 8100 0003 02 05 0004 FF000F4240\n"
        // Flags bit 1: slot 2 with variables 4 = 9 and 5 = -1; slot 3 (03 00 00) emptied and
        // nothing more read for it; slot 6 with none.
        "packet 49 0007 02 02 0006 01 02 0004 00000009 0005 FFFFFFFF 03 0000 06 0007 03 00\n");
    EXPECT_EQ(posted, (std::vector<int32_t>{7, 7}));
    Inventory* bag = store->Find(kBag, 0);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->SlotCount(), 257u);
    const struct {
        int32_t slot, object, count;
    } slots[] = {{256, 2, 2}, {5, 3, 1000000}, {2, 5, 1}, {3, -1, 0}, {6, 6, 3}, {0, -1, 0}, {255, -1, 0}};
    for (const auto& s : slots) {
        EXPECT_EQ(bag->GetObject(s.slot), s.object) << s.slot;
        EXPECT_EQ(bag->GetCount(s.slot), s.count) << s.slot;
    }
    // The 257 slots don't matter here: the sets grow to max(28, 2 + 1) = 28.
    EXPECT_EQ(bag->VariableSetCount(), size_t(kSlots)) << "sets up to the type's count for slot 2";
    EXPECT_EQ(SlotVariable(kBag, 0, 2, 4), 9);
    EXPECT_EQ(SlotVariable(kBag, 0, 2, 5), -1);

    // n = 0 clears slot 2's variables (its set stays); slot 40 has no set and gets none.
    EXPECT_EQ(Play("packet 49 0007 02 02 0006 01 00 28 0001 01 00\n"), (std::vector<int32_t>{7}));
    ASSERT_NE(bag->SlotVariables(2), nullptr);
    EXPECT_EQ(bag->SlotVariables(2)->Count(), 0u);
    EXPECT_EQ(bag->VariableSetCount(), size_t(kSlots));
    EXPECT_EQ(bag->GetObject(40), 0);
    EXPECT_EQ(bag->GetObject(256), 2) << "unlisted slots stay";
}

TEST_F(InventoryPacketsTest, ARemovalNamesItsIdLowByteFirstAndPostsEvenWhenMissing)
{
    // Two inventories share id 261 and differ in the flag and in the object held, 1 against 2, so
    // removing the wrong one would show. The full update writes the id as 01 05, while the removal
    // below spells it 05 01.
    Play("packet 108 0105 01 0001 0002 01\n"
         "packet 108 0105 00 0001 0003 01\n");
    ASSERT_NE(store->Find(261, 1), nullptr);
    EXPECT_EQ(Play("packet 67 050101\n"     // inventory 261, flag 1
                   "packet 67 050101\n"     // again: missing now
                   "packet 67 0900FE\n"),   // inventory 9, flag 0 (the other bits ignored): never existed
              (std::vector<int32_t>{261, 261, 9}));
    EXPECT_EQ(store->Find(261, 1), nullptr);
    ASSERT_NE(store->Find(261, 0), nullptr) << "the flag-0 inventory is another one";
    EXPECT_EQ(store->Find(261, 0)->GetObject(0), 2);
}

TEST_F(InventoryPacketsTest, CutEntriesFailThePacketWithNothingAppliedOrPosted)
{
    // Gives the bag known contents, object 1 with count 5 in slot 1, for the broken packets to
    // leave alone.
    Play("packet 49 0007 00 01 0002 05\n");
    const std::vector<InventorySlot> before = SlotsOf(kBag, 0);
    std::string log;
    const std::vector<int32_t> posted = Play(
        "packet 49 0007 00 02 0003 05 04 0004\n"            // the second entry's count is missing
        "packet 49 0007 02 02 0003 05 01 0004 0000\n"       // a variable cut short
        "packet 108 0007 00 0002 0002 05\n"                 // the second entry is missing
        "packet 108 0007 00 00\n",                          // the slot count is cut
        &log);
    // In the first packet the entry for slot 2 is complete, yet it must not be applied: a packet
    // is read to its end before the store is touched. The marker was still received, so a failed
    // packet doesn't end the session either.
    EXPECT_TRUE(posted.empty());
    const std::vector<InventorySlot> after = SlotsOf(kBag, 0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t s = 0; s < after.size(); ++s) EXPECT_TRUE(after[s].object == before[s].object && after[s].count == before[s].count);
    size_t lines = 0;
    for (const char* line : {"Server packet 49: payload cut short", "Server packet 108: payload cut short"}) {
        // The search resumes one character past each hit, so repeated messages are counted
        // separately: two per packet type make the four expected.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    }
    EXPECT_EQ(lines, 4u) << log;
}

TEST_F(InventoryPacketsTest, AfterTheStoreIsEmptiedAPartialUpdateMakesTheInventoryAfresh)
{
    Play("packet 108 0007 00 0002 0002 05 0003 06\n");
    ASSERT_EQ(store->Find(kBag, 0)->GetCount(1), 6);
    store->Clear();  // what every main-state change does
    EXPECT_EQ(Play("packet 49 0007 00 04 0009 02\n"), (std::vector<int32_t>{7}));
    const std::vector<InventorySlot> bag = SlotsOf(kBag, 0);
    ASSERT_EQ(bag.size(), size_t(kSlots));
    // Slots 0 and 1 were filled before the store was cleared. Finding them empty proves that the
    // update built a new inventory and didn't revive the old contents.
    for (size_t s = 0; s < bag.size(); ++s) {
        EXPECT_EQ(bag[s].object, s == 4 ? 8 : -1) << s;
        EXPECT_EQ(bag[s].count, s == 4 ? 2 : 0) << s;
    }
}

TEST_F(InventoryPacketsTest, TheGameServersEncodersWriteWhatTheHandlersRead)
{
    // The values sit on encoding edges: slot 300 needs the two-byte form, and a count of 255
    // equals the byte that announces a long count, so it has to be sent in the long form to read
    // back as 255.
    EXPECT_EQ(Play("inventory-full 7 2 4,1,4=5 -1,0\n"
                   "inventory-partial 7 0 300:9,255 3:-1,0\n"
                   "inventory-full 261 1 1,2\n"
                   "inventory-remove 261 1\n"),
              (std::vector<int32_t>{7, 7, 261, 261}));
    Inventory* bag = store->Find(kBag, 0);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->GetObject(0), 4);
    // The variable came with the full update and survives the partial one, which carries no
    // variables and doesn't list slot 0.
    EXPECT_EQ(SlotVariable(kBag, 0, 0, 4), 5);
    EXPECT_EQ(bag->GetObject(300), 9);
    EXPECT_EQ(bag->GetCount(300), 255);
    EXPECT_EQ(store->Find(261, 1), nullptr);
}

}  // namespace
}  // namespace mrv
