// The timed entry slots over marker and bar definitions the record packer wrote
// (timedentries.table): markers from NPC and player blocks the game server's writers made
// (timed_blocks_fixtures.py), decoded and applied by the real block code; the bar lists' update,
// ordering, removal and expiry; and the store without marker slots.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/NpcUpdateBlocks.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/scene/entities/TimedEntrySlots.h"
#include "client/scene/entities/tests/UpdateBlockBytes.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::FromHex;

using test::PacketOfBytes;

// The fixture file holds whitespace-separated pairs of a name and its hex bytes, read once on
// first use. A file that can't be opened leaves the map empty, which SetUp turns into a failure
// before a test body runs.
const std::map<std::string, std::vector<uint8_t>>& Blocks()
{
    static const std::map<std::string, std::vector<uint8_t>> blocks = [] {
        std::map<std::string, std::vector<uint8_t>> out;
        std::ifstream in(MRV_TIMED_BLOCK_FIXTURES);
        std::string name, hex;
        while (in >> name >> hex) out[name] = FromHex(hex);
        return out;
    }();
    return blocks;
}

// Gives nullptr both for an absent or empty file and for a decode that does not end Ready. The
// slots would treat such a null like a type without a definition, so SetUp checks the loaded
// records first.
template <typename Record>
std::shared_ptr<Record> Decoded(const std::string& name, int32_t id)
{
    std::ifstream in(std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return nullptr;
    PacketT packet = PacketOfBytes(bytes);
    auto record = std::make_shared<Record>(nullptr, id);
    return record->Decode(packet) == ArchiveStatus::Ready ? record : nullptr;
}

// The definitions the tests' slots find: marker types 1-4 and bar types 1-5; others are missing.
struct Definitions {
    std::map<int32_t, std::shared_ptr<OverheadMarkerType>> markers;
    std::map<int32_t, std::shared_ptr<OverheadBarType>> bars;
    // The changeable part of this shared object: tests set it before Init, and both fixtures put
    // the defaults back in SetUp so that one test's limits don't reach the next.
    TimedEntryCounts counts;
};

Definitions& TestDefinitions()
{
    static Definitions d = [] {
        Definitions out;
        // The index plus one is the marker type, so type 1 has no replace mode and types 2, 3 and
        // 4 have modes 0, 1 and 2. The expected slots below rely on this order.
        const char* markers[] = {"timed_marker_nomode", "timed_marker_mode0", "timed_marker_mode1", "timed_marker_mode2"};
        for (int32_t i = 0; i < 4; ++i) out.markers[i + 1] = Decoded<OverheadMarkerType>(markers[i], i + 1);
        // The names carry priority and linger ticks: types 1 and 2 share priority 5, type 3 has 3,
        // type 4 has 9 and type 5 has 1. Reordering them changes the expected list orders and
        // expiry ticks.
        const char* bars[] = {"timed_bar_p5_linger10", "timed_bar_p5b_linger10", "timed_bar_p3_linger0",
                              "timed_bar_p9_linger20", "timed_bar_p1_linger0"};
        for (int32_t i = 0; i < 5; ++i) out.bars[i + 1] = Decoded<OverheadBarType>(bars[i], i + 1);
        return out;
    }();
    return d;
}

// Answers the slots' lookups from the shared test definitions and ignores the manager, which is
// why the direct tests can pass nullptr for it.
class DecodedSlots final : public TimedEntrySlots {
protected:
    TimedEntryCounts Counts(DefinitionManager*) const override { return TestDefinitions().counts; }
    std::shared_ptr<OverheadMarkerType> MarkerDefinition(DefinitionManager*, int32_t type) const override
    {
        // find rather than operator[], because the map outlives each test: a lookup of the missing
        // type 9 would otherwise insert a null entry, and the null check in the next SetUp would
        // fail on it.
        auto it = TestDefinitions().markers.find(type);
        return it != TestDefinitions().markers.end() ? it->second : nullptr;
    }
    std::shared_ptr<OverheadBarType> BarDefinition(DefinitionManager*, int32_t barType) const override
    {
        auto it = TestDefinitions().bars.find(barType);
        return it != TestDefinitions().bars.end() ? it->second : nullptr;
    }
};

using Slot = OverheadMarkerSlot;

class TimedEntrySlotsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Blocks().empty()) << MRV_TIMED_BLOCK_FIXTURES;
        // A record that failed to load sits in the map as null. Stopping here keeps it from
        // passing as a deliberately missing definition.
        for (const auto& [id, marker] : TestDefinitions().markers) ASSERT_NE(marker, nullptr) << id;
        for (const auto& [id, bar] : TestDefinitions().bars) ASSERT_NE(bar, nullptr) << id;
        TestDefinitions().counts = TimedEntryCounts{};
        CreateValueKinds();
        // Entities get their slots through this global factory, so it must be set before the first
        // block is applied. Slots() depends on it for its cast.
        TimedEntries::s_factory = [] { return std::make_unique<DecodedSlots>(); };
    }
    void TearDown() override
    {
        TimedEntries::s_factory = nullptr;
        DestroyValueKinds();
    }

    // The group NAME as the parameter's kind of blocks, decoded and applied at tick.
    void Apply(const std::string& name, int32_t tick)
    {
        // The parameter is also the prefix of the fixture name: "npc" with "bar" looks up
        // "npc_bar". A failed ASSERT below leaves only this helper, and the calling test runs on.
        const std::string kind = GetParam();
        const auto it = Blocks().find(kind + "_" + name);
        ASSERT_NE(it, Blocks().end()) << name;
        PacketT packet = PacketOfBytes(it->second);
        std::string reason;
        if (kind == "npc") {
            NpcBlockPlan plan;
            ASSERT_TRUE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(npc), NpcCountsLookupOf(npc), plan, reason))
                << reason;
            NpcBlockTargets targets;
            targets.tick = tick;
            ApplyNpcUpdateBlocks(plan, npc, targets);
        } else {
            PlayerBlockGroup group;
            ASSERT_TRUE(ParsePlayerUpdateBlocks(packet, group, reason)) << reason;
            // The player group's hits and bars are applied to the same NpcEntity, so both kinds of
            // block are checked against one set of expected slots.
            ApplyTimedEntryBlock(group.hits, group.bars, npc, tick);
        }
        // Bytes left over would mean that the parser read some field with the wrong width, even if
        // the slots came out right.
        EXPECT_EQ(packet.position, packet.Size()) << name;
    }
    // Needs an applied block first, since timedEntries is null until then. The static cast holds
    // because the factory set in SetUp makes DecodedSlots.
    const TimedEntrySlots& Slots() const { return static_cast<const TimedEntrySlots&>(*npc.timedEntries); }

    NpcEntity npc;
};

TEST_P(TimedEntrySlotsTest, MarkersFromUpdateBlocks)
{
    const Slot empty{};
    struct Step {
        const char* group;
        int32_t tick;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Each slot reads type, value, end tick, two fields that are -1 for these blocks, and
        // duration. The end tick is the apply tick plus the entry's delay plus the duration: 100 +
        // 5 + 50 gives 155.
        std::vector<Slot> slots;
        int32_t cursor;
    };
    // A slot is free once its end tick is reached: one ending at 150 is busy at 149, one ending at
    // 160 is free at 160. Taking a free slot moves the cursor one past it, modulo four, while a
    // replacement leaves it alone. In the last case the cursor stands at 3 when tick 400 finds
    // every slot free, yet slot 0 is taken and the cursor becomes 1.
    const Case cases[] = {
        {"free slots fill from the cursor", {{"fill_nomode", 100}},
         {{1, 1, 150, -1, -1, 50}, {1, 2, 150, -1, -1, 50}, {1, 3, 150, -1, -1, 50}, {1, 4, 150, -1, -1, 50}}, 0},
        {"every slot busy and no replace mode: not shown", {{"fill_nomode", 100}, {"one_nomode", 149}},
         {{1, 1, 150, -1, -1, 50}, {1, 2, 150, -1, -1, 50}, {1, 3, 150, -1, -1, 50}, {1, 4, 150, -1, -1, 50}}, 0},
        {"mode 1 equal to the smallest: dropped", {{"fill_mode1", 100}, {"mode1_equal", 110}},
         {{3, 5, 150, -1, -1, 50}, {3, 3, 150, -1, -1, 50}, {3, 7, 150, -1, -1, 50}, {3, 3, 150, -1, -1, 50}}, 0},
        {"mode 1 above the smallest: the first smallest goes", {{"fill_mode1", 100}, {"mode1_above", 110}},
         {{3, 5, 150, -1, -1, 50}, {3, 4, 160, -1, -1, 50}, {3, 7, 150, -1, -1, 50}, {3, 3, 150, -1, -1, 50}}, 0},
        {"mode 0: the first smallest end tick goes", {{"fill_mode0", 100}, {"mode0_new", 120}},
         {{2, 1, 155, -1, -1, 50}, {2, 8, 170, -1, -1, 50}, {2, 3, 150, -1, -1, 50}, {2, 4, 159, -1, -1, 50}}, 0},
        {"another mode: slot 0", {{"fill_mode2", 100}, {"mode2_new", 120}},
         {{4, 6, 170, -1, -1, 50}, {4, 2, 150, -1, -1, 50}, {4, 3, 150, -1, -1, 50}, {4, 4, 150, -1, -1, 50}}, 0},
        {"no definition: 70 ticks after the delay; no type: no duration", {{"missing", 100}},
         {{9, 1, 174, -1, -1, 70}, {-1, 7, 102, -1, -1, 0}, empty, empty}, 2},
        // Slot 0 has expired at 160, slot 1 not: the cursor goes on from slot 2, wraps to the
        // expired slot 0, then finds every slot busy.
        {"cyclic from the cursor",
         {{"two_long", 100}, {"one_nomode", 160}, {"one_nomode", 160}, {"one_nomode", 160}, {"one_nomode", 160}},
         {{1, 9, 210, -1, -1, 50}, {1, 2, 300, -1, -1, 50}, {1, 9, 210, -1, -1, 50}, {1, 9, 210, -1, -1, 50}}, 1},
        {"all free again: from slot 0", {{"two_long", 100}, {"one_nomode", 160}, {"one_nomode", 400}},
         {{1, 9, 450, -1, -1, 50}, {1, 2, 300, -1, -1, 50}, {1, 9, 210, -1, -1, 50}, empty}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the slots of the case before, so that each case starts with empty slots and the
        // cursor at 0.
        npc.timedEntries.reset();
        for (const Step& s : c.steps) Apply(s.group, s.tick);
        // Must be fatal: Slots() dereferences this pointer, which stays null if Apply failed
        // before it applied anything.
        ASSERT_NE(npc.timedEntries, nullptr);
        EXPECT_EQ(Slots().Markers(), c.slots);
        EXPECT_EQ(Slots().MarkerCursor(), c.cursor);
    }
}

TEST_P(TimedEntrySlotsTest, BarsFromUpdateBlocksAndTheirRemoval)
{
    Apply("bar", 500);
    Apply("bar_still", 500);
    ASSERT_EQ(Slots().BarLists().size(), 4u);
    // Priority 3 before priority 5.
    EXPECT_EQ(Slots().BarLists()[0].BarType(), 3);
    EXPECT_EQ(Slots().BarLists()[1].BarType(), 1);
    const OverheadBarEntry& e = Slots().BarLists()[1][0];
    // The bar starts 2 ticks after the apply tick of 500.
    EXPECT_EQ(e.startTick, 502);
    EXPECT_EQ(e.startValue, 20);
    EXPECT_EQ(e.targetValue, 200);
    EXPECT_EQ(e.transitionTicks, 10);
    const OverheadBarEntry& still = Slots().BarLists()[0][0];
    EXPECT_EQ(still.startValue, 70);
    EXPECT_EQ(still.targetValue, 70) << "without a transition the target is the start value";
    // Type 1 does not start until 502, so the answer at 500 comes from the type 3 bar in front of
    // it.
    EXPECT_TRUE(npc.timedEntries->FirstBarStarted(500));
    // Transition 0xFFFF removes the type.
    Apply("bar_remove", 501);
    EXPECT_EQ(Slots().BarLists()[0].BarType(), 3);
    EXPECT_TRUE(Slots().BarLists()[1].Empty());
    EXPECT_EQ(Slots().BarLists().size(), 4u);
}

// Runs each TEST_P twice, once per fixture prefix.
INSTANTIATE_TEST_SUITE_P(Blocks, TimedEntrySlotsTest, ::testing::Values("npc", "player"));

// Bar lists driven directly -------------------------------------------------------------------

struct BarCall {
    int32_t type, start, value;
};

// The lists as "type:start,start|type:start" (values left out).
std::string Lists(const TimedEntrySlots& slots)
{
    // An empty list adds nothing but its separator, so "|||" means four empty lists and the string
    // also shows the list count.
    std::string out;
    for (size_t l = 0; l < slots.BarLists().size(); ++l) {
        const OverheadBarList& list = slots.BarLists()[l];
        if (l > 0) out += "|";
        if (list.Empty()) continue;
        out += std::to_string(list.BarType()) + ":";
        for (size_t i = 0; i < list.Size(); ++i) out += (i ? "," : "") + std::to_string(list[i].startTick);
    }
    return out;
}

class BarListsTest : public ::testing::Test {
protected:
    void SetUp() override { TestDefinitions().counts = TimedEntryCounts{}; }
    void Make(TimedEntryCounts counts)
    {
        TestDefinitions().counts = counts;
        // Init takes up the counts just set and empties the lists, so a test can call Make again
        // for a fresh start.
        slots.Init(nullptr);
    }
    void Add(const std::vector<BarCall>& calls)
    {
        // Start and target value are equal and the transition lasts 5 ticks, which the expiry
        // cases count on.
        for (const BarCall& c : calls) slots.AddBarEntry(nullptr, c.type, c.start, c.value, c.value, 5);
    }
    DecodedSlots slots;
};

TEST_F(BarListsTest, UpdatesOrderAndLimits)
{
    struct Case {
        const char* name;
        TimedEntryCounts counts;
        std::vector<BarCall> calls;
        std::string lists;
    };
    // Entries stand newest first, lists by ascending priority number. The counts are marker slots,
    // then bar lists, which is also the entry limit per list, then the limit on lists in use. With
    // {4, 4, 2}, types 1 and 4 use up the limit of two, so type 3 is ignored despite its better
    // priority. With {4, 2, 3}, two lists are full but the limit is not reached, so type 3 goes in
    // front and type 4 falls off the end.
    const Case cases[] = {
        {"newer entries go in front", {}, {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}}, "1:30,20,10|||"},
        {"a full list drops a newer entry", {}, {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}, {1, 40, 0}, {1, 50, 0}},
         "1:40,30,20,10|||"},
        {"an entry before every queued one goes to the back", {}, {{1, 30, 0}, {1, 20, 0}}, "1:30,20|||"},
        {"and pushes the newest out of a full list", {},
         {{1, 40, 0}, {1, 30, 0}, {1, 20, 0}, {1, 10, 0}, {1, 5, 0}}, "1:30,20,10,5|||"},
        {"ascending priority, a new type before equal ones", {},
         {{4, 1, 0}, {1, 1, 0}, {5, 1, 0}, {2, 1, 0}}, "5:1|2:1|1:1|4:1"},
        {"a new type with the list limit in use is ignored", {4, 4, 2}, {{1, 1, 0}, {4, 1, 0}, {3, 1, 0}},
         "1:1|4:1||"},
        {"a full set of lists takes no new type", {}, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}},
         "3:1|2:1|1:1|4:1"},
        // Limit above the list count: the last list gives up its type for the new one.
        {"with a higher limit the last list is taken over", {4, 2, 3}, {{1, 1, 0}, {4, 1, 0}, {3, 1, 0}},
         "3:1|1:1"},
        {"a place behind the last list drops the type", {4, 2, 3}, {{1, 1, 0}, {3, 1, 0}, {4, 1, 0}}, "3:1|1:1"},
        {"a missing definition adds nothing", {}, {{7, 1, 0}}, "|||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.counts);
        Add(c.calls);
        EXPECT_EQ(Lists(slots), c.lists);
    }
    // One start tick twice: the second overwrites the first.
    Make({});
    slots.AddBarEntry(nullptr, 1, 10, 20, 30, 5);
    slots.AddBarEntry(nullptr, 1, 10, 40, 50, 7);
    EXPECT_EQ(Lists(slots), "1:10|||");
    EXPECT_EQ(slots.BarLists()[0][0].startValue, 40);
    EXPECT_EQ(slots.BarLists()[0][0].targetValue, 50);
    EXPECT_EQ(slots.BarLists()[0][0].transitionTicks, 7);
    // Removal by type, by index; the list count stays.
    Add({{2, 1, 0}, {3, 1, 0}});
    // Type 2 has the same priority as type 1 and lands before it; type 3 has a lower number and
    // leads. The entry at 10 is carried over from the overwrite above.
    EXPECT_EQ(Lists(slots), "3:1|2:1|1:10|");
    slots.RemoveBarType(2);
    EXPECT_EQ(Lists(slots), "3:1|1:10||");
    // Type 4 has no list, so this changes nothing; the next call removes type 3 at index 0.
    slots.RemoveBarType(4);
    slots.RemoveBarList(0);
    EXPECT_EQ(Lists(slots), "1:10|||");
    // An index past the four lists is ignored.
    slots.RemoveBarList(9);
    EXPECT_EQ(slots.BarLists().size(), 4u);
}

TEST_F(BarListsTest, ListsLongerThanTheirInlineRoom)
{
    Make({4, 6, 6});
    // The list is full after 60, so 70 and 80 are dropped as newer entries.
    for (int32_t t = 1; t <= 8; ++t) Add({{1, t * 10, 0}});
    EXPECT_EQ(Lists(slots), "1:60,50,40,30,20,10|||||");
    // Starting before all queued entries, 5 goes to the back and pushes out 60, the newest.
    slots.AddBarEntry(nullptr, 1, 5, 0, 0, 0);
    EXPECT_EQ(Lists(slots), "1:50,40,30,20,10,5|||||");
    // A call removes one entry from a list, so six entries take six calls. The last one left, 50,
    // goes because it lingered out at 50 + 5 + 10 = 65.
    for (int32_t i = 0; i < 6; ++i) slots.RemoveExpired(100);
    EXPECT_EQ(Lists(slots), "|||||");
}

TEST_F(BarListsTest, RemoveExpired)
{
    // Bar 1 lingers 10 ticks after its 5 transition ticks; bar 3 lingers 0.
    struct Case {
        const char* name;
        std::vector<BarCall> calls;
        // Each tick is one RemoveExpired call, in order.
        std::vector<int32_t> ticks;
        std::string lists;
    };
    // An entry has lingered out when start, transition and linger add up to less than the tick.
    // For bar 1 started at 10 that sum is 25, so it stays at 25 and goes at 26. Bar 3 reaches 15
    // and is gone at 16, while bar 1 behind it remains. Older entries go once a newer one has
    // started, even while they would still linger.
    const Case cases[] = {
        {"one call drops the oldest", {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}}, {40}, "1:30,20|||"},
        {"repeated calls keep the newest started", {{1, 10, 0}, {1, 20, 0}, {1, 30, 0}}, {40, 40, 40}, "1:30|||"},
        {"a newest entry in the future leaves the list", {{1, 10, 0}, {1, 90, 0}}, {40, 40}, "1:90,10|||"},
        {"in place while it lingers", {{1, 10, 0}}, {25}, "1:10|||"},
        {"dropped once it lingered out", {{1, 10, 0}}, {26}, "|||"},
        {"the list behind moves up", {{3, 10, 0}, {1, 10, 0}}, {16}, "1:10|||"},
        // 10 goes in front of 50 (an entry, 5, starts before it); at 30 only the front started.
        {"a lingered-out front leaves the ones behind it", {{1, 50, 0}, {1, 5, 0}, {1, 10, 0}}, {30}, "1:50,5|||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make({});
        Add(c.calls);
        for (int32_t tick : c.ticks) slots.RemoveExpired(tick);
        EXPECT_EQ(Lists(slots), c.lists);
    }
    Make({});
    Add({{1, 10, 0}});
    // The start tick itself counts as started.
    EXPECT_FALSE(slots.FirstBarStarted(9));
    EXPECT_TRUE(slots.FirstBarStarted(10));
}

TEST_F(BarListsTest, CountsFromTheDefaultsAndNoMarkerSlots)
{
    DecodedSlots plain;
    EXPECT_TRUE(plain.BarLists().empty());
    Make({0, 2, 1});
    EXPECT_TRUE(slots.Markers().empty());
    EXPECT_EQ(slots.BarLists().size(), 2u);
    // The second count sets both the number of lists and the entries each may hold.
    EXPECT_EQ(slots.BarEntryLimit(), 2);
    EXPECT_EQ(slots.BarListLimit(), 1);
    // Without slots a marker is dropped, whatever its replace mode.
    for (int32_t type : {1, 2, 3, 4, 9, -1}) slots.AddEntry(nullptr, type, 5, -1, -1, 100, 0);
    EXPECT_TRUE(slots.Markers().empty());
    // One slot: slot 0 is the candidate of every mode.
    Make({1, 4, 4});
    // The 6 and 7 fill the two fields that are -1 elsewhere, so the expected slot shows that a
    // replacement overwrites them too.
    slots.AddEntry(nullptr, 3, 5, 6, 7, 100, 0);
    slots.AddEntry(nullptr, 3, 6, -1, -1, 101, 0);
    EXPECT_EQ(slots.Markers(), (std::vector<Slot>{{3, 6, 151, -1, -1, 50}}));
    // An equal value does not replace in mode 1, so the end tick stays at 101 + 50 = 151 instead
    // of becoming 152.
    slots.AddEntry(nullptr, 3, 6, -1, -1, 102, 0);
    EXPECT_EQ(slots.Markers()[0].endTick, 151);
}

}  // namespace
}  // namespace mrv
