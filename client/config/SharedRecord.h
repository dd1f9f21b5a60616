// Making a definition record shared: the control block and the record in one small-block
// allocation (alignment 16, the calling thread's pools), or, for a record type that declares
// a pool capacity (kPoolCapacity and kPoolName), in a unit of its own fixed pool, from the heap
// once the pool is full. The record's weak self reference points at the new control block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/container/SharedObjectPool.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

class TypeList;

template <typename U>
struct SmallBlockRecordAllocator {
    using value_type = U;
    static constexpr size_t kAlignment = 16;
    static_assert(alignof(U) <= kAlignment, "record aligned beyond the small-block heap's 16 bytes");

    SmallBlockRecordAllocator() = default;
    template <typename V>
    SmallBlockRecordAllocator(const SmallBlockRecordAllocator<V>&)
    {
    }
    U* allocate(size_t n) { return static_cast<U*>(SmallBlockHeap::Allocate(n * sizeof(U), kAlignment, 0).pointer); }
    void deallocate(U* p, size_t) { SmallBlockHeap::Free(p); }
    template <typename V>
    bool operator==(const SmallBlockRecordAllocator<V>&) const
    {
        return true;
    }
};

template <typename T>
concept PooledRecord = requires {
    { T::kPoolCapacity } -> std::convertible_to<int32_t>;
    { T::kPoolName } -> std::convertible_to<const char*>;
};

// The fixed pool of a record type that declares one; made on first use, kept until exit.
template <PooledRecord T>
SharedObjectPool<T>& RecordPool()
{
    static SharedObjectPool<T>* pool = new SharedObjectPool<T>(T::kPoolName, T::kPoolCapacity);
    return *pool;
}

template <typename T>
std::shared_ptr<T> MakeSharedRecord(TypeList* list, int32_t id)
{
    if constexpr (PooledRecord<T>) {
        return RecordPool<T>().Create(list, id);
    } else {
        return std::allocate_shared<T>(SmallBlockRecordAllocator<T>(), list, id);
    }
}

}  // namespace mrv
