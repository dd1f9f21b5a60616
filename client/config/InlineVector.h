// The vector the record decoders and model getters fill: begin, end and capacity end over
// storage from the allocator stack, optionally with room for N elements in place that is used
// first and never freed. Appending n elements to s with too little room allocates
// max(2 s, s + n) elements (max(1, n) when empty); Reserve and Assign allocate exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/assert/Assert.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename T, size_t N>
struct InlineVectorStorage {
    alignas(T) unsigned char m_inlineBytes[N * sizeof(T)];
    T* InlineElements() { return reinterpret_cast<T*>(m_inlineBytes); }
};

template <typename T>
struct InlineVectorStorage<T, 0> {
    T* InlineElements() { return nullptr; }
};

template <typename T, size_t N = 0>
class InlineVector : private InlineVectorStorage<T, N> {
public:
    static constexpr size_t kInlineCapacity = N;
    static constexpr size_t kBlockAlignment = alignof(T) > 16 ? alignof(T) : 16;

    InlineVector() : m_begin(this->InlineElements()), m_end(m_begin), m_capacityEnd(m_begin + N) {}
    ~InlineVector()
    {
        DestroyRange(m_begin, m_end);
        ReleaseStorage();
    }
    InlineVector(const InlineVector& other) : InlineVector() { Assign(other.begin(), other.end()); }
    InlineVector& operator=(const InlineVector& other)
    {
        if (this != &other) {
            Assign(other.begin(), other.end());
        }
        return *this;
    }
    InlineVector(InlineVector&& other) noexcept : InlineVector() { TakeFrom(other); }
    InlineVector& operator=(InlineVector&& other) noexcept
    {
        if (this != &other) {
            Clear();
            TakeFrom(other);
        }
        return *this;
    }

    size_t Size() const { return size_t(m_end - m_begin); }
    size_t Capacity() const { return size_t(m_capacityEnd - m_begin); }
    bool Empty() const { return m_end == m_begin; }
    bool InInlineBuffer() const { return N != 0 && m_begin == InlineBegin(); }
    T* Data() { return m_begin; }
    const T* Data() const { return m_begin; }
    T& operator[](size_t i) { return m_begin[i]; }
    const T& operator[](size_t i) const { return m_begin[i]; }
    T* begin() { return m_begin; }
    T* end() { return m_end; }
    const T* begin() const { return m_begin; }
    const T* end() const { return m_end; }

    // Room for exactly capacity elements when there is less.
    void Reserve(size_t capacity)
    {
        if (capacity > Capacity()) {
            Reallocate(capacity);
        }
    }

    void PushBack(const T& value)
    {
        if (m_end == m_capacityEnd) {
            PushBackGrow(value);
            return;
        }
        new (m_end) T(value);
        ++m_end;
    }
    void PushBack(T&& value)
    {
        if (m_end == m_capacityEnd) {
            PushBackGrow(std::move(value));
            return;
        }
        new (m_end) T(std::move(value));
        ++m_end;
    }
    // The reallocating push-back: the new element is built in the new storage before the old
    // elements move, so value may be one of them.
    template <typename U>
    void PushBackGrow(U&& value)
    {
        const size_t size = Size();
        const size_t capacity = GrownCapacity(1);
        T* block = Allocate(capacity);
        new (block + size) T(std::forward<U>(value));
        MoveInto(block);
        Adopt(block, size + 1, capacity);
    }

    // Appends n value-initialised elements (zero for plain records).
    void AppendZeros(size_t n)
    {
        MakeRoom(n);
        for (size_t i = 0; i < n; ++i) {
            new (m_end + i) T();
        }
        m_end += n;
    }
    // Appends n default values (an empty Variant each for the script arguments), growing as
    // any append does.
    void AppendDefault(size_t n) { AppendZeros(n); }
    // Appends n copies of value.
    void AppendFill(size_t n, const T& value)
    {
        if (n == 0) {
            return;
        }
        const T copy(value);  // value may live in the storage that MakeRoom replaces
        MakeRoom(n);
        for (size_t i = 0; i < n; ++i) {
            new (m_end + i) T(copy);
        }
        m_end += n;
    }

    // Inserts value before position (0 .. Size()), moving the later elements up by one.
    void Insert(size_t position, T&& value)
    {
        MRV_CHECK_MSG(position <= Size(), "insert at %zu past %zu elements", position, Size());
        MakeRoom(1);
        if (position == Size()) {
            new (m_end) T(std::move(value));
        } else {
            new (m_end) T(std::move(m_end[-1]));
            for (T* p = m_end - 1; p > m_begin + position; --p) {
                *p = std::move(p[-1]);
            }
            m_begin[position] = std::move(value);
        }
        ++m_end;
    }

    void Erase(size_t position)
    {
        MRV_CHECK_MSG(position < Size(), "erase at %zu of %zu elements", position, Size());
        for (T* p = m_begin + position; p + 1 < m_end; ++p) {
            *p = std::move(p[1]);
        }
        --m_end;
        m_end->~T();
    }

    // Replaces the contents with copies of [first, last). Reallocates to exactly the range's
    // size only when the capacity is too small; otherwise the existing elements are assigned
    // over, the rest appended or dropped.
    void Assign(const T* first, const T* last)
    {
        const size_t count = size_t(last - first);
        if (count > Capacity()) {
            T* block = Allocate(count);
            for (size_t i = 0; i < count; ++i) {
                new (block + i) T(first[i]);
            }
            DestroyRange(m_begin, m_end);
            ReleaseStorage();
            m_begin = block;
            m_end = block + count;
            m_capacityEnd = block + count;
            return;
        }
        const size_t size = Size();
        const size_t overwrite = count < size ? count : size;
        for (size_t i = 0; i < overwrite; ++i) {
            m_begin[i] = first[i];
        }
        for (size_t i = overwrite; i < count; ++i) {
            new (m_begin + i) T(first[i]);
        }
        if (count < size) {
            DestroyRange(m_begin + count, m_end);
        }
        m_end = m_begin + count;
    }

    void Clear()
    {
        DestroyRange(m_begin, m_end);
        m_end = m_begin;
    }

    // Clears and gives back heap storage: the vector is as new.
    void Release()
    {
        DestroyRange(m_begin, m_end);
        ReleaseStorage();
        m_begin = m_end = InlineBegin();
        m_capacityEnd = m_begin + N;
    }

private:
    T* InlineBegin() const { return const_cast<InlineVector*>(this)->InlineElements(); }

    size_t GrownCapacity(size_t n) const
    {
        const size_t size = Size();
        if (size == 0) {
            return n > 1 ? n : 1;
        }
        return size * 2 > size + n ? size * 2 : size + n;
    }

    void MakeRoom(size_t n)
    {
        if (n > size_t(m_capacityEnd - m_end)) {
            Reallocate(GrownCapacity(n));
        }
    }

    static T* Allocate(size_t capacity)
    {
        MRV_CHECK_MSG(capacity <= SIZE_MAX / sizeof(T), "vector of %zu elements is too large", capacity);
        return static_cast<T*>(AllocateSequence(capacity * sizeof(T), kBlockAlignment));
    }

    void Reallocate(size_t capacity)
    {
        const size_t size = Size();
        T* block = Allocate(capacity);
        MoveInto(block);
        Adopt(block, size, capacity);
    }

    // Moves the elements to block and ends their lives here.
    void MoveInto(T* block)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_end != m_begin) {
                std::memcpy(static_cast<void*>(block), m_begin, Size() * sizeof(T));
            }
        } else {
            for (T *from = m_begin, *to = block; from != m_end; ++from, ++to) {
                new (to) T(std::move(*from));
                from->~T();
            }
        }
    }

    void Adopt(T* block, size_t size, size_t capacity)
    {
        ReleaseStorage();
        m_begin = block;
        m_end = block + size;
        m_capacityEnd = block + capacity;
    }

    void ReleaseStorage()
    {
        if (m_begin != InlineBegin()) {
            ReleaseSequence(m_begin);
        }
    }

    static void DestroyRange(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (; first != last; ++first) {
                first->~T();
            }
        }
    }

    void TakeFrom(InlineVector& other)
    {
        if (other.InInlineBuffer() || other.m_begin == nullptr) {
            for (T& element : other) {
                PushBack(std::move(element));
            }
            other.Clear();
            return;
        }
        ReleaseStorage();
        m_begin = std::exchange(other.m_begin, other.InlineBegin());
        m_end = std::exchange(other.m_end, other.m_begin);
        m_capacityEnd = std::exchange(other.m_capacityEnd, other.m_begin + N);
    }

    T* m_begin;
    T* m_end;
    T* m_capacityEnd;
};

}  // namespace mrv
