// Base class of the named worker threads. Other threads post byte packets to a worker; it
// handles them one per pass on its own thread, may tick at a fixed period, and hands packets
// back to the main thread through the WorkerRegistry, which delivers them once per game tick.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/container/Packet.h"
#include "core/thread/WorkerRing.h"

namespace mrv {

class WorkerRegistry;
class WorkerThread;

// A packet travelling to a worker or back to the main thread.
struct WorkerMessage {
  WorkerThread* worker = nullptr;
  std::shared_ptr<PacketT> packet;
};

class WorkerThread {
 public:
  // Start mode 1 runs the thread under first-in-first-out real-time scheduling at priority 1
  // (when the system allows it); any other value uses default scheduling.
  explicit WorkerThread(int startMode);
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The run loop on the worker's thread; returns when stop is set.
  virtual void Run();
  // On the worker's thread: steady-clock nanoseconds and seconds since the previous tick.
  virtual void OnTick(uint64_t nowNs, float elapsedSeconds);
  // On the worker's thread: a packet another thread posted, read from position 0.
  virtual void ProcessTask(const std::shared_ptr<PacketT>& packet);
  // On the main thread, after the worker's thread has ended (through RunCallbacks).
  virtual void OnThreadFinished();
  // On the main thread: a packet this worker handed back, read from position 0.
  virtual void OnCallback(const std::shared_ptr<PacketT>& packet);

  // Negative: no ticks, sleep until woken. 0: tick every pass, never sleep. Positive: tick
  // every period milliseconds.
  void SetPeriod(int milliseconds) { m_period.store(milliseconds, std::memory_order_relaxed); }
  int GetPeriod() const { return m_period.load(std::memory_order_relaxed); }

  // Any thread: queues a packet for ProcessTask and wakes the worker.
  void PostTask(std::shared_ptr<PacketT> packet);
  // Worker thread: hands a packet to the main thread.
  void PostToMainThread(std::shared_ptr<PacketT> packet);
  // Sets stop and, unless called on the worker's own thread, wakes and joins it.
  void Stop();
  // Sets stop and finished without waking or joining.
  void MarkStopped();

  const std::string& GetName() const { return m_name; }
  bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
  bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
  bool IsStopping() const { return m_stop.load(std::memory_order_acquire); }
  bool Ticked() const { return m_ticked; }
  uint64_t LastTickNs() const { return m_lastTick; }
  size_t QueuedTaskCount();

 protected:
  bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

 private:
  friend class WorkerRegistry;
  struct StartRecord {
    WorkerRegistry* registry;
    std::shared_ptr<WorkerThread> worker;
    std::string name;
  };

  static void* ThreadMain(void* record);
  // Takes the oldest message, if any, and hands it to ProcessTask.
  void ProcessOneMessage();
  void Wake();
  bool ThreadJoinable();
  void JoinThread();
  void DetachThread();

  std::string m_name;
  std::mutex m_threadLock;  // guards the two fields below
  pthread_t m_nativeHandle{};
  bool m_threadRunning = false;  // a thread exists that nobody has joined or detached
  std::condition_variable m_wakeCondition;
  std::mutex m_waitLock;
  WorkerRegistry* m_registry = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_finished{false};
  bool m_ticked = false;
  std::atomic<int> m_period{-1};
  uint64_t m_lastTick = 0;
  uint64_t m_nextTick = 0;
  int m_startMode;
  std::mutex m_queueLock;
  WorkerRing<std::shared_ptr<PacketT>> m_messages{4};
  std::atomic<size_t> m_messageCount{0};  // m_messages.Size(), readable under the wait lock
};

}  // namespace mrv
