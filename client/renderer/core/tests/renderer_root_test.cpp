// The renderer root: the immediate pool's size and start-up handshake, the passes' index bits,
// the teardown order and the process-wide objects it makes and frees, the render-size rule, the
// clip rectangle and the GPU query pool.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "client/renderer/core/GpuQueryPool.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "core/math/Colour.h"
#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

TEST(RendererRoot, ImmediatePoolWorkersFollowHalfTheHardwareThreads) {
    const struct {
        unsigned hardware;
        // The rule is half the hardware threads, rounded down, but at least 2: 5 gives 2 and 7
        // gives 3. The row with 0 matters because hardware_concurrency may return 0 when the
        // number is unknown.
        int workers;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(SceneRenderer::ImmediatePoolThreads(c.hardware), c.workers) << c.hardware << " hardware threads";
    }
}

// Occupies the workers with gate tasks, queues a blocking task behind each and then starts the
// handshake. Once the gates open, the handshake can finish only if its tasks overtake the blocking
// ones, which stay shut until the end.
TEST(RendererRoot, TheHandshakeRunsAheadOfTasksAlreadyQueuedOnEveryWorker) {
    constexpr size_t kWorkers = 3;
    ThreadPool pool(int(kWorkers), "HandshakeTP");
    std::promise<void> openGates, openBlocked;
    std::shared_future<void> gates = openGates.get_future().share(), blocked = openBlocked.get_future().share();
    std::vector<std::future<void>> started;
    std::atomic<int> blockedRan{0};
    for (size_t i = 0; i < kWorkers; ++i) {
        // The task shares ownership of the promise, which therefore outlives this loop iteration.
        auto running = std::make_shared<std::promise<void>>();
        started.push_back(running->get_future());
        pool.PostToThread(i, [running, gates] {
            running->set_value();
            gates.wait();
        });
    }
    pool.WakeAll();
    // Waits until every worker is inside its gate task. Otherwise a worker could start its
    // blocking task at once, and the queue order would prove nothing.
    for (std::future<void>& f : started) ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Each worker now has a task queued that blocks until the end of the test.
    for (size_t i = 0; i < kWorkers; ++i) {
        pool.PostToThread(i, [blocked, &blockedRan] {
            ++blockedRan;
            blocked.wait();
        });
    }
    // The handshake blocks its caller, so it runs on a thread of its own while the test watches
    // the future.
    std::future<void> handshake = std::async(std::launch::async, [&pool] { SceneRenderer::RunWorkerHandshake(pool); });
    // A handshake that finished now would not have waited for the workers, as all of them are
    // still held at the gates.
    EXPECT_EQ(handshake.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "no worker is free before the gates open";
    openGates.set_value();
    // The blocking tasks are still shut at this point, so a handshake queued behind them would run
    // into the timeout.
    EXPECT_EQ(handshake.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the handshake tasks went to the front of the queues";
    // Opens the blocking tasks before the final wait, so that the test can end even if the check
    // above has failed.
    openBlocked.set_value();
    handshake.wait();
}

TEST(RendererRoot, TheBuiltPassesOwnDistinctIndexBitsOfTheRoot) {
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    const std::set<int32_t> allowed = {2, 3, 4, 7, 8, 9, 11, 12, 14, 15};
    uint32_t bits = 0;
    for (const RenderPass* pass : renderer->Passes()) {
        EXPECT_TRUE(allowed.count(pass->Index())) << pass->Index();
        // Tested before the bit is set, so a second pass with the same index shows up here. Two
        // passes sharing a bit could not be told apart in a pass mask.
        EXPECT_EQ(bits & (1u << pass->Index()), 0u) << "index " << pass->Index() << " twice";
        bits |= 1u << pass->Index();
    }
    EXPECT_EQ(renderer->MainPass().Index(), kPassMainGeometry);
    EXPECT_NE(bits & (1u << kPassMainGeometry), 0u);
    EXPECT_EQ(renderer->ImmediatePool()->GetName(), "ImmediateTP");
    // The expected size comes from the same rule applied to the machine running the test, so the
    // check does not depend on its number of threads.
    EXPECT_EQ(int(renderer->ImmediatePool()->GetThreadCount()),
              SceneRenderer::ImmediatePoolThreads(std::thread::hardware_concurrency()));
}

TEST(RendererRoot, TeardownSavesProgramsFirstAndFreesWhatItMade) {
    std::vector<std::string> steps;
    // The observer is set for the class and not for one renderer, so it can be in place before the
    // renderer exists and records the steps as it is destroyed.
    SceneRenderer::SetTeardownObserver([&steps](const char* step) { steps.emplace_back(step); });
    {
        std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
        EXPECT_TRUE(HasHslToRgbTable());
        EXPECT_TRUE(HasHsvToRgbTable());
        EXPECT_TRUE(SceneNodeRegistry::Exists());
    }
    // The observer refers to the local steps. Removing it here also keeps the teardown of the
    // second renderer out of the list.
    SceneRenderer::SetTeardownObserver(nullptr);
    // Gives the position of the first occurrence of a step, or the size of the list when the step
    // is missing.
    const auto at = [&steps](const char* step) {
        return std::find(steps.begin(), steps.end(), step) - steps.begin();
    };
    // A missing step yields the list's size, so this makes sure the save really ran before its
    // position is compared.
    ASSERT_LT(at("SaveProgramList"), ptrdiff_t(steps.size()));
    EXPECT_LT(at("SaveProgramList"), at("EffectBlocks"));
    EXPECT_LT(at("SaveProgramList"), at("ReleaseRenderTargets"));
    EXPECT_LT(at("EffectBlocks"), at("HeapMembers"));
    EXPECT_LT(at("ReleaseRenderTargets"), at("HeapMembers"));
    EXPECT_LT(at("HeapMembers"), at("ColourTables"));
    // The tables and the registry are shared by the process, and the renderer that made them must
    // free them as well.
    EXPECT_FALSE(HasHslToRgbTable());
    EXPECT_FALSE(HasHsvToRgbTable());
    EXPECT_FALSE(SceneNodeRegistry::Exists());

    // A new renderer after a full teardown has to build the shared objects again, so no leftover
    // state may claim that they still exist.
    std::unique_ptr<SceneRenderer> second = test::MakeBareRenderer();
    EXPECT_TRUE(HasHslToRgbTable());
    EXPECT_TRUE(HasHsvToRgbTable());
    EXPECT_TRUE(SceneNodeRegistry::Exists());
}

TEST(RendererRoot, RenderSizeRule) {
    // After the size, a source lists the full-screen flag and size, the maximum size, the backing
    // scale and whether there is a view. The scaled size is rounded up, so 501 * 1.5 = 751.5
    // becomes 752. The maximum applies only when both of its parts are nonzero, and a nonzero
    // full-screen size overrides both the scale and the maximum.
    const struct {
        RenderSizeSource source;
        float scale;
        bool applyScale;
        int32_t width, height;
    } cases[] = {
        {{1000, 500}, 1.5f, false, 1000, 500},                                  // Initialise: no scale
        {{1000, 501}, 1.5f, true, 1500, 752},                                   // ceil(751.5)
        {{1000, 500, false, 0, 0, 800, 400}, 1.0f, true, 800, 400},             // clamped to the maximum
        {{1000, 500, false, 0, 0, 800, 0}, 1.0f, true, 1000, 500},              // one maximum 0: no clamp
        {{1000, 500, true, 1920, 1080, 800, 400}, 2.0f, true, 1920, 1080},     // full screen ignores both
        {{1000, 500, true, 0, 0}, 2.0f, true, 2000, 1000},                      // zero full screen: scaled size
        {{1000, 500, false, 0, 0, 0, 0, 2.0f}, 1.0f, true, 2000, 1000},         // backing scale
        {{1000, 500, false, 0, 0, 0, 0, 1.0f, false}, 0.5f, true, 500, 250},    // no view
    };
    for (const auto& c : cases) {
        // Starting from -1, which no row expects, shows whether both outputs are written.
        int32_t w = -1, h = -1;
        ComputeRenderSize(c.source, c.scale, c.applyScale, w, h);
        EXPECT_EQ(w, c.width) << c.source.drawableWidth << " full " << c.source.fullScreen;
        EXPECT_EQ(h, c.height) << c.source.drawableHeight << " full " << c.source.fullScreen;
    }
}

TEST(RendererRoot, ClipRectanglesIntersectAndOverlapWithInclusiveEdges) {
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    // A reference to the renderer's own rectangle, so the checks below see the effect of each call
    // without fetching it again.
    const ClipRect& c = renderer->Clip();
    EXPECT_EQ(c.left, -1);
    EXPECT_EQ(c.width, -1);
    EXPECT_TRUE(renderer->ClipRectOverlaps(-100, -100, -50, -50)) << "no rectangle: everything overlaps";
    // The arguments are left, top, width and height, so right is 10 + 30 = 40 and bottom is 20 +
    // 40 = 60. With no rectangle set before, there is nothing to intersect and it is taken whole.
    renderer->SetClipRect(10, 20, 30, 40, false);
    EXPECT_EQ((std::array<int32_t, 6>{c.left, c.top, c.right, c.bottom, c.width, c.height}),
              (std::array<int32_t, 6>{10, 20, 40, 60, 30, 40}));
    EXPECT_TRUE(renderer->ClipRectOverlaps(40, 60, 50, 70)) << "touching corner";
    EXPECT_TRUE(renderer->ClipRectOverlaps(0, 0, 10, 20));
    // The right edge at 40 still counts as overlapping, as the touching corner above shows; 41 is
    // the first column outside, and 61 the first row.
    EXPECT_FALSE(renderer->ClipRectOverlaps(41, 0, 50, 70));
    EXPECT_FALSE(renderer->ClipRectOverlaps(0, 61, 50, 70));
    renderer->SetClipRect(10, 20, 30, 40, false);
    EXPECT_EQ(c.right, 40) << "the same rectangle changes nothing";
    // With false as the last argument the new rectangle is cut by the current one: its own edges
    // 50 and 70 shrink to 40 and 60, which leaves 10 by 10.
    renderer->SetClipRect(30, 50, 20, 20, false);
    EXPECT_EQ((std::array<int32_t, 6>{c.left, c.top, c.right, c.bottom, c.width, c.height}),
              (std::array<int32_t, 6>{30, 50, 40, 60, 10, 10}));
    // A disjoint rectangle leaves a width and height of zero or less. The test fixes only the
    // sign, not the exact values.
    renderer->SetClipRect(100, 100, 5, 5, false);  // disjoint
    EXPECT_LE(c.width, 0);
    EXPECT_LE(c.height, 0);
    // With true the rectangle replaces the current one, so it takes effect even though the
    // intersection before it was empty.
    renderer->SetClipRect(1, 2, 3, 4, true);
    EXPECT_EQ((std::array<int32_t, 6>{c.left, c.top, c.right, c.bottom, c.width, c.height}),
              (std::array<int32_t, 6>{1, 2, 4, 6, 3, 4}));
}

class GpuQueryPoolTest : public test::CoreDeviceTest {};

TEST_F(GpuQueryPoolTest, TimerKindsNeedTimerQueries) {
    GpuQueryPool pool;
    {
        // The braces end this override before the one for occlusion queries begins, so that each
        // check deals with one disabled capability.
        test::CapabilityOverride timers(&RenderDevice_OGL::m_hasTimerQuery, false);
        EXPECT_EQ(pool.Acquire(kGpuQueryTimeElapsed, false), nullptr);
        EXPECT_EQ(pool.Acquire(kGpuQueryTimestamp, false), nullptr);
        EXPECT_NE(pool.Acquire(kGpuQueryAnySamplesPassed, false), nullptr);
        EXPECT_NE(pool.Acquire(kGpuQuerySamplesPassed, false), nullptr);
    }
    test::CapabilityOverride queries(&RenderDevice_OGL::m_hasOcclusionQuery, false);
    // The sample-counting kinds rest on occlusion queries, so without them Acquire hands out no
    // set for this kind and returns null.
    EXPECT_EQ(pool.Acquire(kGpuQuerySamplesPassed, false), nullptr);
}

TEST_F(GpuQueryPoolTest, ADroppedSetComesBackEmptiedAndHeldSetsStayApart) {
    GpuQueryPool pool;
    GpuQuerySetHandle first = pool.Acquire(kGpuQuerySamplesPassed, true);
    ASSERT_NE(first, nullptr);
    first->queries.push_back(GpuQuery_OGL::Make());
    ASSERT_TRUE(first->queries.back()->Create(kGpuQuerySamplesPassed));
    EXPECT_TRUE(pool.HasSetsInUse());
    EXPECT_TRUE(pool.HasCountingSetsInUse());
    // A plain pointer does not count as a user, so the set becomes free when first is reset, while
    // its address can still be compared.
    GpuQuerySet* const address = first.get();
    first.reset();
    EXPECT_FALSE(pool.HasSetsInUse());
    // The pool reuses the free set instead of making another one. The old query, kind and flag
    // must be gone, or the new user would inherit results of a different kind.
    GpuQuerySetHandle again = pool.Acquire(kGpuQueryAnySamplesPassed, false);
    EXPECT_EQ(again.get(), address);
    EXPECT_TRUE(again->queries.empty());
    EXPECT_EQ(again->kind, int32_t(kGpuQueryAnySamplesPassed));
    EXPECT_FALSE(again->flag);
    EXPECT_TRUE(pool.HasSetsInUse());
    // A set counts here only if it has queries or its flag set, so a set that is merely held does
    // not.
    EXPECT_FALSE(pool.HasCountingSetsInUse()) << "no queries and no flag";

    // The copy in held keeps the reused set in use, so the ten calls below must add ten new sets,
    // giving 11 in all.
    std::vector<GpuQuerySetHandle> held{again};
    for (int i = 0; i < 10; ++i) held.push_back(pool.Acquire(kGpuQuerySamplesPassed, false));
    ASSERT_EQ(pool.Sets().size(), 11u);
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(pool.Sets()[i], held[i]) << "order kept after growing";
    EXPECT_EQ(std::set<GpuQuerySet*>({held[0].get(), held[5].get(), held[10].get()}).size(), 3u);

    // Device loss empties the pool; users keep their sets.
    pool.OnDeviceLost();
    // The pool drops its own handles only. The sets live on through the handles in held, so their
    // users can still read them.
    EXPECT_TRUE(pool.Sets().empty());
    EXPECT_EQ(held[3]->kind, int32_t(kGpuQuerySamplesPassed));
    // held[3] is still alive, so a different address proves that the emptied pool made a new set.
    EXPECT_NE(pool.Acquire(kGpuQuerySamplesPassed, false).get(), held[3].get());
}

TEST_F(GpuQueryPoolTest, ResolvingFetchesEveryQueryOfHeldSetsOnly) {
    GpuQueryPool pool;
    GpuQuerySetHandle held = pool.Acquire(kGpuQuerySamplesPassed, false);
    GpuQuerySetHandle dropped = pool.Acquire(kGpuQuerySamplesPassed, false);
    for (GpuQuerySet* set : {held.get(), dropped.get()}) {
        for (int i = 0; i < 3; ++i) {
            set->queries.push_back(GpuQuery_OGL::Make());
            ASSERT_TRUE(set->queries.back()->Create(kGpuQuerySamplesPassed));
            // Twice the ring size in uses means that slots are used again, so the result to fetch
            // is not simply in the first slot.
            for (uint32_t use = 0; use < 2 * GpuQuery_OGL::kRingSize; ++use) {  // past the ring's wrap
                set->queries.back()->Begin();
                set->queries.back()->End();
            }
        }
    }
    // Copies the handles of the queries, not of the set. The set becomes free on the next line,
    // while its queries can still be inspected afterwards.
    std::vector<std::shared_ptr<GpuQuery_OGL>> droppedQueries = dropped->queries;
    dropped.reset();
    // Ending a query does not fetch its result, so nothing is current until ResolveResults has
    // run.
    for (const auto& query : held->queries) EXPECT_FALSE(query->IsResultCurrent());
    pool.ResolveResults();
    for (const auto& query : held->queries) EXPECT_TRUE(query->IsResultCurrent()) << "fetched";
    for (const auto& query : droppedQueries) EXPECT_FALSE(query->IsResultCurrent()) << "a free set is skipped";
}

}  // namespace
}  // namespace mrv
