// The renderer's owner of the particle machinery: the definition table until it has loaded,
// the compiled definitions after, and the list of live particle systems. Update runs once a
// frame on the thread that renders and simulates every system, spread over the "ImmediateTP"
// pool and the calling thread; it returns when all are done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"
#include "core/container/Array.h"

namespace mrv {

class ArchiveStore;
class LevelProvider;
class MaterialTable;
class ParticleQuadBuffers;
class ParticleSystem;
class ThreadPool;
struct ArchiveInfo;

class ParticleManager {
public:
    // The renderer passes 1024 and its immediate pool.
    ParticleManager(size_t capacity, ThreadPool* pool);
    // Waits for every queued job first.
    ~ParticleManager();
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

    // Where the definitions come from (archive 27, groups 0 and 1), and the material table whose
    // first record opens the compile gate.
    void SetSource(ArchiveStore* store, const ArchiveInfo* archive, const MaterialTable* materials);
    // The emitters take the provider when they are made; those of the registered systems that
    // hold a previous provider move to the new one (none: they stop asking), so none keeps a
    // provider that has gone. Called between frames, when no simulation job runs.
    void SetLevelProvider(LevelProvider* provider);

    // Compiles the definitions on the first frame they and the materials are there, then
    // simulates every registered system once with dt.
    void Update(float dt);
    // Compiles the decoded tables and empties them.
    void CompileDefinitions();
    // Renderer teardown: the systems' draw states reset, the decoded definitions emptied.
    void ReleaseBindings();
    // Device loss: every system drops its programs and material binding and binds them again at
    // its next submit; the definitions stay.
    void ResetSystemBindings();
    // The particle staging buffer and its per-draw GL buffers, which every system's draw uses.
    ParticleQuadBuffers& QuadBuffers() { return *m_quads; }
    // Frees the compiled emitter definitions with their effector and force id lists.
    void ClearRuntimeEmitterDefinitions();

    // A system adds itself once and removes itself (the last entry takes its place).
    void Register(ParticleSystem* system);
    void Unregister(ParticleSystem* system);

    const Array<RuntimeEmitterDefinition>& EmitterDefinitions() const { return m_emitters; }
    const Array<RuntimeEffectorDefinition>& EffectorDefinitions() const { return m_effectors; }
    bool Compiled() const { return m_emitters.Count() != 0 && m_effectors.Count() != 0; }
    ParticleDefinitionTable& Table() { return m_table; }
    const MaterialTable* Materials() const { return m_materials; }
    LevelProvider* Levels() const { return m_levelProvider; }
    const std::vector<ParticleSystem*>& Systems() const { return m_systems; }
    int32_t WorkerCount() const { return m_workerCount; }
    // Jobs the last Update posted, and how many definitions compiles ran (tests).
    size_t LastJobCount() const { return m_lastJobs; }
    size_t CompileCount() const { return m_compiles; }
    // The worker count for a hardware_concurrency() answer: at least 4.
    static int32_t WorkerCountFor(unsigned hardwareThreads);
    // The slice size and job count Update uses for n systems and W workers.
    static void Slices(size_t n, int32_t workers, size_t& slice, size_t& jobs);

private:
    void WaitForJobs();
    void SimulateRange(size_t first, size_t last, float dt);
    void EmptyTable();

    ParticleDefinitionTable m_table;
    std::unique_ptr<ParticleQuadBuffers> m_quads;
    const MaterialTable* m_materials = nullptr;
    Array<RuntimeEmitterDefinition> m_emitters;
    Array<RuntimeEffectorDefinition> m_effectors;
    std::vector<ParticleSystem*> m_systems;
    int32_t m_workerCount;
    std::vector<std::future<void>> m_futures;
    ThreadPool* m_pool;
    LevelProvider* m_levelProvider = nullptr;
    size_t m_lastJobs = 0;
    size_t m_compiles = 0;
};

}  // namespace mrv
