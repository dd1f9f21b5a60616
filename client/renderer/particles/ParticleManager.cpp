/*
 * Runs the per-frame simulation of the registered particle systems and holds the compiled
 * definitions they are built from. Update first tries to compile while both definition arrays are
 * empty, then cuts the system list into slices, posts some to the pool, simulates the rest on the
 * calling thread and waits for the futures. The jobs read the system list in place and without a
 * lock, so systems may be registered, unregistered or rebound only between updates.
 */
#include "client/renderer/particles/ParticleManager.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/particles/ParticleQuadBuffers.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "core/thread/PooledJob.h"
#include "core/thread/ThreadPool.h"

namespace mrv {

namespace {

// One slice of the registered systems, simulated in index order.
struct ParticleSimulationJob {
    ParticleManager* manager;
    float dt;
    // Half-open range. Slices do not overlap and the registry refuses duplicates, so no two jobs
    // simulate the same system.
    uint32_t first;
    uint32_t last;

    void Run() const
    {
        const std::vector<ParticleSystem*>& systems = manager->Systems();
        for (uint32_t i = first; i < last; ++i) systems[i]->Simulate(dt);
    }
};

}  // namespace

int32_t ParticleManager::WorkerCountFor(unsigned hardwareThreads) { return std::max(4, int32_t(hardwareThreads)); }

// The caller keeps a share, so there is one job fewer than workers, and it also takes the
// remainder. With 100 systems and 8 workers the slice is 12 and 7 jobs cover 84, leaving 16 to the
// caller; with 5 systems the slice is 1 and 4 jobs leave it 1. No systems means no jobs.
void ParticleManager::Slices(size_t n, int32_t workers, size_t& slice, size_t& jobs)
{
    const size_t w = size_t(workers);
    slice = w < n ? n / w : 1;
    jobs = std::min(w, n);
    jobs = jobs > 0 ? jobs - 1 : 0;
}

ParticleManager::ParticleManager(size_t capacity, ThreadPool* pool)
    : m_quads(std::make_unique<ParticleQuadBuffers>()),
      m_workerCount(WorkerCountFor(std::thread::hardware_concurrency())),
      m_pool(pool)
{
    if (capacity > 0) {
        m_systems.reserve(capacity);
        m_futures.resize(std::min(size_t(m_workerCount), capacity) - 1);
    }
}

ParticleManager::~ParticleManager()
{
    WaitForJobs();
    // Must come before the list is cleared, since it reaches the systems' draw states through it.
    ReleaseBindings();
    while (!m_futures.empty()) m_futures.pop_back();
    // The systems belong to their models; any still alive no longer reach this manager.
    for (ParticleSystem* system : m_systems) system->manager = nullptr;
    m_systems.clear();
    ClearRuntimeEmitterDefinitions();
}

void ParticleManager::ClearRuntimeEmitterDefinitions()
{
    m_emitters = Array<RuntimeEmitterDefinition>();
}

void ParticleManager::SetSource(ArchiveStore* store, const ArchiveInfo* archive, const MaterialTable* materials)
{
    m_table = ParticleDefinitionTable(store, archive);
    m_materials = materials;
}

void ParticleManager::SetLevelProvider(LevelProvider* provider)
{
    LevelProvider* previous = m_levelProvider;
    m_levelProvider = provider;
    // Only emitters that hold the previous provider are moved, so with none before there is
    // nothing to hand over.
    if (previous == nullptr || previous == provider) return;
    for (ParticleSystem* system : m_systems) {
        for (size_t i = 0; i < system->emitters.Size(); ++i) {
            ParticleEmitter& emitter = system->emitters[i];
            if (emitter.levelProvider == previous) emitter.levelProvider = provider;
        }
    }
}

void ParticleManager::Register(ParticleSystem* system)
{
    if (std::find(m_systems.begin(), m_systems.end(), system) == m_systems.end()) m_systems.push_back(system);
}

void ParticleManager::Unregister(ParticleSystem* system)
{
    auto at = std::find(m_systems.begin(), m_systems.end(), system);
    if (at == m_systems.end()) return;
    *at = m_systems.back();
    m_systems.pop_back();
}

void ParticleManager::WaitForJobs()
{
    for (std::future<void>& f : m_futures) {
        if (f.valid()) f.wait();
    }
}

void ParticleManager::EmptyTable() { m_table.Unload(); }

void ParticleManager::CompileDefinitions()
{
    CompileParticleDefinitions(m_table, m_emitters, m_effectors);
    EmptyTable();
    ++m_compiles;
}

void ParticleManager::ReleaseBindings()
{
    // The programs and material sets the systems hold belong to the renderer that is going.
    WaitForJobs();
    ResetSystemBindings();
    EmptyTable();
    m_materials = nullptr;
}

void ParticleManager::ResetSystemBindings()
{
    for (ParticleSystem* system : m_systems) {
        system->drawState.Reset();
        system->materialsChanged = 1;
    }
}

void ParticleManager::SimulateRange(size_t first, size_t last, float dt)
{
    for (size_t i = first; i < last; ++i) m_systems[i]->Simulate(dt);
}

void ParticleManager::Update(float dt)
{
    // Load stands before the material test, so it is polled each frame until an array is filled,
    // even while the materials are still missing.
    if (m_emitters.Count() == 0 && m_effectors.Count() == 0 && m_table.Load() && m_materials != nullptr &&
        !m_materials->Records().empty()) {
        WaitForJobs();
        CompileDefinitions();
    }

    const size_t n = m_systems.size();
    size_t slice = 1, jobs = 0;
    Slices(n, m_workerCount, slice, jobs);
    if (m_pool == nullptr) jobs = 0;
    // A manager made for fewer systems than workers has fewer futures; the caller takes the rest.
    jobs = std::min(jobs, m_futures.size());
    m_lastJobs = jobs;
    for (size_t i = 0; i < jobs; ++i) {
        const ParticleSimulationJob job{this, dt, uint32_t(i * slice), uint32_t(i * slice + slice)};
        // A stopping pool refuses the slice: it runs here, so every system is still simulated.
        m_futures[i] = PostPooledJob(*m_pool, [job] { job.Run(); }, true);
    }
    // Starts where the last posted slice ends; without a pool jobs is 0 and this covers the whole
    // list.
    SimulateRange(jobs * slice, n, dt);
    WaitForJobs();
}

}  // namespace mrv
