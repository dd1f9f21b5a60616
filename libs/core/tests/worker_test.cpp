// Worker threads and the worker registry: packets in, ticks at the period, packets handed back
// and delivered on the main thread under the callback lock, retirement and shutdown.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/SteadyClock.h"

namespace mrv {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or the bound (ten seconds by default) passes.
template <typename F>
bool WaitUntil(F condition, std::chrono::seconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<PacketT> MakePacket(uint32_t value) {
  auto p = std::make_shared<PacketT>(4);
  p->WriteU32(value);  // leaves the position at the end; delivery must rewind it
  return p;
}

// Records everything that reaches it; echoes each task packet back to the main thread
// `echoes` times.
class RecordingWorker : public WorkerThread {
 public:
  RecordingWorker(int startMode, int period, int echoes = 0) : WorkerThread(startMode), m_echoes(echoes) {
    SetPeriod(period);
  }

  void OnTick(uint64_t nowNs, float elapsed) override {
    std::lock_guard<std::mutex> guard(lock);
    if (tickTimes.empty()) firstElapsed = elapsed;
    tickTimes.push_back(nowNs);
    tickElapsed.push_back(elapsed);
    ticks.fetch_add(1);
  }
  void ProcessTask(const std::shared_ptr<PacketT>& packet) override {
    {
      std::lock_guard<std::mutex> guard(lock);
      positions.push_back(packet->position);
      values.push_back(packet->ReadU32());
      taskThread = GetCurrentThreadName();
      ticksAtTask.push_back(ticks.load());
    }
    // Once: this task waits (bounded) until that many tasks are queued behind it.
    const size_t hold = holdForQueued.exchange(0);
    const auto holdEnd = std::chrono::steady_clock::now() + 10s;
    while (QueuedTaskCount() < hold && std::chrono::steady_clock::now() < holdEnd) std::this_thread::sleep_for(1ms);
    if (taskDelay.count() > 0) std::this_thread::sleep_for(taskDelay);
    tasks.fetch_add(1);
    for (int i = 0; i < m_echoes; ++i) {
      auto echo = std::make_shared<PacketT>(4);
      echo->WriteU32(values.back() * 10 + static_cast<uint32_t>(i));
      PostToMainThread(echo);
    }
  }
  void OnCallback(const std::shared_ptr<PacketT>& packet) override {
    mainPositions.push_back(packet->position);
    mainValues.push_back(packet->ReadU32());
    mainOnMainThread.push_back(IsMainThread());
    if (registry) {
      // Another thread cannot take the callback lock while a callback runs.
      bool free = true;
      std::thread([&] {
        free = registry->CallbackLock().try_lock();
        if (free) registry->CallbackLock().unlock();
      }).join();
      lockHeld.push_back(!free);
    }
  }
  void OnThreadFinished() override {
    finishedCalls.fetch_add(1);
    finishedOnMain = IsMainThread();
  }

  std::mutex lock;
  std::atomic<int> ticks{0};
  std::atomic<int> tasks{0};
  std::atomic<int> finishedCalls{0};
  bool finishedOnMain = false;
  float firstElapsed = -1;
  std::vector<uint64_t> tickTimes;
  std::vector<float> tickElapsed;
  std::vector<uint64_t> positions;
  std::vector<uint32_t> values;
  std::vector<int> ticksAtTask;
  std::string taskThread;
  std::vector<uint64_t> mainPositions;
  std::vector<uint32_t> mainValues;
  std::vector<bool> mainOnMainThread;
  std::vector<bool> lockHeld;
  WorkerRegistry* registry = nullptr;
  std::chrono::microseconds taskDelay{0};
  std::atomic<size_t> holdForQueued{0};

 private:
  int m_echoes;
};

class WorkerTest : public ::testing::Test {
 protected:
  void TearDown() override { registry.StopWorkers(); }
  std::shared_ptr<RecordingWorker> Start(const char* name, int startMode, int period, int echoes = 0) {
    auto w = std::make_shared<RecordingWorker>(startMode, period, echoes);
    w->registry = &registry;
    EXPECT_TRUE(registry.StartWorker(name, w));
    EXPECT_TRUE(WaitUntil([&] { return w->IsStarted(); }));
    return w;
  }
  WorkerRegistry registry;
};

TEST_F(WorkerTest, SleepingWorkerHandlesPacketsInOrderAndNeverTicks) {
  ASSERT_TRUE(IsMainThread());
  auto w = Start("SleepyWorkerName17", 0, -1);
  const double cpuBefore = ProcessCpuSeconds();
  std::this_thread::sleep_for(200ms);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.1) << "an idle worker with no period must sleep";
  EXPECT_EQ(w->tasks.load(), 0);

  for (uint32_t v : {7u, 8u, 9u}) w->PostTask(MakePacket(v));
  ASSERT_TRUE(WaitUntil([&] { return w->tasks.load() == 3; }));
  std::lock_guard<std::mutex> guard(w->lock);
  EXPECT_EQ(w->values, (std::vector<uint32_t>{7, 8, 9}));
  EXPECT_EQ(w->positions, (std::vector<uint64_t>{0, 0, 0}));
  EXPECT_EQ(w->ticks.load(), 0);
  EXPECT_EQ(w->taskThread, "SleepyWorkerNam");  // the first 15 characters
  EXPECT_EQ(w->GetName(), "SleepyWorkerName17");
}

TEST_F(WorkerTest, StopWakesASleepingWorker) {
  auto w = Start("Sleeper", 0, -1);
  std::this_thread::sleep_for(20ms);
  w->Stop();  // joins: returns only because the sleeping worker saw the stop
  EXPECT_TRUE(w->IsFinished());
  EXPECT_EQ(registry.FinishedCount(), 1u);
}

TEST_F(WorkerTest, ZeroPeriodTicksEveryPass) {
  auto w = Start("Spinner", 0, 0);
  // It keeps ticking with no message to wake it. Each idle pass yields the core, so on a
  // loaded machine the passes come slowly: the count and bound leave room for that.
  ASSERT_TRUE(WaitUntil([&] { return w->ticks.load() > 200; }, 30s));
  // Two queued messages take two passes, with exactly one tick between them.
  w->holdForQueued = 1;
  w->PostTask(MakePacket(1));
  w->PostTask(MakePacket(2));
  ASSERT_TRUE(WaitUntil([&] { return w->tasks.load() == 2; }));
  w->Stop();
  std::lock_guard<std::mutex> guard(w->lock);
  ASSERT_EQ(w->ticksAtTask.size(), 2u);
  EXPECT_EQ(w->ticksAtTask[1] - w->ticksAtTask[0], 1);
  for (size_t i = 1; i < w->tickTimes.size(); ++i) ASSERT_GE(w->tickTimes[i], w->tickTimes[i - 1]);
}

TEST_F(WorkerTest, PositivePeriodTicksAtThePeriod) {
  const uint64_t startNs = SteadyNowNs();
  auto w = Start("Ticker", 0, 20);
  ASSERT_TRUE(WaitUntil([&] { return w->ticks.load() >= 6; }));
  w->Stop();
  std::lock_guard<std::mutex> guard(w->lock);
  // The first tick measures from a last tick of 0: the whole steady-clock time.
  EXPECT_NEAR(w->firstElapsed, static_cast<double>(startNs) * 1e-9, 5.0);
  for (size_t i = 1; i < w->tickTimes.size(); ++i) {
    EXPECT_GE(w->tickTimes[i] - w->tickTimes[i - 1], 20'000'000u) << i;
    EXPECT_NEAR(w->tickElapsed[i], static_cast<double>(w->tickTimes[i] - w->tickTimes[i - 1]) * 1e-9, 1e-5);
  }
  EXPECT_EQ(w->LastTickNs(), w->tickTimes.back());
}

TEST_F(WorkerTest, MessagesDoNotStarveTicks) {
  auto w = std::make_shared<RecordingWorker>(1, 1);  // start mode 1: real-time when allowed
  w->taskDelay = 200us;  // 50 messages keep the worker busy for at least 10 ms
  for (uint32_t i = 0; i < 50; ++i) w->PostTask(MakePacket(i));
  ASSERT_TRUE(registry.StartWorker("MixerLike", w));
  ASSERT_TRUE(WaitUntil([&] { return w->tasks.load() == 50; }));
  w->Stop();
  std::lock_guard<std::mutex> guard(w->lock);
  // One message per pass, and the 1 ms tick keeps coming while the queue is worked through.
  EXPECT_GE(w->ticksAtTask.back() - w->ticksAtTask.front(), 5);
  for (size_t i = 0; i < w->values.size(); ++i) ASSERT_EQ(w->values[i], i);
}

TEST_F(WorkerTest, HandedBackPacketsAreDeliveredOnTheMainThreadUnderTheCallbackLock) {
  auto w = Start("Echo", 0, -1, 2);
  w->PostTask(MakePacket(4));
  w->PostTask(MakePacket(5));
  ASSERT_TRUE(WaitUntil([&] { return registry.CallbackCount() == 4; }));
  EXPECT_TRUE(w->mainValues.empty());  // nothing is delivered before RunCallbacks
  registry.RunCallbacks();
  EXPECT_EQ(w->mainValues, (std::vector<uint32_t>{40, 41, 50, 51}));  // twice per packet, in order
  EXPECT_EQ(w->mainPositions, (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(w->mainOnMainThread, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(w->lockHeld, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(registry.CallbackCount(), 0u);
  registry.RunCallbacks();
  EXPECT_EQ(w->mainValues.size(), 4u);
}

TEST_F(WorkerTest, StoppedWorkerIsRetiredByTheNextRunCallbacks) {
  auto w = Start("Retire", 0, -1);
  EXPECT_EQ(registry.RunningCount(), 1u);
  w->Stop();
  EXPECT_EQ(registry.FinishedCount(), 1u);
  EXPECT_EQ(w->finishedCalls.load(), 0);
  registry.RunCallbacks();
  EXPECT_EQ(w->finishedCalls.load(), 1);
  EXPECT_TRUE(w->finishedOnMain);
  EXPECT_EQ(registry.RunningCount(), 0u);
  EXPECT_EQ(registry.FinishedCount(), 0u);
  registry.RunCallbacks();
  EXPECT_EQ(w->finishedCalls.load(), 1);
}

TEST_F(WorkerTest, RetiringAWorkerKeepsALaterWorkerOnTheSameHandle) {
  auto first = Start("First", 0, -1);
  first->Stop();
  // The system may give the next thread the handle of the joined one.
  auto second = Start("Second", 0, -1);
  registry.RunCallbacks();
  EXPECT_EQ(registry.RunningCount(), 1u);
  registry.StopWorkers();
  EXPECT_TRUE(second->IsFinished());
  EXPECT_EQ(registry.RunningCount(), 0u);
}

TEST_F(WorkerTest, StartingARunningWorkerAgainIsRefused) {
  auto w = Start("Once", 0, -1);
  EXPECT_FALSE(registry.StartWorker("Once", w));
  EXPECT_FALSE(registry.StartWorker("Null", nullptr));
  EXPECT_EQ(registry.RunningCount(), 1u);
}

TEST_F(WorkerTest, StopWorkersJoinsEveryWorkerAndEmptiesTheRegistry) {
  registry.RegisterWorker("Kv5WorkerThread", "tn2client-kv5-worker.js", [] { return new WorkerThread(0); });
  auto a = Start("Kv5WorkerThread", 0, -1, 1);
  auto b = Start("MixerWorker", 1, 1);
  auto c = Start("VorbisWorker", 0, 0);
  a->PostTask(MakePacket(3));
  ASSERT_TRUE(WaitUntil([&] { return registry.CallbackCount() == 1; }));
  registry.StopWorkers();
  for (auto* w : {a.get(), b.get(), c.get()}) {
    EXPECT_TRUE(w->IsFinished());
    EXPECT_TRUE(w->IsStopping());
    EXPECT_EQ(w->finishedCalls.load(), 0);  // not called for workers stopped at shutdown
  }
  EXPECT_EQ(registry.RunningCount(), 0u);
  EXPECT_EQ(registry.FinishedCount(), 0u);
  EXPECT_EQ(registry.CallbackCount(), 0u);  // the undelivered packet is dropped
  EXPECT_EQ(registry.FactoryCount(), 0u);
  registry.RunCallbacks();
  EXPECT_TRUE(a->mainValues.empty());
}

TEST_F(WorkerTest, StopWorkersWithNothingRunningEmptiesTheTables) {
  registry.RegisterWorker("AssetWorkerThread", "tn2client-asset-worker.js", [] { return new WorkerThread(0); });
  RecordingWorker stray(0, -1);
  registry.PostCallback(&stray, MakePacket(1));
  registry.StopWorkers();
  EXPECT_EQ(registry.FactoryCount(), 0u);
  EXPECT_EQ(registry.CallbackCount(), 0u);
  EXPECT_EQ(registry.FinishedCount(), 0u);
}

TEST(WorkerRegistryTest, RegisteringANameTwiceKeepsTheSecondFactory) {
  WorkerRegistry registry;
  int firstCalls = 0, secondCalls = 0;
  EXPECT_TRUE(registry.RegisterWorker("VorbisWorker", "tn2client-vorbis-worker.js", [&] {
    ++firstCalls;
    return new WorkerThread(0);
  }));
  EXPECT_TRUE(registry.RegisterWorker("VorbisWorker", "other.js", [&] {
    ++secondCalls;
    return new WorkerThread(0);
  }));
  registry.RegisterWorker("MixerWorker", "tn2client-mixer-worker.js", [] { return new WorkerThread(1); });
  EXPECT_EQ(registry.FactoryCount(), 2u);
  EXPECT_TRUE(registry.HasFactory("VorbisWorker"));
  EXPECT_FALSE(registry.HasFactory("Vorbis"));
  std::unique_ptr<WorkerThread> made(registry.CreateWorker("VorbisWorker"));
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(firstCalls, 0);
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(registry.CreateWorker("Unknown"), nullptr);
  registry.StopWorkers();
}

TEST(WorkerRegistryTest, ProcessRegistryIsOneInstance) {
  EXPECT_EQ(&WorkerRegistry::Instance(), &WorkerRegistry::Instance());
  auto w = std::make_shared<RecordingWorker>(0, -1, 1);
  ASSERT_TRUE(WorkerRegistry::Instance().StartWorker("AssetWorkerThread", w));
  w->PostTask(MakePacket(6));
  ASSERT_TRUE(WaitUntil([&] { return WorkerRegistry::Instance().CallbackCount() == 1; }));
  WorkerRegistry::Instance().RunCallbacks();
  EXPECT_EQ(w->mainValues, (std::vector<uint32_t>{60}));
  WorkerRegistry::Instance().StopWorkers();
  EXPECT_TRUE(w->IsFinished());
}

TEST(WorkerRegistryTest, DestroyingTheRegistryStopsWorkersStillRunning) {
  auto w = std::make_shared<RecordingWorker>(0, -1);
  {
    WorkerRegistry registry;
    ASSERT_TRUE(registry.StartWorker("Late", w));
    ASSERT_TRUE(WaitUntil([&] { return w->IsStarted(); }));
  }
  EXPECT_TRUE(w->IsFinished());
}

TEST(WorkerThreadTest, DefaultsAndMarkStopped) {
  WorkerThread w(0);
  EXPECT_EQ(w.GetPeriod(), -1);
  EXPECT_FALSE(w.IsStarted());
  EXPECT_FALSE(w.IsFinished());
  EXPECT_EQ(w.LastTickNs(), 0u);
  w.PostTask(MakePacket(1));  // a worker that never ran keeps its packets
  EXPECT_EQ(w.QueuedTaskCount(), 1u);
  w.MarkStopped();
  EXPECT_TRUE(w.IsStopping());
  EXPECT_TRUE(w.IsFinished());
  w.Stop();  // no thread: nothing to join
}

}  // namespace
}  // namespace mrv
