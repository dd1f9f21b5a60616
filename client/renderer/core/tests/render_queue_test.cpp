// Render queues: sort keys by mode (hand-computed), filtering, stamping, growth, the parallel
// forms against the serial ones, and the fatal empty callables.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <condition_variable>
#include <mutex>

#include "client/renderer/core/tests/CoreTestSupport.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using test::CountingDrawItem;
using test::CountingRenderable;
using test::DrawLog;

// The modes differ in which field takes the highest bits, which decides the first sort criterion.
// Mode 2 packs tag, program, depth and layer from the top: tag 2, program 7, depth 100 (0x64) and
// layer 255 give 02 0007 00000064 FF. Mode 0 puts depth straight after the tag, and modes 4 and 5
// put depth above the tag.
TEST(RenderQueueKeys, SixModesPackTheirFields) {
    struct Case {
        int32_t mode;
        uint8_t tag;
        uint16_t program;
        uint32_t depth;
        uint8_t layer;
        uint64_t want;
    };
    // Modes 1, 3 and 5 store the depth inverted, so an ascending sort puts larger depths first:
    // depth 5 becomes 0xFFFFFFFA and depth 1 becomes 0xFFFFFFFE. These modes also drop the layer,
    // which the nonzero layers 9, 77 and 6 in their rows would reveal. The modes 6 and -1 are
    // outside the range and give key 0, whatever the fields hold.
    const Case cases[] = {
        {2, 2, 7, 100, 255, 0x02000700000064FFull},
        {1, 0, 0, 0, 9, 0x00FFFFFFFF000000ull},   // ~0 in bits 55-24, no layer
        {0, 0, 0, 0, 0, 0},
        {0, 1, 0xCDEF, 0x12345678, 0xAB, 0x0112345678ABCDEFull},
        {1, 3, 9, 5, 0, 0x03FFFFFFFA000009ull},
        {3, 4, 0x1234, 5, 77, 0x041234FFFFFFFA00ull},
        {4, 5, 7, 0x01020304, 6, 0x0102030405060007ull},
        {5, 5, 7, 1, 6, 0xFFFFFFFE05000007ull},
        {6, 5, 7, 1, 6, 0},
        {-1, 5, 7, 1, 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackQueueKey(c.mode, c.tag, c.program, c.depth, c.layer), c.want) << "mode " << c.mode;
    }
}

// Runs each test body twice, with the parameter false for the serial forms and true for the
// parallel ones, so both must meet the same expectations. Tests fill queues through Fill and read
// them back through Ids, while log counts what the items report.
class RenderQueueSetTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        set = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        // The flag lives outside the fixture, so TearDown has to put it back to false or later
        // tests would inherit the parallel setting.
        ParallelQueueRecording = GetParam();
    }
    void TearDown() override {
        ParallelQueueRecording = false;
        // Destroying the set releases the items still queued, and they report to log. Members are
        // destroyed in reverse order of declaration, so without this reset log and owners would be
        // gone before the set.
        set.reset();
    }
    // The serial or the parallel form, as the parameter chooses.
    void DrawVisible(int32_t slot, int32_t queue, RenderItem& item, RenderViewDesc& view,
                     const RenderQueueSet::VisibilityTest& visible, bool useStamps, uint32_t frame) {
        if (GetParam()) {
            set->DrawVisibleParallel(slot, queue, *renderer, item, view, renderer->EffectBlocks(), visible, useStamps,
                                     frame);
        } else {
            set->DrawVisible(slot, queue, *renderer, item, view, renderer->EffectBlocks(), visible, useStamps, frame);
        }
    }
    // Appends count entries with keys 0 to count - 1 and ids from firstId upwards, each with a
    // renderable of its own. The queue takes over the items, while owners keeps the renderables;
    // after a single call on an empty fixture, owners[i] belongs to entry i.
    void Fill(int32_t slot, int32_t queue, int count, int firstId = 0) {
        for (int i = 0; i < count; ++i) {
            owners.push_back(std::make_unique<CountingRenderable>());
            set->Queue(slot, queue).PushBackGrow(
                RenderQueueEntry(uint64_t(i), new CountingDrawItem(log, firstId + i), owners.back().get()));
        }
    }
    // Lists the ids in the queue's current order, so one comparison checks both membership and
    // order. The cast holds because these tests queue nothing but CountingDrawItem.
    std::vector<int> Ids(int32_t slot, int32_t queue) {
        std::vector<int> ids;
        set->ForEachEntry(slot, queue, [&](RenderQueueEntry& e) {
            ids.push_back(static_cast<CountingDrawItem*>(e.drawItem)->Id());
        });
        return ids;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> set;
    std::vector<std::unique_ptr<CountingRenderable>> owners;
    DrawLog log;
};

TEST_P(RenderQueueSetTest, FilterKeepsOrderAndReleasesTheDropped) {
    Fill(4, 2, 7);
    // Of ids 0 to 6 only 1 and 4 leave remainder 1 when divided by 3, so two items are released
    // and five stay. The keep-all pass then releases nothing, and the keep-none pass releases the
    // other five, for a total of 7.
    set->Filter(4, 2, [](Renderable*, DrawItem* item) { return static_cast<CountingDrawItem*>(item)->Id() % 3 != 1; });
    EXPECT_EQ(Ids(4, 2), (std::vector<int>{0, 2, 3, 5, 6}));
    EXPECT_EQ(log.released, 2);
    set->Filter(4, 2, [](Renderable*, DrawItem*) { return true; });
    EXPECT_EQ(Ids(4, 2), (std::vector<int>{0, 2, 3, 5, 6}));
    EXPECT_EQ(log.released, 2);
    set->Filter(4, 2, [](Renderable*, DrawItem*) { return false; });
    EXPECT_TRUE(Ids(4, 2).empty());
    EXPECT_EQ(log.released, 7);
}

// Source A B C D, keep rejecting B and D. Entries of one renderable pair up in order; a
// destination entry the source lacks (X, Y: a piece only the main pass takes) stays.
TEST_P(RenderQueueSetTest, FilterPairPairsByRenderableAndKeepsTheDestinationsOwnEntries) {
    // The release counts cover both slots. The source loses B and D in each case, which makes 2; a
    // destination that also holds B and D loses two more, which makes 4. With destination AC there
    // is nothing further to drop, so the count stays 2.
    const struct {
        const char* destination;
        const char* wantDestination;
        int released;
    } cases[] = {
        {"ABCD", "AC", 4},
        {"XABCD", "XAC", 4},
        {"ABXCDY", "AXCY", 4},
        {"AC", "AC", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        std::map<char, std::unique_ptr<CountingRenderable>> owner;
        for (char name : std::string("ABCDXY")) owner[name] = std::make_unique<CountingRenderable>();
        // The letter doubles as the item's id, so names() can turn a queue back into text. Entries
        // with the same letter in slots 3 and 4 share one renderable but have separate items,
        // which is what the pairing works on.
        const auto push = [&](int32_t slot, char name) {
            set->Queue(slot, 0).PushBackGrow(RenderQueueEntry(0, new CountingDrawItem(log, name), owner[name].get()));
        };
        for (char name : std::string("ABCD")) push(3, name);
        for (const char* p = c.destination; *p != 0; ++p) push(4, *p);
        // The previous case's Clear released its surviving items into the same log, so the count
        // restarts here, after the queues are filled and before the filter runs.
        log.released = 0;
        const RenderQueueSet::KeepTest keep = [&](Renderable* r, DrawItem*) {
            return r != owner['B'].get() && r != owner['D'].get();
        };
        if (GetParam()) {
            set->FilterPairParallel(3, 4, 0, keep);
        } else {
            set->FilterPair(3, 4, 0, keep);
        }
        const auto names = [&](int32_t slot) {
            std::string text;
            for (int id : Ids(slot, 0)) text += char(id);
            return text;
        };
        EXPECT_EQ(names(3), "AC");
        EXPECT_EQ(names(4), c.wantDestination);
        EXPECT_EQ(log.released, c.released);
        // Empties both slots for the next case. The entries point at renderables in owner, which
        // goes away at the end of this iteration.
        set->Clear();
    }
}

TEST_P(RenderQueueSetTest, DrawVisibleTestsOnlyWhatNeedsTesting) {
    // Entry 0 always draws, entry 1 is stamped past the frame, entries 2 and 3 go to the test.
    Fill(4, 3, 4);
    set->Queue(4, 3).entries[0].drawItem->flags = kRenderableAlwaysDraw;
    // Stamp index 4 matches the slot drawn below. With stamps in use, 50 lies beyond frame 40, so
    // entry 1 is drawn without a visibility test.
    owners[1]->stamps[4] = 50;
    set->Queue(4, 3).entries[3].drawItem->bounds.centre = {1, 0, 0};
    int tests = 0;
    // The parallel form may call the test from several threads, so the counter is changed under a
    // lock.
    std::mutex lock;
    RenderQueueSet::VisibilityTest visible = [&](const OrientedBox& bounds, const RenderViewDesc&) {
        std::lock_guard<std::mutex> hold(lock);
        ++tests;
        return bounds.centre.x > 0.5f;
    };
    RenderViewDesc view;
    RenderItem item;
    DrawVisible(4, 3, item, view, visible, true, 40);
    // Entry 0 is drawn by its flag, entry 1 by its stamp and entry 3 because its centre x of 1
    // exceeds 0.5. Entry 2 fails the test. The order is that of the queue in the parallel form
    // too.
    EXPECT_EQ(log.drawn, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(log.drawnPasses, (std::vector<int>{4, 4, 4}));
    // Just entries 2 and 3 reach the callback; a higher count would mean that the flag or the
    // stamp no longer short-circuits the test.
    EXPECT_EQ(tests, 2);
    EXPECT_TRUE(owners[0]->flags & kRenderableDrawn);
    EXPECT_FALSE(owners[2]->flags & kRenderableDrawn);
    // Without stamps entry 1 is tested (and fails).
    log.drawn.clear();
    DrawVisible(4, 3, item, view, visible, false, 40);
    EXPECT_EQ(log.drawn, (std::vector<int>{0, 3}));
    // Notification goes by the queue's entries and not by what was drawn: owners[2] is told about
    // pass 4 and its item although both draws rejected it. The single record also shows that
    // DrawVisible itself does not notify.
    set->NotifyDrawn(4, 3);
    EXPECT_EQ(owners[2]->drawnPasses, (std::vector<int32_t>{4}));
    EXPECT_EQ(owners[2]->drawnItems[0], set->Queue(4, 3).entries[2].drawItem);
}

// Holds every thread of a pool inside a pinned job until it goes out of scope.
class PoolHold {
public:
    // Posts one job to each thread by index, so no thread can take two and leave another free.
    // Each job counts itself in, then sleeps on the condition until m_release is set.
    explicit PoolHold(ThreadPool& pool) : m_pool(pool) {
        for (size_t t = 0; t < pool.GetThreadCount(); ++t) {
            pool.PostToThread(t, [this] {
                std::unique_lock<std::mutex> hold(m_lock);
                ++m_held;
                m_wake.notify_all();
                // Waiting gives up the lock, which lets the remaining jobs enter and count
                // themselves.
                m_wake.wait(hold, [this] { return m_release; });
                // The count and the notification both happen under the lock, so the destructor
                // can't see the last job as gone until that job has let go of the lock.
                ++m_left;
                m_wake.notify_all();
            });
        }
        pool.WakeAll();
    }
    ~PoolHold() {
        {
            // The inner scope frees the lock before the notification, so that woken jobs can take
            // it and leave.
            std::lock_guard<std::mutex> hold(m_lock);
            m_release = true;
        }
        m_wake.notify_all();
        // The held jobs still use this lock and condition: they must be out before both go.
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return m_left == m_pool.GetThreadCount(); });
    }
    // Returns false after 20 seconds instead of hanging the test when some thread does not arrive.
    // The destructor still has to wait for every job in that case.
    bool AllHeld() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_wake.wait_for(hold, std::chrono::seconds(20), [this] { return m_held == m_pool.GetThreadCount(); });
    }

private:
    ThreadPool& m_pool;
    std::mutex m_lock;
    std::condition_variable m_wake;
    size_t m_held = 0;
    size_t m_left = 0;
    bool m_release = false;
};

TEST_P(RenderQueueSetTest, EmptyQueuesPostNoJob) {
    // Every pool thread is held, so a posted job would stay queued.
    ThreadPool& pool = *renderer->ImmediatePool();
    PoolHold hold(pool);
    ASSERT_TRUE(hold.AllHeld());
    // Read once all threads are held, so no worker can take a job and hide it from the count. The
    // two readings therefore differ if any of the three calls posts something.
    const size_t pending = pool.PendingCount();
    RenderViewDesc view;
    RenderItem item;
    // The empty callables are accepted here because there is no entry to test. With an entry
    // queued the same arguments are fatal, as EmptyCallablesAreFatal shows.
    DrawVisible(4, 0, item, view, {}, false, 0);
    set->Filter(4, 0, {});
    set->FilterPair(4, 5, 0, {});
    EXPECT_EQ(pool.PendingCount(), pending);
}

INSTANTIATE_TEST_SUITE_P(SerialAndParallel, RenderQueueSetTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Parallel" : "Serial"; });

TEST(RenderQueueSet, ParallelFormsMatchTheSerialOnes) {
    auto renderer = test::MakeBareRenderer();
    struct Outcome {
        std::vector<int> drawn;
        std::vector<int> kept;
    };
    // Builds the same thousand entries, draws and filters them in one form, and returns the ids
    // drawn and kept. Having a new set and log for each run keeps the two outcomes independent.
    auto run = [&](bool parallel) {
        ParallelQueueRecording = parallel;
        RenderQueueSet set(renderer.get(), {}, 0, 0);
        DrawLog log;
        std::vector<std::unique_ptr<CountingRenderable>> owners;
        for (int i = 0; i < 1000; ++i) {
            owners.push_back(std::make_unique<CountingRenderable>());
            auto* item = new CountingDrawItem(log, i, i % 7 == 0 ? kRenderableAlwaysDraw : 0);
            // The centre's x cycles through 0 to 4, so the visibility test passes two of every
            // five items, those with x 3 or 4.
            item->bounds.centre = {float(i % 5), 0, 0};
            set.Queue(2, 4).PushBackGrow(RenderQueueEntry(0, item, owners.back().get()));
        }
        RenderViewDesc view;
        RenderItem item;
        const RenderQueueSet::VisibilityTest visible = [](const OrientedBox& b, const RenderViewDesc&) {
            return b.centre.x >= 3.0f;
        };
        if (parallel) {
            set.DrawVisibleParallel(2, 4, *renderer, item, view, renderer->EffectBlocks(), visible, false, 0);
        } else {
            set.DrawVisible(2, 4, *renderer, item, view, renderer->EffectBlocks(), visible, false, 0);
        }
        // The filter works on all queued entries, drawn or not, so the kept ids are the multiples
        // of 3 from 0 to 999, which makes 334.
        set.Filter(2, 4, [](Renderable*, DrawItem* d) { return static_cast<CountingDrawItem*>(d)->Id() % 3 == 0; });
        Outcome out{log.drawn, {}};
        set.ForEachEntry(2, 4, [&](RenderQueueEntry& e) { out.kept.push_back(static_cast<CountingDrawItem*>(e.drawItem)->Id()); });
        // Puts the shared flag back so that the tests that follow start from the serial setting.
        ParallelQueueRecording = false;
        return out;
    };
    const Outcome serial = run(false);
    const Outcome parallel = run(true);
    // Always-draw (i % 7 == 0) or x of 3 or 4 (i % 5 >= 3): 143 + 400 - 57, in queue order.
    EXPECT_EQ(serial.drawn.size(), 486u);
    EXPECT_TRUE(std::is_sorted(serial.drawn.begin(), serial.drawn.end()));
    EXPECT_EQ(parallel.drawn, serial.drawn);
    EXPECT_EQ(parallel.kept, serial.kept);
    EXPECT_EQ(serial.kept.size(), 334u);
}

TEST(RenderQueueSet, StampsWithAndWithoutKeepRecent) {
    auto renderer = test::MakeBareRenderer();
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    DrawLog log;
    const uint32_t f = 1000;
    CountingRenderable r[4];
    // One renderable for each side of the keep-recent rule: a stamp long past, one from the
    // previous frame, one from the current frame and one already ahead.
    const uint32_t before[4] = {0, f - 1, f, f + 5};
    for (int i = 0; i < 4; ++i) {
        r[i].stamps[3] = before[i];
        // Queues 0, 3, 6 and 9 get one entry each, so the test fails if stamping covers less than
        // the whole slot.
        set.Queue(4, i * 3).PushBackGrow(RenderQueueEntry(0, new CountingDrawItem(log, i), &r[i]));
    }
    // With keep-recent on, the old stamp 0 jumps to 1030, while 999 and 1000 count as recent and
    // end at 1000. The stamp 1005 is already later and is not lowered.
    set.StampRenderables(4, 3, f, 30, true);
    EXPECT_EQ(r[0].stamps[3], f + 30);
    EXPECT_EQ(r[1].stamps[3], f);
    EXPECT_EQ(r[2].stamps[3], f);
    EXPECT_EQ(r[3].stamps[3], f + 5);
    // With keep-recent off the old value doesn't matter: all four become 1030, including those
    // that were just kept.
    set.StampRenderables(4, 3, f, 30, false);
    for (const CountingRenderable& each : r) EXPECT_EQ(each.stamps[3], f + 30);
    EXPECT_EQ(r[0].stamps[2], 0u);  // other stamp indexes untouched
    // The items report to log, so they are released while it still exists. The set is declared
    // before log and would otherwise release them after log has gone.
    set.Clear();
    EXPECT_EQ(log.released, 4);
}

TEST(RenderQueueSet, ConfigurationAndGrowth) {
    auto renderer = test::MakeBareRenderer();
    // The configuration names slot 4 and reserves 16 entries in each of its queues. Slot 0 has no
    // configuration and falls back to kDefaultQueueModes.
    RenderQueueSet set(renderer.get(), {{4, 16, 0}}, 3, 5);
    const int32_t modes[10] = {0, 0, 1, 1, 0, 0, 2, 5, 2, 2};
    for (int q = 0; q < 10; ++q) {
        EXPECT_EQ(set.Queue(4, q).sortMode, modes[q]) << q;
        EXPECT_EQ(set.Queue(4, q).queueIndex, q);
        EXPECT_GE(set.Queue(4, q).entries.capacity(), 16u);
        EXPECT_EQ(set.Queue(0, q).sortMode, kDefaultQueueModes[q]);
    }
    // The two counts arrive crossed: the last constructor argument, 5, sizes submittersA, and the
    // 3 before it sizes submittersB.
    EXPECT_EQ(set.submittersA.capacity(), 5u);
    EXPECT_EQ(set.submittersB.capacity(), 3u);
    DrawLog log;
    CountingRenderable owner;
    RenderQueue& queue = set.Queue(1, 0);
    // Four places and five pushes force one growth, which doubles the capacity to 8. The ids
    // afterwards still read 0 to 4, so growing keeps the order.
    queue.entries.reserve(4);
    for (int i = 0; i < 5; ++i) queue.PushBackGrow(RenderQueueEntry(uint64_t(10 - i), new CountingDrawItem(log, i), &owner));
    EXPECT_EQ(queue.entries.capacity(), 8u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<CountingDrawItem*>(queue.entries[size_t(i)].drawItem)->Id(), i);
    // The keys went in as 10, 9, 8, 7, 6 and must come out as 6 to 10.
    SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.entries[size_t(i)].key, uint64_t(6 + i));
    // Moving entries during growth and sorting must not release the items they carry.
    EXPECT_EQ(log.released, 0);
}

TEST(RenderQueueSet, DestructionReleasesEveryItemOnce) {
    DrawLog log;
    CountingRenderable owner;
    {
        auto renderer = test::MakeBareRenderer();
        RenderQueueSet set(renderer.get(), {}, 0, 0);
        // Spreads ten items over all ten slots, each in a different queue, from slot 0 queue 9 to
        // slot 9 queue 0. The inner scope then destroys the set while log and owner are still
        // alive, and a count other than 10 means an item was missed or released twice.
        for (int s = 0; s < 10; ++s) set.Queue(s, 9 - s).PushBackGrow(RenderQueueEntry(0, new CountingDrawItem(log, s), &owner));
    }
    EXPECT_EQ(log.released, 10);
}

TEST(SortEntriesByKey64, SortsAscendingAndKeepsEachItemWithItsKey) {
    // Each item's id encodes its key, so a lost or duplicated item or a torn entry shows.
    struct Case {
        const char* name;
        size_t count;
        int shape;  // 0 random, 1 ascending, 2 descending, 3 few distinct keys, 4 all equal
    };
    const Case cases[] = {{"empty", 0, 0},       {"one", 1, 0},          {"two", 2, 2},
                          {"small", 17, 0},      {"random", 5000, 0},    {"ascending", 3000, 1},
                          {"descending", 3000, 2}, {"few keys", 4000, 3}, {"all equal", 2000, 4}};
    // A fixed nonzero seed makes the keys the same in every run. The shifts and xors below would
    // turn a state of 0 into 0 for ever.
    uint64_t state = 88172645463325252ull;
    for (const Case& c : cases) {
        DrawLog log;
        CountingRenderable owner;
        std::vector<RenderQueueEntry> entries;
        std::vector<uint64_t> keys;
        for (size_t i = 0; i < c.count; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            uint64_t key = state;
            if (c.shape == 1) key = i * 3;
            // Descending multiples of 3: the case "two" gets the keys 6 and 3, so the sort has to
            // swap them.
            if (c.shape == 2) key = (c.count - i) * 3;
            if (c.shape == 3) key = state % 5;
            if (c.shape == 4) key = 42;
            keys.push_back(key);
            entries.emplace_back(key, new CountingDrawItem(log, int(i)), &owner);
        }
        SortEntriesByKey64(entries.data(), entries.data() + entries.size());
        std::vector<bool> seen(c.count, false);
        for (size_t i = 0; i < entries.size(); ++i) {
            const int id = static_cast<CountingDrawItem*>(entries[i].drawItem)->Id();
            // With the number of entries unchanged, seeing no id twice also proves that none was
            // lost. The order among equal keys is not checked.
            ASSERT_FALSE(seen[size_t(id)]) << c.name;
            seen[size_t(id)] = true;
            EXPECT_EQ(entries[i].key, keys[size_t(id)]) << c.name;
            if (i > 0) {
                EXPECT_LE(entries[i - 1].key, entries[i].key) << c.name << " at " << i;
            }
        }
        // The entries sit in a plain vector here, so it is their own destruction that releases the
        // items. The count must equal the number created, which also rules out releases during
        // vector growth or sorting.
        entries.clear();
        EXPECT_EQ(log.released, int(c.count)) << c.name;
    }
}

using RenderQueueSetDeathTest = ::testing::Test;

TEST_F(RenderQueueSetDeathTest, EmptyCallablesAreFatal) {
    // The renderer has pool threads running, and a plain fork would copy only the calling one.
    // This style starts the test program afresh for each death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto renderer = test::MakeBareRenderer();
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    DrawLog log;
    CountingRenderable owner;
    // One queued entry is needed to reach the checks, because on an empty queue an empty callable
    // is accepted.
    set.Queue(4, 0).PushBackGrow(RenderQueueEntry(0, new CountingDrawItem(log, 0), &owner));
    RenderViewDesc view;
    RenderItem item;
    // The statement dies in a child process, so the parent's queue keeps its entry and the next
    // two checks start from the same state.
    EXPECT_DEATH(set.DrawVisible(4, 0, *renderer, item, view, renderer->EffectBlocks(), {}, false, 0),
                 "visibility test is empty");
    EXPECT_DEATH(set.Filter(4, 0, {}), "keep test is empty");
    EXPECT_DEATH(set.ForEachEntry(4, 0, {}), "visitor is empty");
}

}  // namespace
}  // namespace mrv
