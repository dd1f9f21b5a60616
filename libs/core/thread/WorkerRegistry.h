// The process-wide registry of worker threads: worker types registered by name, the running
// workers keyed by thread, the packets workers hand back (delivered on the main thread once per
// game tick under the callback lock) and the stop of every worker at shutdown.
#pragma once

#include <pthread.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/thread/WorkerThread.h"

namespace mrv {

class WorkerRegistry {
 public:
  using Factory = std::function<WorkerThread*()>;

  // Constructed on first use, destroyed at process exit (stopping any worker still running).
  static WorkerRegistry& Instance();

  WorkerRegistry();
  ~WorkerRegistry();
  WorkerRegistry(const WorkerRegistry&) = delete;
  WorkerRegistry& operator=(const WorkerRegistry&) = delete;

  // Stores the factory under the name, replacing an earlier one. The script name is accepted
  // and not kept. Registration happens before any worker runs.
  bool RegisterWorker(const char* name, const char* scriptName, Factory factory);
  bool HasFactory(const char* name) const;
  // A new worker from the registered factory, null for an unknown name. The caller owns it.
  WorkerThread* CreateWorker(const char* name) const;
  size_t FactoryCount() const { return m_factories.size(); }
  // The registered type names, in the order of their first registration.
  const std::vector<std::string>& RegisteredNames() const { return m_order; }

  // Starts the worker's thread under the name. False when the worker is null or its thread
  // from an earlier start still runs.
  bool StartWorker(const char* name, std::shared_ptr<WorkerThread> worker);
  // Worker threads: queues a packet for the worker's OnCallback.
  void PostCallback(WorkerThread* worker, std::shared_ptr<PacketT> packet);
  // Main thread, once per game tick: delivers the queued packets in order while holding the
  // callback lock (callbacks must not post callbacks), then retires finished workers.
  void RunCallbacks();
  // Main thread, at shutdown: stops and joins every running worker, then empties the factory
  // table, the finished list and the callback queue (undelivered packets are dropped).
  void StopWorkers();

  size_t RunningCount();
  size_t FinishedCount();
  size_t CallbackCount();
  // Held while callbacks run; exposed so callers can tell delivery is in progress.
  std::mutex& CallbackLock() { return m_callbackLock; }

 private:
  friend class WorkerThread;
  // The worker's thread, as its last act.
  void AddFinished(std::shared_ptr<WorkerThread> worker);

  std::map<std::string, Factory> m_factories;
  std::vector<std::string> m_order;
  std::mutex m_runningLock;
  std::map<pthread_t, std::shared_ptr<WorkerThread>> m_running;
  std::mutex m_finishedLock;
  std::vector<std::shared_ptr<WorkerThread>> m_finished;
  std::mutex m_callbackLock;
  std::deque<WorkerMessage> m_callbacks;
};

}  // namespace mrv
