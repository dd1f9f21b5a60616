// The tick-synchronisation table: registration and its age limit, the per-tick barrier by key,
// tickets of one bucket turning ready in the same frame, removal, the bucket storage, the
// stale-bucket drop and the reset on entering the world.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/TickSyncTable.h"

namespace mrv {
namespace {

// Drives the table through its static ticket calls and checks when a ticket may take effect. A
// test registers tickets for a tick, marks them done, moves the table on and asks IsTicketReady
// with a frame number; the answer depends on the ticket's own mark, on the tickets of its bucket
// and on earlier buckets. The fixture installs a fresh table at tick 1 and destroys it afterwards,
// so no bucket carries over between tests. Tickets belong to the test body and so are destroyed
// before TearDown, while the table still exists.
class TickSyncTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TickSyncTable::Install(new TickSyncTable());
        table = TickSyncTable::Instance();
        // Tick 0 would not do as a start: AddTicketNow registers nothing while the table stands at
        // 0.
        table->SetCurrentTick(1);
    }
    void TearDown() override { TickSyncTable::DestroyInstance(); }
    // Moves one tick at a time, so that the work of AdvanceTick, such as dropping a stale bucket,
    // is done for each tick passed. A tick already reached changes nothing; the table is not moved
    // back.
    void AdvanceTo(int32_t tick)
    {
        while (table->CurrentTick() < tick) table->AdvanceTick();
    }

    TickSyncTable* table = nullptr;
};

TEST_F(TickSyncTableTest, TicketsOfOneTickTurnReadyInTheSameFrame)
{
    TickTicket projectile(TickTicket::kKeyAnimation), appearance(TickTicket::kKeyAppearance);
    TickSyncTable::AddTicket(projectile, 1);
    TickSyncTable::AddTicket(appearance, 1);
    EXPECT_EQ(projectile.order, 1);
    EXPECT_EQ(appearance.order, 2);
    projectile.MarkDone(true);
    EXPECT_FALSE(TickSyncTable::IsTicketReady(projectile, 10)) << "the tick has not passed";
    table->AdvanceTick();
    EXPECT_FALSE(TickSyncTable::IsTicketReady(projectile, 11)) << "waits for the appearance (key 3)";
    appearance.MarkDone(true);
    // Both tickets are done and past their tick by now, yet the call that first finds this shared
    // bucket clear still answers no. Both pass from frame 13, so the order in which they are asked
    // cannot let one take effect a frame ahead of the other.
    EXPECT_FALSE(TickSyncTable::IsTicketReady(projectile, 12)) << "found clear in frame 12: ready from 13";
    EXPECT_FALSE(TickSyncTable::IsTicketReady(appearance, 12));
    EXPECT_TRUE(TickSyncTable::IsTicketReady(appearance, 13));
    EXPECT_TRUE(TickSyncTable::IsTicketReady(projectile, 13));
    EXPECT_EQ(table->FirstReadyTick(), 2);
}

TEST_F(TickSyncTableTest, AHigherKeyDoesNotWaitForALowerOne)
{
    TickTicket projectile(TickTicket::kKeyAnimation), appearance(TickTicket::kKeyAppearance);
    TickSyncTable::AddTicket(projectile, 1);
    TickSyncTable::AddTicket(appearance, 1);
    // Within a bucket a lower key waits for a higher one, not the reverse. The appearance has the
    // highest key here, so the projectile, which is not marked done, does not hold it back.
    EXPECT_TRUE(appearance.HasNoHigherKey());
    EXPECT_FALSE(projectile.HasNoHigherKey());
    appearance.MarkDone(true);
    table->AdvanceTick();
    EXPECT_FALSE(TickSyncTable::IsTicketReady(appearance, 20));
    EXPECT_TRUE(TickSyncTable::IsTicketReady(appearance, 21));
    EXPECT_FALSE(TickSyncTable::IsTicketReady(projectile, 21)) << "its own entry is not done";
}

TEST_F(TickSyncTableTest, ASingleDoneTicketIsReadyInTheCallAfterItsTick)
{
    TickTicket t(0);
    TickSyncTable::AddTicket(t, 1);
    t.MarkDone(true);
    EXPECT_FALSE(TickSyncTable::IsTicketReady(t, 5)) << "never ready in its own tick";
    table->AdvanceTick();
    EXPECT_TRUE(TickSyncTable::IsTicketReady(t, 5));
    EXPECT_TRUE(t.ready);
}

TEST_F(TickSyncTableTest, RegistrationAgeLimitAndTickZero)
{
    AdvanceTo(10);
    struct Case {
        int32_t tick;
        bool registered;
    };
    // With the table at 10, tick 6 is 4 old and still registers, while 5 is 5 old and does not.
    // Tick 12 lies ahead and is accepted.
    for (const Case c : {Case{6, true}, Case{5, false}, Case{0, false}, Case{12, true}}) {
        TickTicket t(0);
        TickSyncTable::AddTicket(t, c.tick);
        EXPECT_EQ(t.IsRegistered(), c.registered) << c.tick;
        if (!c.registered) {
            EXPECT_TRUE(TickSyncTable::IsTicketReady(t, 1)) << "ready at once";
        }
    }
    TickTicket now(0);
    TickSyncTable::AddTicketNow(now);
    EXPECT_EQ(now.tick, 10);
    table->SetCurrentTick(0);
    TickTicket outside(0);
    TickSyncTable::AddTicketNow(outside);
    EXPECT_FALSE(outside.IsRegistered());
}

TEST_F(TickSyncTableTest, MarkDoneCountsOncePerRegistration)
{
    TickTicket t(0);
    t.MarkDone(true);
    EXPECT_FALSE(t.done) << "unregistered";
    TickSyncTable::AddTicket(t, 1);
    t.MarkDone(false);
    t.MarkDone(true);
    table->AdvanceTick();
    EXPECT_FALSE(TickSyncTable::IsTicketReady(t, 3)) << "the first mark (not done) stays";
    // Registering a registered ticket moves it: it leaves bucket 1, which goes because it is now
    // empty, and its mark is cleared, so the next MarkDone counts again.
    TickSyncTable::AddTicket(t, 2);
    t.MarkDone(true);
    EXPECT_EQ(table->FindBucket(1), nullptr) << "registering again left no entry behind";
    table->AdvanceTick();
    EXPECT_TRUE(TickSyncTable::IsTicketReady(t, 4));
}

TEST_F(TickSyncTableTest, RemovingTheLastTicketFreesTheBucketAndUnblocksLaterTicks)
{
    auto older = std::make_unique<TickTicket>(0);
    TickTicket later(0);
    TickSyncTable::AddTicket(*older, 1);
    table->AdvanceTick();
    TickSyncTable::AddTicket(later, 2);
    later.MarkDone(true);
    table->AdvanceTick();
    EXPECT_FALSE(TickSyncTable::IsTicketReady(later, 7)) << "tick 1 is not done";
    // Destroying a ticket also takes it out of the table; were its entry to stay, tick 1 would go
    // on holding back tick 2.
    older.reset();
    EXPECT_EQ(table->FindBucket(1), nullptr);
    EXPECT_TRUE(TickSyncTable::IsTicketReady(later, 8));
}

TEST_F(TickSyncTableTest, AnEntryAddedAfterAClearAnswerIsWaitedFor)
{
    TickTicket first(0), late(0), next(0);
    TickSyncTable::AddTicket(first, 1);
    first.MarkDone(true);
    table->AdvanceTick();
    ASSERT_TRUE(TickSyncTable::IsTicketReady(first, 30));
    // Tick 1 has already been found clear, so this checks that the answer does not outlast a new
    // entry in the bucket. The late ticket is done before frame 32, which finds the way clear, and
    // next passes in 33.
    TickSyncTable::AddTicket(late, 1);
    TickSyncTable::AddTicket(next, 2);
    next.MarkDone(true);
    table->AdvanceTick();
    EXPECT_FALSE(TickSyncTable::IsTicketReady(next, 31)) << "the late ticket of tick 1 is not done";
    late.MarkDone(true);
    EXPECT_FALSE(TickSyncTable::IsTicketReady(next, 32));
    EXPECT_TRUE(TickSyncTable::IsTicketReady(next, 33));
}

TEST_F(TickSyncTableTest, TheThirtyThirdBucketLivesOnTheHeap)
{
    std::vector<std::unique_ptr<TickTicket>> tickets;
    for (int32_t tick = 1; tick <= 33; ++tick) {
        tickets.push_back(std::make_unique<TickTicket>(0));
        TickSyncTable::AddTicket(*tickets.back(), tick);
    }
    EXPECT_EQ(table->BucketCount(), 33u);
    EXPECT_EQ(table->HeapBucketCount(), 1u);
    EXPECT_TRUE(table->InStorage(table->FindBucket(32)));
    EXPECT_FALSE(table->InStorage(table->FindBucket(33)));
    tickets.back().reset();
    EXPECT_EQ(table->HeapBucketCount(), 0u);
    tickets.front().reset();
    TickTicket again(0);
    TickSyncTable::AddTicket(again, 40);
    EXPECT_TRUE(table->InStorage(table->FindBucket(40))) << "a returned bucket is taken again";
    EXPECT_EQ(table->HeapBucketCount(), 0u);
}

TEST_F(TickSyncTableTest, BucketsStayInTickOrder)
{
    TickTicket a(0), b(0), c(0);
    TickSyncTable::AddTicket(a, 4);
    TickSyncTable::AddTicket(b, 2);
    TickSyncTable::AddTicket(c, 3);
    const TickBucket* first = table->FindBucket(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<const TickBucket*>(first->next)->tick, 3);
    EXPECT_EQ(static_cast<const TickBucket*>(first->next->next)->tick, 4);
}

TEST_F(TickSyncTableTest, EnteringTheWorldFreesEveryBucket)
{
    TickTicket a(0), b(3);
    TickSyncTable::AddTicket(a, 1);
    TickSyncTable::AddTicket(b, 1);
    table->AdvanceTick();
    table->SetCurrentTick(1);
    EXPECT_EQ(table->BucketCount(), 0u);
    EXPECT_EQ(table->FirstReadyTick(), 0);
    table->AdvanceTick();
    // Neither ticket was marked done; they pass because setting the tick freed the buckets that
    // would have held them back.
    EXPECT_TRUE(TickSyncTable::IsTicketReady(a, 1)) << "an empty list holds nothing back";
    EXPECT_TRUE(TickSyncTable::IsTicketReady(b, 1));
}

TEST_F(TickSyncTableTest, StaleBucketsAreDroppedOneAtATime)
{
    // A never-done bucket goes only once a ticket was ready in its own bucket, when it is newer
    // than that tick and over 16 ticks old.
    TickTicket notNewer(0), stuck(0), later(0);
    TickSyncTable::AddTicket(notNewer, 5);
    TickSyncTable::AddTicket(stuck, 6);
    TickSyncTable::AddTicket(later, 7);
    later.MarkDone(true);
    AdvanceTo(30);
    EXPECT_NE(table->FindBucket(6), nullptr) << "no ticket was ready yet";
    // Setting the tick empties the table, so the three tickets are registered afresh below, this
    // time after a ticket was ready in bucket 4.
    table->SetCurrentTick(1);
    TickTicket first(0);
    TickSyncTable::AddTicket(first, 4);
    first.MarkDone(true);
    AdvanceTo(5);
    ASSERT_TRUE(TickSyncTable::IsTicketReady(first, 1));
    EXPECT_EQ(table->FirstReadyTick(), 5);
    TickSyncTable::RemoveTicket(first);
    TickSyncTable::AddTicket(notNewer, 5);
    TickSyncTable::AddTicket(stuck, 6);
    TickSyncTable::AddTicket(later, 7);
    later.MarkDone(true);
    AdvanceTo(22);
    // Bucket 6 is newer than the first ready tick 5 and 22 - 6 = 16 ticks old; the next tick makes
    // it 17, over the limit.
    EXPECT_NE(table->FindBucket(6), nullptr) << "16 ticks old";
    table->AdvanceTick();
    EXPECT_EQ(table->FindBucket(6), nullptr) << "17 ticks old";
    AdvanceTo(40);
    EXPECT_NE(table->FindBucket(5), nullptr) << "not newer than firstReadyTick";
    EXPECT_NE(table->FindBucket(7), nullptr) << "all done: kept until its last ticket goes";
}

TEST(TickSyncTableWithoutTable, TicketsPassAndNothingRegisters)
{
    // This test runs without the fixture. From here on the static calls, and the ticket's
    // destructor at the end, must cope without a table.
    TickSyncTable::DestroyInstance();
    TickTicket t(0);
    TickSyncTable::AddTicket(t, 5);
    EXPECT_FALSE(t.IsRegistered());
    EXPECT_TRUE(TickSyncTable::IsTicketReady(t, 1));
    TickSyncTable::RemoveTicket(t);
}

}  // namespace
}  // namespace mrv
