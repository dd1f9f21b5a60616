// The process-wide pool of one kind of draw job: built on first use, destroyed at exit; jobs
// past its capacity come from the heap. No lock: one thread at a time makes and releases jobs.
#pragma once

#include <cstdint>

#include "heap/FixedObjectPool.h"

namespace mrv {

template <typename Job, uint32_t Capacity>
class ModelDrawJobPool {
public:
    static FixedObjectPool<Job>& Get()
    {
        static FixedObjectPool<Job> pool;
        static const bool built = (pool.Reset(int32_t(Capacity), 16), true);
        (void)built;
        return pool;
    }
    // A cleared job from the pool while it has room, else a new one.
    static Job* Create()
    {
        Job* job = Get().Acquire();
        if (job == nullptr) return new Job();
        *job = Job();
        return job;
    }
    static bool Owns(const Job* job)
    {
        const FixedObjectPool<Job>& pool = Get();
        return job >= pool.Objects() && job < pool.Objects() + pool.Capacity();
    }
    static void Release(Job* job)
    {
        if (!Owns(job)) {
            delete job;
            return;
        }
        Get().Release(job);
    }
    static uint32_t Live() { return uint32_t(Get().Live()); }
};

}  // namespace mrv
