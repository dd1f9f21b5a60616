// The pooled job wrapper: a posted job and its result's shared state live in blocks of the
// small-block heap's shared pools until the last reference goes; the job runs once; a job the
// pool refuses runs on the caller or leaves a broken promise, never a future that waits for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread/PooledJob.h"
#include "core/thread/ThreadPool.h"
#include "heap/SmallBlockHeap.h"
#include "heap/tests/SharedPoolLive.h"

namespace mrv {
namespace {

struct GatedJob {
    std::shared_future<void> gate;
    int32_t value = 0;
    int32_t operator()() const
    {
        gate.wait();
        return value * 2;
    }
};

TEST(PooledJob, TheJobAndItsStateLiveInTheSharedPoolsUntilTheLastReferenceGoes)
{
    if (MRV_PLAIN_POOLS) GTEST_SKIP() << "plain pools: every block comes from new and delete";
    // Room for a job with its promise and for a state: 512-byte blocks, the first shared pool
    // when the process made none.
    if (SmallBlockHeap::SharedPoolCount() == 0) SmallBlockHeap::AddSharedPool(512, 64, 16);
    ThreadPool pool(2, "ImmediateTP");
    std::promise<void> open;
    const uint64_t before = test::SharedPoolLive();
    std::future<int32_t> future = PostPooledJob(pool, GatedJob{open.get_future().share(), 21}, true);
    // The job with its promise, the shared state (and the library's result slot, made with the
    // same allocator).
    EXPECT_GE(test::SharedPoolLive() - before, 2u) << "the job and its state come from the shared pools";
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    open.set_value();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(future.get(), 42);
    // The worker lets go of the job after running it; the state goes with the future.
    for (int i = 0; i < 3000 && test::SharedPoolLive() != before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(test::SharedPoolLive(), before);
}

TEST(PooledJob, ARefusedJobRunsOnTheCallerOrBreaksItsPromise)
{
    ThreadPool pool(1, "ImmediateTP");
    pool.Stop();
    ASSERT_FALSE(pool.Post([] {}, ""));
    struct Case {
        const char* name;
        bool runIfRefused;
    } cases[] = {{"run here", true}, {"dropped", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t runs = 0;
        std::future<int32_t> future = PostPooledJob(
            pool,
            [&runs] {
                ++runs;
                return 7;
            },
            c.runIfRefused);
        ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "never waits";
        if (c.runIfRefused) {
            EXPECT_EQ(future.get(), 7);
            EXPECT_EQ(runs, 1);
        } else {
            EXPECT_EQ(runs, 0);
            try {
                future.get();
                ADD_FAILURE() << "a value from a job that never ran";
            } catch (const std::future_error& e) {
                EXPECT_EQ(e.code(), std::future_errc::broken_promise);
            }
        }
    }
}

TEST(PooledJob, ATaskRunsItsJobOnceAndKeepsWhatItThrew)
{
    int32_t runs = 0;
    PooledJobTask task([&runs] { ++runs; });
    std::future<void> done = task.Future();
    task.Run();
    task.Run();
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW(done.get());

    PooledJobTask failing([]() -> int32_t { throw std::string("no"); });
    std::future<int32_t> failed = failing.Future();
    failing.Run();
    EXPECT_THROW(failed.get(), std::string);
}

}  // namespace
}  // namespace mrv
