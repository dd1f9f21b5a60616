// A named pool of threads, each with its own task queue. Ordinary jobs go round-robin to the
// back of a queue and idle threads take them from the back of other queues; pinned jobs go to
// the front of one thread's queue and only that thread runs them. Results travel through
// promises the jobs fulfil and futures their posters keep. The process-wide pool is
// "TPSingleton".
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/thread/WorkerRing.h"

namespace mrv {

// A move-only callable taking and returning nothing. Small callables live inline, so posting
// a lambda that captures a promise and a few values allocates nothing.
class ThreadPoolJob {
 public:
  ThreadPoolJob() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ThreadPoolJob> &&
                                                    std::is_invocable_v<std::decay_t<F>&>>>
  ThreadPoolJob(F&& f) {  // NOLINT: implicit by design, like std::function
    using Fn = std::decay_t<F>;
    if constexpr (IsNullable<Fn>::value) {
      if (!f) return;
    }
    if constexpr (sizeof(Fn) <= kInlineSize && alignof(Fn) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<Fn>) {
      new (m_storage) Fn(std::forward<F>(f));
      m_ops = &InlineOps<Fn>::kOps;
    } else {
      *reinterpret_cast<Fn**>(m_storage) = new Fn(std::forward<F>(f));
      m_ops = &HeapOps<Fn>::kOps;
    }
  }
  ThreadPoolJob(ThreadPoolJob&& other) noexcept { MoveFrom(other); }
  ThreadPoolJob& operator=(ThreadPoolJob&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(other);
    }
    return *this;
  }
  ThreadPoolJob(const ThreadPoolJob&) = delete;
  ThreadPoolJob& operator=(const ThreadPoolJob&) = delete;
  ~ThreadPoolJob() { Reset(); }

  explicit operator bool() const { return m_ops != nullptr; }
  void operator()() { m_ops->invoke(m_storage); }

 private:
  static constexpr size_t kInlineSize = 48;

  template <typename Fn>
  struct IsNullable : std::bool_constant<std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn>> {};
  template <typename Sig>
  struct IsNullable<std::function<Sig>> : std::true_type {};

  struct Ops {
    void (*invoke)(void* storage);
    void (*move)(void* to, void* from);  // leaves from destroyed
    void (*destroy)(void* storage);
  };
  template <typename Fn>
  struct InlineOps {
    static void Invoke(void* s) { (*static_cast<Fn*>(s))(); }
    static void Move(void* to, void* from) {
      new (to) Fn(std::move(*static_cast<Fn*>(from)));
      static_cast<Fn*>(from)->~Fn();
    }
    static void Destroy(void* s) { static_cast<Fn*>(s)->~Fn(); }
    static constexpr Ops kOps{&Invoke, &Move, &Destroy};
  };
  template <typename Fn>
  struct HeapOps {
    static void Invoke(void* s) { (**static_cast<Fn**>(s))(); }
    static void Move(void* to, void* from) { *static_cast<Fn**>(to) = *static_cast<Fn**>(from); }
    static void Destroy(void* s) { delete *static_cast<Fn**>(s); }
    static constexpr Ops kOps{&Invoke, &Move, &Destroy};
  };

  void MoveFrom(ThreadPoolJob& other) {
    m_ops = other.m_ops;
    if (m_ops) m_ops->move(m_storage, other.m_storage);
    other.m_ops = nullptr;
  }
  void Reset() {
    if (m_ops) m_ops->destroy(m_storage);
    m_ops = nullptr;
  }

  alignas(std::max_align_t) unsigned char m_storage[kInlineSize];
  const Ops* m_ops = nullptr;
};

// The poster's name for a job: up to 31 characters inline, longer names on the heap.
class ThreadPoolTaskName {
 public:
  static constexpr size_t kInlineLength = 31;

  ThreadPoolTaskName() { m_inline[0] = '\0'; }
  explicit ThreadPoolTaskName(const char* name);
  ThreadPoolTaskName(ThreadPoolTaskName&& other) noexcept;
  ThreadPoolTaskName& operator=(ThreadPoolTaskName&& other) noexcept;
  ThreadPoolTaskName(const ThreadPoolTaskName&) = delete;
  ThreadPoolTaskName& operator=(const ThreadPoolTaskName&) = delete;
  ~ThreadPoolTaskName() { delete[] m_heap; }

  const char* c_str() const { return m_heap ? m_heap : m_inline; }
  size_t size() const { return m_length; }
  bool IsInline() const { return m_heap == nullptr; }

 private:
  char m_inline[kInlineLength + 1];
  char* m_heap = nullptr;
  size_t m_length = 0;
};

struct ThreadPoolTask {
  ThreadPoolJob job;
  ThreadPoolTaskName name;
  bool stealable = true;

  ThreadPoolTask() = default;
  ThreadPoolTask(ThreadPoolJob&& j, const char* n, bool s) : job(std::move(j)), name(n), stealable(s) {}
};

class ThreadPool {
 public:
  struct Range {
    size_t begin, end;
    bool operator==(const Range&) const = default;
  };

  // A count below 1 makes a pool of one thread: posting and partitioning divide by it.
  ThreadPool(int threadCount, const char* name);
  // Stops after every queued job has run (pinned ones on their own threads) and joins.
  ~ThreadPool();
  // The same stop, early: posts are refused from here on. Idempotent; not from a pool thread.
  void Stop();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues an ordinary job on the next queue round-robin and wakes one sleeping thread; true
  // when queued. Once the pool is stopping the job is refused (false) and destroyed unrun.
  bool Post(ThreadPoolJob job, const char* name = "");
  // Queues a pinned job at the front of one thread's queue. Wakes nobody: follow a series of
  // pinned posts with WakeAll.
  void PostToThread(size_t threadIndex, ThreadPoolJob job, const char* name = "");
  void WakeAll();

  size_t GetThreadCount() const { return m_threadCount; }
  const std::string& GetName() const { return m_name; }
  bool IsStopping() const { return m_stopping.load(std::memory_order_acquire); }
  // Tasks queued and not yet taken, over all queues or in one.
  size_t PendingCount() const;
  size_t QueuedCount(size_t threadIndex) const;

  // Splits n items into at most min(n, parts) contiguous ranges, parts being the thread count
  // or maxParts when that is smaller and not 0. The first n mod parts ranges get one item more.
  std::vector<Range> PartitionRange(size_t n, size_t maxParts = 0) const;

 private:
  static constexpr int kSpinMicroseconds = 50;

  struct alignas(64) Queue {
    std::mutex lock;
    WorkerRing<ThreadPoolTask> tasks;
    std::atomic<int32_t> size{0};  // tasks.Size(), readable without the lock
  };
  struct StartRecord {
    ThreadPool* pool;
    size_t index;
  };

  void Start();
  // Thread index of the pool, through the program's pthread_create; fatal when refused.
  void SpawnThread(size_t index);
  static void* ThreadEntry(void* record);
  void ThreadMain(size_t index);
  // Work this thread may take: its own queue, or a stealable task anywhere.
  bool HasWorkFor(size_t index) const;
  // True when work (or the stop) arrived within a short spin.
  bool SpinForWork(size_t index);
  void WakeOneIfNobodySearching();
  bool TakeOwn(Queue& own, ThreadPoolTask& task);
  bool Steal(size_t index, size_t& victim, ThreadPoolTask& task);
  void WakeSleepers(bool all);
  static void RunTask(ThreadPoolTask& task);

  std::string m_name;
  size_t m_threadCount;
  std::atomic<bool> m_stopping{false};
  std::unique_ptr<Queue[]> m_queues;
  std::vector<pthread_t> m_threads;
  std::unique_ptr<StartRecord[]> m_startRecords;
  std::mutex m_waitLock;
  std::mutex m_stopLock;
  std::condition_variable m_wakeCondition;
  // The counters every post and take touch, each on its own cache line.
  alignas(64) std::atomic<int32_t> m_sleepers{0};
  alignas(64) std::atomic<int32_t> m_spinning{0};  // threads in their short wait before sleeping
  alignas(64) std::atomic<int32_t> m_stealable{0};  // queued ordinary tasks over all queues
  alignas(64) std::atomic<uint32_t> m_nextQueue{0};
};

// The process-wide pool "TPSingleton", made on first use with one thread per hardware thread
// (at least one) and stopped at process exit. Creation is guarded: two first users make one.
ThreadPool* GetSharedThreadPool();
// The pool when it exists; else made with threadCount threads (at least one).
ThreadPool* CreateSharedThreadPool(int threadCount);
// The pool when it exists, else null; creates nothing.
ThreadPool* FindSharedThreadPool();
// Stops and frees the pool (shutdown); the next GetSharedThreadPool makes a new one.
void DestroySharedThreadPool();
// The thread count the shared pool uses for a hardware_concurrency() answer (0 = unknown).
int SharedPoolThreadCount(unsigned hardwareThreads);

}  // namespace mrv
