// Array: the owning array of a count and one heap block, resized in place under three flags,
// and the key/value sort the scripts use on integer arrays.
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

// Resize flags.
enum : uint32_t {
    kArrayReallocate = 1,  // may replace an existing block
    kArrayKeep = 2,        // keep the contents
    kArrayNoZero = 4,      // leave new storage unzeroed
};

template <typename T>
class Array {
public:
    static constexpr size_t kBlockAlignment = alignof(T) > 16 ? alignof(T) : 16;

    Array() = default;
    ~Array() { Release(); }

    Array(const Array& other) { CopyFrom(other); }
    Array& operator=(const Array& other)
    {
        if (this != &other) {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    Array(Array&& other) noexcept : m_count(other.m_count), m_data(other.m_data)
    {
        other.m_count = 0;
        other.m_data = nullptr;
    }
    Array& operator=(Array&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_count = std::exchange(other.m_count, 0);
            m_data = std::exchange(other.m_data, nullptr);
        }
        return *this;
    }

    // Changes the element count. Returns false when the count could not change: a resize of an
    // array that has a block, without kArrayReallocate, leaves it as it was.
    // Same count: the contents are kept with kArrayKeep, else cleared.
    [[nodiscard]] bool Resize(size_t count, uint32_t flags)
    {
        if (count == m_count) {
            if ((flags & kArrayKeep) == 0) {
                ClearElements();
            }
            return true;
        }
        if (count == 0) {
            Release();
            return true;
        }
        if ((flags & kArrayReallocate) == 0 && m_data != nullptr) {
            return false;
        }
        MRV_CHECK_MSG(count <= SIZE_MAX / sizeof(T), "Array of %zu elements is too large", count);
        T* block = static_cast<T*>(AllocateSequence(count * sizeof(T), kBlockAlignment));
        const bool keep = (flags & kArrayKeep) != 0 && m_data != nullptr;
        const size_t kept = keep ? (count < m_count ? count : m_count) : 0;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (kept != 0) {
                std::memcpy(block, m_data, kept * sizeof(T));
            }
            if ((flags & kArrayNoZero) == 0) {
                std::memset(static_cast<void*>(block + kept), 0, (count - kept) * sizeof(T));
            }
        } else {
            for (size_t i = 0; i < kept; ++i) {
                new (block + i) T(std::move(m_data[i]));
            }
            for (size_t i = kept; i < count; ++i) {
                new (block + i) T();
            }
        }
        Release();
        m_data = block;
        m_count = count;
        return true;
    }

    size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    void ClearElements()
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_count != 0) {
                std::memset(static_cast<void*>(m_data), 0, m_count * sizeof(T));
            }
        } else {
            // Cleared elements let go of what they held.
            for (size_t i = 0; i < m_count; ++i) {
                m_data[i] = T();
            }
        }
    }

    void Release()
    {
        if (m_data != nullptr) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                for (size_t i = 0; i < m_count; ++i) {
                    m_data[i].~T();
                }
            }
            ReleaseSequence(m_data);
        }
        m_data = nullptr;
        m_count = 0;
    }

    void CopyFrom(const Array& other)
    {
        if (other.m_count == 0) {
            return;
        }
        T* block = static_cast<T*>(AllocateSequence(other.m_count * sizeof(T), kBlockAlignment));
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(block, other.m_data, other.m_count * sizeof(T));
        } else {
            for (size_t i = 0; i < other.m_count; ++i) {
                new (block + i) T(other.m_data[i]);
            }
        }
        m_data = block;
        m_count = other.m_count;
    }

    size_t m_count = 0;
    T* m_data = nullptr;
};

// Sorts keys[first..last] (both included) ascending and applies every move to values too.
void QuickSortKeysWithValues(Array<int32_t>& keys, Array<int32_t>& values, int32_t first, int32_t last);

}  // namespace mrv
