// The allocator stack: its tops, pushed allocators, the allocation and release sequences, the
// replaced global operators, the phases before creation and after teardown, and the failure
// reports.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "HeapTestSupport.h"
#include "heap/AllocatorStack.h"
#include "heap/HeapHooks.h"
#include "heap/NewCustom.h"
#include "systemheap/CRTHeapAllocatorProxy.h"
#include "systemheap/tests/SystemHeapTestSupport.h"

namespace mrv {
namespace {

using test::CountingAllocator;
using test::Escape;
using test::LimitAddressSpace;

// Checks inside a forked child, where a failed gtest assertion would not reach the parent.
#define CHILD_CHECK(cond)                                              \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::fprintf(stderr, "child check failed: %s (line %d)\n", #cond, __LINE__); \
      _exit(1);                                                        \
    }                                                                  \
  } while (0)

// Exercises the allocator stack from its default tops to its teardown and failure reports. Fixture
// tests share the process's stack and put a CountingAllocator on top, then read its counters to
// see which size, alignment, tag and flags arrived. Tests that destroy the stack, register a
// reporter or exhaust memory run in a child process through EXPECT_EXIT, so the parent's stack
// stays intact. Inside such a child, CHILD_CHECK turns a failed condition into exit code 1, which
// the parent sees as a mismatch.
class AllocatorStackTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureAllocatorStack(); }

  // Pushes a fresh counting allocator and pops it again at the end of the test.
  CountingAllocator* PushCounting() {
    // Created before it is pushed and destroyed with the fixture after TearDown has popped it, so
    // its own storage never passes through it.
    m_counting = std::make_unique<CountingAllocator>();
    g_allocatorStack->PushAllocator(m_counting.get());
    return m_counting.get();
  }
  void TearDown() override {
    if (m_counting) {
      // Also fails when a test leaves another allocator pushed above the counting one.
      EXPECT_EQ(g_allocatorStack->PopAllocator(), m_counting.get());
    }
  }

  std::unique_ptr<CountingAllocator> m_counting;
};

// The bottom value 1 answers Top while nothing is pushed, yet the stack counts as empty. Forty
// pushes of 100 to 139 go past the sixteen of the test's name, and popping them in reverse shows
// that the order survives the spill.
TEST(InlineStackTest, BottomStandsForTheTopUntilPushedAndSpillsPastSixteen) {
  InlineStack<uint32_t> stack(1);
  EXPECT_TRUE(stack.Empty());
  EXPECT_EQ(stack.Top(), 1u);
  for (uint32_t i = 0; i < 40; ++i) {
    stack.Push(100 + i);
    ASSERT_EQ(stack.Top(), 100 + i);
  }
  EXPECT_EQ(stack.Size(), 40u);
  // The decrement happens in the condition, so the body sees 39 down to 0 and the unsigned counter
  // is never used after it wraps.
  for (uint32_t i = 40; i-- > 0;) {
    ASSERT_EQ(stack.Pop(), 100 + i);
  }
  EXPECT_EQ(stack.Top(), 1u);
}

TEST(InlineStackDeathTest, PopOfAnEmptyStackIsFatal) {
  // The pop runs in a child process, and the text is matched against what that child writes to
  // stderr.
  EXPECT_DEATH(
      {
        InlineStack<uint32_t> stack(0);
        stack.Pop();
      },
      "Pop of an empty allocator stack");
}

// Expects nothing to be pushed, so each top must answer with its bottom: the proxy, tag 1 and
// flags 0.
TEST_F(AllocatorStackTest, BottomsAreTheProxyTagOneAndNoFlags) {
  AllocatorStack* stack = GetAllocatorStack();
  ASSERT_NE(stack, nullptr);
  auto* proxy = dynamic_cast<CRTHeapAllocatorProxy*>(stack->BottomAllocator());
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->m_captureCallStacks);
  EXPECT_EQ(proxy->m_maxCallStackFrames, 24u);
  EXPECT_EQ(stack->TopAllocator(), stack->BottomAllocator());
  EXPECT_EQ(stack->TopMemoryTag(), 1u);
  EXPECT_EQ(stack->TopAllocFlags(), 0u);
}

TEST_F(AllocatorStackTest, SequencesUseTheTopAllocatorTagAndFlags) {
  CountingAllocator* counting = PushCounting();
  g_allocatorStack->PushMemoryTag(7);
  g_allocatorStack->PushAllocFlags(3);
  void* p = AllocateSequence(333, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_EQ(counting->lastTag.load(), 7u);
  EXPECT_EQ(counting->lastFlags.load(), 3u);
  EXPECT_EQ(counting->lastAlignment.load(), 64u);
  // Released while flags 3 are still pushed, because the release takes its flags from the stack at
  // that moment and not from the allocation.
  ReleaseSequence(p);
  EXPECT_EQ(counting->lastFreeFlags.load(), 3u);
  EXPECT_EQ(g_allocatorStack->PopAllocFlags(), 3u);
  EXPECT_EQ(g_allocatorStack->PopMemoryTag(), 7u);
  // Exact counts, so a stray allocation reaching the counter between the push and this point would
  // fail the test too.
  EXPECT_EQ(counting->allocs.load(), 1u);
  EXPECT_EQ(counting->frees.load(), 1u);
  // Null is ignored and reaches no allocator.
  ReleaseSequence(nullptr);
  EXPECT_EQ(counting->frees.load(), 1u);
}

TEST_F(AllocatorStackTest, AlignedEntriesHonourTheAlignmentAndSmallOnesGetSixteen) {
  CountingAllocator* counting = PushCounting();
  for (size_t alignment : {size_t{1}, size_t{4}, size_t{8}, size_t{16}, size_t{32}, size_t{256}, size_t{4096}}) {
    void* single = OperatorNewAligned(24, alignment);
    void* array = OperatorNewAlignedArray(24, alignment);
    // Alignments 1, 4 and 8 are raised to 16 and the larger ones pass unchanged. The value the
    // counter received is checked as well, since an address can be well aligned by chance.
    size_t expected = alignment < 16 ? 16 : alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % expected, 0u) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % expected, 0u) << alignment;
    EXPECT_EQ(counting->lastAlignment.load(), expected);
    ReleaseSequence(single);
    ReleaseSequence(array);
  }
  // Seven alignments, each with one single and one array allocation, make 14.
  EXPECT_EQ(counting->allocs.load(), 14u);
  EXPECT_EQ(counting->frees.load(), 14u);
}

#if MRV_RUNTIME_FLOOR
// An alignment of 64 is above the default for new, so plain new expressions of this type select
// the align_val_t operators.
struct alignas(64) Aligned64 {
  char bytes[64];
};

TEST_F(AllocatorStackTest, VectorAndEveryFormOfNewGoThroughTheStack) {
  CountingAllocator* counting = PushCounting();
  // An unusual size, so that the vector's storage stands out from other allocations; a vector of
  // 5353 chars asks for exactly that many bytes.
  counting->watchedSize = 5353;
  {
    std::vector<char> bytes(5353, 'x');
    Escape(bytes.data());
    EXPECT_EQ(counting->watchedAllocs.load(), 1u);
    EXPECT_EQ(counting->lastWatched.load(), bytes.data());
  }
  // The vector's scope has ended, so its storage has been released, and through the flags form of
  // Free, the only one that counts watched frees.
  EXPECT_EQ(counting->watchedFrees.load(), 1u);

  struct Forms {
    const char* name;
    void* (*make)();
    void (*drop)(void*);
  };
  // The lambdas capture nothing and convert to plain function pointers, so the table itself
  // allocates nothing. Each entry pairs an allocation form with a delete form that fits it.
  const Forms forms[] = {
      {"new", [] { return static_cast<void*>(new uint64_t(5)); }, [](void* p) { delete static_cast<uint64_t*>(p); }},
      {"new[]", [] { return static_cast<void*>(new uint64_t[9]); },
       [](void* p) { delete[] static_cast<uint64_t*>(p); }},
      {"nothrow new", [] { return static_cast<void*>(new (std::nothrow) uint64_t(1)); },
       [](void* p) { delete static_cast<uint64_t*>(p); }},
      {"aligned new", [] { return static_cast<void*>(new Aligned64()); },
       [](void* p) { delete static_cast<Aligned64*>(p); }},
      {"aligned new[]", [] { return static_cast<void*>(new Aligned64[3]); },
       [](void* p) { delete[] static_cast<Aligned64*>(p); }},
      {"operator new", [] { return ::operator new(77); }, [](void* p) { ::operator delete(p, size_t{77}); }},
      {"nothrow aligned", [] { return ::operator new(77, std::align_val_t{128}, std::nothrow); },
       [](void* p) { ::operator delete(p, std::align_val_t{128}, std::nothrow); }},
  };
  for (const Forms& form : forms) {
    // Compared as differences, so what earlier forms or the vector added does not matter.
    uint64_t allocsBefore = counting->allocs.load();
    uint64_t freesBefore = counting->frees.load();
    void* p = form.make();
    // Makes the pointer visible to the outside, so the compiler cannot treat the allocation as
    // unused.
    Escape(p);
    EXPECT_EQ(counting->allocs.load(), allocsBefore + 1) << form.name;
    EXPECT_EQ(counting->lastTag.load(), 1u) << form.name;
    EXPECT_GE(counting->lastAlignment.load(), 16u) << form.name;
    form.drop(p);
    EXPECT_EQ(counting->frees.load(), freesBefore + 1) << form.name;
  }
}

TEST_F(AllocatorStackTest, DeleteOfNullReachesNoAllocator) {
  CountingAllocator* counting = PushCounting();
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
  ::operator delete(nullptr, size_t{8});
  ::operator delete(nullptr, std::align_val_t{64});
  // The counting allocator increments before it looks at the pointer, so zero shows that null was
  // stopped before reaching it.
  EXPECT_EQ(counting->frees.load(), 0u);
}
#endif

// Bytes the system heap has mapped for large blocks; with a fixed mmap threshold each large
// block is one mapping, so a release with free shows up here at once.
size_t MappedBytes() { return mallinfo2().hblkhd; }

TEST(AllocatorStackLifecycleTest, BlocksTakenBeforeCreationOrAfterTeardownReleaseWithFree) {
  // Sanitizers bring their own malloc, and the figures from mallinfo2 would then not follow these
  // blocks.
  SKIP_UNDER_SANITIZER();
  // Setting the mmap threshold by hand also stops glibc from raising it after a large free, so
  // each 8 MiB block, far above 256 KiB, stays a mapping of its own. Mapped bytes therefore reach
  // base + kBig while a block is held and drop below it on release. The three blocks cover
  // allocation before creation, release after teardown, and both without a stack.
  EXPECT_EXIT(
      {
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        constexpr size_t kBig = 8u << 20;
        DestroyAllocatorStack();
        CHILD_CHECK(GetAllocatorStack() == nullptr);
        // Null is ignored while no stack exists.
        ReleaseSequence(nullptr);
        ::operator delete(nullptr);
        ::operator delete[](nullptr);

        size_t base = MappedBytes();
        void* before = AllocateSequence(kBig, 16);
        std::memset(before, 1, kBig);
        CHILD_CHECK(MappedBytes() >= base + kBig);

        CreateAllocatorStack();
        CHILD_CHECK(GetAllocatorStack() != nullptr);
        // Taken before creation, released through the proxy: the same system heap.
        ReleaseSequence(before);
        CHILD_CHECK(MappedBytes() < base + kBig);

        void* during = AllocateSequence(kBig, 16);
        std::memset(during, 2, kBig);
        CHILD_CHECK(MappedBytes() >= base + kBig);
        DestroyAllocatorStack();
        CHILD_CHECK(GetAllocatorStack() == nullptr);
        // Taken through the proxy, released after teardown with free.
        ReleaseSequence(during);
        CHILD_CHECK(MappedBytes() < base + kBig);

        void* after = AllocateSequence(kBig, 4096);
        CHILD_CHECK(reinterpret_cast<uintptr_t>(after) % 4096 == 0);
        CHILD_CHECK(MappedBytes() >= base + kBig);
        ReleaseSequence(after);
        CHILD_CHECK(MappedBytes() < base + kBig);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(AllocatorStackLifecycleTest, TeardownReportsLeaksPopsAndDeletesAPushedTop) {
  // The allocator comes from new because teardown deletes it, while the witness lives on the
  // child's stack and can be read afterwards. Order 123 means leak report, then pop, then
  // deletion.
  EXPECT_EXIT(
      {
        DestroyAllocatorStack();
        CreateAllocatorStack();
        CountingAllocator::Witness witness;
        auto* counting = new CountingAllocator();
        counting->reportLeaks = true;
        counting->witness = &witness;
        GetAllocatorStack()->PushAllocator(counting);
        DestroyAllocatorStack();
        CHILD_CHECK(witness.reportLeaks.load() == 1);
        CHILD_CHECK(witness.onPop.load() == 1);
        CHILD_CHECK(witness.destroyed.load() == 1);
        CHILD_CHECK(witness.order.load() == 123);
        CHILD_CHECK(GetAllocatorStack() == nullptr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Records the report in a line the parent can match, then aborts as a reporter must.
void PrintingReporter(const char* expression, const char* file, int line, int skipFrames, const char* message) {
  // Brackets around each text field let the parent's pattern match the whole field, not just a
  // part of it.
  std::fprintf(stderr, "REPORT expr=[%s] file=[%s] line=%d skip=%d msg=[%s]\n", expression, file, line, skipFrames,
               message);
  // Abort is not required to flush streams, so the line is pushed out first.
  std::fflush(stderr);
  // Raises SIGABRT, the signal the parent tests for with KilledBySignal.
  std::abort();
}

TEST(AllocatorStackDeathTest, AnAllocatorReturningNullEndsInTheSequenceReport) {
  // The failing allocator is created before it is pushed, so its own storage is still served from
  // below. Reaching _exit(0) would fail the test, as the parent expects death by signal. The
  // pattern includes the reported line number, so it must change when that report moves.
  EXPECT_EXIT(
      {
        CreateAllocatorStack();
        SetHeapFatalReporter(&PrintingReporter);
        auto* failing = new CountingAllocator();
        failing->failAll = true;
        GetAllocatorStack()->PushAllocator(failing);
        Escape(AllocateSequence(123, 32));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "REPORT expr=\\[pMem\\] file=\\[libs/heap/NewCustom\\] line=105 skip=0 "
      "msg=\\[Failed to allocate 123 bytes with alignment 32\\]");
}

TEST(AllocatorStackDeathTest, WithoutAReporterTheFallbackWritesTheReportAndAborts) {
  // Registers no reporter and matches only the message, leaving the position out of the
  // expectation.
  EXPECT_EXIT(
      {
        CreateAllocatorStack();
        auto* failing = new CountingAllocator();
        failing->failAll = true;
        GetAllocatorStack()->PushAllocator(failing);
        Escape(AllocateSequence(99, 16));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "Failed to allocate 99 bytes with alignment 16");
}

#if MRV_RUNTIME_FLOOR
TEST(AllocatorStackDeathTest, ExhaustedSystemHeapUnderNewEndsThroughTheProxyReport) {
  // The request is 1 GiB, which is 1073741824 bytes. The newline right after "bytes" matters: the
  // sequence's own report continues with "with alignment", so only the proxy's text can match.
  EXPECT_EXIT(
      {
        CreateAllocatorStack();
        LimitAddressSpace();
        char* huge = new char[size_t{1} << 30];
        Escape(huge);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "Failed to allocate 1073741824 bytes\n");
}

TEST(AllocatorStackDeathTest, ExhaustedSystemHeapReachesTheRegisteredReporter) {
  // Same exhaustion, but reached through a vector and with a reporter registered. The expression
  // and file fields show that the failure was reported by the proxy and not by the sequence above
  // it.
  EXPECT_EXIT(
      {
        CreateAllocatorStack();
        SetHeapFatalReporter(&PrintingReporter);
        LimitAddressSpace();
        std::vector<char> huge(size_t{1} << 30);
        Escape(huge.data());
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "REPORT expr=\\[mem != nullptr\\] file=\\[libs/systemheap/CRTHeapAllocatorProxy\\] line=37 skip=0 "
      "msg=\\[Failed to allocate 1073741824 bytes\\]");
}
#endif

}  // namespace
}  // namespace mrv
