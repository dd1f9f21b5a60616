// ScriptState's two destructor slots: the body runs, and delete releases the object through
// the allocator stack's release sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "client/script/ScriptState.h"
#include "heap/AllocatorStack.h"

namespace mrv {
namespace {

// Forwards to the allocator below and records the blocks it hands out and takes back.
class RecordingAllocator final : public IAllocator {
public:
    explicit RecordingAllocator(IAllocator* below) : m_below(below) {}
    void* Alloc(size_t size) override { return Note(m_below->Alloc(size)); }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        return Note(m_below->AllocAligned(size, tag, alignment, flags));
    }
    void Free(void* pointer) override
    {
        freed.push_back(pointer);
        m_below->Free(pointer);
    }
    void Free(void* pointer, uint32_t flags) override
    {
        freed.push_back(pointer);
        m_below->Free(pointer, flags);
    }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_below->CaptureCallStack(frames, skip); }

    std::vector<void*> allocated;
    std::vector<void*> freed;

private:
    void* Note(void* p)
    {
        allocated.push_back(p);
        return p;
    }
    IAllocator* m_below;
};

bool g_bodyRan = false;

class TestState final : public ScriptState {
public:
    ~TestState() override { g_bodyRan = true; }
};

TEST(ScriptState, DeletingDestructorRunsTheBodyAndReleasesThroughTheStack)
{
    AllocatorStack* stack = GetAllocatorStack();
    if (!MRV_RUNTIME_FLOOR || stack == nullptr) {
        GTEST_SKIP() << "needs the runtime floor's allocator stack and operators";
    }
    RecordingAllocator recorder(stack->TopAllocator());
    recorder.allocated.reserve(4096);
    recorder.freed.reserve(4096);
    stack->PushAllocator(&recorder);
    ScriptState* state = new TestState;
    void* const block = state;
    delete state;
    stack->PopAllocator();
    EXPECT_TRUE(g_bodyRan);
    // The state's own block came from the stack and went back to it, with every block its
    // members took.
    ASSERT_FALSE(recorder.allocated.empty());
    EXPECT_EQ(block, recorder.allocated[0]);
    std::sort(recorder.allocated.begin(), recorder.allocated.end());
    std::sort(recorder.freed.begin(), recorder.freed.end());
    EXPECT_EQ(recorder.freed, recorder.allocated);
}

}  // namespace
}  // namespace mrv
