// The system-heap proxy: its allocations, its call-stack capture and its report of an
// exhausted system heap.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "systemheap/CRTHeapAllocatorProxy.h"
#include "systemheap/SystemHeapFatal.h"
#include "systemheap/tests/SystemHeapTestSupport.h"

namespace mrv {
namespace {

using test::LimitAddressSpace;

TEST(CRTHeapAllocatorProxyTest, AllocationsComeFromTheSystemHeapWithTheirAlignment) {
  CRTHeapAllocatorProxy proxy;
  void* plain = proxy.Alloc(100);
  ASSERT_NE(plain, nullptr);
  // malloc_usable_size is only meaningful for blocks of the system heap, and it may report more
  // than was asked for, hence the lower bound.
  EXPECT_GE(malloc_usable_size(plain), 100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % alignof(std::max_align_t), 0u);
  proxy.Free(plain);
  // The alignments cover both branches of AllocAlignedDirect: those up to
  // alignof(std::max_align_t) are served by malloc, the larger ones by posix_memalign.
  for (size_t alignment : {size_t{8}, size_t{16}, size_t{32}, size_t{64}, size_t{4096}}) {
    void* p = proxy.AllocAligned(200, 1, alignment, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    EXPECT_GE(malloc_usable_size(p), 200u);
    std::memset(p, 0xAB, 200);
    proxy.Free(p, 0);
  }
  EXPECT_FALSE(proxy.HasLeaks());
}

// Each array has as many slots as a default proxy writes, since CaptureCallStack fills all
// m_maxCallStackFrames entries.
struct CaptureResult {
  void* full[CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames];
  void* skipped[CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames];
};

// Both captures come from this one frame, so every address from its caller outwards agrees.
__attribute__((noinline)) void CaptureTwice(CRTHeapAllocatorProxy& proxy, CaptureResult& result) {
  proxy.CaptureCallStack(result.full, 0);
  proxy.CaptureCallStack(result.skipped, 2);
  // Work after the last call keeps it from becoming a tail call, which would drop this frame from
  // the second capture only.
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void* ShallowThread(void* argument) {
  CRTHeapAllocatorProxy proxy;
  CaptureTwice(proxy, *static_cast<CaptureResult*>(argument));
  asm volatile("" ::: "memory");
  return nullptr;
}

// Null serves as the end mark, which works because StoreFrame never stores a zero address. A full
// array has no mark, so the bound is needed too.
size_t CountFrames(void* const* frames) {
  size_t n = 0;
  while (n < CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames && frames[n] != nullptr) {
    ++n;
  }
  return n;
}

TEST(CRTHeapAllocatorProxyTest, CaptureWithSkipMovesTheDeeperFramesToTheFrontAndZeroesTheRest) {
  CaptureResult result;
  // The non-null fill makes the null checks below prove that the capture itself cleared the unused
  // slots.
  std::memset(&result, 0xCD, sizeof result);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, &ShallowThread, &result), 0);
  // The join must come before any read of result, which the thread fills.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);

  size_t n = CountFrames(result.full);
  // A fresh thread's stack is short enough to end inside the array.
  ASSERT_GT(n, 3u);
  ASSERT_LT(n, CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames);
  for (size_t i = n; i < CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames; ++i) {
    EXPECT_EQ(result.full[i], nullptr) << i;
  }
  // Skipping two frames shortens the list by two: 7 frames in full leave 5 in skipped, and full[2]
  // becomes skipped[0].
  EXPECT_EQ(CountFrames(result.skipped), n - 2);
  // Index 0 and 1 are inside the capture and at its call site; from 2 on both walks agree.
  for (size_t i = 2; i < n; ++i) {
    EXPECT_EQ(result.skipped[i - 2], result.full[i]) << i;
  }
  for (size_t i = n - 2; i < CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames; ++i) {
    EXPECT_EQ(result.skipped[i], nullptr) << i;
  }
}

TEST(CRTHeapAllocatorProxyTest, CaptureStopsAtTheFrameLimitAndCanBeSwitchedOff) {
  CRTHeapAllocatorProxy proxy;
  // A null array is accepted and ignored.
  proxy.CaptureCallStack(nullptr, 0);
  // The four extra slots stand behind the largest limit used here and show a write past it.
  void* frames[CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames + 4];
  std::memset(frames, 0xCD, sizeof frames);
  proxy.m_maxCallStackFrames = 3;
  proxy.CaptureCallStack(frames, 0);
  EXPECT_NE(frames[0], nullptr);
  EXPECT_NE(frames[2], nullptr);
  // A pointer made of the same fill bytes, to recognise a slot that was not written.
  void* untouched;
  std::memset(&untouched, 0xCD, sizeof untouched);
  // With a limit of 3 only indexes 0 to 2 are written. This has to be checked before the next
  // capture clears the slot.
  EXPECT_EQ(frames[3], untouched);

  proxy.m_maxCallStackFrames = CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames;
  proxy.m_captureCallStacks = false;
  // Switched off, the capture still overwrites the array with nulls up to the limit, so callers
  // never see stale addresses.
  proxy.CaptureCallStack(frames, 0);
  for (size_t i = 0; i < CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames; ++i) {
    EXPECT_EQ(frames[i], nullptr) << i;
  }
  EXPECT_EQ(frames[CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames], untouched);
}

// Brackets around each text make its exact extent visible to the patterns below. Ends the process
// itself, as a reporter is required to.
void PrintingReporter(const char* expression, const char* file, int line, int skipFrames, const char* message) {
  std::fprintf(stderr, "REPORT expr=[%s] file=[%s] line=%d skip=%d msg=[%s]\n", expression, file, line, skipFrames,
               message);
  std::fflush(stderr);
  std::abort();
}

// Breaks the reporter contract on purpose, so that SystemHeapReportFatal goes on to its own output
// and abort.
void ReturningReporter(const char*, const char*, int, int, const char*) {}

// 3 * 2^30 = 3221225472, the number in the expected messages. It is far above the 64 MiB that
// LimitAddressSpace leaves free.
constexpr size_t kHuge = size_t{3} << 30;

TEST(CRTHeapAllocatorProxyDeathTest, ExhaustedHeapIsReportedByTheProxyAndAborts) {
  SKIP_UNDER_SANITIZER();
  struct Case {
    const char* name;
    bool aligned;
    const char* pattern;
  };
  const Case cases[] = {
      {"Alloc", false,
       "REPORT expr=\\[mem != nullptr\\] file=\\[libs/systemheap/CRTHeapAllocatorProxy\\] line=30 skip=0 "
       "msg=\\[Failed to allocate 3221225472 bytes\\]"},
      {"AllocAligned", true,
       "REPORT expr=\\[mem != nullptr\\] file=\\[libs/systemheap/CRTHeapAllocatorProxy\\] line=37 skip=0 "
       "msg=\\[Failed to allocate 3221225472 bytes\\]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in a child process, so neither the reporter nor the address-space cap
    // reaches the other tests. An allocation that returned would exit with 0 and fail the signal
    // check.
    EXPECT_EXIT(
        {
          SetSystemHeapFatalReporter(&PrintingReporter);
          LimitAddressSpace();
          CRTHeapAllocatorProxy proxy;
          void* p = c.aligned ? proxy.AllocAligned(kHuge, 1, 64, 0) : proxy.Alloc(kHuge);
          std::fprintf(stderr, "returned %p\n", p);
          _exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), c.pattern);
  }
}

// No reporter is set in this child, so the built-in format is expected: message first, then file,
// line and expression.
TEST(CRTHeapAllocatorProxyDeathTest, WithoutAReporterTheReportGoesToStandardError) {
  SKIP_UNDER_SANITIZER();
  EXPECT_EXIT(
      {
        LimitAddressSpace();
        CRTHeapAllocatorProxy proxy;
        std::fprintf(stderr, "returned %p\n", proxy.Alloc(kHuge));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "\\*\\* FATAL ERROR \\*\\*Failed to allocate 3221225472 bytes\nlibs/systemheap/CRTHeapAllocatorProxy\\(30\\): "
      "mem != nullptr\n");
}

// The null expression selects the shorter format, which ends after the line number. Nothing is
// allocated to exhaustion here, so sanitizers need no skip.
TEST(CRTHeapAllocatorProxyDeathTest, AReporterThatReturnsStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        SetSystemHeapFatalReporter(&ReturningReporter);
        SystemHeapReportFatal(nullptr, "here", 7, 0, "broken");
      },
      ::testing::KilledBySignal(SIGABRT), "\\*\\* FATAL ERROR \\*\\*broken\nhere\\(7\\)\n");
}

}  // namespace
}  // namespace mrv
