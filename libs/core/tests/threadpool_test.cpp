// Thread pool: names, round-robin posting, stealing by idle threads, pinned jobs, futures,
// draining destruction, and idle threads that block instead of spinning.
#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;
// Drives the pool from the test thread and learns what happened through promises that the posted
// jobs fulfil, often with the name of the thread that ran them. Where queue contents or order
// matter, a Gate first keeps the worker threads busy; the test waits until the blockers report,
// posts its jobs, checks the queues and then opens the gate. Pinned posts are followed by WakeAll,
// or by destruction, because they wake no thread themselves. Waits are bounded so that a fault
// ends in a failed check.
constexpr auto kWait = 10s;  // bound for every wait that would hang on a fault

// Blocks pool threads until opened; each blocker reports that it has started.
class Gate {
 public:
  // started is held by reference and must outlive the start of the job; each blocker needs its own
  // promise, since a second set_value throws. A gate destroyed unopened also lets its blockers go,
  // because a dying promise makes its shared state ready. A test that returns early therefore does
  // not leave its pool stuck.
  ThreadPoolJob Blocker(std::promise<std::string>& started) {
    // The blocker keeps its own copy of the shared state: the gate may go before the job ends.
    return [open = m_open, &started] {
      started.set_value(GetCurrentThreadName());
      open.wait_for(kWait);
    };
  }
  // Can be called once per gate; a second set_value on the promise would throw.
  void Open() { m_promise.set_value(); }

 private:
  // Has to be declared before m_open, whose initializer takes the future from it.
  std::promise<void> m_promise;
  std::shared_future<void> m_open = m_promise.get_future().share();
};

template <typename T>
bool Ready(std::future<T>& f, std::chrono::milliseconds wait = kWait) {
  // Waits without consuming the result, so get can still be called afterwards, and it reports a
  // timeout as false.
  return f.wait_for(wait) == std::future_status::ready;
}

// Sums processor time over all threads of the process. Sleeping threads add nothing, so a spinning
// one stands out.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(SharedThreadPool, TPSingletonNamesItsThreadsAndRunsPinnedJobs) {
  ThreadPool* pool = GetSharedThreadPool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(GetSharedThreadPool(), pool);
  EXPECT_EQ(pool->GetName(), "TPSingleton");
  EXPECT_EQ(pool->GetThreadCount(), static_cast<size_t>(SharedPoolThreadCount(std::thread::hardware_concurrency())));

  // The pattern the render device uses: one pinned job per thread, WakeAll, wait in order.
  const size_t n = pool->GetThreadCount();
  // Sized once and not changed afterwards, so the references the jobs hold to its elements stay
  // valid.
  std::vector<std::promise<std::pair<std::string, uint64_t>>> promises(n);
  std::vector<std::future<std::pair<std::string, uint64_t>>> futures;
  for (size_t i = 0; i < n; ++i) {
    futures.push_back(promises[i].get_future());
    pool->PostToThread(i, [&promises, i] { promises[i].set_value({GetCurrentThreadName(), GetCurrentThreadId()}); },
                       "CreateSecondaryRenderContexts");
  }
  // Without this call, threads already asleep would not notice the pinned jobs.
  pool->WakeAll();
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(Ready(futures[i])) << i;
    const auto [name, id] = futures[i].get();
    EXPECT_EQ(name, "TPSingleton-" + std::to_string(i));
    EXPECT_NE(id, GetCurrentThreadId());
    // Comparing each id with the earlier ones shows that no thread ran two of the jobs.
    for (uint64_t other : ids) EXPECT_NE(other, id);
    ids.push_back(id);
  }
}

TEST(SharedThreadPool, UnknownHardwareConcurrencyStillGivesOneThread) {
  // hardware_concurrency may return 0 when the number is not known, and a pool with no threads
  // could run nothing.
  EXPECT_EQ(SharedPoolThreadCount(0), 1);
  EXPECT_EQ(SharedPoolThreadCount(1), 1);
  EXPECT_EQ(SharedPoolThreadCount(8), 8);
}

TEST(ThreadPoolTest, ZeroThreadsMeansOneAndPostingWorks) {
  // Zero and negative counts are both raised to one thread.
  for (int count : {0, -4}) {
    ThreadPool pool(count, "Zero");
    ASSERT_EQ(pool.GetThreadCount(), 1u);
    std::promise<std::string> p;
    auto f = p.get_future();
    pool.Post([&p] { p.set_value(GetCurrentThreadName()); });
    ASSERT_TRUE(Ready(f));
    EXPECT_EQ(f.get(), "Zero-0");
    const auto ranges = pool.PartitionRange(5);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], (ThreadPool::Range{0, 5}));
  }
}

TEST(ThreadPoolTest, OrdinaryJobsSpreadRoundRobinAndOwnersKeepPostingOrder) {
  ThreadPool pool(4, "RR");
  Gate gate;
  std::vector<std::promise<std::string>> started(4);
  std::vector<std::future<std::string>> startedF;
  for (size_t i = 0; i < 4; ++i) {
    startedF.push_back(started[i].get_future());
    // Pins one blocker to each thread. With all four held, the ordinary jobs posted later stay in
    // their queues and can be counted.
    pool.PostToThread(i, gate.Blocker(started[i]));
  }
  pool.WakeAll();
  // Once a blocker has reported, it has left its queue, so the later counts hold the ordinary jobs
  // alone.
  for (auto& f : startedF) ASSERT_TRUE(Ready(f));

  struct Record {
    std::string thread;
    int sequence;
  };
  // Hands out numbers in the order in which jobs run, across all threads.
  std::atomic<int> sequence{0};
  std::vector<std::promise<Record>> done(8);
  std::vector<std::future<Record>> doneF;
  for (int j = 0; j < 8; ++j) {
    doneF.push_back(done[j].get_future());
    pool.Post([&, j] { done[j].set_value({GetCurrentThreadName(), sequence.fetch_add(1)}); });
  }
  // Eight posts over four queues make two each. The pinned posts before them did not move the
  // round-robin counter.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pool.QueuedCount(i), 2u) << i;
  EXPECT_EQ(pool.PendingCount(), 8u);
  gate.Open();

  std::vector<Record> records;
  for (auto& f : doneF) {
    ASSERT_TRUE(Ready(f));
    records.push_back(f.get());
  }
  for (int q = 0; q < 4; ++q) {
    // Jobs q and q + 4 went to queue q; when its owner ran both, it ran them in posting order.
    const std::string owner = "RR-" + std::to_string(q);
    // An idle thread may have stolen either job, and then no order between the two is promised, so
    // such pairs are passed over.
    if (records[q].thread == owner && records[q + 4].thread == owner) {
      EXPECT_LT(records[q].sequence, records[q + 4].sequence) << owner;
    }
  }
  EXPECT_EQ(pool.PendingCount(), 0u);
}

TEST(ThreadPoolTest, IdleThreadStealsWhilePinnedJobWaitsWithoutSpinning) {
  ThreadPool pool(2, "Steal");
  Gate gate;
  std::promise<std::string> started;
  auto startedF = started.get_future();
  // Thread 0 has to be the one that is blocked, so the blocker is pinned rather than posted.
  pool.PostToThread(0, gate.Blocker(started));
  pool.WakeAll();
  ASSERT_TRUE(Ready(startedF));
  EXPECT_EQ(startedF.get(), "Steal-0");

  // The round-robin counter is still 0: this job lands behind the blocker in queue 0, and the
  // idle thread 1 takes it from the back.
  std::promise<std::string> stolen;
  auto stolenF = stolen.get_future();
  pool.Post([&stolen] { stolen.set_value(GetCurrentThreadName()); });
  ASSERT_TRUE(Ready(stolenF));
  EXPECT_EQ(stolenF.get(), "Steal-1");

  // A pinned job behind the blocker waits for thread 0; thread 1 sleeps meanwhile.
  std::promise<std::string> pinned;
  auto pinnedF = pinned.get_future();
  pool.PostToThread(0, [&pinned] { pinned.set_value(GetCurrentThreadName()); }, "SetAffinity");
  pool.WakeAll();
  // A thread spinning through the 300 ms wait would add about 0.3 s, well above the 0.1 s limit; a
  // sleeping one adds almost nothing.
  const double cpuBefore = ProcessCpuSeconds();
  EXPECT_FALSE(Ready(pinnedF, 300ms));
  const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
  EXPECT_LT(cpuUsed, 0.1) << "an idle pool thread burned the processor while a pinned job waited";
  // Counts the pinned job alone, since the running blocker has already left the queue. Thread 1
  // was idle and still did not take it.
  EXPECT_EQ(pool.QueuedCount(0), 1u);

  gate.Open();
  ASSERT_TRUE(Ready(pinnedF));
  EXPECT_EQ(pinnedF.get(), "Steal-0");
}

TEST(ThreadPoolTest, PinnedJobsRunFirstInReverseOrder) {
  ThreadPool pool(1, "One");
  Gate gate;
  std::promise<std::string> started;
  auto startedF = started.get_future();
  // An ordinary post is enough here: unlike a pinned one it wakes a thread, and the pool has just
  // one.
  pool.Post(gate.Blocker(started));
  ASSERT_TRUE(Ready(startedF));

  std::mutex lock;
  std::vector<std::string> order;
  auto record = [&](const char* what) {
    // what is copied because the parameter is gone once record returns, while lock and order
    // outlive the jobs.
    return [&, what] {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back(what);
    };
  };
  pool.Post(record("O1"));
  pool.Post(record("O2"));
  // Pinned jobs go to the front. The queue grows from O1, O2 to P1, O1, O2 and then to P2, P1, O1,
  // O2, which is the order the single thread runs.
  pool.PostToThread(0, record("P1"));
  pool.PostToThread(0, record("P2"));
  std::promise<void> last;
  auto lastF = last.get_future();
  // Goes to the back of the queue, so when its future is ready the four recorded jobs have
  // finished and order can be read.
  pool.Post([&last] { last.set_value(); });
  pool.WakeAll();
  gate.Open();
  ASSERT_TRUE(Ready(lastF));
  EXPECT_EQ(order, (std::vector<std::string>{"P2", "P1", "O1", "O2"}));
}

TEST(ThreadPoolTest, FuturesDeliverResults) {
  ThreadPool pool(4, "Results");
  std::vector<std::future<uint64_t>> futures;
  for (uint64_t i = 0; i < 200; ++i) {
    auto promise = std::make_unique<std::promise<uint64_t>>();
    // The future has to be fetched first, as the promise pointer is null after the move into the
    // job.
    futures.push_back(promise->get_future());
    // A move-only capture: the job owns its promise.
    pool.Post([i, p = std::move(promise)] { p->set_value(i * i); }, "Square");
  }
  for (uint64_t i = 0; i < futures.size(); ++i) {
    ASSERT_TRUE(Ready(futures[i]));
    EXPECT_EQ(futures[i].get(), i * i);
  }

  // One job per partition range, summed through futures.
  std::vector<uint64_t> values(1000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = i + 1;
  std::vector<std::future<uint64_t>> sums;
  // Four threads split 1000 values into ranges of 250. The jobs read values by reference, so it
  // must stay alive and unchanged until the futures have been collected.
  for (const ThreadPool::Range r : pool.PartitionRange(values.size())) {
    auto promise = std::make_shared<std::promise<uint64_t>>();
    sums.push_back(promise->get_future());
    pool.Post([&values, r, promise] {
      uint64_t s = 0;
      for (size_t i = r.begin; i < r.end; ++i) s += values[i];
      promise->set_value(s);
    });
  }
  uint64_t total = 0;
  for (auto& f : sums) {
    ASSERT_TRUE(Ready(f));
    total += f.get();
  }
  // The sum of 1 to 1000 is 1000 * 1001 / 2 = 500500; a gap or an overlap between ranges would
  // change it.
  EXPECT_EQ(total, 500500u);
}

TEST(ThreadPoolTest, DestructionRunsEveryQueuedJobAndJoins) {
  std::atomic<int> ordinary{0};
  // Each job writes its own element and the vector is not resized, so no lock is needed. The join
  // during destruction makes the writes visible here.
  std::vector<std::string> pinnedThreads(3);
  auto pool = std::make_unique<ThreadPool>(3, "Drain");
  for (int i = 0; i < 3000; ++i) pool->Post([&ordinary] { ordinary.fetch_add(1); });
  // Pinned posts wake nobody; the destructor's wake-up must still get them run.
  for (size_t t = 0; t < 3; ++t)
    pool->PostToThread(t, [&pinnedThreads, t] { pinnedThreads[t] = GetCurrentThreadName(); });
  // Returns after the queues are empty and the threads are joined, so the counters below are
  // final.
  pool.reset();
  EXPECT_EQ(ordinary.load(), 3000);
  for (size_t t = 0; t < 3; ++t) EXPECT_EQ(pinnedThreads[t], "Drain-" + std::to_string(t));
}

TEST(ThreadPoolTest, PostDuringDestructionIsDropped) {
  auto pool = std::make_unique<ThreadPool>(2, "Stopping");
  // Needed inside the job because unique_ptr clears its own pointer before it runs the destructor,
  // so pool.get() would be null by then.
  ThreadPool* raw = pool.get();
  std::atomic<bool> innerRan{false};
  std::promise<void> innerPromise;
  auto innerF = innerPromise.get_future();
  std::atomic<bool> outerSawStop{false};
  // Starts as true so that false proves that the inner Post was made and refused.
  std::atomic<bool> innerQueued{true};
  // Holds one worker until destruction has begun. The destructor has to wait for this job, which
  // is why the pool can still be used from within it.
  EXPECT_TRUE(raw->Post([raw, &innerRan, &innerPromise, &outerSawStop, &innerQueued] {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!raw->IsStopping() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    outerSawStop = raw->IsStopping();
    // mutable is required because set_value changes the captured promise.
    innerQueued = raw->Post([&innerRan, p = std::move(innerPromise)]() mutable {
      innerRan = true;
      p.set_value();
    });
    raw->PostToThread(0, [&innerRan] { innerRan = true; });
  }));
  pool.reset();
  EXPECT_TRUE(outerSawStop.load());
  EXPECT_FALSE(innerQueued.load());
  EXPECT_FALSE(innerRan.load());
  // The dropped job took its promise with it: the future is ready, broken.
  ASSERT_EQ(innerF.wait_for(0s), std::future_status::ready);
  // Destroying the refused job destroyed the promise it owned, and a promise that dies without a
  // value leaves an error that get throws.
  EXPECT_THROW(innerF.get(), std::future_error);
}

TEST(ThreadPoolTest, StopRunsTheQueueThenRefusesPosts) {
  ThreadPool pool(2, "Stop");
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(pool.Post([&ran] { ran.fetch_add(1); }));
  // Blocks until the queued jobs have run, so the count can be checked straight away without
  // futures.
  pool.Stop();
  EXPECT_EQ(ran.load(), 100);
  EXPECT_TRUE(pool.IsStopping());
  EXPECT_FALSE(pool.Post([&ran] { ran.fetch_add(1); }));
  pool.Stop();  // a second stop (and the destructor's) finds nothing to join
  EXPECT_EQ(ran.load(), 100);
}

TEST(SharedThreadPool, CreateWithACountMakesTheFirstPoolOnly) {
  // Another test may already have created the shared pool, and then the requested count of 3 would
  // have no effect.
  DestroySharedThreadPool();
  ThreadPool* pool = CreateSharedThreadPool(3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadCount(), 3u);
  EXPECT_EQ(pool->GetName(), "TPSingleton");
  EXPECT_EQ(GetSharedThreadPool(), pool);
  // A pool exists, so it is returned as it is and the 5 is ignored.
  EXPECT_EQ(CreateSharedThreadPool(5), pool);
  DestroySharedThreadPool();
  // Looks without creating. Asking GetSharedThreadPool here would make a new pool and hide the
  // result.
  EXPECT_EQ(FindSharedThreadPool(), nullptr);
}

TEST(ThreadPoolTest, PartitionRangeTable) {
  struct Case {
    int threads;
    // maxParts of 0 sets no extra limit. The number of parts is then the smaller of threads and
    // items; a nonzero value can lower it but not raise it.
    size_t n, maxParts;
    std::vector<ThreadPool::Range> want;
  } cases[] = {
      {4, 10, 0, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
      {4, 3, 0, {{0, 1}, {1, 2}, {2, 3}}},
      {4, 0, 0, {}},
      {7, 7, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
      {8, 9, 2, {{0, 5}, {5, 9}}},
      {2, 9, ~size_t{0}, {{0, 5}, {5, 9}}},
      {4, 8, 0, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
  };
  // Leftover items go to the first ranges: 10 on 4 threads is 2 each with 2 over, giving sizes 3,
  // 3, 2, 2. With at most 2 parts, 9 items split into 5 and 4, and 0 items give no range at all.
  for (const Case& c : cases) {
    ThreadPool pool(c.threads, "Part");
    EXPECT_EQ(pool.PartitionRange(c.n, c.maxParts), c.want) << c.n << " on " << c.threads;
  }
}

TEST(ThreadPoolTask, NamesAreCarriedWhole) {
  const std::string forty(40, 'n');
  // The last argument marks the job as not to be stolen. 40 characters are too many for the inline
  // buffer, so the name takes the other storage path.
  ThreadPoolTask task([] {}, forty.c_str(), false);
  EXPECT_EQ(std::string(task.name.c_str()), forty);
  EXPECT_FALSE(task.name.IsInline());
  // The move has to carry both the long name and the stealable flag.
  ThreadPoolTask moved(std::move(task));
  EXPECT_EQ(std::string(moved.name.c_str()), forty);
  EXPECT_FALSE(moved.stealable);

  // 31 characters still fit inline, next to the 40 that do not.
  const std::string thirtyOne(31, 'x');
  ThreadPoolTaskName inlineName(thirtyOne.c_str());
  EXPECT_TRUE(inlineName.IsInline());
  EXPECT_EQ(std::string(inlineName.c_str()), thirtyOne);
  ThreadPoolTaskName empty(nullptr);
  EXPECT_EQ(std::string(empty.c_str()), "");
}

TEST(ThreadPoolJobTest, EmptyCallablesMakeEmptyJobs) {
  EXPECT_FALSE(static_cast<bool>(ThreadPoolJob{}));
  // If an empty std::function were wrapped as a full job, the fault would appear when a pool
  // thread called it and not here.
  EXPECT_FALSE(static_cast<bool>(ThreadPoolJob(std::function<void()>{})));
  void (*nullFn)() = nullptr;
  EXPECT_FALSE(static_cast<bool>(ThreadPoolJob(nullFn)));
  int calls = 0;
  ThreadPoolJob job([&calls] { ++calls; });
  ThreadPoolJob other = std::move(job);
  EXPECT_FALSE(static_cast<bool>(job));
  other();
  EXPECT_EQ(calls, 1);
  // A large capture goes to the heap and still runs once.
  std::array<char, 256> big{};
  big[255] = 7;
  ThreadPoolJob heavy([big, &calls] { calls += big[255]; });
  ThreadPoolJob heavyMoved = std::move(heavy);
  heavyMoved();
  // 1 from the first job plus the 7 read from the end of the array gives 8, so the capture
  // survived the move whole and ran a single time.
  EXPECT_EQ(calls, 8);
}

TEST(ThreadPoolDeathTest, TaskWithoutJobEndsTheProcess) {
  // This style runs the test program anew for the child process, which suits code that starts
  // threads better than a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Posting succeeds; it is the worker that ends the process when it reaches the empty job. The
  // sleep keeps the child alive long enough for that, and a child that outlives it fails the test.
  EXPECT_DEATH(
      {
        ThreadPool pool(1, "Empty");
        pool.Post(ThreadPoolJob{}, "NoJob");
        std::this_thread::sleep_for(kWait);
      },
      "");
}

}  // namespace
}  // namespace mrv
