// Worker thread base: the run loop with its period, the message list and the thread routine.
#include "core/thread/WorkerThread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "core/time/SteadyClock.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

WorkerThread::WorkerThread(int startMode) : m_startMode(startMode) {}

WorkerThread::~WorkerThread() {
  // Owners stop their workers before the last reference goes; a thread nobody joined is let go
  // rather than left joinable.
  DetachThread();
}

void WorkerThread::OnTick(uint64_t, float) {}
void WorkerThread::ProcessTask(const std::shared_ptr<PacketT>&) {}
void WorkerThread::OnThreadFinished() {}
void WorkerThread::OnCallback(const std::shared_ptr<PacketT>&) {}

void WorkerThread::Wake() {
  // Taking and dropping the wait lock orders the wake-up after the worker's decision to sleep.
  { std::lock_guard<std::mutex> guard(m_waitLock); }
  m_wakeCondition.notify_all();
}

void WorkerThread::PostTask(std::shared_ptr<PacketT> packet) {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_messages.PushBack(std::move(packet));
    m_messageCount.fetch_add(1, std::memory_order_seq_cst);
  }
  Wake();
}

void WorkerThread::PostToMainThread(std::shared_ptr<PacketT> packet) {
  if (m_registry) m_registry->PostCallback(this, std::move(packet));
}

size_t WorkerThread::QueuedTaskCount() { return m_messageCount.load(std::memory_order_acquire); }

bool WorkerThread::ThreadJoinable() {
  std::lock_guard<std::mutex> guard(m_threadLock);
  return m_threadRunning;
}

void WorkerThread::JoinThread() {
  pthread_t handle;
  {
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (!m_threadRunning) return;
    handle = m_nativeHandle;
    if (pthread_equal(handle, pthread_self())) return;  // a thread cannot join itself
    m_threadRunning = false;
  }
  pthread_join(handle, nullptr);
}

void WorkerThread::DetachThread() {
  std::lock_guard<std::mutex> guard(m_threadLock);
  if (!m_threadRunning) return;
  pthread_detach(m_nativeHandle);
  m_threadRunning = false;
}

void WorkerThread::Stop() {
  m_stop.store(true, std::memory_order_seq_cst);
  if (ThreadJoinable()) {
    Wake();
    JoinThread();
  }
}

void WorkerThread::MarkStopped() {
  m_stop.store(true, std::memory_order_seq_cst);
  m_finished.store(true, std::memory_order_release);
}

void WorkerThread::ProcessOneMessage() {
  std::shared_ptr<PacketT> packet;
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_messages.Empty()) return;
    packet = m_messages.PopFront();
    m_messageCount.fetch_sub(1, std::memory_order_seq_cst);
  }
  if (packet) packet->position = 0;
  ProcessTask(packet);
}

void WorkerThread::Run() {
  while (!m_stop.load(std::memory_order_acquire)) {
    const uint64_t now = SteadyNowNs();
    const int period = GetPeriod();
    if (m_messageCount.load(std::memory_order_seq_cst) == 0) {
      // The sleep decision is made under the wait lock, so a post or stop cannot slip in
      // between the check and the sleep.
      const auto idle = [this] {
        return m_messageCount.load(std::memory_order_seq_cst) == 0 && !m_stop.load(std::memory_order_seq_cst);
      };
      if (period < 0) {
        std::unique_lock<std::mutex> wait(m_waitLock);
        if (idle()) m_wakeCondition.wait(wait);
      } else if (period == 0) {
        sched_yield();
      } else if (m_nextTick > now) {
        std::unique_lock<std::mutex> wait(m_waitLock);
        if (idle()) m_wakeCondition.wait_for(wait, std::chrono::nanoseconds(m_nextTick - now));
      } else {
        sched_yield();
      }
    }

    m_ticked = false;
    if (period > 0) {
      if (now >= m_nextTick) {
        m_nextTick = now + static_cast<uint64_t>(period) * 1000000u;
        OnTick(now, static_cast<float>(static_cast<double>(now - m_lastTick) * 1e-9));
        m_ticked = true;
        m_lastTick = now;
      }
    } else if (period == 0) {
      const uint64_t t = SteadyNowNs();
      OnTick(t, static_cast<float>(static_cast<double>(t - m_lastTick) * 1e-9));
      m_lastTick = t;
      m_ticked = true;
    }

    ProcessOneMessage();
  }
}

void* WorkerThread::ThreadMain(void* arg) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(arg));
  std::shared_ptr<WorkerThread> worker = std::move(record->worker);
  worker->m_started.store(true, std::memory_order_release);
  SetCurrentThreadName(record->name.c_str());
  // The system's name too, so tools and /proc list the worker by it.
  pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
  SmallBlockHeap::InitThread(16, 0);
  while (!worker->m_stop.load(std::memory_order_acquire)) worker->Run();
  record->registry->AddFinished(worker);
  return nullptr;
}

}  // namespace mrv
