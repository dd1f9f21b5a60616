// Counts what this thread hands to the program allocator while a body runs: the allocations,
// the frees and the freed addresses, through a counting allocator pushed on the allocator
// stack (everything passes on to the allocator below).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "heap/AllocatorStack.h"

namespace mrv::test {

struct AllocationCount {
    int allocations = 0;
    int frees = 0;
    std::vector<const void*> freed;
    bool valid = false;

    // Freed addresses inside [begin, begin + size).
    int FreedInside(const void* begin, size_t size) const
    {
        const auto* b = static_cast<const unsigned char*>(begin);
        int inside = 0;
        for (const void* p : freed) {
            const auto* q = static_cast<const unsigned char*>(p);
            if (q >= b && q < b + size) ++inside;
        }
        return inside;
    }
};

inline thread_local AllocationCount* t_allocationCount = nullptr;

class CountingPassAllocator final : public IAllocator {
public:
    explicit CountingPassAllocator(IAllocator* next) : m_next(next) {}
    void* Alloc(size_t size) override { return Count(), m_next->Alloc(size); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Count(), m_next->AllocAligned(size, tag, alignment, flags);
    }
    void Free(void* p) override
    {
        CountFree(p);
        m_next->Free(p);
    }
    void Free(void* p, uint32_t flags) override
    {
        CountFree(p);
        m_next->Free(p, flags);
    }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_next->CaptureCallStack(frames, skip); }

private:
    static void Count()
    {
        if (t_allocationCount != nullptr) ++t_allocationCount->allocations;
    }
    static void CountFree(void* p)
    {
        if (t_allocationCount != nullptr && p != nullptr) {
            AllocationCount* count = t_allocationCount;
            t_allocationCount = nullptr;  // the vector's own growth is not counted
            ++count->frees;
            count->freed.push_back(p);
            t_allocationCount = count;
        }
    }
    IAllocator* m_next;
};

// What body hands to the allocator on this thread; body always runs. valid is false without an
// allocator stack or when a probe allocation was not seen (the operators do not reach it).
template <typename F>
AllocationCount CountAllocations(F&& body)
{
    AllocationCount count;
    AllocatorStack* stack = GetAllocatorStack();
    if (stack == nullptr) {
        body();
        return count;
    }
    CountingPassAllocator counter(stack->TopAllocator());
    stack->PushAllocator(&counter);
    count.freed.reserve(4096);
    t_allocationCount = &count;
    int* volatile probe = new int(1);
    delete probe;
    const bool seen = count.allocations == 1 && count.frees == 1;
    t_allocationCount = nullptr;
    count = AllocationCount{};
    count.freed.reserve(4096);
    t_allocationCount = &count;
    body();
    t_allocationCount = nullptr;
    stack->PopAllocator();
    count.valid = seen;
    return count;
}

}  // namespace mrv::test
