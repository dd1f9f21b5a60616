// The process-wide allocator stack: which allocator, memory tag and allocation flags every
// allocation of the process uses. It exists from the first static initialiser to the last exit
// handler; outside that window allocation goes straight to the system heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "systemheap/CRTHeapAllocatorProxy.h"
#include "systemheap/IAllocator.h"

namespace mrv {

// A stack with 16 entries in place and a bottom value that stands for the top while empty.
template <typename T>
class InlineStack {
 public:
  static constexpr size_t kInlineCapacity = 16;

  explicit InlineStack(T bottom) : m_bottom(bottom) {}
  ~InlineStack();
  InlineStack(const InlineStack&) = delete;
  InlineStack& operator=(const InlineStack&) = delete;

  T Top() const { return m_end == m_begin ? m_bottom : m_end[-1]; }
  T Bottom() const { return m_bottom; }
  size_t Size() const { return static_cast<size_t>(m_end - m_begin); }
  bool Empty() const { return m_end == m_begin; }

  void Push(T value);
  // Popping an empty stack is a broken invariant and fatal.
  T Pop();

 private:
  T* m_begin = m_inline;
  T* m_end = m_inline;
  T* m_capacityEnd = m_inline + kInlineCapacity;
  T m_bottom;
  T m_inline[kInlineCapacity] = {};
};

class AllocatorStack {
 public:
  // The system-heap proxy is always the bottom allocator.
  explicit AllocatorStack(CRTHeapAllocatorProxy* proxy)
      : m_allocators(proxy), m_memoryTags(kDefaultMemoryTag), m_allocFlags(kDefaultAllocFlags) {}

  static constexpr uint32_t kDefaultMemoryTag = 1;
  static constexpr uint32_t kDefaultAllocFlags = 0;

  IAllocator* TopAllocator() const { return m_allocators.Top(); }
  uint32_t TopMemoryTag() const { return m_memoryTags.Top(); }
  uint32_t TopAllocFlags() const { return m_allocFlags.Top(); }
  IAllocator* BottomAllocator() const { return m_allocators.Bottom(); }

  // The stack has no lock: push and pop only while no other thread allocates.
  void PushAllocator(IAllocator* allocator);
  IAllocator* PopAllocator();
  void PushMemoryTag(uint32_t tag) { m_memoryTags.Push(tag); }
  uint32_t PopMemoryTag() { return m_memoryTags.Pop(); }
  void PushAllocFlags(uint32_t flags) { m_allocFlags.Push(flags); }
  uint32_t PopAllocFlags() { return m_allocFlags.Pop(); }
  size_t AllocatorDepth() const { return m_allocators.Size(); }

 private:
  InlineStack<IAllocator*> m_allocators;
  InlineStack<uint32_t> m_memoryTags;
  InlineStack<uint32_t> m_allocFlags;
};

// Null before CreateAllocatorStack and after DestroyAllocatorStack.
extern AllocatorStack* g_allocatorStack;

// True while the stack exists and its top allocator is the system-heap proxy, which is the
// whole running phase unless something pushes. Lets the sequences take one test instead of
// reading the stack.
extern bool g_allocatorStackAtProxy;

inline AllocatorStack* GetAllocatorStack() { return g_allocatorStack; }

// Creates the system-heap proxy and the stack over it and publishes the process-wide pointer.
// Called first by the process's first static initialiser; does nothing when the stack exists.
void CreateAllocatorStack();

// Reports leaks of the top allocator, pops and deletes a pushed top allocator, then releases
// the proxy and the stack and clears the pointer. Does nothing when there is no stack.
void DestroyAllocatorStack();

}  // namespace mrv
