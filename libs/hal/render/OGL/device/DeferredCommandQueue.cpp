// Hand-over of frames between the recording thread and the render thread, and posted jobs.
#include "hal/render/OGL/device/DeferredCommandQueue.h"

#include <chrono>
#include <utility>

namespace mrv {

// Only the thread that replaces or stops a queue reaches here: nobody waits on it then.
DeferredCommandQueue::~DeferredCommandQueue() = default;

DeferredCommandBuffer* DeferredCommandQueue::AcquireForReplay() {
    RenderJobChannel& ch = m_channel;
    std::unique_lock<std::mutex> lock(ch.m_mutex);
    if (m_replaying) {
        m_replaying = false;
        ch.m_cv.notify_all();
    }
    ch.m_cv.wait(lock, [&] { return ch.m_stopped.load() || m_submitted || ch.m_jobs != nullptr; });
    if (ch.m_stopped.load() || !m_submitted) {
        return nullptr;
    }
    m_submitted = false;
    m_replaying = true;
    ch.m_cv.notify_all();
    return &m_buffers[m_replayIndex];
}

void DeferredCommandQueue::Submit() {
    RenderJobChannel& ch = m_channel;
    std::unique_lock<std::mutex> lock(ch.m_mutex);
    ch.m_cv.wait(lock, [&] { return ch.m_stopped.load() || (!m_replaying && !m_submitted); });
    if (ch.m_stopped.load()) {
        return;
    }
    std::swap(m_recordIndex, m_replayIndex);
    m_submitted = true;
    ch.m_cv.notify_all();
    ch.m_cv.wait(lock, [&] { return ch.m_stopped.load() || !m_submitted; });
}

bool RenderJobChannel::PostAndWait(RenderJob& job, void (*pump)()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped.load()) {
        return false;
    }
    job.next = nullptr;
    job.taken = false;
    job.done = false;
    if (m_jobsTail) {
        m_jobsTail->next = &job;
    } else {
        m_jobs = &job;
    }
    m_jobsTail = &job;
    m_pendingJobs.fetch_add(1, std::memory_order_release);
    m_cv.notify_all();
    // A job the render thread has taken runs to its end, also across a stop.
    auto finished = [&] { return job.done || (m_stopped.load() && !job.taken); };
    if (pump) {
        while (!finished()) {
            m_cv.wait_for(lock, std::chrono::milliseconds(1));
            lock.unlock();
            pump();
            lock.lock();
        }
    } else {
        m_cv.wait(lock, finished);
    }
    if (!job.done) {
        // Stopped before it was taken: unlink it.
        RenderJob** link = &m_jobs;
        RenderJob* previous = nullptr;
        while (*link && *link != &job) {
            previous = *link;
            link = &(*link)->next;
        }
        if (*link) {
            *link = job.next;
            if (m_jobsTail == &job) {
                m_jobsTail = previous;
            }
            m_pendingJobs.fetch_sub(1, std::memory_order_release);
        }
        return false;
    }
    return true;
}

void RenderJobChannel::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped.store(true);
    }
    m_cv.notify_all();
}

}  // namespace mrv
