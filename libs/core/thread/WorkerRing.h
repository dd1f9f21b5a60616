// A double-ended ring of queued work items (pool tasks, worker messages). It keeps its storage
// when it empties, so a steady trickle of items allocates nothing; it grows by doubling.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace mrv {

template <typename T>
class WorkerRing {
 public:
  explicit WorkerRing(size_t initialCapacity = 32) { Reallocate(RoundUp(initialCapacity)); }
  ~WorkerRing() {
    Clear();
    ::operator delete(m_items, std::align_val_t{alignof(T)});
  }
  WorkerRing(const WorkerRing&) = delete;
  WorkerRing& operator=(const WorkerRing&) = delete;

  bool Empty() const { return m_count == 0; }
  size_t Size() const { return m_count; }

  T& Front() { return m_items[m_head]; }
  T& Back() { return m_items[(m_head + m_count - 1) & (m_capacity - 1)]; }

  void PushBack(T&& item) {
    if (m_count == m_capacity) Reallocate(m_capacity * 2);
    new (&m_items[(m_head + m_count) & (m_capacity - 1)]) T(std::move(item));
    ++m_count;
  }
  void PushFront(T&& item) {
    if (m_count == m_capacity) Reallocate(m_capacity * 2);
    m_head = (m_head + m_capacity - 1) & (m_capacity - 1);
    new (&m_items[m_head]) T(std::move(item));
    ++m_count;
  }
  // Moves the front item out. The ring must not be empty.
  T PopFront() {
    T& slot = m_items[m_head];
    T out(std::move(slot));
    slot.~T();
    m_head = (m_head + 1) & (m_capacity - 1);
    --m_count;
    return out;
  }
  T PopBack() {
    T& slot = Back();
    T out(std::move(slot));
    slot.~T();
    --m_count;
    return out;
  }
  void Clear() {
    while (m_count != 0) PopFront();
  }

 private:
  static size_t RoundUp(size_t n) {
    size_t c = 1;
    while (c < n) c *= 2;
    return c;
  }

  void Reallocate(size_t capacity) {
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t{alignof(T)}));
    for (size_t i = 0; i < m_count; ++i) {
      T& old = m_items[(m_head + i) & (m_capacity - 1)];
      new (&fresh[i]) T(std::move(old));
      old.~T();
    }
    if (m_items) ::operator delete(m_items, std::align_val_t{alignof(T)});
    m_items = fresh;
    m_capacity = capacity;
    m_head = 0;
  }

  T* m_items = nullptr;
  size_t m_capacity = 0;
  size_t m_head = 0;
  size_t m_count = 0;
};

}  // namespace mrv
