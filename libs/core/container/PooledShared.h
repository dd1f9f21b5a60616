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
#include "heap/FixedObjectPool.h"
#include "heap/NewCustom.h"

#ifndef MRV_PLAIN_POOLS
#define MRV_PLAIN_POOLS 0
#endif

namespace mrv {

template <typename T>
class PooledShared {
    // Room for the shared-ownership record in front of the object (checked at compile time).
    static constexpr size_t kRecordRoom = 48;
    static constexpr size_t kUnitAlign = alignof(T) > 16 ? alignof(T) : 16;
    static constexpr size_t kUnitBytes = (sizeof(T) + kRecordRoom + kUnitAlign - 1) / kUnitAlign * kUnitAlign;

    struct alignas(kUnitAlign) Unit {
        std::byte bytes[kUnitBytes];
    };

    // Outlives the pool object while units are alive: the last release of an orphaned state frees it.
    struct State {
        State(const char* n, int32_t c) : name(n), capacity(c) {}

        const char* name;
        int32_t capacity;
        std::mutex mutex;
        FixedObjectPool<Unit> units;
        int64_t heapLive = 0;
        bool created = false;
        bool orphaned = false;

        bool Owns(const void* p) const
        {
            const Unit* first = units.Objects();
            return first != nullptr && p >= static_cast<const void*>(first) &&
                   p < static_cast<const void*>(first + units.Capacity());
        }
        // Called under the mutex; true when the caller must delete the state.
        bool Finished() const { return orphaned && units.Live() == 0 && heapLive == 0; }
    };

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
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (!MRV_PLAIN_POOLS) {
                    if (!state->created) {
                        state->units.Reset(state->capacity, kUnitAlign);
                        state->created = true;
                    }
                    if (Unit* unit = state->units.Acquire()) {
                        return reinterpret_cast<U*>(unit);
                    }
                }
                ++state->heapLive;
            }
            return static_cast<U*>(AllocateSequence(sizeof(Unit), kUnitAlign));
        }

        void deallocate(U* p, size_t)
        {
            State* s = state;
            bool finished;
            {
                std::lock_guard<std::mutex> lock(s->mutex);
                if (s->Owns(p)) {
                    s->units.Release(reinterpret_cast<Unit*>(p));
                } else {
                    ReleaseSequence(p);
                    --s->heapLive;
                }
                finished = s->Finished();
            }
            if (finished) {
                delete s;
            }
        }

        template <typename V>
        bool operator==(const Allocator<V>& other) const
        {
            return state == other.state;
        }
    };

public:
    static constexpr bool kPlain = MRV_PLAIN_POOLS != 0;

    // The units are made on the first Create.
    PooledShared(const char* name, int32_t capacity) : m_state(new State(name, capacity)) {}
    ~PooledShared()
    {
        bool finished;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->orphaned = true;
            finished = m_state->Finished();
        }
        if (finished) {
            delete m_state;
        }
    }
    PooledShared(const PooledShared&) = delete;
    PooledShared& operator=(const PooledShared&) = delete;

    template <typename... Args>
    std::shared_ptr<T> Create(Args&&... args)
    {
        return std::allocate_shared<T>(Allocator<T>(m_state), std::forward<Args>(args)...);
    }

    const char* Name() const { return m_state->name; }
    int32_t Capacity() const { return m_state->capacity; }
    // Units handed out from the pool, and from the heap.
    int32_t PooledLive() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->units.Live();
    }
    int64_t HeapLive() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->heapLive;
    }
    // Whether the object lives in one of the pool's units.
    bool InPool(const T* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->Owns(object);
    }
    // Index of the unit holding object, -1 for a heap object.
    int32_t UnitIndex(const T* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->Owns(object)) {
            return -1;
        }
        const auto* at = reinterpret_cast<const std::byte*>(object);
        const auto* first = reinterpret_cast<const std::byte*>(m_state->units.Objects());
        return int32_t((at - first) / ptrdiff_t(sizeof(Unit)));
    }

private:
    State* m_state;
};

}  // namespace mrv
