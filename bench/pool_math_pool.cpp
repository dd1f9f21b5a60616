// Thread pool against a plain std::async baseline: (a) one million empty jobs posted from one
// thread and completed across a pool of 8, (b) the post-to-future round trip of one small job.
// The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "core/thread/ThreadPool.h"

namespace {

constexpr int kJobs = 1'000'000;
constexpr int kPoolThreads = 8;
constexpr size_t kAsyncInFlight = 256;

double g_poolJobsPerSecond = 0, g_asyncJobsPerSecond = 0;
double g_poolMedianNs = 0, g_asyncMedianNs = 0;

mrv::ThreadPool& BenchPool() {
  static mrv::ThreadPool pool(kPoolThreads, "Bench");
  return pool;
}

// Waits until every posted job has been taken, then for each thread to finish the one it runs:
// a pinned fence per thread lands in an empty queue and runs after that thread's last job.
void WaitForPoolIdle(mrv::ThreadPool& pool) {
  while (pool.PendingCount() != 0) std::this_thread::yield();
  std::vector<std::promise<void>> fences(pool.GetThreadCount());
  std::vector<std::future<void>> done;
  for (size_t i = 0; i < fences.size(); ++i) {
    done.push_back(fences[i].get_future());
    pool.PostToThread(i, [&fences, i] { fences[i].set_value(); });
  }
  pool.WakeAll();
  for (auto& f : done) f.wait();
}

void BM_PoolEmptyJobs(benchmark::State& state) {
  mrv::ThreadPool& pool = BenchPool();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kJobs; ++i) pool.Post([] {});
    WaitForPoolIdle(pool);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  g_poolJobsPerSecond = static_cast<double>(state.iterations()) * kJobs / total;
  state.SetItemsProcessed(state.iterations() * kJobs);
  state.counters["jobs_per_s"] = g_poolJobsPerSecond;
}
BENCHMARK(BM_PoolEmptyJobs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AsyncEmptyJobs(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // A thread per job; a finished job's thread is only reclaimed when its future is waited
    // on, so at most kAsyncInFlight futures are kept.
    std::vector<std::future<void>> futures(kAsyncInFlight);
    for (int i = 0; i < kJobs; ++i) {
      std::future<void>& slot = futures[static_cast<size_t>(i) % kAsyncInFlight];
      if (slot.valid()) slot.wait();
      slot = std::async(std::launch::async, [] {});
    }
    for (auto& f : futures)
      if (f.valid()) f.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    g_asyncJobsPerSecond = kJobs / seconds;  // one iteration
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
  state.counters["jobs_per_s"] = g_asyncJobsPerSecond;
}
BENCHMARK(BM_AsyncEmptyJobs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

double Median(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

void BM_PoolRoundTrip(benchmark::State& state) {
  mrv::ThreadPool& pool = BenchPool();
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::promise<int> p;
    std::future<int> f = p.get_future();
    pool.Post([&p] { p.set_value(42); });
    benchmark::DoNotOptimize(f.get());
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  g_poolMedianNs = Median(samples);
  state.counters["median_ns"] = g_poolMedianNs;
}
BENCHMARK(BM_PoolRoundTrip)->Iterations(20000);

void BM_AsyncRoundTrip(benchmark::State& state) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::future<int> f = std::async(std::launch::async, [] { return 42; });
    benchmark::DoNotOptimize(f.get());
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  g_asyncMedianNs = Median(samples);
  state.counters["median_ns"] = g_asyncMedianNs;
}
BENCHMARK(BM_AsyncRoundTrip)->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_poolJobsPerSecond > 0 && g_asyncJobsPerSecond > 0)
    std::printf("(a) empty jobs: pool %.0f/s, std::async %.0f/s, ratio %.1fx\n", g_poolJobsPerSecond,
                g_asyncJobsPerSecond, g_poolJobsPerSecond / g_asyncJobsPerSecond);
  if (g_poolMedianNs > 0 && g_asyncMedianNs > 0)
    std::printf("(b) round trip median: pool %.0f ns, std::async %.0f ns, ratio %.1fx\n", g_poolMedianNs,
                g_asyncMedianNs, g_asyncMedianNs / g_poolMedianNs);
  return 0;
}
