// The player's variable store under a clock the test sets: server and client writes and the
// 500 ms a client write stands, one applied server change per collection, records whose type
// is not there yet, Clear, the bit writers, what reads and collections allocate; and the plain
// variable domain.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>

#include "client/state/SimpleVarDomain.h"
#include "client/state/VarDomainStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "client/values/tests/AllocationRecorder.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using test::Int;

// Drives a VarDomainStore with a clock that moves only when a test calls At. A client write
// becomes current at once and leaves a change record that falls due 500 ms later; a server write
// goes to a separate set of values and also leaves a change record. CollectChanges drops client
// records that are due without reporting them, and moves one due server value into the current
// ones, returning its id, or -1 when there is none. Tests therefore write, set the time, then
// collect, often in a loop until -1.
class VarDomainStoreTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        // Ids 1 to 4 default to -1, id 5 to 0 and id 6 to an empty string, so a value read back
        // shows whether it was written or is a default.
        for (int32_t id = 1; id <= 4; ++id) types.Add("var_type1", 0, id);
        types.Add("var_type0", 0, 5);
        types.Add("var_string", 0, 6);
        store = std::make_unique<VarDomainStore>();
        store->AttachDefinitions(&types);
        // The clock is static and outlives a test, so it is reset here and again in TearDown; each
        // test then begins at 10000 ms.
        FrameClock::Reset();
        At(10000);
    }
    void TearDown() override
    {
        // The store goes first, while the definitions it points to and the base fixture's set-up
        // still stand.
        store.reset();
        FrameClock::Reset();
        test::VarDefinitionsTest::TearDown();
    }
    // FrameClock takes nanoseconds: 10000 ms is passed as 10000000000.
    static void At(int64_t ms) { FrameClock::UpdateAt(uint64_t(ms) * 1000000u); }
    // Looks in domain 0 only, and at() throws for an id that was not added instead of inserting an
    // empty reference.
    VarTypeRef Type(int32_t id) { return types.types.at({0, id}); }
    int32_t Value(int32_t id) { return store->GetValue(Type(id)).AsInt(); }
    VarBitTypeRef Bits(const char* fixture) { return test::DecodeVarBitType(fixture, 1, &types); }

    test::DecodedVarTypes types;
    std::unique_ptr<VarDomainStore> store;
};

TEST_F(VarDomainStoreTest, LoneServerWriteLandsAtTheNextCollection)
{
    store->SetCachedQuestPoints(50);
    store->SetFromServer(Type(1), Int(7));
    EXPECT_EQ(Value(1), -1) << "not current before the collection";
    EXPECT_EQ(store->CachedQuestPoints(), 50) << "a server write leaves the quest points";
    // The clock has not moved since the write: with no client write in the way, a server write is
    // due immediately.
    EXPECT_EQ(store->CollectChanges(), 1);
    EXPECT_EQ(Value(1), 7);
    // The cached quest points fall back to -1 when the server value is applied, not when it
    // arrives.
    EXPECT_EQ(store->CachedQuestPoints(), -1);
    EXPECT_EQ(store->CollectChanges(), -1);
    EXPECT_EQ(store->Changes().Count(), 0u);
}

TEST_F(VarDomainStoreTest, ClientWriteStandsUntil500MsAfterTheServerWrite)
{
    store->SetValue(Type(1), Int(3));
    At(10200);
    // The client record was due at 10500. This write turns it into a server record due at 10200 +
    // 500 = 10700.
    store->SetFromServer(Type(1), Int(9));
    At(10400);
    store->SetFromServer(Type(1), Int(11));  // the re-timed record keeps its due time
    struct Step {
        int64_t now;
        int32_t collected;
        int32_t value;
    };
    // A record is due only once the time is past its mark: 10700 still gives nothing, 10701
    // applies it. The value is then 11, the latest from the server, although the due time came
    // from the write of 9.
    const Step steps[] = {{10300, -1, 3}, {10500, -1, 3}, {10700, -1, 3}, {10701, 1, 11}, {10702, -1, 11}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        At(s.now);
        EXPECT_EQ(store->CollectChanges(), s.collected);
        EXPECT_EQ(Value(1), s.value);
    }
    EXPECT_EQ(store->Changes().Count(), 0u);
}

TEST_F(VarDomainStoreTest, ServerAndClientOrdering)
{
    enum Kind { Client, Server, Collect };
    struct Step {
        int64_t at;
        Kind kind;
        int32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int64_t collectAt;
        std::vector<int32_t> collected;  // the calls' results until -1
        int32_t value;
    };
    // In the second row the client write replaces the pending server change and falls due at
    // 10510, so collecting at 10511 reports nothing. In the fourth the server write at 10100 is
    // due at 10600, which is not yet past. The last two differ in one collection: once the record
    // is gone a server write applies at once, otherwise it is moved to 10600 + 500 = 11100.
    const Case cases[] = {
        {"two server writes apply the later once", {{10000, Server, 1}, {10010, Server, 2}}, 10020, {1}, 2},
        {"a client write after a pending server write wins", {{10000, Server, 8}, {10010, Client, 4}}, 10511, {}, 4},
        {"a lone client write is dropped when due", {{10000, Client, 4}}, 10501, {}, 4},
        {"the server write waits out the client write", {{10000, Client, 4}, {10100, Server, 6}}, 10600, {}, 4},
        {"a server write once the client record is gone",
         {{10000, Client, 4}, {10501, Collect, 0}, {10600, Server, 6}}, 10601, {1}, 6},
        {"a due client record not yet collected is re-timed", {{10000, Client, 4}, {10600, Server, 6}}, 10601, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, and their times start again from 10000, so At also moves the
        // clock back between rows.
        store->Clear();
        for (const Step& s : c.steps) {
            At(s.at);
            if (s.kind == Server) {
                store->SetFromServer(Type(1), Int(s.value));
            } else if (s.kind == Client) {
                store->SetValue(Type(1), Int(s.value));
            } else {
                EXPECT_EQ(store->CollectChanges(), -1);
            }
        }
        At(c.collectAt);
        std::vector<int32_t> collected;
        // -1 is the end mark, which works because no variable here has that id.
        for (int32_t id = store->CollectChanges(); id != -1; id = store->CollectChanges()) collected.push_back(id);
        EXPECT_EQ(collected, c.collected);
        EXPECT_EQ(Value(1), c.value);
    }
}

TEST_F(VarDomainStoreTest, OneServerChangePerCallAndRecordsWaitingForTheirType)
{
    for (int32_t id = 1; id <= 3; ++id) store->SetFromServer(Type(id), Int(id * 10));
    // This client record is also due at 11000, but being from the client it is dropped without its
    // id being returned.
    store->SetValue(Type(4), Int(1));
    // Decoded on its own and not added to types, so the store can take the write while the lookup
    // has no record for id 50.
    auto unknown = test::DecodeVarType("var_type1", 0, 50);
    store->SetFromServer(unknown, Int(500));
    At(11000);
    // The order in which the ids come out is not part of the contract tested here; a multiset
    // still shows an id that is returned twice.
    std::multiset<int32_t> collected;
    for (int i = 0; i < 3; ++i) collected.insert(store->CollectChanges());
    EXPECT_EQ(collected, (std::multiset<int32_t>{1, 2, 3}));
    EXPECT_EQ(store->CollectChanges(), -1);
    EXPECT_EQ(store->Changes().Count(), 1u) << "id 50 has no type yet";
    EXPECT_NE(store->Changes().Find(50), nullptr);
    // Once the lookup knows the id, the waiting record is applied at the next call, without a
    // second server write.
    types.types[{0, 50}] = unknown;
    EXPECT_EQ(store->CollectChanges(), 50);
    EXPECT_EQ(store->GetValue(unknown).AsInt(), 500);

    store->AttachDefinitions(nullptr);
    store->SetFromServer(Type(1), Int(99));
    EXPECT_EQ(store->CollectChanges(), -1) << "no definitions attached";
    EXPECT_EQ(Value(1), 10);
}

TEST_F(VarDomainStoreTest, ClearGivesDefaults)
{
    store->SetValue(Type(1), Int(5));
    store->SetValue(Type(5), Int(6));
    store->SetFromServer(Type(2), Int(7));
    store->SetCachedQuestPoints(12);
    store->Clear();
    EXPECT_EQ(store->CachedQuestPoints(), -1);
    EXPECT_EQ(Value(1), -1);
    EXPECT_EQ(Value(5), 0);
    EXPECT_EQ(store->GetValue(Type(6)).AsString(), "");
    EXPECT_EQ(store->GetValue(Type(6)).Kind(), GetStringValueKind());
    // Far beyond any due time, so a change record that survived Clear would show up now.
    At(20000);
    EXPECT_EQ(store->CollectChanges(), -1);
    // The counts are unsigned, so a sum of 0 means that each is 0. It also shows that the reads
    // above stored nothing.
    EXPECT_EQ(store->ServerValues().Count() + store->CurrentValues().Count() + store->Changes().Count(), 0u);
}

TEST_F(VarDomainStoreTest, BitWriters)
{
    const VarBitTypeRef low8 = Bits("bit_base_d0_1");  // base 0/1, bits 0..7
    EXPECT_EQ(store->GetBits(low8), 255) << "base default -1";
    store->SetCachedQuestPoints(3);
    bool fitted = true;
    // 300 is above the mask 255. The base keeps its value of -1 but is still stored and gets a
    // client change record, due at 10000 + 500.
    store->SetBits(low8, 300, &fitted);
    EXPECT_FALSE(fitted);
    ASSERT_NE(store->CurrentValues().Find(1), nullptr) << "the base is written back";
    EXPECT_EQ(Value(1), -1);
    ASSERT_NE(store->Changes().Find(1), nullptr);
    EXPECT_EQ(store->Changes().Find(1)->value.fromServer, 0);
    EXPECT_EQ(store->Changes().Find(1)->value.changeTime, 10500);
    EXPECT_EQ(store->CachedQuestPoints(), -1);
    store->SetBits(low8, 0x12, &fitted);
    EXPECT_TRUE(fitted);
    // Replacing the low byte of -1 gives 0xFFFFFF12, which is -256 + 18 = -238.
    EXPECT_EQ(Value(1), -238);
    EXPECT_EQ(store->GetBits(low8), 0x12);

    const VarBitTypeRef word = Bits("bit_full_word");  // base 0/4, bits 0..31
    store->SetBits(word, -5, &fitted);
    EXPECT_TRUE(fitted) << "a full word holds every value";
    EXPECT_EQ(Value(4), -5);
    EXPECT_EQ(store->GetBits(word), -5);
    const VarBitTypeRef top = Bits("bit_top");  // base 0/4, bit 31
    EXPECT_EQ(store->GetBits(top), 1);
    // Clears the sign bit of -5: 0xFFFFFFFB becomes 0x7FFFFFFB, which is INT_MAX - 4.
    store->SetBits(top, 0, &fitted);
    EXPECT_EQ(Value(4), INT_MAX - 4);

    store->Clear();
    // With no server value stored, the bits go into the default -1: 0xFFFFFF05 is -251. The
    // current value stays untouched until the collection.
    store->SetBitsFromServer(low8, 5);
    EXPECT_EQ(store->ServerValues().Find(1)->value.AsInt(), -251) << "into the base's default";
    EXPECT_EQ(Value(1), -1);
    EXPECT_EQ(store->CollectChanges(), 1);
    EXPECT_EQ(Value(1), -251);
    store->SetBitsFromServer(low8, 300);
    EXPECT_EQ(store->CollectChanges(), 1) << "written back also when it does not fit";
    EXPECT_EQ(Value(1), -251);
}

TEST_F(VarDomainStoreTest, EmptyReferencesReadEmptyAndWriteNothing)
{
    EXPECT_EQ(&store->GetValue(nullptr), &Variant::EmptyValue());
    store->SetValue(nullptr, Int(1));
    store->SetFromServer(nullptr, Int(1));
    EXPECT_EQ(store->GetBits(nullptr), 0);
    bool fitted = true;
    // fitted starts true, so the refusal must write false even when there is no bit-variable at
    // all.
    store->SetBits(nullptr, 1, &fitted);
    EXPECT_FALSE(fitted);
    const VarBitTypeRef baseless = Bits("bit_range_3_5");
    store->SetBits(baseless, 1, &fitted);
    store->SetBitsFromServer(baseless, 1);
    EXPECT_EQ(store->GetBits(baseless), 0);
    auto untyped = test::DecodeVarType("var_empty", 0, 3);
    EXPECT_EQ(&store->GetValue(untyped), &Variant::EmptyValue());
    EXPECT_EQ(store->ServerValues().Count() + store->CurrentValues().Count() + store->Changes().Count(), 0u);
}

TEST_F(VarDomainStoreTest, ReadsAndShortCollectionsAllocateNothing)
{
    for (int32_t id = 100; id < 200; ++id) types.Add("var_type1", 0, id);
    // Stops the lookup from logging its questions, since a growing log would allocate while the
    // recorder runs.
    types.noteAsked = false;
    for (int32_t id = 100; id < 164; ++id) store->SetValue(Type(id), Int(id));
    At(10501);
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    EXPECT_EQ(Value(1), -1);
    // A single call drops all 64 due client records and still returns -1, because none came from
    // the server.
    EXPECT_EQ(store->CollectChanges(), -1);
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty()) << recorder.blocks.size() << " blocks for 64 collected ids";
    EXPECT_EQ(store->Changes().Count(), 0u);
    EXPECT_EQ(store->CurrentValues().Find(1), nullptr) << "reads insert nothing";

    // Written at 10501, so due at 11001 and past that at 11100. The allocations of these writes
    // stay outside the recording, which starts later.
    for (int32_t id = 100; id < 200; ++id) store->SetValue(Type(id), Int(id));
    At(11100);
    recorder.Reset();
    MRV_START_RECORDER(recorder);
    EXPECT_EQ(store->CollectChanges(), -1);
    recorder.Stop();
    EXPECT_FALSE(recorder.blocks.empty()) << "100 ids move the list to the heap";
    // The list may use the heap for this many ids, but each block has to be released by the time
    // the call returns.
    for (const auto& block : recorder.blocks) EXPECT_TRUE(recorder.WasFreed(block.pointer));
    EXPECT_EQ(store->Changes().Count(), 0u);
}

class SimpleVarDomainTest : public test::VarDefinitionsTest {};

TEST_F(SimpleVarDomainTest, ValuesBitsAndCopies)
{
    test::DecodedVarTypes types;
    const VarTypeRef flagged = types.Add("var_type1", 1, 1);
    const VarTypeRef plain = types.Add("var_type1", 5, 1);
    // Decoded while domain 0 has no id 1, so it stays without a base even after one is added
    // further down.
    auto bits = test::DecodeVarBitType("bit_base_d0_1", 1, &types);  // base: domain 0 id 1, absent
    SimpleVarDomain npc;
    EXPECT_EQ(npc.GetValue(flagged).AsInt(), -1);
    EXPECT_EQ(npc.GetValue(plain).AsInt(), 0);
    // Reading a default stores nothing, so there is no copy to find yet.
    EXPECT_FALSE(npc.FindCopy(1).HasValue());
    const Variant& shown = npc.GetValue(flagged);
    npc.SetValue(flagged, Int(0x1256));
    EXPECT_EQ(npc.GetValue(flagged).AsInt(), 0x1256);
    EXPECT_EQ(npc.FindCopy(1).AsInt(), 0x1256);
    EXPECT_EQ(npc.Count(), 1u);
    EXPECT_EQ(shown.AsInt(), -1) << "the default it showed is the descriptor's";

    types.Add("var_type1", 0, 1);
    auto based = test::DecodeVarBitType("bit_base_d0_1", 2, &types);
    bool fitted = false;
    // This domain keeps values by id alone: the base belongs to domain 0, yet the bits land in the
    // value written through domain 1's id 1. The low byte of 0x1256 is replaced by 0x34, giving
    // 0x1234.
    npc.SetBits(based, 0x34, &fitted);
    EXPECT_TRUE(fitted);
    EXPECT_EQ(npc.GetBits(based), 0x34);
    EXPECT_EQ(npc.FindCopy(1).AsInt(), 0x1234) << "bits 0..7 of the id's value replaced";
    // -1 is outside 0 to 255 for an eight-bit range, so the stored value stays as it was.
    npc.SetBits(based, -1, &fitted);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(npc.GetBits(based), 0x34);
    EXPECT_FALSE(bits->Base()) << "decoded before its base existed";
    npc.SetBits(bits, 1, &fitted);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(npc.GetBits(bits), 0);
    EXPECT_EQ(&npc.GetValue(nullptr), &Variant::EmptyValue());
}

}  // namespace
}  // namespace mrv
