// A growable list of any element type whose first N elements live inside the object; it
// moves to the program allocator only beyond them, and only storage taken there is freed.
// (The render HAL's SmallList is the same for plain entries only.)
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace mrv {

template <typename T, size_t N>
class InlineList {
public:
    InlineList() = default;
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;
    ~InlineList()
    {
        Clear();
        if (!IsInline()) ::operator delete(m_data);
    }

    void PushBack(T value)
    {
        if (m_count == m_capacity) Grow();
        new (m_data + m_count) T(std::move(value));
        ++m_count;
    }
    // Destroys the last element; the storage stays.
    void PopBack()
    {
        m_data[--m_count].~T();
    }
    // Moves to storage for at least n elements (never shrinks).
    void Reserve(size_t n)
    {
        if (n > m_capacity) GrowTo(n);
    }
    // Destroys the elements, last first; the storage stays.
    void Clear()
    {
        for (size_t i = m_count; i > 0; --i) m_data[i - 1].~T();
        m_count = 0;
    }

    size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    bool IsInline() const { return m_data == Inline(); }
    size_t Capacity() const { return m_capacity; }
    static constexpr size_t InlineCapacity() { return N; }

private:
    T* Inline() { return reinterpret_cast<T*>(m_inline); }
    const T* Inline() const { return reinterpret_cast<const T*>(m_inline); }
    // The capacity is never below N; saying so keeps g++ from warning of a zero-size block.
    void Grow() { GrowTo(m_capacity < N ? N : m_capacity * 2); }
    void GrowTo(size_t capacity)
    {
        T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
        for (size_t i = 0; i < m_count; ++i) {
            new (block + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        if (!IsInline()) ::operator delete(m_data);
        m_data = block;
        m_capacity = capacity;
    }

    static_assert(N > 0, "an inline list needs inline room");
    alignas(T) unsigned char m_inline[N * sizeof(T)];
    T* m_data = Inline();
    size_t m_count = 0;
    size_t m_capacity = N;
};

}  // namespace mrv
