// Counts the allocations made on the calling thread between Start and Stop, through a counting
// allocator pushed on the allocator stack (everything is handed down to the allocator below).
#pragma once

#include <atomic>

#include "heap/AllocatorStack.h"
#include "systemheap/IAllocator.h"

namespace mrv::test {

class AllocationCounter final : public IAllocator {
public:
    AllocationCounter() : m_next(g_allocatorStack != nullptr ? g_allocatorStack->TopAllocator() : nullptr) {}
    static bool Available() { return g_allocatorStack != nullptr; }

    void Start()
    {
        g_allocatorStack->PushAllocator(this);
        Counting() = true;
    }
    // The allocations counted so far.
    int Stop()
    {
        Counting() = false;
        g_allocatorStack->PopAllocator();
        return m_count.load();
    }

    void* Alloc(size_t size) override { return Count(), m_next->Alloc(size); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Count(), m_next->AllocAligned(size, tag, alignment, flags);
    }
    void Free(void* p) override { m_next->Free(p); }
    void Free(void* p, uint32_t flags) override { m_next->Free(p, flags); }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_next->CaptureCallStack(frames, skip); }

private:
    static bool& Counting()
    {
        thread_local bool counting = false;
        return counting;
    }
    void Count()
    {
        if (Counting()) {
            ++m_count;
        }
    }
    IAllocator* m_next;
    std::atomic<int> m_count{0};
};

}  // namespace mrv::test
