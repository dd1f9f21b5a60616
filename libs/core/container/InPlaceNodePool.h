// Node storage held inside its owner: N slots of one size for the nodes of a node-based
// container (ordered map, hash table, list). A request the slots cannot serve (another size,
// several objects, or every slot in use) goes to the program allocator, and only such storage
// is handed back to it. PoolAllocator binds a standard container to a pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace mrv {

// Node sizes of the standard containers for an element type: a list node holds two links, a
// tree node a colour and three links, a hash node a link and the cached hash.
template <typename T>
inline constexpr size_t kListNodeBytes = sizeof(T) + 2 * sizeof(void*);
template <typename T>
inline constexpr size_t kTreeNodeBytes = sizeof(T) + 4 * sizeof(void*);
template <typename T>
inline constexpr size_t kHashNodeBytes = sizeof(T) + sizeof(void*) + sizeof(size_t);

template <size_t SlotSize, size_t N>
class InPlaceNodePool {
public:
    static constexpr size_t kSlotSize = (SlotSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                        alignof(std::max_align_t);

    InPlaceNodePool() = default;
    InPlaceNodePool(const InPlaceNodePool&) = delete;
    InPlaceNodePool& operator=(const InPlaceNodePool&) = delete;

    void* Take(size_t bytes)
    {
        if (bytes <= kSlotSize) {
            if (m_free != nullptr) {
                Slot* slot = m_free;
                m_free = slot->next;
                ++m_inUse;
                return slot;
            }
            if (m_unused < N) {
                ++m_inUse;
                return &m_slots[m_unused++];
            }
        }
        return ::operator new(bytes);
    }

    void Give(void* pointer)
    {
        if (Owns(pointer)) {
            Slot* slot = static_cast<Slot*>(pointer);
            slot->next = m_free;
            m_free = slot;
            --m_inUse;
            return;
        }
        ::operator delete(pointer);
    }

    bool Owns(const void* pointer) const
    {
        const auto* p = static_cast<const unsigned char*>(pointer);
        const auto* first = reinterpret_cast<const unsigned char*>(&m_slots[0]);
        return p >= first && p < first + sizeof(m_slots);
    }
    static constexpr size_t Capacity() { return N; }
    size_t InUse() const { return m_inUse; }

private:
    union alignas(std::max_align_t) Slot {
        Slot* next;
        unsigned char bytes[kSlotSize];
    };
    Slot m_slots[N];
    Slot* m_free = nullptr;
    size_t m_unused = 0;
    size_t m_inUse = 0;
};

// A standard allocator over a pool: single objects come from the pool, arrays from the
// program allocator.
template <typename T, typename Pool>
class PoolAllocator {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = PoolAllocator<U, Pool>;
    };

    explicit PoolAllocator(Pool* pool) : m_pool(pool) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U, Pool>& other) : m_pool(other.GetPool())
    {
    }

    T* allocate(size_t n)
    {
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) return static_cast<T*>(m_pool->Take(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n)
    {
        if (n == 1) {
            m_pool->Give(p);
            return;
        }
        ::operator delete(p);
    }
    Pool* GetPool() const { return m_pool; }
    template <typename U>
    bool operator==(const PoolAllocator<U, Pool>& other) const
    {
        return m_pool == other.GetPool();
    }

private:
    Pool* m_pool;
};

}  // namespace mrv
