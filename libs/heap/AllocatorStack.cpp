// Creation and teardown of the process-wide allocator stack.
#include "heap/AllocatorStack.h"

#include <cstdlib>
#include <new>

#include "heap/HeapHooks.h"
#include "systemheap/CRTHeapAllocatorProxy.h"

namespace mrv {

// Builds the process-wide stack over a system-heap proxy, keeps a flag in step with its top as
// allocators are pushed and popped, and tears it all down. Proxy and stack live in raw malloc
// memory, so creation constructs them in place and teardown pairs explicit destructor calls with
// free. The stack's storage starts inside the object and moves to malloc memory once it outgrows
// that.
AllocatorStack* g_allocatorStack = nullptr;
bool g_allocatorStackAtProxy = false;

void AllocatorStack::PushAllocator(IAllocator* allocator) {
  m_allocators.Push(allocator);
  if (this == g_allocatorStack) {
    // Compares the allocator, not the depth: pushing the proxy itself leaves the flag true. Other
    // AllocatorStack objects never touch it.
    g_allocatorStackAtProxy = allocator == BottomAllocator();
  }
}

IAllocator* AllocatorStack::PopAllocator() {
  IAllocator* popped = m_allocators.Pop();
  if (this == g_allocatorStack) {
    // Once the last pushed entry is gone, TopAllocator yields the bottom value, so the flag turns
    // true again.
    g_allocatorStackAtProxy = TopAllocator() == BottomAllocator();
  }
  return popped;
}

template <typename T>
InlineStack<T>::~InlineStack() {
  if (m_begin != m_inline) {
    std::free(m_begin);
  }
}

template <typename T>
void InlineStack<T>::Push(T value) {
  if (m_end == m_capacityEnd) {
    // Grown storage comes from the system heap so that pushing never re-enters the stack.
    size_t size = Size();
    // Doubling cannot stall at zero, since a full array holds at least the 16 inline entries: 16
    // becomes 32, then 64.
    size_t capacity = size * 2;
    T* storage = static_cast<T*>(std::malloc(capacity * sizeof(T)));
    if (storage == nullptr) {
      HeapReportFatal("storage != nullptr", "libs/heap/AllocatorStack", __LINE__, 0,
                      "Failed to grow the allocator stack");
    }
    for (size_t i = 0; i < size; ++i) {
      storage[i] = m_begin[i];
    }
    // The first growth leaves the inline array, which is part of this object and must not reach
    // free.
    if (m_begin != m_inline) {
      std::free(m_begin);
    }
    m_begin = storage;
    m_end = storage + size;
    m_capacityEnd = storage + capacity;
  }
  *m_end++ = value;
}

template <typename T>
T InlineStack<T>::Pop() {
  if (m_end == m_begin) {
    HeapReportFatal("!Empty()", "libs/heap/AllocatorStack", __LINE__, 0, "Pop of an empty allocator stack");
  }
  return *--m_end;
}

// The member definitions above are visible only in this source, so each element type used
// elsewhere needs its instantiation here.
template class InlineStack<IAllocator*>;
template class InlineStack<uint32_t>;

void CreateAllocatorStack() {
  if (g_allocatorStack != nullptr) {
    return;
  }
  // Neither object may come from the stack it makes up.
  void* proxyMemory = std::malloc(sizeof(CRTHeapAllocatorProxy));
  void* stackMemory = std::malloc(sizeof(AllocatorStack));
  if (proxyMemory == nullptr || stackMemory == nullptr) {
    HeapReportFatal("mem != nullptr", "libs/heap/AllocatorStack", __LINE__, 0,
                    "Failed to allocate the allocator stack");
  }
  auto* proxy = new (proxyMemory) CRTHeapAllocatorProxy();
  proxy->m_captureCallStacks = true;
  proxy->m_maxCallStackFrames = CRTHeapAllocatorProxy::kDefaultMaxCallStackFrames;
  g_allocatorStack = new (stackMemory) AllocatorStack(proxy);
  g_allocatorStackAtProxy = true;
}

void DestroyAllocatorStack() {
  AllocatorStack* stack = g_allocatorStack;
  if (stack == nullptr) {
    return;
  }
  g_allocatorStackAtProxy = false;
  IAllocator* proxy = stack->BottomAllocator();
  IAllocator* top = stack->TopAllocator();
  if (top->HasLeaks()) {
    top->ReportLeaks();
  }
  // With nothing pushed, top is the proxy, which is destroyed below and must not be deleted here
  // as well.
  if (top != proxy) {
    top->OnPop();
    stack->PopAllocator();
    // The deleting destructor releases through the stack, which still stands here.
    delete top;
  }
  proxy->~IAllocator();
  std::free(proxy);
  stack->~AllocatorStack();
  std::free(stack);
  g_allocatorStack = nullptr;
}

}  // namespace mrv
