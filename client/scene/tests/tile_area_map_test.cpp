// The per-tile modules against the world view's loaded area: widening, eviction at and beyond
// the borders, more evictions than the in-place key list holds, clears that reset requests and
// remove piles, and main-state changes; the entity lists' lookups.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/tests/ItemStackTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Places loc requests and item piles on tiles inside and outside a loaded area, moves that area,
// and checks which entries the per-tile maps keep. The usual path is SetLoadedArea on the shared
// world view, then UpdateArea on the map, which takes its bounds from the view and evicts
// according to its area mode. The tests keep their own shared pointers to what they insert, so an
// eviction can be seen in the object itself, through reset fields, use counts or removal calls.
// The later tests check key order, the player and NPC lookups, and a world entry that hands mode
// and base to both maps at once.
std::shared_ptr<LocRequest> Request(int32_t x, int32_t z)
{
    auto r = std::make_shared<LocRequest>();
    r->level = 1;
    r->x = x;
    r->z = z;
    r->pending = true;
    r->locId = 77;
    r->animationId = 5;
    r->customisation = std::make_shared<LocCustomisation>();
    return r;
}

// Request gives level, pending, both ids and the customisation values that differ from these, so a
// reset that skips one of them is caught.
bool IsCleared(const LocRequest& r)
{
    return r.level == -1 && r.x == 0 && r.z == 0 && !r.pending && r.locId == -1 && r.animationId == -1 &&
           !r.customisation;
}

class TileAreaMapTest : public ::testing::Test {
protected:
    // Only x and z vary in the key, so two calls with the same tile produce equal keys. The
    // returned pointer is a second owner beside the map, which lets a test inspect the request
    // after it was evicted.
    std::shared_ptr<LocRequest> Add(int32_t x, int32_t z)
    {
        auto r = Request(x, z);
        queue.Entries().Insert(PositionKey{2, 1, x, z, 1}, r);
        return r;
    }

    // Declared before the queue because the queue is built with its address; members are destroyed
    // in reverse order, so the view also outlives the queue.
    WorldViewModule view;
    LocRequestQueue queue{&view};
};

TEST_F(TileAreaMapTest, StartsInModeThreeWithZeroBoundsAndRoomForTheQueue)
{
    EXPECT_EQ(queue.AreaMode(), 3);
    EXPECT_FALSE(queue.Flag());
    // The OR of the four bounds is zero only if each one is zero, negative values included.
    EXPECT_EQ(queue.MinX() | queue.MaxX() | queue.MinZ() | queue.MaxZ(), 0);
    EXPECT_TRUE(queue.Entries().Empty());
    EXPECT_GE(queue.Queue().capacity(), 256u);
}

TEST_F(TileAreaMapTest, ModeSevenOnZeroBoundsTakesTheAreaAndEvictsNothing)
{
    auto outside = Add(500, 500);
    queue.SetAreaMode(7);
    view.SetLoadedArea(64, 128, 64);
    queue.UpdateArea();
    EXPECT_EQ(queue.MinX(), 64);
    EXPECT_EQ(queue.MaxX(), 128);
    // The area is given as base x, base z and size, so z runs from 128 to 128 + 64 = 192.
    EXPECT_EQ(queue.MinZ(), 128);
    EXPECT_EQ(queue.MaxZ(), 192);
    EXPECT_EQ(queue.Entries().Size(), 1u);
    EXPECT_FALSE(IsCleared(*outside));
}

TEST_F(TileAreaMapTest, ModeSevenWidensTheBoundsAndKeepsEveryEntry)
{
    // The queue is still in mode 3 here, so this first update sets both axes to 0..64 and gives
    // mode 7 non-zero bounds to widen.
    view.SetLoadedArea(0, 0, 64);
    queue.UpdateArea();
    Add(0, 0);
    Add(64, 64);
    Add(300, 10);
    queue.SetAreaMode(7);
    view.SetLoadedArea(64, 0, 64);
    queue.UpdateArea();
    // The result is the union of old and new: x takes min(0, 64) = 0 and max(64, 128) = 128, while
    // z is 0..64 in both areas.
    EXPECT_EQ(queue.MinX(), 0);
    EXPECT_EQ(queue.MaxX(), 128);
    EXPECT_EQ(queue.MinZ(), 0);
    EXPECT_EQ(queue.MaxZ(), 64);
    EXPECT_EQ(queue.Entries().Size(), 3u);
}

TEST_F(TileAreaMapTest, ModeThreeDropsEntriesOneTileBeyondEitherEndAndKeepsTheBorder)
{
    // Both ends belong to the area. With base (100, 200) and size 63 the bounds are 100..163 and
    // 200..263, so x = 163 stays and x = 164 goes; one axis out of range is enough to drop an
    // entry.
    struct Case {
        int32_t x, z;
        bool kept;
    } cases[] = {{100, 200, true}, {163, 263, true}, {131, 230, true}, {99, 230, false}, {164, 230, false},
                 {131, 199, false}, {131, 264, false}, {99, 199, false}, {164, 264, false}};
    std::vector<std::shared_ptr<LocRequest>> requests;
    for (const Case& c : cases) requests.push_back(Add(c.x, c.z));
    view.SetLoadedArea(100, 200, 63);
    queue.UpdateArea();
    size_t kept = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // The request's reset and the key's removal from the map are separate effects, so both are
        // checked for each case.
        EXPECT_EQ(!IsCleared(*requests[i]), c.kept);
        EXPECT_EQ(queue.Entries().Find(PositionKey{2, 1, c.x, c.z, 1}) != nullptr, c.kept);
        kept += c.kept;
    }
    EXPECT_EQ(queue.Entries().Size(), kept);
}

TEST_F(TileAreaMapTest, ModesSixAndSevenStopEvictionAfterSettingTheBounds)
{
    for (int32_t mode : {6, 7}) {
        SCOPED_TRACE(mode);
        // Empties the map and zeroes the bounds left by the previous round. Without it the second
        // round would hold two entries, since the map accepts equal keys.
        queue.OnMainStateChange(30, 30);
        auto r = Add(1000, 1000);
        queue.SetAreaMode(mode);
        view.SetLoadedArea(0, 0, 64);
        queue.UpdateArea();
        EXPECT_EQ(queue.MaxX(), 64);
        EXPECT_EQ(queue.Entries().Size(), 1u);
        EXPECT_FALSE(IsCleared(*r));
    }
}

TEST_F(TileAreaMapTest, SeventyEntriesOutsideAreAllDroppedAndEqualKeysGoTogether)
{
    std::vector<std::shared_ptr<LocRequest>> outside;
    for (int i = 0; i < 70; ++i) outside.push_back(Add(1000 + i, 5));
    // A second entry at one placement.
    outside.push_back(Request(1000, 5));
    // Same key as the first entry of the loop, so the map holds 72 entries before the update and
    // one eviction pass has to remove both holders of this key.
    queue.Entries().Insert(PositionKey{2, 1, 1000, 5, 1}, outside.back());
    auto inside = Add(10, 10);
    view.SetLoadedArea(0, 0, 64);
    queue.UpdateArea();
    EXPECT_EQ(queue.Entries().Size(), 1u);
    for (const auto& r : outside) {
        EXPECT_TRUE(IsCleared(*r));
        // A count of 1 means the vector is the last owner; the loop goes by reference so that it
        // adds none itself.
        EXPECT_EQ(r.use_count(), 1);
    }
    EXPECT_FALSE(IsCleared(*inside));
}

TEST_F(TileAreaMapTest, ClearAllResetsEveryRequestAndReleasesTheMapsReferences)
{
    std::vector<std::shared_ptr<LocRequest>> requests;
    // Weak pointers watch the customisations without owning them. The requests stay alive in the
    // other vector, so a handle expires only if the reset request let go of it.
    std::vector<std::weak_ptr<LocCustomisation>> handles;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(Add(i, i));
        handles.push_back(requests.back()->customisation);
    }
    queue.ClearStoredChanges();
    EXPECT_TRUE(queue.Entries().Empty());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(IsCleared(*requests[i]));
        EXPECT_EQ(requests[i].use_count(), 1);
        EXPECT_TRUE(handles[i].expired());
    }
}

TEST_F(TileAreaMapTest, MainStateChangeEmptiesTheMapAndZeroesTheBoundsButKeepsTheMode)
{
    // Gives the map non-zero bounds, x 10..74 and z 20..84, so the zeros checked below must come
    // from the state change.
    view.SetLoadedArea(10, 20, 64);
    queue.UpdateArea();
    auto r = Add(15, 25);
    queue.SetAreaMode(6);
    queue.OnMainStateChange(30, 10);
    EXPECT_TRUE(queue.Entries().Empty());
    EXPECT_TRUE(IsCleared(*r));
    EXPECT_EQ(queue.MinX() | queue.MaxX() | queue.MinZ() | queue.MaxZ(), 0);
    EXPECT_EQ(queue.AreaMode(), 6);
}

TEST_F(TileAreaMapTest, QueuedRequestsAreReleasedWithTheQueue)
{
    auto queued = Request(1, 1);
    auto placed = Request(2, 2);
    {
        // The inner scope destroys the queue while both requests are still held outside, covering
        // the pushed request and the mapped one separately.
        LocRequestQueue q(&view);
        q.Push(queued);
        q.Entries().Insert(PositionKey{0, 1, 2, 2, 0}, placed);
        EXPECT_EQ(queued.use_count(), 2);
    }
    EXPECT_EQ(queued.use_count(), 1);
    EXPECT_EQ(placed.use_count(), 1);
}

TEST(ItemStackList, PilesThatLeaveTheAreaOrAreClearedGetTheirRemovalCall)
{
    WorldViewModule view;
    ItemStackList list(&view);
    int removed = 0;
    std::vector<const ItemStackEntity*> order;
    const auto add = [&](int32_t level, int32_t x, int32_t z) {
        auto pile = std::make_shared<test::CountedPile>(removed);
        pile->entries.push_back({995, 1});
        pile->order = &order;
        list.Entries().Insert(ItemStackKey{level, x, z}, pile);
        return pile;
    };
    const auto first = add(0, 10, 10);
    const auto upper = add(1, 10, 10);
    add(0, 70, 10);
    // Inserted last, but its key sorts between the other two kept piles, so the removal order
    // checked below follows the keys and not the insertions.
    const auto second = add(0, 11, 10);
    view.SetLoadedArea(0, 0, 64);
    list.UpdateArea();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(list.FindPile(0, 70, 10), nullptr);
    ASSERT_NE(list.FindPile(1, 10, 10), nullptr);
    EXPECT_NE(list.FindPile(1, 10, 10)->Find(995), nullptr);
    EXPECT_EQ(list.FindPile(1, 10, 10)->Find(996), nullptr);
    // Forgets what the eviction recorded, so that only the removals of the state change are
    // compared. The counter is not reset, hence 1 + 3 = 4 below.
    order.clear();
    list.OnMainStateChange(30, 20);
    EXPECT_EQ(removed, 4);
    // From the last key to the first: (1, 10, 10), (0, 11, 10), (0, 10, 10).
    EXPECT_EQ(order, (std::vector<const ItemStackEntity*>{upper.get(), second.get(), first.get()}));
    EXPECT_EQ(list.Entries().Size(), 0u);
    EXPECT_EQ(list.MaxX(), 0);
}

TEST(ItemStackKey, KeysOrderByLevelThenUnsignedXThenSignedZ)
{
    struct Case {
        ItemStackKey a, b;
        bool less;
    };
    // An x of -1 compares as 4294967295 and so sorts after 5, while a z of -1 sorts before 0.
    // Equal keys are not less than each other, as an ordered lookup requires.
    const Case cases[] = {
        {{0, 9, 9}, {1, 0, 0}, true},  {{0, 1, 9}, {0, 2, 0}, true},  {{0, -1, 0}, {0, 5, 0}, false},
        {{0, 3, -1}, {0, 3, 0}, true}, {{0, 3, 0}, {0, 3, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.a.level << " " << c.a.x << " " << c.a.z << " / " << c.b.level << " "
                                     << c.b.x << " " << c.b.z;
    }
}

TEST(EntityLists, PlayerSlotsAndTheNpcIdMap)
{
    auto players = std::make_unique<PlayerUpdateDecoder>();
    // Valid slots are 0 to 2047. An index outside that range and an empty slot both read as null,
    // and Set reports an index out of range by returning false.
    EXPECT_EQ(players->Get(-1), nullptr);
    EXPECT_EQ(players->Get(2048), nullptr);
    EXPECT_EQ(players->Get(2047), nullptr);
    EXPECT_FALSE(players->Set(2048, std::make_shared<PlayerEntity>()));
    EXPECT_TRUE(players->Set(2047, std::make_shared<PlayerEntity>()));
    EXPECT_NE(players->Get(2047), nullptr);
    EXPECT_TRUE(players->InViewIndexes().Empty());
    EXPECT_TRUE(players->OutsideIndexes().Empty());
    EXPECT_TRUE(players->UpdateIndexes().Empty());

    auto npcs = std::make_unique<NpcEntityList>();
    EXPECT_EQ(npcs->Find(5), nullptr);
    // Indexes that share a bucket (953 apart) stay apart.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_TRUE(npcs->Add(i * 953, std::make_shared<NpcEntity>()));
    // The 1025th takes a heap node.
    EXPECT_EQ(npcs->HeapNodeCount(), 0u);
    // A negative index is an ordinary key here.
    EXPECT_TRUE(npcs->Add(-7, std::make_shared<NpcEntity>()));
    EXPECT_EQ(npcs->Count(), 1025u);
    EXPECT_EQ(npcs->HeapNodeCount(), 1u);
    EXPECT_NE(npcs->Find(953 * 1023), nullptr);
    // Removing one index must leave the others in its bucket reachable, which the lookup of 953 *
    // 2 = 1906 confirms.
    EXPECT_TRUE(npcs->Remove(953));
    EXPECT_EQ(npcs->Find(953), nullptr);
    EXPECT_NE(npcs->Find(953 * 2), nullptr);
    // An empty entry counts as absent.
    EXPECT_TRUE(npcs->Add(-7, nullptr));
    EXPECT_EQ(npcs->Find(-7), nullptr);
}

// Two world entries in a row on a zone of 104 tiles: the first replaces the bounds, the second in
// mode 7 widens them (bounds worked out by hand from base and base + 104).
TEST(WorldEntry, SetsModeAndBaseArmsTheReportAndBoundsBothAreaMaps)
{
    struct Step {
        int32_t mode, baseX, baseZ;
        int32_t minX, maxX, minZ, maxZ;
    };
    const Step steps[] = {
        {3, 3200, 3136, 3200, 3304, 3136, 3240},
        {7, 3000, 3400, 3000, 3304, 3136, 3504},
    };
    WorldViewModule view;
    // BeginWorldEntry is given a base but no size, so the 104 set here is what both steps build
    // their bounds from.
    view.SetLoadedArea(0, 0, 104);
    ItemStackList items{&view};
    LocRequestQueue queue{&view};
    // Both steps run on the same view and maps, and their order matters: the second starts from x
    // 3200..3304 and z 3136..3240. Its own area is 3000..3104 by 3400..3504, so the union is x
    // 3000..3304 and z 3136..3504.
    for (const Step& s : steps) {
        // Sets the camera target, report flag and start time to values the entry must change, so
        // leftovers from the previous step cannot satisfy the checks.
        view.SetPendingCameraTarget({5.0f, 0.0f, 7.0f});
        view.m_entryReportPending = false;
        view.m_entryStartMs = 0;
        view.BeginWorldEntry(s.mode, s.baseX, s.baseZ, &items, &queue);
        EXPECT_EQ(view.RegionMode(), s.mode);
        EXPECT_EQ(view.BaseX(), s.baseX);
        EXPECT_EQ(view.BaseZ(), s.baseZ);
        EXPECT_EQ(view.Size(), 104);
        EXPECT_TRUE(view.m_entryReportPending);
        EXPECT_EQ(view.m_entryStartMs, uint64_t(FrameClock::NowMs()));
        EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(items.AreaMode(), s.mode);
        EXPECT_EQ(items.MinX(), s.minX);
        EXPECT_EQ(items.MaxX(), s.maxX);
        EXPECT_EQ(items.MinZ(), s.minZ);
        EXPECT_EQ(items.MaxZ(), s.maxZ);
        EXPECT_EQ(queue.AreaMode(), s.mode);
        EXPECT_EQ(queue.MinX(), s.minX);
        EXPECT_EQ(queue.MaxX(), s.maxX);
        EXPECT_EQ(queue.MinZ(), s.minZ);
        EXPECT_EQ(queue.MaxZ(), s.maxZ);
    }
}

// Without a world view the area maps still take the mode (their bounds then cover nothing).
TEST(WorldEntry, WithoutAViewTheAreaMapsStillTakeTheMode)
{
    ItemStackList items{nullptr};
    LocRequestQueue queue{nullptr};
    // Called on the class, without a view object; the mode reaches both maps although neither has
    // a view to read an area from.
    WorldViewModule::ApplyRegionMode(6, &items, &queue);
    EXPECT_EQ(items.AreaMode(), 6);
    EXPECT_EQ(queue.AreaMode(), 6);
    EXPECT_EQ(queue.MinX() | queue.MaxX() | queue.MinZ() | queue.MaxZ(), 0);
}

}  // namespace
}  // namespace mrv
