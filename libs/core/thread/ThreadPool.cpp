// Thread pool: per-thread queues, round-robin posting, stealing from the back, pinned jobs.
//
// Idle threads sleep unless there is work they may take: a task in their own queue or a
// stealable task anywhere. A pinned task waiting for another (busy) thread does not keep the
// rest of the pool awake.
#include "core/thread/ThreadPool.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/assert/Assert.h"
#include "core/thread/Thread.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

ThreadPoolTaskName::ThreadPoolTaskName(const char* name) {
  if (!name) name = "";
  m_length = std::strlen(name);
  if (m_length <= kInlineLength) {
    std::memcpy(m_inline, name, m_length + 1);
  } else {
    m_inline[0] = '\0';
    m_heap = new char[m_length + 1];
    std::memcpy(m_heap, name, m_length + 1);
  }
}

ThreadPoolTaskName::ThreadPoolTaskName(ThreadPoolTaskName&& other) noexcept
    : m_heap(other.m_heap), m_length(other.m_length) {
  std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
  other.m_heap = nullptr;
  other.m_inline[0] = '\0';
  other.m_length = 0;
}

ThreadPoolTaskName& ThreadPoolTaskName::operator=(ThreadPoolTaskName&& other) noexcept {
  if (this != &other) {
    delete[] m_heap;
    m_heap = other.m_heap;
    m_length = other.m_length;
    std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
    other.m_heap = nullptr;
    other.m_inline[0] = '\0';
    other.m_length = 0;
  }
  return *this;
}

ThreadPool::ThreadPool(int threadCount, const char* name)
    : m_name(name ? name : ""), m_threadCount(threadCount < 1 ? 1 : static_cast<size_t>(threadCount)) {
  Start();
}

void ThreadPool::Start() {
  m_threads.reserve(m_threadCount);
  m_queues = std::make_unique<Queue[]>(m_threadCount);
  m_startRecords = std::make_unique<StartRecord[]>(m_threadCount);
  for (size_t i = 0; i < m_threadCount; ++i) SpawnThread(i);
}

void ThreadPool::SpawnThread(size_t index) {
  m_startRecords[index] = {this, index};
  pthread_t thread;
  const int rc = pthread_create(&thread, nullptr, &ThreadPool::ThreadEntry, &m_startRecords[index]);
  if (rc != 0)
    ReportFatalError("thread constructor failed", __FILE__, __LINE__, 0, "thread constructor failed: %d (%s)", rc,
                     std::strerror(rc));
  m_threads.push_back(thread);
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  std::lock_guard<std::mutex> guard(m_stopLock);
  m_stopping.store(true, std::memory_order_seq_cst);
  WakeSleepers(true);
  for (pthread_t thread : m_threads) pthread_join(thread, nullptr);
  m_threads.clear();
}

void* ThreadPool::ThreadEntry(void* record) {
  const StartRecord* r = static_cast<StartRecord*>(record);
  r->pool->ThreadMain(r->index);
  return nullptr;
}

bool ThreadPool::HasWorkFor(size_t index) const {
  return m_queues[index].size.load(std::memory_order_seq_cst) > 0 ||
         m_stealable.load(std::memory_order_seq_cst) > 0;
}

void ThreadPool::WakeSleepers(bool all) {
  // Taking and dropping the wait lock orders this wake-up after any sleeper's last check of
  // the work counters, so it cannot be lost.
  { std::lock_guard<std::mutex> guard(m_waitLock); }
  if (all)
    m_wakeCondition.notify_all();
  else
    m_wakeCondition.notify_one();
}

void ThreadPool::RunTask(ThreadPoolTask& task) {
  MRV_CHECK_MSG(static_cast<bool>(task.job), "thread pool task \"%s\" has no job", task.name.c_str());
  task.job();
}

void ThreadPool::ThreadMain(size_t index) {
  char threadName[64];
  std::snprintf(threadName, sizeof(threadName), "%s-%d", m_name.c_str(), static_cast<int>(index));
  SetCurrentThreadName(threadName);
  // The system's name too, so tools and /proc list the pool's threads by it.
  pthread_setname_np(pthread_self(), std::string(threadName).substr(0, 15).c_str());

  SmallBlockHeap::InitThread(512, 16);
  static const struct {
    uint64_t size, count, alignment;
  } kPools[] = {{4, 16, 4}, {8, 32, 8}, {16, 32, 16}, {32, 32, 32}, {48, 8, 16}, {64, 8, 64}, {96, 24, 32}, {128, 64, 64}};
  for (const auto& p : kPools) SmallBlockHeap::AddPool(p.size, p.count, p.alignment);

  Queue& own = m_queues[index];
  size_t victim = 0;
  for (;;) {
    if (!HasWorkFor(index) && !m_stopping.load(std::memory_order_seq_cst) && !SpinForWork(index)) {
      std::unique_lock<std::mutex> wait(m_waitLock);
      m_sleepers.fetch_add(1, std::memory_order_seq_cst);
      while (!m_stopping.load(std::memory_order_seq_cst) && !HasWorkFor(index)) m_wakeCondition.wait(wait);
      m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
    // Once stopping nothing new is queued: leave when nothing this thread may take is left.
    // Stealable tasks still queued elsewhere are run by their owners at the latest.
    if (!HasWorkFor(index)) {
      if (m_stopping.load(std::memory_order_seq_cst)) break;
      continue;
    }

    ThreadPoolTask task;
    if (TakeOwn(own, task) || Steal(index, victim, task)) {
      // Pass the wake-up on while ordinary work is left and nobody is looking for it.
      if (m_stealable.load(std::memory_order_seq_cst) > 0) WakeOneIfNobodySearching();
      RunTask(task);
    } else if (m_queues[index].size.load(std::memory_order_relaxed) == 0) {
      // Stealable work exists but every queue holding it was busy: let the holders run.
      sched_yield();
    }
  }
}

bool ThreadPool::SpinForWork(size_t index) {
  // A short bounded wait before sleeping: a stream of posts then reaches awake threads and
  // needs no wake-up call each. After the bound the thread blocks.
  m_spinning.fetch_add(1, std::memory_order_seq_cst);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  bool found = false;
  while (!found) {
    for (int i = 0; i < 64 && !found; ++i) {
      found = HasWorkFor(index) || m_stopping.load(std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
      if (!found) __builtin_ia32_pause();
#endif
    }
    if (!found && std::chrono::steady_clock::now() >= deadline) break;
  }
  m_spinning.fetch_sub(1, std::memory_order_seq_cst);
  return found;
}

bool ThreadPool::TakeOwn(Queue& own, ThreadPoolTask& task) {
  if (own.size.load(std::memory_order_seq_cst) == 0) return false;
  std::lock_guard<std::mutex> guard(own.lock);
  if (own.tasks.Empty()) return false;
  task = own.tasks.PopFront();
  own.size.fetch_sub(1, std::memory_order_seq_cst);
  if (task.stealable) m_stealable.fetch_sub(1, std::memory_order_seq_cst);
  return true;
}

bool ThreadPool::Steal(size_t index, size_t& victim, ThreadPoolTask& task) {
  // One round over the other queues, each tried without blocking; the victim index carries
  // over between rounds so thieves spread out. No lock is held while trying, so thieves cannot
  // deadlock on each other.
  for (size_t tries = 0; tries < m_threadCount; ++tries) {
    const size_t v = victim;
    victim = (victim + 1) % m_threadCount;
    if (v == index) continue;
    Queue& other = m_queues[v];
    if (other.size.load(std::memory_order_relaxed) == 0 || !other.lock.try_lock()) continue;
    bool taken = false;
    if (!other.tasks.Empty() && other.tasks.Back().stealable) {
      task = other.tasks.PopBack();
      other.size.fetch_sub(1, std::memory_order_seq_cst);
      m_stealable.fetch_sub(1, std::memory_order_seq_cst);
      taken = true;
    }
    other.lock.unlock();
    if (taken) return true;
  }
  return false;
}

bool ThreadPool::Post(ThreadPoolJob job, const char* name) {
  const size_t i = m_nextQueue.fetch_add(1, std::memory_order_relaxed) % m_threadCount;
  Queue& q = m_queues[i];
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (m_stopping.load(std::memory_order_seq_cst)) return false;  // the job is destroyed unrun
    q.tasks.PushBack(ThreadPoolTask(std::move(job), name, true));
    q.size.fetch_add(1, std::memory_order_seq_cst);
    m_stealable.fetch_add(1, std::memory_order_seq_cst);
  }
  WakeOneIfNobodySearching();
  return true;
}

void ThreadPool::WakeOneIfNobodySearching() {
  // A spinning thread finds the work itself (it re-checks under the wait lock before it
  // sleeps), so a wake-up call is only needed when none is spinning.
  if (m_spinning.load(std::memory_order_seq_cst) == 0 && m_sleepers.load(std::memory_order_seq_cst) > 0)
    WakeSleepers(false);
}

void ThreadPool::PostToThread(size_t threadIndex, ThreadPoolJob job, const char* name) {
  MRV_CHECK_MSG(threadIndex < m_threadCount, "pinned job for thread %zu of a pool of %zu", threadIndex,
                m_threadCount);
  Queue& q = m_queues[threadIndex];
  std::lock_guard<std::mutex> guard(q.lock);
  if (m_stopping.load(std::memory_order_seq_cst)) return;
  q.tasks.PushFront(ThreadPoolTask(std::move(job), name, false));
  q.size.fetch_add(1, std::memory_order_seq_cst);
}

void ThreadPool::WakeAll() { WakeSleepers(true); }

size_t ThreadPool::PendingCount() const {
  size_t n = 0;
  for (size_t i = 0; i < m_threadCount; ++i) n += QueuedCount(i);
  return n;
}

size_t ThreadPool::QueuedCount(size_t threadIndex) const {
  if (threadIndex >= m_threadCount) return 0;
  return static_cast<size_t>(m_queues[threadIndex].size.load(std::memory_order_acquire));
}

std::vector<ThreadPool::Range> ThreadPool::PartitionRange(size_t n, size_t maxParts) const {
  size_t parts = m_threadCount;
  if (maxParts != 0 && maxParts < parts) parts = maxParts;
  std::vector<Range> out;
  if (n == 0) return out;
  const size_t q = n / parts;
  size_t r = n % parts;
  out.reserve(n < parts ? n : parts);
  for (size_t begin = 0; begin < n;) {
    size_t size = q < n - begin ? q : n - begin;
    if (r > 0) {
      ++size;
      --r;
    }
    out.push_back({begin, begin + size});
    begin += size;
  }
  return out;
}

int SharedPoolThreadCount(unsigned hardwareThreads) {
  return hardwareThreads == 0 ? 1 : static_cast<int>(hardwareThreads);
}

namespace {
// The process-wide pool behind one lock, so two first users on different threads make one
// pool; the static owner stops it at process exit when nobody destroyed it before.
struct SharedPoolSlot {
  std::mutex lock;
  std::unique_ptr<ThreadPool> pool;
};
SharedPoolSlot& SharedSlot() {
  static SharedPoolSlot slot;
  return slot;
}
}  // namespace

ThreadPool* GetSharedThreadPool() {
  SharedPoolSlot& slot = SharedSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (!slot.pool) {
    slot.pool =
        std::make_unique<ThreadPool>(SharedPoolThreadCount(std::thread::hardware_concurrency()), "TPSingleton");
  }
  return slot.pool.get();
}

ThreadPool* CreateSharedThreadPool(int threadCount) {
  SharedPoolSlot& slot = SharedSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (!slot.pool) slot.pool = std::make_unique<ThreadPool>(threadCount, "TPSingleton");
  return slot.pool.get();
}

ThreadPool* FindSharedThreadPool() {
  SharedPoolSlot& slot = SharedSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  return slot.pool.get();
}

void DestroySharedThreadPool() {
  std::unique_ptr<ThreadPool> pool;
  {
    SharedPoolSlot& slot = SharedSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    pool = std::move(slot.pool);
  }
  pool.reset();  // joins outside the lock: a job that asks for the pool must not deadlock
}

}  // namespace mrv
