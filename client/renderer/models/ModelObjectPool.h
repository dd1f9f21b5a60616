// Fixed process-wide pools of model objects with one owner each (mesh parts, billboard pieces)
// and the handle that owns one. A full pool hands out heap cells; a handle remembers which.
// The pool's storage outlives the process-exit step while objects are still held: the last
// returned cell frees it. In builds with plain pools every cell comes from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/container/SharedObjectPool.h"
#include "heap/FixedObjectPool.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename T>
class ObjectSlotPool {
    static constexpr size_t kCellAlign = 16;
    struct alignas(kCellAlign) Cell {
        std::byte bytes[(sizeof(T) + kCellAlign - 1) / kCellAlign * kCellAlign];
    };

public:
    static constexpr bool kPlain = MRV_PLAIN_POOLS != 0;

    ObjectSlotPool(const char* name, int32_t capacity) : m_name(name), m_capacity(capacity) {}
    ObjectSlotPool(const ObjectSlotPool&) = delete;
    ObjectSlotPool& operator=(const ObjectSlotPool&) = delete;

    // Room for one object; heap is set when it comes from the heap.
    void* Take(bool& heap)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!kPlain && !m_orphaned) {
                if (!m_cells) {
                    m_cells = std::make_unique<FixedObjectPool<Cell>>();
                    m_cells->Reset(m_capacity, kCellAlign);
                }
                if (Cell* cell = m_cells->Acquire()) {
                    heap = false;
                    return cell;
                }
            }
            ++m_heapLive;
        }
        heap = true;
        return AllocateSequence(sizeof(T), kCellAlign);
    }

    void Return(void* memory, bool heap)
    {
        if (memory == nullptr) return;
        if (heap) {
            ReleaseSequence(memory);
        }
        std::unique_ptr<FixedObjectPool<Cell>> finished;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (heap) {
            --m_heapLive;
            return;
        }
        m_cells->Release(static_cast<Cell*>(memory));
        if (m_orphaned && m_cells->Live() == 0) finished = std::move(m_cells);
    }

    // The process-exit step: the storage goes now, or with the last cell still held.
    void Orphan()
    {
        std::unique_ptr<FixedObjectPool<Cell>> finished;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_orphaned = true;
        if (m_cells && m_cells->Live() == 0) finished = std::move(m_cells);
    }

    const char* Name() const { return m_name; }
    int32_t Capacity() const { return m_capacity; }
    int32_t PooledLive() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cells ? m_cells->Live() : 0;
    }
    int64_t HeapLive() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heapLive;
    }
    // Index of the cell holding the object, -1 for a heap object.
    int32_t CellIndex(const void* object) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_cells || m_cells->Objects() == nullptr) return -1;
        const auto* first = reinterpret_cast<const std::byte*>(m_cells->Objects());
        const auto* at = static_cast<const std::byte*>(object);
        const ptrdiff_t offset = at - first;
        if (offset < 0 || offset >= ptrdiff_t(sizeof(Cell)) * m_cells->Capacity()) return -1;
        return int32_t(offset / ptrdiff_t(sizeof(Cell)));
    }

private:
    const char* m_name;
    int32_t m_capacity;
    mutable std::mutex m_mutex;
    std::unique_ptr<FixedObjectPool<Cell>> m_cells;
    int64_t m_heapLive = 0;
    bool m_orphaned = false;
};

// Makes the pool on first use and runs its exit step at process exit; the pool object itself
// stays, so holders released after exit still find it.
template <typename T>
ObjectSlotPool<T>& MakeProcessPool(const char* name, int32_t capacity)
{
    static ObjectSlotPool<T>* pool = new ObjectSlotPool<T>(name, capacity);
    static struct ExitStep {
        ~ExitStep() { pool->Orphan(); }
    } exitStep;
    return *pool;
}

// Owns one pooled or heap object of a model's part lists.
template <typename T>
struct PartHandle {
    T* object = nullptr;
    uint8_t zero = 0;
    uint8_t heap = 0;  // 1: allocated from the heap because the pool was full

    PartHandle() = default;
    PartHandle(PartHandle&& other) noexcept : object(other.object), zero(other.zero), heap(other.heap)
    {
        other.object = nullptr;
    }
    PartHandle& operator=(PartHandle&& other) noexcept
    {
        std::swap(object, other.object);
        std::swap(zero, other.zero);
        std::swap(heap, other.heap);
        return *this;
    }
    PartHandle(const PartHandle&) = delete;
    PartHandle& operator=(const PartHandle&) = delete;

    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
};

// Builds a T in a cell of the pool and hands it to the handle.
template <typename T, typename... Args>
void EmplaceInPool(ObjectSlotPool<T>& pool, PartHandle<T>& out, Args&&... args)
{
    bool heap = false;
    void* memory = pool.Take(heap);
    out.object = new (memory) T(std::forward<Args>(args)...);
    out.zero = 0;
    out.heap = heap ? 1 : 0;
}

// Destroys the handle's object and gives its cell back; the handle ends up null.
template <typename T>
void ReleaseToPool(ObjectSlotPool<T>& pool, PartHandle<T>& handle)
{
    T* object = handle.object;
    if (object == nullptr) return;
    handle.object = nullptr;
    object->~T();
    pool.Return(object, handle.heap != 0);
}

}  // namespace mrv
