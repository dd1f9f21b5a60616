// The application base: parameters and the main-thread task queue across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/BaseApp.h"
#include "core/thread/Thread.h"
#include "platform/MainQueue.h"

using namespace mrv;

namespace {

// Checks how the application base hands work to its main thread: a task posted by that thread runs
// inline, one from another thread waits in a queue until ProcessMainThreadTasks drains it. The
// tests post from real threads and drain by hand on the test thread, so what is queued, run or
// released can be checked at each step. The last test moves the main role to another thread and
// adds the platform's own queue.
class TestApp : public BaseApp {
public:
    int frames = 0;
    bool initResult = true;
    void OnFrame() override { ++frames; }
    bool OnSystemInitParams(const SystemInitParams&) override { return initResult; }
};

class AppBaseApp : public ::testing::Test {
protected:
    // The test thread plays the main thread. TearDown claims the role again because a test may
    // have given it to another thread.
    void SetUp() override { SetMainThread(true); }
    void TearDown() override { SetMainThread(true); }

    // Drains on this (main) thread until done() or a 10 s limit.
    static bool DrainUntil(BaseApp& app, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            app.ProcessMainThreadTasks();
            std::this_thread::yield();
        }
        // done() can turn true just after a worker's last post, with that task still queued, so
        // one more drain is needed before results are checked.
        app.ProcessMainThreadTasks();
        return true;
    }
};

TEST_F(AppBaseApp, InitialiseCopiesParametersAndAsksTheApplication) {
    TestApp app;
    SystemInitParams params;
    params.width = 1280;
    params.height = 720;
    params.args.Append("morvath");
    EXPECT_TRUE(app.Initialise(params));
    EXPECT_EQ(app.InitParams().width, 1280u);
    EXPECT_EQ(app.InitParams().args.Count(), 1u);
    // Initialise returns the answer of OnSystemInitParams, and the frame below still reaches
    // OnFrame after a refusal.
    app.initResult = false;
    EXPECT_FALSE(app.Initialise(params));
    EXPECT_FALSE(app.GetClientFlag());
    EXPECT_TRUE(app.IsPresentEnabled());
    EXPECT_EQ(app.GetInput(), nullptr);
    app.RunFrame(0.02f);
    EXPECT_EQ(app.frames, 1);
}

TEST_F(AppBaseApp, TaskFromTheMainThreadRunsAtOnceAndNested) {
    TestApp app;
    std::vector<int> order;
    app.RunOnMainThread([&](BaseApp* self) {
        EXPECT_EQ(self, &app);
        order.push_back(1);
        // Runs inside the outer task, between 1 and 3. Had it been queued, the order would be 1,
        // 3, 2.
        self->RunOnMainThread([&](BaseApp*) { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(app.QueuedTaskCount(), 0u);
    // Must also run inline: a main thread waiting for its own queue would never get to drain it.
    EXPECT_TRUE(app.RunOnMainThreadAndWait([&](BaseApp*) { order.push_back(4); }));
    EXPECT_EQ(order.back(), 4);
}

TEST_F(AppBaseApp, FiveQueuedTasksUseFourInPlaceNodesAndOneFromTheHeap) {
    TestApp app;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) {
            app.RunOnMainThread([&order, i](BaseApp*) { order.push_back(i); });
        }
    });
    // Joining first makes the counts exact: all five posts are in and no drain has begun.
    poster.join();
    EXPECT_EQ(app.QueuedTaskCount(), 5u);
    EXPECT_EQ(app.HeapTaskNodeCount(), 1u);
    EXPECT_TRUE(order.empty());  // nothing runs before a drain
    app.ProcessMainThreadTasks();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // The count covers live heap nodes, so it falls from 1 to 0 once the fifth task has run.
    EXPECT_EQ(app.HeapTaskNodeCount(), 0u);
}

TEST_F(AppBaseApp, FourThreadsAtOnceRunFirstInFirstOut) {
    TestApp app;
    constexpr int kPerThread = 200;
    std::mutex postMutex;
    int nextTicket = 0;
    std::vector<int> ran;         // tickets of posted tasks in run order (main thread only)
    std::vector<int> waitedRuns[2];  // per waiting thread, its own sequence numbers
    std::atomic<int> finished{0};
    std::atomic<int> waitedOk{0};

    std::vector<std::thread> threads;
    // Two threads post without waiting, which fills the queue, while the next two wait for each
    // task. Together they mix both kinds of entry in one queue.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // The ticket is taken with the post, so ticket order is queue order.
                std::lock_guard<std::mutex> lock(postMutex);
                const int ticket = nextTicket++;
                app.RunOnMainThread([&ran, ticket](BaseApp*) { ran.push_back(ticket); });
            }
            ++finished;
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // A waiting thread has at most one task queued, so its numbers must arrive as 0,
                // 1, 2 and so on, whatever the other threads do.
                if (app.RunOnMainThreadAndWait([&, t, i](BaseApp*) { waitedRuns[t].push_back(i); })) {
                    ++waitedOk;
                }
            }
            ++finished;
        });
    }
    // The drain has to come before the joins: the waiting threads cannot finish until this thread
    // runs their tasks.
    EXPECT_TRUE(DrainUntil(app, [&] { return finished.load() == 4; }));
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(ran.size(), size_t(2 * kPerThread));
    // Tickets were handed out under the same lock as the posts, so position i must hold ticket i,
    // for 400 entries in all.
    for (size_t i = 0; i < ran.size(); ++i) {
        ASSERT_EQ(ran[i], int(i)) << "posted tasks ran out of order";
    }
    EXPECT_EQ(waitedOk.load(), 2 * kPerThread);
    for (auto& runs : waitedRuns) {
        ASSERT_EQ(runs.size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(runs[size_t(i)], i);
        }
    }
    EXPECT_EQ(app.HeapTaskNodeCount(), 0u);
}

TEST_F(AppBaseApp, TaskPostedDuringADrainRunsInTheSameDrain) {
    TestApp app;
    std::atomic<bool> second{false};
    std::thread poster([&] {
        app.RunOnMainThread([&](BaseApp*) {
            std::thread late([&] { app.RunOnMainThread([&](BaseApp*) { second = true; }); });
            // The join ensures that the second task is queued while the first is still running. A
            // drain that took a fixed batch at its start would miss it, and one that held the
            // queue's lock while running tasks would hang here.
            late.join();
        });
    });
    poster.join();
    app.ProcessMainThreadTasks();
    EXPECT_TRUE(second.load());
}

TEST_F(AppBaseApp, DestroyingTheAppReleasesAWaitingThread) {
    auto app = std::make_unique<TestApp>();
    // -1 means the call has not returned; 0 and 1 are its false and true.
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    std::thread waiter([&] { result = app->RunOnMainThreadAndWait([&](BaseApp*) { ran = true; }) ? 1 : 0; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The app may be destroyed only once the waiter's task is queued; earlier, the waiter could
    // call into an object already gone.
    while (app->QueuedTaskCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // Destruction drops the queued task without running it and wakes the waiter with false.
    app.reset();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran.load());
}

// The game's "Main" thread waits for the OS main thread's queue while the OS main thread waits
// for "Main" to run a task: the OS main thread keeps draining its queue, so both finish.
TEST_F(AppBaseApp, OsMainThreadKeepsDrainingWhileItWaits) {
    platform::BindMainQueueToCurrentThread();
    TestApp app;
    std::atomic<bool> gameIsMain{false};
    std::atomic<bool> osTaskRan{false};
    std::atomic<bool> stop{false};
    std::thread game([&] {
        SetMainThread(true);
        gameIsMain = true;
        // Blocks until the OS main thread drains its queue.
        platform::RunOnMainQueueAndWait([&] { osTaskRan = true; });
        while (!stop.load()) {
            app.ProcessMainThreadTasks();
            std::this_thread::yield();
        }
    });
    // Until the game thread has taken the main role, the call below could run its task inline on
    // this thread and prove nothing.
    while (!gameIsMain.load()) {
        std::this_thread::yield();
    }
    bool ranOnGame = false;
    // The game thread starts draining the app's queue only after its own platform task has run
    // here, so this wait must serve the platform queue to finish. That is why osTaskRan is certain
    // afterwards.
    EXPECT_TRUE(app.RunOnMainThreadAndWait([&](BaseApp*) { ranOnGame = IsMainThread(); }));
    EXPECT_TRUE(ranOnGame);
    EXPECT_TRUE(osTaskRan.load());
    stop = true;
    game.join();
    platform::CloseMainQueue();
}

}  // namespace
