// Process-wide pools of fixed blocks behind shared references: the reference counts and the
// object share one block, taken from the pool while it has free blocks, from the heap after.
// The sanitizer and fuzzing builds use the heap only, so every block is visible to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace mrv {

template <size_t BlockSize, size_t Count>
class FixedBlockPool {
public:
    static FixedBlockPool& Instance()
    {
        static FixedBlockPool pool;  // set up once on first use, torn down at exit
        return pool;
    }

    // A pooled block, or null when all are in use.
    void* Take()
    {
#ifdef MRV_PLAIN_POOLS
        return nullptr;
#else
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_used == Count) return nullptr;
        const uint32_t index = m_free[m_used++];
        return m_storage.get() + size_t(index) * kStride;
#endif
    }
    // False when the block is not one of the pool's.
    bool Give(void* block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto* at = static_cast<std::byte*>(block);
        if (m_storage == nullptr || at < m_storage.get() || at >= m_storage.get() + Count * kStride) return false;
        m_free[--m_used] = uint32_t((at - m_storage.get()) / kStride);
        return true;
    }
    size_t UsedCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_used;
    }

private:
    static constexpr size_t kStride = (BlockSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                      alignof(std::max_align_t);

    FixedBlockPool() : m_storage(new std::byte[Count * kStride]), m_free(Count)
    {
        for (size_t i = 0; i < Count; ++i) m_free[i] = uint32_t(i);
    }

    std::mutex m_mutex;
    std::unique_ptr<std::byte[]> m_storage;
    std::vector<uint32_t> m_free;  // [0, m_used) handed out, the rest free
    size_t m_used = 0;
};

// Allocator for std::allocate_shared over a FixedBlockPool of Count blocks; T is the shared
// block's own type once the standard library rebinds it.
template <typename T, size_t Count>
struct PooledAllocator {
    using value_type = T;
    PooledAllocator() = default;
    template <typename U>
    PooledAllocator(const PooledAllocator<U, Count>&) noexcept
    {
    }
    template <typename U>
    struct rebind {
        using other = PooledAllocator<U, Count>;
    };

    T* allocate(size_t n)
    {
        if (n == 1) {
            if (void* block = FixedBlockPool<sizeof(T), Count>::Instance().Take()) return static_cast<T*>(block);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n == 1 && FixedBlockPool<sizeof(T), Count>::Instance().Give(p)) return;
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const PooledAllocator<U, Count>&) const noexcept
    {
        return true;
    }
};

}  // namespace mrv
