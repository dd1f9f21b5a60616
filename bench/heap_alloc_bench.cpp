// Allocate/release pairs of 16, 64 and 256 bytes: operator new/delete through the allocator
// stack (and the same sequence written in place), and SmallBlockHeap pools, beside glibc
// malloc/free and mimalloc, on 1 and 8 threads.
// mimalloc is opened with RTLD_LOCAL so that it does not replace malloc for the process.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "heap/AllocatorStack.h"
#include "heap/NewCustom.h"
#include "heap/SmallBlockHeap.h"
#include "peer_ratio.h"

namespace {

struct Mimalloc {
  void* (*allocate)(size_t) = nullptr;
  void (*release)(void*) = nullptr;
};

const Mimalloc& LoadMimalloc() {
  static const Mimalloc loaded = [] {
    Mimalloc m;
    void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      library = dlopen("libmimalloc.so", RTLD_NOW | RTLD_LOCAL);
    }
    if (library != nullptr) {
      m.allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
      m.release = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
    }
    return m;
  }();
  return loaded;
}

void StackNewDelete(benchmark::State& state) {
  if (mrv::GetAllocatorStack() == nullptr) {
    state.SkipWithError("no allocator stack");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = ::operator new(size);
    benchmark::DoNotOptimize(p);
    ::operator delete(p);
  }
}

// The same sequences written in place at the allocation site, as the program's own sites do.
void StackSequenceInPlace(benchmark::State& state) {
  if (mrv::GetAllocatorStack() == nullptr) {
    state.SkipWithError("no allocator stack");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = mrv::AllocateSequence(size, mrv::kDefaultNewAlignment);
    benchmark::DoNotOptimize(p);
    mrv::ReleaseSequence(p);
  }
}

void GlibcMallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void MimallocPair(benchmark::State& state) {
  const Mimalloc& mi = LoadMimalloc();
  if (mi.allocate == nullptr || mi.release == nullptr) {
    state.SkipWithError("libmimalloc not found");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = mi.allocate(size);
    benchmark::DoNotOptimize(p);
    mi.release(p);
  }
}

// The pool set of a thread-pool thread; 256-byte requests use its default pool.
void ConfigureBenchThread() {
  thread_local bool configured = false;
  if (configured) {
    return;
  }
  configured = true;
  mrv::SmallBlockHeap::InitThread(512, 16);
  const struct {
    uint64_t blockSize, count, alignment;
  } pools[] = {{4, 16, 4},  {8, 32, 8},  {16, 32, 16}, {32, 32, 32},
               {48, 8, 16}, {64, 8, 64}, {96, 24, 32}, {128, 64, 64}};
  for (const auto& p : pools) {
    mrv::SmallBlockHeap::AddPool(p.blockSize, p.count, p.alignment);
  }
}

void SmallBlockHeapPair(benchmark::State& state) {
  ConfigureBenchThread();
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    mrv::SmallBlockAllocation a = mrv::SmallBlockHeap::Allocate(size, 16, 0);
    benchmark::DoNotOptimize(a.pointer);
    mrv::SmallBlockHeap::Free(a.pointer);
  }
}

#define MRV_HEAP_BENCH(fn) BENCHMARK(fn)->Arg(16)->Arg(64)->Arg(256)->Threads(1)->Threads(8)

MRV_HEAP_BENCH(GlibcMallocFree);
MRV_HEAP_BENCH(MimallocPair);
MRV_HEAP_BENCH(StackNewDelete);
MRV_HEAP_BENCH(StackSequenceInPlace);
MRV_HEAP_BENCH(SmallBlockHeapPair);

// operator new/delete through the stack beside malloc/free, alternating in batches.
void StackNewDeleteBesideGlibc(benchmark::State& state) {
  if (mrv::GetAllocatorStack() == nullptr) {
    state.SkipWithError("no allocator stack");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  mrv::bench::RunBesidePeer(
      state, 4096,
      [size] {
        void* p = ::operator new(size);
        benchmark::DoNotOptimize(p);
        ::operator delete(p);
      },
      [size] {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
      });
}
BENCHMARK(StackNewDeleteBesideGlibc)->Arg(16)->Arg(64)->Arg(256)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
