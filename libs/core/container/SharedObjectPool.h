// Shared objects from a named fixed pool: each unit holds the shared-ownership record followed by
// the object, made with std::allocate_shared through the pool's allocator. A full pool hands out
// heap units instead; the last release returns a unit to where it came from, on any thread. In
// builds with plain pools every unit comes from the heap, so sanitizers see each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/assert/Assert.h"
#include "core/container/FixedPoolState.h"
#include "heap/FixedObjectPool.h"
#include "heap/NewCustom.h"

#ifndef MRV_PLAIN_POOLS
#define MRV_PLAIN_POOLS 0
#endif

namespace mrv {

template <typename T>
struct SharedObjectPoolUnit {
    // Room for the shared-ownership record in front of the object (checked at compile time).
    static constexpr size_t kRecordRoom = 48;
    static constexpr size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
    static constexpr size_t kBytes = (sizeof(T) + kRecordRoom + kAlign - 1) / kAlign * kAlign;

    struct alignas(kAlign) Type {
        std::byte bytes[kBytes];
    };
};

template <typename T>
class SharedObjectPool : public FixedPoolOwner<typename SharedObjectPoolUnit<T>::Type> {
    using Unit = typename SharedObjectPoolUnit<T>::Type;
    using State = FixedPoolState<Unit>;
    using Owner = FixedPoolOwner<Unit>;

    template <typename U>
    struct Allocator {
        using value_type = U;
        State* state;

        explicit Allocator(State* s) : state(s) {}
        template <typename V>
        Allocator(const Allocator<V>& other) : state(other.state)
        {
        }

        U* allocate(size_t n)
        {
            static_assert(sizeof(U) <= sizeof(Unit) && alignof(U) <= alignof(Unit),
                          "the shared-ownership record does not fit the pool unit");
            MRV_CHECK(n == 1);
            Unit* unit;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                unit = state->TakeLocked(MRV_PLAIN_POOLS != 0);
            }
            if (unit != nullptr) {
                return reinterpret_cast<U*>(unit);
            }
            return static_cast<U*>(AllocateSequence(sizeof(Unit), alignof(Unit)));
        }

        void deallocate(U* p, size_t) { Owner::Return(state, p, true); }

        template <typename V>
        bool operator==(const Allocator<V>& other) const
        {
            return state == other.state;
        }
    };

public:
    static constexpr bool kPlain = MRV_PLAIN_POOLS != 0;

    // The units are made on the first Create.
    SharedObjectPool(const char* name, int32_t capacity) : Owner(name, capacity) {}

    template <typename... Args>
    std::shared_ptr<T> Create(Args&&... args)
    {
        return std::allocate_shared<T>(Allocator<T>(this->m_state), std::forward<Args>(args)...);
    }
};

}  // namespace mrv
