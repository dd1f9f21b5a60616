// Worker registry: start, callback delivery on the main thread, retirement and shutdown.
#include "core/thread/WorkerRegistry.h"

#include <sched.h>

#include <cstring>

#include "core/assert/Assert.h"

namespace mrv {

// Keeps workers in three collections, each behind its own mutex: running, finished and waiting
// callbacks. StartWorker creates a thread and enters the worker as running; the thread's last act,
// AddFinished, puts it on the finished list. RunCallbacks delivers packets first and retires
// finished workers second, so the raw worker pointer in a message is used while the finished list
// still holds its worker. StopWorkers instead joins whatever is still running and drops the rest.
WorkerRegistry& WorkerRegistry::Instance() {
  static WorkerRegistry registry;
  return registry;
}

WorkerRegistry::WorkerRegistry() { m_finished.reserve(16); }

WorkerRegistry::~WorkerRegistry() {
  // Shutdown stops the workers first; any still running would touch this registry after it is
  // gone, so they are stopped here instead.
  if (RunningCount() != 0) StopWorkers();
}

bool WorkerRegistry::RegisterWorker(const char* name, const char* /*scriptName*/, Factory factory) {
  const std::string key = name ? name : "";
  // A name registered twice keeps its first place in the order; only its factory changes.
  if (m_factories.count(key) == 0) m_order.push_back(key);
  m_factories[key] = std::move(factory);
  return true;
}

bool WorkerRegistry::HasFactory(const char* name) const { return m_factories.count(name ? name : "") != 0; }

WorkerThread* WorkerRegistry::CreateWorker(const char* name) const {
  auto it = m_factories.find(name ? name : "");
  // An empty factory yields null like an unknown name, since calling an empty std::function would
  // throw.
  return it != m_factories.end() && it->second ? it->second() : nullptr;
}

bool WorkerRegistry::StartWorker(const char* name, std::shared_ptr<WorkerThread> worker) {
  if (!worker || worker->ThreadJoinable()) return false;
  worker->m_name = name ? name : "";
  worker->m_finished.store(false, std::memory_order_release);
  worker->m_registry = this;

  // The record carries its own shared reference, so the worker outlives the caller's copy until
  // the thread has finished with it.
  auto* record = new WorkerThread::StartRecord{this, worker, worker->m_name};
  pthread_t thread;
  // Holding the thread lock keeps Stop and the destructor away until the handle is stored.
  std::unique_lock<std::mutex> threadGuard(worker->m_threadLock);
  const int rc = pthread_create(&thread, nullptr, &WorkerThread::ThreadMain, record);
  if (rc != 0) {
    delete record;
    ReportFatalError("thread constructor failed", __FILE__, __LINE__, 0, "thread constructor failed: %d (%s)", rc,
                     std::strerror(rc));
  }
  if (worker->m_startMode == 1) {
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(thread, SCHED_FIFO, &param);  // refused without the right: default priority
  }
  worker->m_nativeHandle = thread;
  worker->m_threadRunning = true;
  threadGuard.unlock();

  std::lock_guard<std::mutex> guard(m_runningLock);
  m_running[thread] = std::move(worker);
  return true;
}

void WorkerRegistry::PostCallback(WorkerThread* worker, std::shared_ptr<PacketT> packet) {
  std::lock_guard<std::mutex> guard(m_callbackLock);
  m_callbacks.push_back({worker, std::move(packet)});
}

void WorkerRegistry::AddFinished(std::shared_ptr<WorkerThread> worker) {
  std::lock_guard<std::mutex> guard(m_finishedLock);
  worker->m_finished.store(true, std::memory_order_release);
  m_finished.push_back(std::move(worker));
}

void WorkerRegistry::RunCallbacks() {
  {
    std::lock_guard<std::mutex> guard(m_callbackLock);
    while (!m_callbacks.empty()) {
      WorkerMessage message = std::move(m_callbacks.front());
      m_callbacks.pop_front();
      // Rewinds the packet because writing may have left its position anywhere; a null packet is
      // still delivered.
      if (message.packet) message.packet->position = 0;
      message.worker->OnCallback(message.packet);
    }
  }
  std::lock_guard<std::mutex> guard(m_finishedLock);
  for (const std::shared_ptr<WorkerThread>& worker : m_finished) {
    // The thread has nothing left to do but return, so it is detached rather than joined; if its
    // owner already joined it, this does nothing.
    worker->DetachThread();
    worker->OnThreadFinished();
    std::lock_guard<std::mutex> runningGuard(m_runningLock);
    auto it = m_running.find(worker->m_nativeHandle);
    // A later worker may have been given the same handle: remove only this worker's entry.
    if (it != m_running.end() && it->second == worker) m_running.erase(it);
  }
  m_finished.clear();
}

void WorkerRegistry::StopWorkers() {
  {
    std::lock_guard<std::mutex> guard(m_runningLock);
    while (!m_running.empty()) {
      // Moving the reference out keeps the worker alive through the join after its map entry is
      // erased.
      std::shared_ptr<WorkerThread> worker = std::move(m_running.begin()->second);
      m_running.erase(m_running.begin());
      // Stop is set before the wake-up, so a worker that wakes or is about to sleep sees it.
      worker->m_stop.store(true, std::memory_order_seq_cst);
      if (worker->ThreadJoinable()) {
        worker->Wake();
        // Joining under the running lock can complete because AddFinished takes only the finished
        // lock.
        worker->JoinThread();
      }
    }
  }
  m_factories.clear();
  {
    std::lock_guard<std::mutex> guard(m_finishedLock);
    // Workers joined above added themselves here; they are released without OnThreadFinished.
    m_finished.clear();
  }
  std::lock_guard<std::mutex> guard(m_callbackLock);
  std::deque<WorkerMessage>().swap(m_callbacks);
}

size_t WorkerRegistry::RunningCount() {
  std::lock_guard<std::mutex> guard(m_runningLock);
  return m_running.size();
}

size_t WorkerRegistry::FinishedCount() {
  std::lock_guard<std::mutex> guard(m_finishedLock);
  return m_finished.size();
}

size_t WorkerRegistry::CallbackCount() {
  std::lock_guard<std::mutex> guard(m_callbackLock);
  return m_callbacks.size();
}

}  // namespace mrv
