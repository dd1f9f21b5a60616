// The keyed value store over decoded variable records, a memory-only client-variable domain,
// the change tracker and a recording component target; the frame clock is set by the
// test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/state/ChangeTracker.h"
#include "client/state/ClientVarDomain.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Drives one store through writes, clock steps and checks of what reached the variable domain, the
// change rings and the component target. A write only queues an entry, and nothing is applied
// until Tick sets the frame clock and calls ApplyDue with that time. Writes with true as the first
// argument carry server values, while writes with false are local releases that hold an entry for
// 500 ms. The fixture owns the domain, tracker and target, and the store works on them through the
// pointers given to Attach, so the checks read the fixture's own objects.
constexpr int32_t kClientDomain = 2;

class RecordingTarget final : public IKeyedValueTarget {
public:
    // Stores a copy, because the entry is gone from the store once the tick is over while the
    // tests read its slots afterwards.
    void ApplyKeyedEntry(const KeyedValueEntry& entry) override { applied.push_back(entry); }
    std::vector<KeyedValueEntry> applied;
};

class KeyedValueStoreTest : public test::VarDefinitionsTest {
protected:
    // The clock is set before the store exists, so writes in a test that sets no time of its own
    // happen at 100000 ms. Ids 1 to 3 are int variables and 5 is the string variable; id 4 stays
    // undefined.
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        SetClock(100000);
        for (int32_t id : {1, 2, 3}) types.Add("var_type1", kClientDomain, id);
        types.Add("var_string", kClientDomain, 5);
        store = std::make_unique<KeyedValueStore>(nullptr);
        store->Attach(&types, &domain, &changes, &target);
    }
    // The store goes first because it was attached to the other members by address, and the clock
    // is put back so that the next test does not start at this one's time.
    void TearDown() override
    {
        store.reset();
        FrameClock::Reset();
        test::VarDefinitionsTest::TearDown();
    }

    // The frame clock is fed nanoseconds while the tests count in milliseconds: 100000 ms becomes
    // 100000000000. The cast comes before the multiplication so that the product is formed in 64
    // unsigned bits.
    static void SetClock(int64_t ms) { FrameClock::UpdateAt(uint64_t(ms) * 1000000u); }
    VarTypeRef Type(int32_t id) { return types.GetVarType(FindVarDomain(kClientDomain), id, nullptr); }
    // The clock stays at ms afterwards, so a write that follows a Tick is made at that tick's
    // time.
    void Tick(int64_t ms)
    {
        SetClock(ms);
        store->ApplyDue(FrameClock::NowMs());
    }
    int32_t Value(int32_t id) { return domain.FindCopy(id).AsInt(); }
    // Tells a variable that was never written from one that holds 0, which Value alone can't show.
    bool Holds(int32_t id) { return domain.FindCopy(id).HasValue(); }
    // Copies just the first count elements, since the rest of the ring's buffer holds nothing this
    // test recorded.
    std::vector<int32_t> IntRing()
    {
        const ChangeTracker::Ring& ring = changes.GetRing(ChangeTracker::kClientIntRing);
        return std::vector<int32_t>(ring.buffer.begin(), ring.buffer.begin() + ring.count);
    }

    test::DecodedVarTypes types;
    ClientVarDomain domain{nullptr};
    ChangeTracker changes;
    RecordingTarget target;
    std::unique_ptr<KeyedValueStore> store;
};

TEST_F(KeyedValueStoreTest, AServerValueAppliesAtTheNextTickInFirstWriteOrderWithTheLastValues)
{
    // Five writes to three keys make three entries. Variable 3 is written first and twice more, so
    // it keeps its first place and ends with 32, giving the order 3, 1, 2.
    store->SetClientInt(true, Type(3), 30);
    store->SetClientInt(true, Type(1), 10);
    store->SetClientInt(true, Type(3), 31);
    store->SetClientInt(true, Type(2), 20);
    store->SetClientInt(true, Type(3), 32);
    EXPECT_EQ(store->EntryCount(), 3u);
    EXPECT_FALSE(Holds(3)) << "nothing reaches the domain before the tick";
    Tick(100000);
    EXPECT_EQ(Value(3), 32);
    EXPECT_EQ(Value(1), 10);
    EXPECT_EQ(Value(2), 20);
    EXPECT_EQ(IntRing(), (std::vector<int32_t>{3, 1, 2})) << "serial order of the first writes, each once";
    EXPECT_EQ(store->EntryCount(), 0u);
    EXPECT_TRUE(store->ApplyQueue().empty());
}

TEST_F(KeyedValueStoreTest, ALocalReleaseHoldsTheServerValueUntilFiveHundredMillisecondsAfterIt)
{
    // A server value, the script's own change in the same tick, and maybe a later server value
    // that joins the held entry.
    const struct {
        bool laterValue;
        int32_t applied;
    } cases[] = {{false, 7}, {true, 8}};
    for (const auto& c : cases) {
        // Each round goes back to 100000, since the round before left the clock at 100700.
        SetClock(100000);
        store->SetClientInt(true, Type(1), 7);
        SetClock(100200);
        // The release comes 200 ms after the server value and moves the due time to 100200 + 500 =
        // 100700. The 7 already queued is held too, which the tick at 100200 shows by leaving the
        // domain empty.
        store->SetClientInt(false, Type(1), 0);
        // The later server value replaces the 7 inside the held entry but does not cut the hold
        // short.
        if (c.laterValue) store->SetClientInt(true, Type(1), 8);
        Tick(100200);
        EXPECT_FALSE(Holds(1)) << c.applied;
        Tick(100699);
        EXPECT_FALSE(Holds(1)) << "due at 100700";
        EXPECT_EQ(store->ReleaseQueue().size(), 1u);
        Tick(100700);
        EXPECT_EQ(Value(1), c.applied);
        EXPECT_EQ(store->EntryCount(), 0u);
        // Without this the 7 applied in the first round would still be in the domain and Holds(1)
        // would be true at the start of the second.
        domain.Reset();
    }
}

TEST_F(KeyedValueStoreTest, AReleaseAloneIsErasedWhenDueWithoutEffect)
{
    // Two releases with no server value to hold back, one for a variable and one for a component.
    // Both are made at 100000, so they survive the tick at 100499 and go at 100500, leaving
    // domain, target and ring untouched.
    store->SetClientInt(false, Type(1), 0);
    store->SetComponentColour(false, 0x00050003, 0xff);
    Tick(100499);
    EXPECT_EQ(store->EntryCount(), 2u);
    Tick(100500);
    EXPECT_EQ(store->EntryCount(), 0u);
    EXPECT_FALSE(Holds(1));
    EXPECT_TRUE(target.applied.empty());
    EXPECT_EQ(changes.GetRing(ChangeTracker::kClientIntRing).count, 0u);
}

TEST_F(KeyedValueStoreTest, AClientVariableWhoseDefinitionLoadsStaysQueuedUntilItIsThere)
{
    // Taken before the erase, because the same reference is put back into the map further down.
    const VarTypeRef loaded = Type(1);
    store->SetClientInt(true, loaded, 5);
    // The definition is gone (the manager restarted its loading) and comes back later.
    types.types.erase({kClientDomain, 1});
    // The loading mark is what separates this case from a variable with no definition: the entry
    // then stays in the apply queue over any number of ticks, here two, a second apart.
    types.loading.insert({kClientDomain, 1});
    Tick(100000);
    Tick(101000);
    EXPECT_EQ(store->ApplyQueue().size(), 1u);
    EXPECT_FALSE(Holds(1));
    // The loading mark is left in place; having the record back is enough for the next tick to
    // apply the waiting 5.
    types.types[{kClientDomain, 1}] = loaded;
    Tick(101020);
    EXPECT_EQ(Value(1), 5);
    EXPECT_TRUE(store->ApplyQueue().empty());
}

TEST_F(KeyedValueStoreTest, AClientVariableWithNoDefinitionAtAllIsDroppedNotKeptForEver)
{
    const VarTypeRef loaded = Type(2);
    store->SetClientInt(true, loaded, 5);
    store->SetClientInt(true, Type(3), 6);
    // Erased with no loading mark, so the tick drops the entry. Variable 3, queued behind it, is
    // still applied in that tick, and the ring names only 3.
    types.types.erase({kClientDomain, 2});
    Tick(100000);
    EXPECT_TRUE(store->ApplyQueue().empty());
    EXPECT_EQ(store->EntryCount(), 0u);
    EXPECT_FALSE(Holds(2));
    EXPECT_EQ(Value(3), 6);
    EXPECT_EQ(IntRing(), std::vector<int32_t>{3});
}

TEST_F(KeyedValueStoreTest, StringsGoToTheStringRingAndComponentKindsToTheTargetKeyedByPair)
{
    store->SetClientString(true, Type(5), "abc");
    // The second argument pair is part of the key: slot 0 is written twice and joins into one
    // entry, slot 1 is a second one. With the string and kind 16 that makes four entries, of which
    // two reach the target.
    store->SetRecolour(true, 0x00050003, 0, 100, 200);
    store->SetRecolour(true, 0x00050003, 1, 300, 400);
    store->SetRecolour(true, 0x00050003, 0, 101, 201);
    store->Activate(store->GetOrCreate(16, 0x00050003));  // a kind no target applies
    EXPECT_EQ(store->EntryCount(), 4u);
    Tick(100000);
    EXPECT_EQ(domain.FindCopy(5).AsString(), "abc");
    EXPECT_EQ(changes.GetRing(ChangeTracker::kClientStringRing).count, 1u);
    ASSERT_EQ(target.applied.size(), 2u);
    EXPECT_EQ(store->EntryCount(), 0u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(target.applied[i].id, 0x00050003) << "the packed component id is kept whole";
        EXPECT_EQ(target.applied[i].slot1.AsInt(), int32_t(i));
    }
    // Slot 0 kept its first place but has the values of its last write, 101 and 201.
    EXPECT_EQ(target.applied[0].slot2.AsInt(), 101);
    EXPECT_EQ(target.applied[1].slot3.AsInt(), 400);
}

TEST_F(KeyedValueStoreTest, EntriesBeyondTheInlineNodesComeFromTheHeapAndKeepTheirOrder)
{
    // The excess of 1000 forces entries past the inline nodes, whatever kEntryNodes is set to.
    const int32_t count = int32_t(KeyedValueStore::kEntryNodes) + 1000;
    // Keys written in descending component order: the apply order is that of the writes.
    for (int32_t i = 0; i < count; ++i) store->SetComponentColour(true, 0x00070000 | (count - i), i);
    EXPECT_EQ(store->EntryCount(), size_t(count));
    EXPECT_EQ(store->InlineEntryNodes(), KeyedValueStore::kEntryNodes) << "every inline entry node in use";
    EXPECT_EQ(store->ApplyQueue().size(), size_t(count));
    EXPECT_EQ(store->InlineApplyNodes(), KeyedValueStore::kQueueNodes);
    Tick(100000);
    ASSERT_EQ(target.applied.size(), size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(target.applied[size_t(i)].slot1.AsInt(), i) << "entry " << i;
    }
    EXPECT_EQ(store->EntryCount(), 0u);
    // Applied entries hand their nodes back, so both inline pools are empty again after the tick.
    EXPECT_EQ(store->InlineEntryNodes(), 0u);
    EXPECT_EQ(store->InlineApplyNodes(), 0u);
}

TEST_F(KeyedValueStoreTest, BitWritesStartFromTheDomainValueAndKeepItWhenTheValueDoesNotFit)
{
    const ArchiveStatus* status = nullptr;
    const auto range = test::DecodeVarBitType("bit_base_d2_3_range_4_11", 10, &types, &status);
    const auto full = test::DecodeVarBitType("bit_base_d2_3_full", 11, &types, &status);
    ASSERT_TRUE(range && range->Base());
    ASSERT_TRUE(full && full->Base());
    domain.SetValue(Type(3), test::Int(0x0000000F));
    struct Case {
        const std::shared_ptr<VarBitType>& bits;
        int32_t value;
        int32_t expected;
        bool fitted;
    } cases[] = {
        {range, 0xAB, 0x00000ABF, true},
        {range, 0x100, 0x0000000F, false},
        {range, -1, 0x0000000F, false},
        {full, -1, -1, true},
        {full, 0x12345678, 0x12345678, true},
    };
    for (const Case& c : cases) {
        // Puts the start value back, since the tick of the previous case wrote its result to the
        // domain; after the first case that would be 0xABF.
        domain.SetValue(Type(3), test::Int(0x0000000F));
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails.
        bool fitted = !c.fitted;
        store->SetVarBits(true, c.bits, c.value, &fitted);
        EXPECT_EQ(fitted, c.fitted) << c.value;
        // The write is queued as a whole int under the base variable's id 3. A value that does not
        // fit still leaves an entry, holding the unchanged 0xF.
        const KeyedValueEntry* entry = store->Find(1, 3);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->slot1.AsInt(), c.expected) << c.value;
        Tick(100000);
        EXPECT_EQ(Value(3), c.expected) << c.value;
    }
}

TEST_F(KeyedValueStoreTest, MainStateChangesKeepTheEntriesOnlyAroundStateThirtyFive)
{
    struct Case {
        int32_t from, to;
        bool kept;
    } cases[] = {{35, 30, true}, {30, 35, true}, {30, 20, false}, {10, 20, false}, {30, 10, false}};
    for (const Case& c : cases) {
        // One entry waits in the apply queue and one in the release queue, so the sum of two below
        // shows that both queues are kept or emptied together with the entries.
        store->SetClientInt(true, Type(1), 1);
        store->SetComponentHidden(false, 0x00010000, 1);
        store->MarkChanged();
        store->OnMainStateChange(c.from, c.to);
        EXPECT_EQ(store->EntryCount(), c.kept ? 2u : 0u) << c.from << " -> " << c.to;
        EXPECT_EQ(store->ApplyQueue().size() + store->ReleaseQueue().size(), c.kept ? 2u : 0u);
        EXPECT_EQ(store->ReceiveCount() > 0, c.kept);
        EXPECT_EQ(store->AckPending(), c.kept);
        // Going from 30 to 20 clears everything, so a case where entries were kept does not pass
        // them on to the next one.
        store->OnMainStateChange(30, 20);
    }
}

TEST_F(KeyedValueStoreTest, TheReceiveCountIsTheTotalSinceTheLastReset)
{
    for (int i = 0; i < 3; ++i) store->MarkChanged();
    EXPECT_TRUE(store->AckPending());
    // Acknowledging clears only the flag. The count goes on from 3 to 4, and it takes the state
    // change from 30 to 20 to restart it.
    store->ClearAckPending();
    store->MarkChanged();
    EXPECT_EQ(store->ReceiveCount(), 4);
    EXPECT_TRUE(store->AckPending());
    store->OnMainStateChange(30, 20);
    store->MarkChanged();
    EXPECT_EQ(store->ReceiveCount(), 1);
}

}  // namespace
}  // namespace mrv
