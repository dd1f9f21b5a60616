// Counts the allocations made on the calling thread between Start and Stop, through a counting
// allocator pushed on the allocator stack (everything is handed down to the allocator below),
// and CountAllocations, which first checks that the counter sees a plain new.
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
    // The allocations counted so far, while counting.
    int Counted() const { return m_count.load(); }

    void* Alloc(size_t size) override { return Note(), m_next->Alloc(size); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Note(), m_next->AllocAligned(size, tag, alignment, flags);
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
    void Note()
    {
        if (Counting()) {
            ++m_count;
        }
    }
    IAllocator* m_next;
    std::atomic<int> m_count{0};
};

// The allocations body makes on this thread; -1 without an allocator stack or when the counter
// does not see a plain new (volatile: the probe pair is not elided).
template <typename F>
int CountAllocations(F&& body)
{
    if (!AllocationCounter::Available()) return -1;
    AllocationCounter counter;
    counter.Start();
    int* volatile probe = new int(1);
    delete probe;
    const int baseline = counter.Counted();
    body();
    const int total = counter.Stop();
    return baseline == 1 ? total - baseline : -1;
}

}  // namespace mrv::test
