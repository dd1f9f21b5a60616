// A test allocator pushed on the allocator stack: forwards to the allocator below and records
// the size of every block it hands out and every block it takes back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "heap/AllocatorStack.h"

namespace mrv::test {

class AllocationRecorder final : public IAllocator {
public:
    struct Block {
        void* pointer;
        size_t size;
    };

    AllocationRecorder()
    {
        blocks.reserve(4096);
        freed.reserve(4096);
        events.reserve(8192);
    }

    void* Alloc(size_t size) override { return Note(m_below->Alloc(size), size); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Note(m_below->AllocAligned(size, tag, alignment, flags), size);
    }
    void Free(void* pointer) override
    {
        NoteFree(pointer);
        m_below->Free(pointer);
    }
    void Free(void* pointer, uint32_t flags) override
    {
        NoteFree(pointer);
        m_below->Free(pointer, flags);
    }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_below->CaptureCallStack(frames, skip); }

    // Pushes the recorder. Without the runtime floor (sanitizer builds) the stack is made
    // here; it then sees the allocation sequence but not plain new and delete.
    bool Start()
    {
        if (GetAllocatorStack() == nullptr) {
            CreateAllocatorStack();
        }
        AllocatorStack* stack = GetAllocatorStack();
        if (stack == nullptr) {
            return false;
        }
        m_below = stack->TopAllocator();
        stack->PushAllocator(this);
        m_pushed = true;
        return true;
    }
    void Stop()
    {
        if (m_pushed) {
            GetAllocatorStack()->PopAllocator();
            m_pushed = false;
        }
    }
    ~AllocationRecorder() override { Stop(); }

    void Reset()
    {
        blocks.clear();
        freed.clear();
        events.clear();
    }
    // The sizes handed out; call it stopped, since the list is itself an allocation.
    std::vector<size_t> Sizes() const
    {
        EXPECT_FALSE(m_pushed) << "stop the recorder before reading it";
        std::vector<size_t> sizes;
        for (const Block& b : blocks) sizes.push_back(b.size);
        return sizes;
    }
    bool WasFreed(const void* pointer) const
    {
        return std::find(freed.begin(), freed.end(), pointer) != freed.end();
    }

    struct Event {
        bool allocation;
        void* pointer;
    };

    std::vector<Block> blocks;
    std::vector<void*> freed;
    // Allocations and frees in the order they happened.
    std::vector<Event> events;

private:
    void* Note(void* pointer, size_t size)
    {
        blocks.push_back({pointer, size});
        events.push_back({true, pointer});
        return pointer;
    }
    void NoteFree(void* pointer)
    {
        if (pointer != nullptr) {
            freed.push_back(pointer);
            events.push_back({false, pointer});
        }
    }

    IAllocator* m_below = nullptr;
    bool m_pushed = false;
};

// Skips the calling test when the allocator stack cannot be hooked.
#define MRV_START_RECORDER(recorder) \
    if (!(recorder).Start()) GTEST_SKIP() << "needs the runtime floor's allocator stack"

}  // namespace mrv::test
