// The two command buffers handed between the recording thread and the "Deferred Render"
// thread, and the render thread's job queue. At most one frame is in flight: handing over frame
// N+1 waits until the replay of frame N is over and the render thread has taken N+1.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "hal/render/OGL/device/DeferredCommandBuffer.h"

namespace mrv {

// A job posted to the render thread by ExecuteAndWait; lives on the poster's stack.
struct RenderJob {
    RenderCallable* callable = nullptr;
    bool taken = false;  // under the queue mutex
    bool done = false;   // under the queue mutex
    RenderJob* next = nullptr;
};

// The render thread's posted jobs, and the lock and wake-up that the hand-over of frames shares
// with them. Owned by the context, so a queue replaced during a reset leaves posters alone.
class RenderJobChannel {
public:
    // Any thread: queues a job, wakes the render thread (any number of threads may post at once)
    // and waits until it ran the job, calling `pump` about every millisecond meanwhile (the job
    // may need the main thread). False (job not run) when the channel is stopped.
    bool PostAndWait(RenderJob& job, void (*pump)() = nullptr);
    // Render thread: runs every queued job with `run`; true when one ran.
    template <typename Run>
    bool RunJobs(Run&& run) {
        if (m_pendingJobs.load(std::memory_order_acquire) == 0) {
            return false;
        }
        bool ran = false;
        for (;;) {
            RenderJob* job;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                job = m_jobs;
                if (!job) {
                    break;
                }
                job->taken = true;
                m_jobs = job->next;
                if (!m_jobs) {
                    m_jobsTail = nullptr;
                }
                m_pendingJobs.fetch_sub(1, std::memory_order_release);
            }
            run(*job->callable);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                job->done = true;
            }
            m_cv.notify_all();
            ran = true;
        }
        return ran;
    }
    bool HasPendingJobs() const { return m_pendingJobs.load(std::memory_order_acquire) != 0; }
    // Releases every waiter; afterwards every operation returns at once. Queued jobs stay unrun
    // and their posters get false.
    void Stop();
    bool IsStopped() const { return m_stopped.load(); }

private:
    friend class DeferredCommandQueue;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_stopped{false};
    RenderJob* m_jobs = nullptr;
    RenderJob* m_jobsTail = nullptr;
    std::atomic<uint32_t> m_pendingJobs{0};
};

class DeferredCommandQueue {
public:
    explicit DeferredCommandQueue(RenderJobChannel& jobs) : m_channel(jobs) {}
    virtual ~DeferredCommandQueue();
    DeferredCommandQueue(const DeferredCommandQueue&) = delete;
    DeferredCommandQueue& operator=(const DeferredCommandQueue&) = delete;

    // Render thread: ends the previous replay and waits for a handed-over buffer or a job. Null
    // when stopped or when jobs are waiting.
    DeferredCommandBuffer* AcquireForReplay();
    void ReleaseReplayBuffer() {}
    // Recording thread.
    DeferredCommandBuffer* GetRecordingBuffer() { return &m_buffers[m_recordIndex]; }
    // Recording thread: waits until the previous replay is over, hands the recording buffer
    // over and returns once the render thread has taken it. Returns at once when stopped.
    void Submit();

    RenderJobChannel& Jobs() { return m_channel; }
    bool HasPendingJobs() const { return m_channel.HasPendingJobs(); }
    // Stops the channel (see RenderJobChannel::Stop).
    void Stop() { m_channel.Stop(); }
    bool IsStopped() const { return m_channel.IsStopped(); }

    uint32_t GetBufferCount() const { return 2; }
    DeferredCommandBuffer* GetBuffer(uint32_t index) { return &m_buffers[index]; }
    uint32_t GetReplayIndex() const { return m_replayIndex; }

private:
    RenderJobChannel& m_channel;
    DeferredCommandBuffer m_buffers[2];
    uint32_t m_replayIndex = 1;
    uint32_t m_recordIndex = 0;
    bool m_submitted = false;  // a handed-over buffer waits to be taken
    bool m_replaying = false;  // the render thread replays the taken buffer
};

}  // namespace mrv
