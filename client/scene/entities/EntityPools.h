// The process-wide pools of the objects the world makes and drops in large numbers: one table of
// pools (name, capacity, ownership style), the unique-style pool with its two-byte deleter, and
// the creators and releases of each kind. A full pool hands out heap objects, and each object
// goes back to where it came from. A pool never destroys an object that is still held: at exit
// it waits for its last release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/container/PooledShared.h"
#include "heap/FixedObjectPool.h"

namespace mrv {

class Animator;
class Model;
class SequencePlayer;
enum class ModelCopyMode : int32_t;

enum class PoolStyle : uint8_t { Unique, Shared };

enum EntityPoolId : int32_t {
    kAnimatorPool,
    kModelPool,
    kSequencePlayerPool,
    kItemStackPool,
    kEntityPoolCount,
};

struct EntityPoolRow {
    const char* name;
    int32_t capacity;
    PoolStyle style;
};

inline constexpr EntityPoolRow kEntityPools[kEntityPoolCount] = {
    {"AnimatorPool", 4096, PoolStyle::Unique},
    {"ModelPool", 3072, PoolStyle::Shared},
    {"SequencePlayerPool", 4096, PoolStyle::Unique},
    {"ItemStackPool", 256, PoolStyle::Shared},
};

// The release operation of each unique-style kind; specialised beside the kind's pool.
template <typename T>
struct PoolRelease;

// A unique owner's deleter: the second byte is set when the object came from the heap.
template <typename T>
struct PoolDeleter {
    uint8_t kind = 0;
    uint8_t fromHeap = 0;

    void operator()(T* object) const { PoolRelease<T>::Release(*this, object); }
};

template <typename T>
using PooledUnique = std::unique_ptr<T, PoolDeleter<T>>;

// Slots of slotBytes for objects of T or of classes derived from it that fit, 16-byte aligned.
template <typename T, size_t SlotBytes>
class UniqueObjectPool {
    struct alignas(16) Slot {
        unsigned char bytes[(SlotBytes + 15) / 16 * 16];
    };

    // Outlives the pool while objects are alive: the last release of an orphaned state frees it.
    struct State {
        State(const char* n, int32_t c) : name(n), capacity(c) {}
        bool Owns(const void* p) const
        {
            const Slot* first = slots.Objects();
            return first != nullptr && p >= static_cast<const void*>(first) &&
                   p < static_cast<const void*>(first + slots.Capacity());
        }
        bool Finished() const { return orphaned && slots.Live() == 0 && heapLive == 0; }

        const char* name;
        int32_t capacity;
        std::mutex mutex;
        FixedObjectPool<Slot> slots;
        int64_t heapLive = 0;
        bool created = false;
        bool orphaned = false;
    };

public:
    UniqueObjectPool(const char* name, int32_t capacity) : m_state(new State(name, capacity)) {}
    ~UniqueObjectPool()
    {
        bool finished;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->orphaned = true;
            finished = m_state->Finished();
        }
        if (finished) delete m_state;
    }
    UniqueObjectPool(const UniqueObjectPool&) = delete;
    UniqueObjectPool& operator=(const UniqueObjectPool&) = delete;

    // A new object in a free slot, else on the heap; the constructor runs outside the lock.
    template <typename Concrete = T, typename... Args>
    PooledUnique<T> Take(Args&&... args)
    {
        static_assert(std::is_base_of_v<T, Concrete> && sizeof(Concrete) <= sizeof(Slot) &&
                          alignof(Concrete) <= alignof(Slot),
                      "the object does not fit the pool's slots");
        static_assert(std::is_same_v<T, Concrete> || std::has_virtual_destructor_v<T>,
                      "a derived object needs a virtual destructor to be released");
        Slot* slot = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            if (!MRV_PLAIN_POOLS) {
                if (!m_state->created) {
                    m_state->slots.Reset(m_state->capacity, 16);
                    m_state->created = true;
                }
                slot = m_state->slots.Acquire();
            }
            if (slot == nullptr) ++m_state->heapLive;
        }
        PoolDeleter<T> deleter;
        if (slot == nullptr) {
            deleter.fromHeap = 1;
            return PooledUnique<T>(new Concrete(std::forward<Args>(args)...), deleter);
        }
        return PooledUnique<T>(new (slot) Concrete(std::forward<Args>(args)...), deleter);
    }

    // Release of a unique-style object: nothing for null; a heap object is deleted, a pool
    // object destroyed and its slot returned.
    void Release(const PoolDeleter<T>& deleter, T* object)
    {
        if (object == nullptr) return;
        State* s = m_state;
        if (deleter.fromHeap != 0) {
            delete object;
        } else {
            object->~T();
        }
        bool finished;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (deleter.fromHeap != 0) {
                --s->heapLive;
            } else {
                const auto* at = reinterpret_cast<const unsigned char*>(object);
                const auto* first = reinterpret_cast<const unsigned char*>(s->slots.Objects());
                s->slots.Release(const_cast<Slot*>(s->slots.Objects()) + (at - first) / ptrdiff_t(sizeof(Slot)));
            }
            finished = s->Finished();
        }
        if (finished) delete s;
    }

    // Refills the free list and, for a positive count other than the capacity, reallocates the
    // slots. Refused (false) while any object is in use: those are still held.
    bool Reset(int32_t count, size_t alignment)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->slots.Live() != 0) return false;
        m_state->slots.Reset(count, alignment < 16 ? 16 : alignment);
        if (count > 0) m_state->capacity = count;
        m_state->created = true;
        return true;
    }

    const char* Name() const { return m_state->name; }
    int32_t Capacity() const { return m_state->capacity; }
    int32_t Used() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->slots.Live();
    }
    int64_t HeapLive() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->heapLive;
    }
    bool InPool(const void* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->Owns(object);
    }
    // The slot holding object, -1 for a heap object.
    int32_t SlotIndex(const void* object) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->Owns(object)) return -1;
        const auto* at = static_cast<const unsigned char*>(object);
        const auto* first = reinterpret_cast<const unsigned char*>(m_state->slots.Objects());
        return int32_t((at - first) / ptrdiff_t(sizeof(Slot)));
    }
    const void* SlotBlock() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->slots.Objects();
    }

private:
    State* m_state;
};

// Room for an animator of the skeletal animation classes.
inline constexpr size_t kAnimatorSlotBytes = 1024;
inline constexpr size_t kSequencePlayerSlotBytes = 256;

using AnimatorPoolType = UniqueObjectPool<Animator, kAnimatorSlotBytes>;
using SequencePlayerPoolType = UniqueObjectPool<SequencePlayer, kSequencePlayerSlotBytes>;

// The process-wide pools, made on first use.
AnimatorPoolType& AnimatorPool();
SequencePlayerPoolType& SequencePlayerPool();
PooledShared<Model>& ModelPool();

// Replaces (and releases) what handle held with a new animator of class Concrete.
template <typename Concrete, typename... Args>
void CreatePooledAnimator(PooledUnique<Animator>& handle, Args&&... args)
{
    handle = AnimatorPool().Take<Concrete>(std::forward<Args>(args)...);
}
void ReleasePooledAnimator(const PoolDeleter<Animator>& deleter, Animator* animator);
PooledUnique<SequencePlayer> CreatePooledSequencePlayer();
void ReleasePooledSequencePlayer(const PoolDeleter<SequencePlayer>& deleter, SequencePlayer* player);
std::shared_ptr<Model> CreatePooledModel();
std::shared_ptr<Model> CreatePooledModelCopy(const Model& source, ModelCopyMode copyFlags);

template <>
struct PoolRelease<Animator> {
    static void Release(const PoolDeleter<Animator>& d, Animator* a) { ReleasePooledAnimator(d, a); }
};
template <>
struct PoolRelease<SequencePlayer> {
    static void Release(const PoolDeleter<SequencePlayer>& d, SequencePlayer* p) { ReleasePooledSequencePlayer(d, p); }
};

}  // namespace mrv
