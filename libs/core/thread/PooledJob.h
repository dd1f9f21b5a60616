// The wrapper of jobs posted to a thread pool: the job with its promise in one
// block, and the promise's shared state in another, both from the small-block heap's shared
// pools, since a job is made on the main thread and may be let go on a worker (plain new and
// delete in builds with plain pools, so sanitizers see every block). The pool holds
// one strong reference; the poster keeps the future.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "core/thread/ThreadPool.h"
#include "heap/SmallBlockHeap.h"
#include "heap/SmallBlockPool.h"

#ifndef MRV_PLAIN_POOLS
#define MRV_PLAIN_POOLS 0
#endif

namespace mrv {

template <typename U>
struct SharedPoolAllocator {
    using value_type = U;
    static constexpr size_t kAlignment = alignof(U) > 16 ? alignof(U) : 16;

    SharedPoolAllocator() = default;
    template <typename V>
    SharedPoolAllocator(const SharedPoolAllocator<V>&)
    {
    }
    U* allocate(size_t n)
    {
#if MRV_PLAIN_POOLS
        return static_cast<U*>(::operator new(n * sizeof(U), std::align_val_t(kAlignment)));
#else
        return static_cast<U*>(SmallBlockHeap::Allocate(n * sizeof(U), kAlignment, kPoolShared).pointer);
#endif
    }
    void deallocate(U* p, size_t)
    {
#if MRV_PLAIN_POOLS
        ::operator delete(p, std::align_val_t(kAlignment));
#else
        SmallBlockHeap::Free(p);
#endif
    }
    template <typename V>
    bool operator==(const SharedPoolAllocator<V>&) const
    {
        return true;
    }
};

template <typename Job>
class PooledJobTask {
public:
    using Result = std::invoke_result_t<Job&>;

    explicit PooledJobTask(Job job) : m_job(std::move(job)), m_promise(std::allocator_arg, SharedPoolAllocator<char>())
    {
    }
    std::future<Result> Future() { return m_promise.get_future(); }
    // Runs the job once and stores its value (or what it threw); later calls do nothing.
    void Run()
    {
        if (m_ran.exchange(true, std::memory_order_acq_rel)) return;
        try {
            if constexpr (std::is_void_v<Result>) {
                m_job();
                m_promise.set_value();
            } else {
                m_promise.set_value(m_job());
            }
        } catch (...) {
            m_promise.set_exception(std::current_exception());
        }
    }

private:
    Job m_job;
    std::promise<Result> m_promise;
    std::atomic<bool> m_ran{false};
};

// Posts job to pool and answers its future. A job the pool refuses (it is stopping) runs on
// the calling thread when runIfRefused is set; otherwise it is dropped, and its future then
// holds a broken promise instead of waiting for ever.
template <typename Job>
std::future<std::invoke_result_t<Job&>> PostPooledJob(ThreadPool& pool, Job job, bool runIfRefused)
{
    using Task = PooledJobTask<Job>;
    std::shared_ptr<Task> task = std::allocate_shared<Task>(SharedPoolAllocator<Task>(), std::move(job));
    auto future = task->Future();
    if (!pool.Post([task] { task->Run(); }, "") && runIfRefused) task->Run();
    return future;
}

}  // namespace mrv
