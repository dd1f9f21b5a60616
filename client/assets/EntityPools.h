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

#include "client/animation/Animator.h"
#include "client/renderer/models/ModelEmitters.h"
#include "core/container/FixedPoolState.h"
#include "core/container/SharedObjectPool.h"
#include "heap/FixedObjectPool.h"

namespace mrv {

class Model;
class ProjectileEntity;
class SequencePlayer;
enum class ModelCopyMode : int32_t;

enum class PoolStyle : uint8_t { Unique, Shared };

enum EntityPoolId : int32_t {
    kAnimatorPool,
    kModelPool,
    kSequencePlayerPool,
    kItemStackPool,
    kSequenceStatePool,
    kModelRenderablePool,
    kNpcPool,
    kLocEntityPool,
    kEffectPool,
    kAppearanceHandlePool,
    kProjectilePool,
    kMinorEntityPool,
    kLocBatchEntityPool,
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
    {"SequenceStatePool", 4096, PoolStyle::Shared},
    // The particle systems' 64 slots live with the systems (ParticleSystem.cpp).
    {"ModelRenderablePool", 64, PoolStyle::Unique},
    {"NpcPool", 200, PoolStyle::Shared},
    {"LocEntityPool", 1024, PoolStyle::Shared},
    {"EffectPool", 256, PoolStyle::Unique},
    {"AppearanceHandlePool", 256, PoolStyle::Shared},
    {"ProjectilePool", 128, PoolStyle::Unique},
    {"MinorEntityPool", 128, PoolStyle::Shared},
    {"LocBatchEntityPool", 400, PoolStyle::Shared},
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

template <size_t Bytes>
struct alignas(16) PoolSlot {
    unsigned char bytes[(Bytes + 15) / 16 * 16];
};

// Slots of SlotBytes for objects of T or of classes derived from it that fit, 16-byte aligned.
template <typename T, size_t SlotBytes>
class UniqueObjectPool : public FixedPoolOwner<PoolSlot<SlotBytes>> {
    using Slot = PoolSlot<SlotBytes>;
    using Owner = FixedPoolOwner<Slot>;

public:
    UniqueObjectPool(const char* name, int32_t capacity) : Owner(name, capacity) {}

    // A new object in a free slot, else on the heap; the constructor runs outside the lock.
    template <typename Concrete = T, typename... Args>
    PooledUnique<T> Take(Args&&... args)
    {
        static_assert(std::is_base_of_v<T, Concrete> && sizeof(Concrete) <= sizeof(Slot) &&
                          alignof(Concrete) <= alignof(Slot),
                      "the object does not fit the pool's slots");
        static_assert(std::is_same_v<T, Concrete> || std::has_virtual_destructor_v<T>,
                      "a derived object needs a virtual destructor to be released");
        Slot* slot;
        {
            std::lock_guard<std::mutex> lock(this->m_state->mutex);
            slot = this->m_state->TakeLocked(MRV_PLAIN_POOLS != 0);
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
        if (deleter.fromHeap != 0) {
            delete object;
        } else {
            object->~T();
        }
        Owner::Return(this->m_state, object, false);
    }

    // Refills the free list and, for a positive count other than the capacity, reallocates the
    // slots. Refused (false) while any object is in use: those are still held.
    bool Reset(int32_t count, size_t alignment)
    {
        std::lock_guard<std::mutex> lock(this->m_state->mutex);
        if (this->m_state->units.Live() != 0) return false;
        this->m_state->units.Reset(count, alignment < alignof(Slot) ? alignof(Slot) : alignment);
        if (count > 0) this->m_state->capacity = count;
        this->m_state->created = true;
        return true;
    }

    int32_t Used() const { return this->PooledLive(); }
    const void* SlotBlock() const
    {
        std::lock_guard<std::mutex> lock(this->m_state->mutex);
        return this->m_state->units.Objects();
    }
};

// Room for one skeletal animator (slots are 16-byte aligned).
inline constexpr size_t kAnimatorSlotBytes = (sizeof(Animator) + 15) / 16 * 16;
inline constexpr size_t kSequencePlayerSlotBytes = 256;

using AnimatorPoolType = UniqueObjectPool<AnimatorState, kAnimatorSlotBytes>;
using SequencePlayerPoolType = UniqueObjectPool<SequencePlayer, kSequencePlayerSlotBytes>;

// The process-wide pools, made on first use.
AnimatorPoolType& AnimatorPool();
SequencePlayerPoolType& SequencePlayerPool();
SharedObjectPool<Model>& ModelPool();

// Replaces (and releases) what handle held with a new animator of class Concrete.
template <typename Concrete = Animator, typename... Args>
void CreatePooledAnimator(PooledUnique<AnimatorState>& handle, Args&&... args)
{
    handle = AnimatorPool().Take<Concrete>(std::forward<Args>(args)...);
}
void ReleasePooledAnimator(const PoolDeleter<AnimatorState>& deleter, AnimatorState* animator);
PooledUnique<SequencePlayer> CreatePooledSequencePlayer();
void ReleasePooledSequencePlayer(const PoolDeleter<SequencePlayer>& deleter, SequencePlayer* player);
std::shared_ptr<Model> CreatePooledModel();
std::shared_ptr<Model> CreatePooledModelCopy(const Model& source, ModelCopyMode copyFlags);

template <>
struct PoolRelease<AnimatorState> {
    static void Release(const PoolDeleter<AnimatorState>& d, AnimatorState* a) { ReleasePooledAnimator(d, a); }
};
// Projectiles come from ProjectilePool (beside their kind, ProjectileEntity.h) and go back here.
void ReleasePooledProjectile(const PoolDeleter<ProjectileEntity>& deleter, ProjectileEntity* projectile);
template <>
struct PoolRelease<ProjectileEntity> {
    static void Release(const PoolDeleter<ProjectileEntity>& d, ProjectileEntity* p) { ReleasePooledProjectile(d, p); }
};
template <>
struct PoolRelease<SequencePlayer> {
    static void Release(const PoolDeleter<SequencePlayer>& d, SequencePlayer* p) { ReleasePooledSequencePlayer(d, p); }
};

}  // namespace mrv
