/*
 * Keeps a model's particle emitters and effectors, advances them each frame and manages the memory
 * the systems live in. SelectParticleSystem finds or creates a system whose materials suit a model
 * point; the AddOrUpdate calls then create or refresh that point's entry, and Simulate steps the
 * emitters and gathers bounds and a particle count. Entries are matched by the address of their
 * source point, and an emitter that is no longer refreshed is dropped by Simulate. Systems come
 * from a locked slot pool or the heap, and the handle's marker records which, so they must be
 * released through it.
 */
#include "client/renderer/particles/ParticleSystem.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystemPool.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"

namespace mrv {

namespace {

constexpr float kMaxFloat = 3.4028235e38f;
// Longest sub-step in seconds; a longer frame is split into several.
constexpr float kStep = 0.02f;

// The systems' slots (64 unless reset), taken and returned by swapping places in an order
// array, under a mutex.
class ParticleSystemPool {
public:
    static constexpr int kSlots = 64;
    static constexpr size_t kAlignment = 16;
    // The high byte is 1, which is what ReleasePooledModelRenderable looks for.
    static constexpr uint16_t kFromHeap = 0x100;

    ParticleSystemPool() { Build(kSlots, kAlignment); }
    ~ParticleSystemPool()
    {
        // Systems still held at exit stay where they are: their owners' lists release them.
    }

    // A new system for the manager and its marker: pool slot first, the heap when all are used.
    ParticleSystem* Create(ParticleManager* manager, uint16_t& marker)
    {
        void* at = nullptr;
        {
            // The lock covers only the choice of a slot. Construction runs after it, on a slot
            // already counted as used, so no other thread can be given the same one.
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_count < m_capacity) {
                const int slot = m_order[size_t(m_count)];
                m_position[size_t(slot)] = m_count;
                ++m_count;
                at = SlotAt(slot);
            }
        }
        if (at == nullptr) {
            marker = kFromHeap;
            return new ParticleSystem(manager);
        }
        marker = 0;
        return new (at) ParticleSystem(manager);
    }

    bool Holds(const ParticleSystem* system)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto* p = reinterpret_cast<const unsigned char*>(system);
        // A plain address range test, so it tells pool systems from heap ones without reading the
        // object.
        return m_storage != nullptr && p >= m_storage && p < m_storage + m_stride * size_t(m_capacity);
    }

    void Release(ParticleSystem* system)
    {
        // Destroyed before the slot is given back; otherwise another thread could construct a new
        // system in it while this one is still being torn down.
        system->~ParticleSystem();
        std::lock_guard<std::mutex> hold(m_lock);
        const int slot = int((reinterpret_cast<unsigned char*>(system) - m_storage) / std::ptrdiff_t(m_stride));
        // The freed slot trades places with the last used one, which keeps the used slots in front
        // at constant cost. With order 0, 1, 2 all in use, releasing slot 0 gives 2, 1, 0 and a
        // count of 2, so slot 0 is the next handed out. Releasing the last used slot swaps it with
        // itself.
        const int i = m_position[size_t(slot)];
        const int last = m_order[size_t(m_count - 1)];
        m_position[size_t(last)] = i;
        m_order[size_t(i)] = last;
        m_order[size_t(m_count - 1)] = slot;
        m_position[size_t(slot)] = m_count - 1;
        --m_count;
    }

    // New storage of capacity slots at the alignment; refused while a system lives in a slot,
    // whose handle would point into freed storage.
    bool Reset(int32_t capacity, size_t alignment)
    {
        // The bit test accepts powers of two only: 48 & 47 is 32, so 48 is refused. A capacity of
        // 0 is allowed and sends every later system to the heap.
        if (capacity < 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_count != 0) return false;
        Build(capacity, std::max(alignment, alignof(ParticleSystem)));
        return true;
    }

    size_t InUse()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return size_t(m_count);
    }
    size_t Capacity()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return size_t(m_capacity);
    }

private:
    // Callers make sure that no system lives in the old storage; Reset checks the count under the
    // lock first.
    void Build(int32_t capacity, size_t alignment)
    {
        // Aligned memory must be freed with the alignment it was allocated with, so the old value
        // is used before it is replaced.
        if (m_storage != nullptr) ::operator delete(m_storage, std::align_val_t(m_alignment));
        m_alignment = alignment;
        // Rounds the size up to a multiple of the alignment so that every slot starts aligned; 100
        // bytes at 16 would take 112.
        m_stride = (sizeof(ParticleSystem) + alignment - 1) / alignment * alignment;
        m_capacity = capacity;
        m_storage = capacity > 0 ? static_cast<unsigned char*>(
                                       ::operator new(m_stride * size_t(capacity), std::align_val_t(alignment)))
                                 : nullptr;
        m_order.resize(size_t(capacity));
        m_position.resize(size_t(capacity));
        for (int i = 0; i < capacity; ++i) m_order[size_t(i)] = m_position[size_t(i)] = i;
        m_count = 0;
    }
    void* SlotAt(int slot) const { return m_storage + m_stride * size_t(slot); }

    std::mutex m_lock;
    unsigned char* m_storage = nullptr;
    size_t m_alignment = kAlignment;
    size_t m_stride = 0;
    int32_t m_capacity = 0;
    // A permutation of all slots: the first m_count entries are in use, the rest are free.
    std::vector<int> m_order;
    // The inverse of m_order, so m_order[m_position[s]] is s; Release finds a slot's place with it
    // without searching.
    std::vector<int> m_position;
    int m_count = 0;
};

ParticleSystemPool& SystemPool()
{
    // Never deleted, so systems released by other static objects during exit still find their
    // pool.
    static ParticleSystemPool* pool = new ParticleSystemPool;  // lives to process exit
    return *pool;
}

// Null stands for having no table at all, not for a missing record.
const MaterialRecord* RecordFor(const MaterialTable* table, int32_t index)
{
    if (table == nullptr) return nullptr;
    return &table->Get(index);
}

// A system's draw state has one flags word and one viewport map, so materials that share it must
// agree on both the layered property and the map. Without a table both records are null and count
// as compatible.
bool Compatible(const ParticleManager& manager, int32_t a, int32_t b)
{
    const MaterialRecord* ra = RecordFor(manager.Materials(), a);
    const MaterialRecord* rb = RecordFor(manager.Materials(), b);
    if (ra == nullptr || rb == nullptr) return ra == rb;
    return (ra->Layered()) == (rb->Layered()) && ra->ViewportMapIndex() == rb->ViewportMapIndex();
}

}  // namespace

ParticleSystem::ParticleSystem(ParticleManager* owner) : Renderable(0), manager(owner)
{
    if (manager != nullptr) manager->Register(this);
}

ParticleSystem::~ParticleSystem()
{
    // The manager pointer is null when the manager went first, as its destructor clears it in the
    // systems still registered.
    if (manager != nullptr) manager->Unregister(this);
    effectors.clear();
    effectors.shrink_to_fit();
    DestroyEmitters();
}

ParticleEmitter& EmitterList::GrowAndAppend(const std::shared_ptr<ModelParticlePoint>& source,
                                            ParticleManager* manager, ParticleSystem* system)
{
    // Capacity grows 1, 2, 4, 8. Growing moves the emitters, so the returned reference holds only
    // until the list next grows or loses an entry.
    if (Size() == Capacity()) Reserve(Size() == 0 ? 1 : 2 * Size());
    PushBack(ParticleEmitter());
    ParticleEmitter& emitter = (*this)[Size() - 1];
    emitter.Init(source, manager, system);
    return emitter;
}

bool ParticleSystem::HasEmitterFor(const ModelParticlePoint* source) const
{
    for (const ParticleEmitter& e : emitters) {
        if (e.source.get() == source) return true;
    }
    return false;
}

// Called again and again for a point that is still live: SetTriangle refreshes the stamp that
// keeps Simulate from dropping the emitter. Nothing happens before the definitions are compiled,
// and a new point is ignored once the list is full.
void ParticleSystem::AddOrUpdateEmitter(const std::shared_ptr<ModelParticlePoint>& source, const float a[3],
                                        const float b[3], const float c[3], bool stopEmission, bool exclude)
{
    if (manager == nullptr || !manager->Compiled() || source == nullptr) return;
    ParticleEmitter* emitter = nullptr;
    for (ParticleEmitter& e : emitters) {
        if (e.source.get() == source.get()) {
            emitter = &e;
            break;
        }
    }
    if (emitter == nullptr) {
        // An id beyond the compiled table makes no emitter.
        if (emitters.Size() >= kMaxEmitters || source->id >= manager->EmitterDefinitions().Count()) return;
        emitter = &emitters.GrowAndAppend(source, manager, this);
        // The new emitter may bring in a material the current binding lacks.
        materialsChanged = 1;
    }
    // One-way here: a later call with false does not restart emission, while the excluded flag
    // follows each call.
    if (stopEmission) emitter->emissionStopped = 1;
    emitter->excluded = exclude ? 1 : 0;
    emitter->SetTriangle(a, b, c);
}

void ParticleSystem::AddOrUpdateEffector(const std::shared_ptr<ModelParticlePoint>& source, const float position[3],
                                         const float m[3][3])
{
    if (manager == nullptr || !manager->Compiled() || source == nullptr) return;
    ParticleEffector* x = nullptr;
    for (ParticleEffector& e : effectors) {
        if (e.source.get() == source.get()) {
            x = &e;
            break;
        }
    }
    if (x == nullptr) {
        if (effectors.size() >= kMaxEffectors || source->id >= manager->EffectorDefinitions().Count()) return;
        if (effectors.size() == effectors.capacity()) effectors.reserve(effectors.empty() ? 1 : 2 * effectors.size());
        effectors.push_back(ParticleEffector{});
        // Taken after the push, since growing the vector moves its elements.
        x = &effectors.back();
        x->source = source;
        x->definition = &manager->EffectorDefinitions()[source->id];
        x->manager = manager;
        x->system = this;
    }
    // Turns the definition's force by the point's matrix as a row vector, so a force of (0, 0, 1)
    // yields row 2 of m. It starts from the definition on each call, so rotations do not pile up.
    const float* f = x->definition->force;
    x->force[0] = f[0] * m[0][0] + f[1] * m[1][0] + f[2] * m[2][0];
    x->force[1] = f[0] * m[0][1] + f[1] * m[1][1] + f[2] * m[2][1];
    x->force[2] = f[0] * m[0][2] + f[1] * m[1][2] + f[2] * m[2][2];
    if (x->position[0] != position[0] || x->position[1] != position[1] || x->position[2] != position[2]) {
        std::memcpy(x->position, position, sizeof x->position);
    }
}

void ParticleSystem::RemoveEmittersExcept(const std::vector<std::shared_ptr<ModelParticlePoint>>& points)
{
    size_t i = 0;
    while (i < emitters.Size()) {
        const ModelParticlePoint* s = emitters[i].source.get();
        const bool kept = std::any_of(points.begin(), points.end(),
                                      [s](const std::shared_ptr<ModelParticlePoint>& p) { return p.get() == s; });
        if (kept) {
            ++i;
            continue;
        }
        // Shifts the later emitters down to keep their order. The index stays put, because the
        // next emitter now sits there: dropping A from A, B, C puts B at 0, and B is checked next.
        for (size_t j = i; j + 1 < emitters.Size(); ++j) ParticleEmitter::MoveAssign(emitters[j], emitters[j + 1]);
        emitters.PopBack();
    }
}

void ParticleSystem::Translate(const float offset[3])
{
    for (ParticleEmitter& e : emitters) {
        if (e.excluded != 0) continue;
        for (Particle& p : e.particles) {
            for (int k = 0; k < 3; ++k) p.position[k] += offset[k];
        }
        // The corners move with the particles, so new ones spawn in the same place relative to the
        // old; dirty marks the triangle as changed.
        for (auto& corner : e.corners) {
            for (int k = 0; k < 3; ++k) corner[k] += offset[k];
        }
        e.dirty = 1;
    }
}

void ParticleSystem::DestroyEmitters() { emitters.Clear(); }

// May run on a pool thread beside other systems' calls, so it changes only this system's own
// state; the level provider it asks can be shared.
void ParticleSystem::Simulate(float dt)
{
    for (int k = 0; k < 3; ++k) {
        // An inverted box: any real box replaces it at the first min and max, and it stays
        // inverted when nothing was simulated.
        boundsMin[k] = kMaxFloat;
        boundsMax[k] = -kMaxFloat;
    }
    boundsPad = -1.0f;
    particleCount = 0;
    size_t i = 0;
    while (i < emitters.Size()) {
        ParticleEmitter& e = emitters[i];
        bool simulated = false;
        if (e.hasTriangle != 0) {
            const int32_t s = e.stepCount++;
            // Counts calls, not sub-steps or seconds, and also runs when dt is 0. An emitter
            // stamped at 100 is dropped when the count reads 150.
            if (s >= e.stamp + ParticleEmitter::kStaleSteps) {
                const size_t last = emitters.Size() - 1;
                // Order does not matter here, so the last emitter fills the gap. The continue
                // skips the increment, so the one moved in is still simulated this frame.
                if (i != last) ParticleEmitter::MoveAssign(e, emitters[last]);
                emitters.PopBack();
                continue;
            }
            // A failed query leaves the pending flag set, so it is tried again next frame.
            if (e.levelProvider != nullptr && e.heightsQueryPending != 0 &&
                e.levelProvider->QueryLevels(e.levelHeights, e.centroid)) {
                e.heightsQueryPending = 0;
                const int32_t y = int32_t(e.centroid[1]);
                // The first height below the emitter wins. Heights 50, 40, 30, 20, 10 with y at 35
                // give level 2; when none is below, the level stays 0.
                e.level = 0;
                for (int j = 0; j < 5; ++j) {
                    if (e.levelHeights[j] < y) {
                        e.level = j;
                        break;
                    }
                }
            }
            if (dt > 0.0f) {
                float remaining = dt;
                do {
                    e.SubStep(std::min(kStep, remaining));
                    // A dt of 0.05 runs steps of 0.02, 0.02 and 0.01. Setting -1 after the last
                    // piece ends the loop without a sub-step of zero length.
                    remaining = remaining > kStep ? remaining - kStep : -1.0f;
                } while (remaining > 0.0f);
                simulated = true;
            }
        }
        if (e.excluded == 0) {
            // Without a sub-step this frame the box would be an old one, and an inverted box holds
            // nothing; neither may widen the bounds.
            if (simulated && e.box[3] >= e.box[0] && e.box[4] >= e.box[1] && e.box[5] >= e.box[2]) {
                for (int k = 0; k < 3; ++k) {
                    boundsMin[k] = std::min(boundsMin[k], e.box[k]);
                    boundsMax[k] = std::max(boundsMax[k], e.box[3 + k]);
                }
                boundsPad = -1.0f;
            }
            particleCount += int32_t(e.particles.Size());
        }
        ++i;
    }
}

void ReleasePooledModelRenderable(uint16_t marker, ParticleSystem* system)
{
    if (system == nullptr) return;
    // A heap marker settles it without taking the lock. Otherwise the address decides, so a system
    // outside the pool's storage is deleted and never treated as a slot.
    if ((marker >> 8) == 1 || !SystemPool().Holds(system)) {
        delete system;
    } else {
        SystemPool().Release(system);
    }
}

void ReleaseParticleSystem(const ParticleSystemHandle& handle) { ReleasePooledModelRenderable(handle.marker, handle.system); }

bool ResetRenderablePool(int32_t capacity, size_t alignment) { return SystemPool().Reset(capacity, alignment); }

size_t ParticleSystemPoolInUse() { return SystemPool().InUse(); }

size_t ParticleSystemPoolCapacity() { return SystemPool().Capacity(); }

// Returns an index into the list and adds no emitter itself; that is left to AddOrUpdateEmitter. A
// system that already has the point comes first, so its emitter is not made twice, then the first
// whose emitters all suit the material, and last a new one. A system without emitters suits any
// material.
size_t SelectParticleSystem(ParticleManager& manager, ParticleSystemList& list, const ModelParticlePoint& source)
{
    for (size_t i = 0; i < list.Size(); ++i) {
        if (list[i]->HasEmitterFor(&source)) return i;
    }
    const Array<RuntimeEmitterDefinition>& defs = manager.EmitterDefinitions();
    const int32_t material = source.id < defs.Count() ? defs[source.id].materialIndex : -1;
    for (size_t i = 0; i < list.Size(); ++i) {
        bool fits = true;
        for (const ParticleEmitter& e : list[i]->emitters) {
            const int32_t other = e.definition != nullptr ? e.definition->materialIndex : -1;
            if (!Compatible(manager, other, material)) {
                fits = false;
                break;
            }
        }
        if (fits) return i;
    }
    ParticleSystemHandle handle;
    handle.system = SystemPool().Create(&manager, handle.marker);
    // The list keeps the marker beside the pointer, since releasing the system needs both.
    list.handles.PushBack(handle);
    return list.Size() - 1;
}

}  // namespace mrv
