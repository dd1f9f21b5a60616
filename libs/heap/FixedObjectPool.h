// A fixed number of objects of one type in one aligned array, handed out and taken back in
// constant time. The objects never move; an exhausted pool returns null and the caller decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "heap/HeapHooks.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename T>
class FixedObjectPool {
 public:
  FixedObjectPool() = default;
  ~FixedObjectPool() { ReleaseArrays(); }
  FixedObjectPool(const FixedObjectPool&) = delete;
  FixedObjectPool& operator=(const FixedObjectPool&) = delete;

  // Resets the handed-out objects and frees them all; a positive count that differs from the
  // capacity replaces the arrays by ones of count objects.
  void Reset(int32_t count, size_t alignment) {
    for (int32_t p = 0; p < m_live; ++p) {
      T* object = &m_objects[m_order[p]];
      object->~T();
      new (object) T();
    }
    for (int32_t i = 0; i < m_capacity; ++i) {
      m_order[i] = i;
    }
    m_live = 0;
    if (count > 0 && count != m_capacity) {
      ReleaseArrays();
      if (alignment < alignof(T)) {
        alignment = alignof(T);
      }
      void* memory = OperatorNewAligned(static_cast<size_t>(count) * sizeof(T), alignment);
      m_objects = static_cast<T*>(memory);
      for (int32_t i = 0; i < count; ++i) {
        new (&m_objects[i]) T();
      }
      m_order = new int32_t[static_cast<size_t>(count)];
      m_positions = new int32_t[static_cast<size_t>(count)];
      m_capacity = count;
      for (int32_t i = 0; i < count; ++i) {
        m_order[i] = i;
        m_positions[i] = 0;
      }
    }
  }

  T* Acquire() {
    if (m_live >= m_capacity) {
      return nullptr;
    }
    int32_t index = m_order[m_live];
    m_positions[index] = m_live;
    ++m_live;
    return &m_objects[index];
  }

  void Release(T* object) {
    if (object == nullptr) {
      return;
    }
    // Releasing a foreign or free object would corrupt the order array for every later user.
    if (object < m_objects || object >= m_objects + m_capacity) {
      HeapReportFatal("object in pool", "libs/heap/FixedObjectPool", __LINE__, 0,
                      "Release of an object the pool does not own");
    }
    int32_t index = static_cast<int32_t>(object - m_objects);
    int32_t position = m_positions[index];
    if (position >= m_live || m_order[position] != index) {
      HeapReportFatal("object handed out", "libs/heap/FixedObjectPool", __LINE__, 0,
                      "Release of an object that is not handed out");
    }
    int32_t lastIndex = m_order[m_live - 1];
    m_order[position] = lastIndex;
    m_positions[lastIndex] = position;
    m_order[m_live - 1] = index;
    --m_live;
  }

  int32_t Live() const { return m_live; }
  int32_t Capacity() const { return m_capacity; }
  const T* Objects() const { return m_objects; }
  // Whether order and positions are inverse over the handed-out objects.
  bool OrderIsInverse() const {
    for (int32_t p = 0; p < m_live; ++p) {
      if (m_positions[m_order[p]] != p) {
        return false;
      }
    }
    return true;
  }

 private:
  void ReleaseArrays() {
    for (int32_t i = 0; i < m_capacity; ++i) {
      m_objects[i].~T();
    }
    ReleaseSequence(m_objects);
    delete[] m_order;
    delete[] m_positions;
    m_objects = nullptr;
    m_order = nullptr;
    m_positions = nullptr;
    m_capacity = 0;
    m_live = 0;
  }

  T* m_objects = nullptr;
  // Positions 0 to live - 1 hold the handed-out objects, the rest the free ones.
  int32_t* m_order = nullptr;
  int32_t* m_positions = nullptr;
  int32_t m_live = 0;
  int32_t m_capacity = 0;
};

}  // namespace mrv
