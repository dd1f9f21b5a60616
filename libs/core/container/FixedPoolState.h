// The bookkeeping behind a named fixed pool that falls back to the heap: the units, the heap
// count and the mutex, in a record that outlives the pool object while units are alive (the
// last release of an orphaned record frees it), and the owner's queries over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/log/Logger.h"
#include "heap/FixedObjectPool.h"
#include "heap/NewCustom.h"

namespace mrv {

template <typename Unit>
struct FixedPoolState {
    FixedPoolState(const char* n, int32_t c) : name(n), capacity(c) {}

    bool Owns(const void* p) const
    {
        const Unit* first = units.Objects();
        return first != nullptr && p >= static_cast<const void*>(first) &&
               p < static_cast<const void*>(first + units.Capacity());
    }
    // Called under the mutex; true when the caller must delete the state.
    bool Finished() const { return orphaned && units.Live() == 0 && heapLive == 0; }
    // Called under the mutex: a unit of the pool (made on first use), else null with the heap
    // count raised. Plain pools hand out heap blocks only.
    Unit* TakeLocked(bool plain)
    {
        if (!plain) {
            if (!created) {
                units.Reset(capacity, alignof(Unit));
                created = true;
            }
            if (Unit* unit = units.Acquire()) return unit;
        }
        ++heapLive;
        return nullptr;
    }
    // Called under the mutex: returns a pool unit (false), or counts a heap block as gone (true).
    bool ReturnLocked(const void* p)
    {
        if (!Owns(p)) {
            --heapLive;
            return true;
        }
        const auto* at = static_cast<const unsigned char*>(p);
        const auto* first = reinterpret_cast<const unsigned char*>(units.Objects());
        units.Release(const_cast<Unit*>(units.Objects()) + (at - first) / ptrdiff_t(sizeof(Unit)));
        return false;
    }

    const char* name;
    int32_t capacity;
    std::mutex mutex;
    FixedObjectPool<Unit> units;
    int64_t heapLive = 0;
    bool created = false;
    bool orphaned = false;
};

// The pool object: owns the state until it is destroyed, then leaves it to the last release.
template <typename Unit>
class FixedPoolOwner {
public:
    FixedPoolOwner(const char* name, int32_t capacity) : m_state(new FixedPoolState<Unit>(name, capacity)) {}
    ~FixedPoolOwner()
    {
        bool finished;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->orphaned = true;
            finished = m_state->Finished();
        }
        if (finished) delete m_state;
    }
    FixedPoolOwner(const FixedPoolOwner&) = delete;
    FixedPoolOwner& operator=(const FixedPoolOwner&) = delete;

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
    // Re-sizes the pool to count units (count above 0). Refused (false, logged) while any
    // object of the pool lives, in a unit or on the heap: its holders still use it.
    bool Reset(int32_t count)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const int64_t live = int64_t(m_state->units.Live()) + m_state->heapLive;
        if (live != 0) {
            Logger::Instance().Printf("%s: reset to %d refused, %lld objects in use", m_state->name, int(count),
                                      static_cast<long long>(live));
            return false;
        }
        if (count > 0) m_state->capacity = count;
        if (m_state->created) m_state->units.Reset(m_state->capacity, alignof(Unit));
        return true;
    }
    // Whether the pool's slot order and slot positions are inverse over the live units.
    bool OrderIsInverse() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->units.OrderIsInverse();
    }
    // Whether the object lives in one of the pool's units.
    bool InPool(const void* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->Owns(object);
    }
    // Index of the unit holding object, -1 for a heap object.
    int32_t UnitIndex(const void* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->Owns(object)) return -1;
        const auto* at = static_cast<const unsigned char*>(object);
        const auto* first = reinterpret_cast<const unsigned char*>(m_state->units.Objects());
        return int32_t((at - first) / ptrdiff_t(sizeof(Unit)));
    }

protected:
    // Hands a unit back (a heap block is freed when asked); frees an orphaned state after its
    // last unit.
    static void Return(FixedPoolState<Unit>* s, void* p, bool freeHeapBlock)
    {
        bool finished, heap;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            heap = s->ReturnLocked(p);
            finished = s->Finished();
        }
        if (heap && freeHeapBlock) ReleaseSequence(p);
        if (finished) delete s;
    }

    FixedPoolState<Unit>* m_state;
};

}  // namespace mrv
