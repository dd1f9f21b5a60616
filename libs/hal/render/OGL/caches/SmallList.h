// A list of plain entries kept inside its owner up to N entries, on the heap beyond that. Once
// it has moved to the heap it stays there until its storage is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace mrv {

template <typename T, size_t N>
class SmallList {
    static_assert(std::is_trivially_copyable_v<T>, "SmallList holds plain entries");

public:
    SmallList() = default;
    SmallList(const SmallList& other) { CopyFrom(other); }
    SmallList& operator=(const SmallList& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~SmallList() { ReleaseStorage(); }

    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    size_t Capacity() const { return m_capacity; }
    bool OnHeap() const { return m_data != nullptr && m_data != Inline(); }
    T* Data() { return m_data ? m_data : Inline(); }
    const T* Data() const { return m_data ? m_data : Inline(); }
    T& operator[](size_t i) { return Data()[i]; }
    const T& operator[](size_t i) const { return Data()[i]; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_size; }

    void PushBack(const T& value) {
        if (m_size == m_capacity) {
            Grow(m_capacity * 2);
        }
        Data()[m_size++] = value;
    }
    // Puts value before entry i (i <= Size()); the entries from i on move up by one.
    void Insert(size_t i, const T& value) {
        if (m_size == m_capacity) {
            Grow(m_capacity * 2);
        }
        T* data = Data();
        std::memmove(data + i + 1, data + i, (m_size - i) * sizeof(T));
        data[i] = value;
        ++m_size;
    }
    // Removes entry i (i < Size()); the entries after it move down by one.
    void Erase(size_t i) {
        T* data = Data();
        std::memmove(data + i, data + i + 1, (m_size - i - 1) * sizeof(T));
        --m_size;
    }
    void Clear() { m_size = 0; }

    // Frees a heap block and returns to the inside storage, empty.
    void ReleaseStorage() {
        if (m_data && OnHeap()) {
            ::operator delete(m_data, std::align_val_t{16});
        }
        m_data = nullptr;
        m_size = 0;
        m_capacity = N;
    }

    // A copy holds the entries inside when they fit, else one heap block of exactly their count.
    void CopyFrom(const SmallList& other) {
        if (other.m_size > m_capacity) {
            Grow(other.m_size);
        }
        if (other.m_size) {
            std::memcpy(Data(), other.Data(), other.m_size * sizeof(T));
        }
        m_size = other.m_size;
    }

private:
    T* Inline() { return reinterpret_cast<T*>(m_inline); }
    const T* Inline() const { return reinterpret_cast<const T*>(m_inline); }

    void Grow(size_t capacity) {
        T* block = static_cast<T*>(::operator new(capacity * sizeof(T), std::align_val_t{16}));
        if (m_size) {
            std::memcpy(block, Data(), m_size * sizeof(T));
        }
        if (m_data && OnHeap()) {
            ::operator delete(m_data, std::align_val_t{16});
        }
        m_data = block;
        m_capacity = capacity;
    }

    T* m_data = nullptr;  // null: the inside storage
    size_t m_size = 0;
    size_t m_capacity = N;
    alignas(T) unsigned char m_inline[N * sizeof(T)];
};

}  // namespace mrv
