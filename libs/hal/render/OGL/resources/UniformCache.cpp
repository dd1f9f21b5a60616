// The uniform value cache and the per-program uniform state table.
#include "hal/render/OGL/resources/UniformCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "hal/render/OGL/device/RenderResource.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"

namespace mrv {

namespace {
// Remembers the last uniform bytes sent for each program, so that a setter learns whether a GL
// call is needed. UniformStateOf finds or makes a program's state in a global table, and the
// update methods compare new bytes with the stored ones, store them and return true on a
// difference. A hook installed with the table removes the state when its resource is destroyed.
// The table mutex guards just the lookup; each cache then uses its own mutex.
constexpr unsigned char kStale = 0xDD;

// Locks when asked to. The choice is stored, so the destructor unlocks exactly when the
// constructor locked.
struct MaybeLock {
    std::mutex& mutex;
    bool on;
    MaybeLock(std::mutex& m, bool use) : mutex(m), on(use) {
        if (on) {
            mutex.lock();
        }
    }
    ~MaybeLock() {
        if (on) {
            mutex.unlock();
        }
    }
};

std::mutex g_tableMutex;
// Null until the first UniformStateOf call; read and written under g_tableMutex.
std::unordered_map<const RenderResource*, std::shared_ptr<ProgramUniformState>>* g_table = nullptr;

void OnResourceDestroyed(const RenderResource* resource) {
    std::shared_ptr<ProgramUniformState> dropped;  // freed outside the table lock
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (g_table) {
        auto it = g_table->find(resource);
        if (it != g_table->end()) {
            dropped = std::move(it->second);
            g_table->erase(it);
        }
    }
}

std::shared_ptr<ProgramUniformState> FindState(const ShaderProgram_OGL* program) {
    // Converted to the base pointer because the destroy hook gets a RenderResource pointer, and
    // both must give the same map key.
    const RenderResource* key = program;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (!g_table) {
        return nullptr;
    }
    auto it = g_table->find(key);
    return it != g_table->end() ? it->second : nullptr;
}
}  // namespace

// Binary search keeps m_entries sorted. The returned reference lasts until the next insertion,
// which may move the vector's storage.
UniformCacheEntry& UniformCache::FindOrInsert(uint32_t key) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const UniformCacheEntry& e, uint32_t k) { return e.key < k; });
    if (it != m_entries.end() && it->key == key) {
        return *it;
    }
    UniformCacheEntry entry;
    entry.key = key;
    std::memset(entry.value, kStale, sizeof(entry.value));
    return *m_entries.insert(it, entry);
}

// The caller holds the lock and keeps offset + bytes within the entry's 64 bytes.
bool UniformCache::UpdateBytes(uint32_t key, uint32_t offset, const void* value, uint32_t bytes) {
    UniformCacheEntry& e = FindOrInsert(key);
    if (std::memcmp(e.value + offset, value, bytes) == 0) {
        return false;
    }
    std::memcpy(e.value + offset, value, bytes);
    return true;
}

bool UniformCache::UpdateScalar(uint32_t key, const void* value4) {
    MaybeLock lock(m_mutex, m_useMutex);
    return UpdateBytes(key, 0, value4, 4);
}

bool UniformCache::UpdateVec3(uint32_t key, const void* value12) {
    MaybeLock lock(m_mutex, m_useMutex);
    return UpdateBytes(key, 0, value12, 12);
}

bool UniformCache::UpdateVec4(uint32_t key, const void* value16) {
    MaybeLock lock(m_mutex, m_useMutex);
    return UpdateBytes(key, 0, value16, 16);
}

bool UniformCache::UpdateArray(uint32_t key, uint32_t n, const void* data, bool forceFourWide) {
    MaybeLock lock(m_mutex, m_useMutex);
    const unsigned char* d = static_cast<const unsigned char*>(data);
    bool changed = false;
    // A count such as 6 or 9 is taken as three-wide; 12 divides by 4 as well and is taken as
    // four-wide.
    if (n % 3 == 0 && n % 4 != 0 && !forceFourWide) {
        for (uint32_t i = 0; i < n / 3; ++i) {
            // Four elements share an entry. Element 5 goes to key + 1 at byte 16 * 1 = 16, read
            // from byte 60 of the data. The |= still runs each update after one has changed, so
            // every element is stored.
            changed |= UpdateBytes(key + i / 4, 16 * (i % 4), d + 12 * i, 12);
        }
        return changed;
    }
    for (uint32_t c = 0; c < n; c += 4) {
        const uint32_t count = std::min<uint32_t>(4, n - c);
        // Sixteen components fill an entry. With n = 18, the step at c = 16 writes 4 * 2 = 8 bytes
        // at the start of key + 1.
        changed |= UpdateBytes(key + c / 16, 4 * (c % 16), d + 4 * c, 4 * count);
    }
    return changed;
}

void UniformCache::InvalidateRange(uint32_t key, uint32_t n) {
    MaybeLock lock(m_mutex, m_useMutex);
    for (uint32_t c = 0; c < n; c += 16) {
        std::memset(FindOrInsert(key + c / 16).value, kStale, 64);
    }
}

void UniformCache::Clear() {
    MaybeLock lock(m_mutex, m_useMutex);
    m_entries.clear();
}

size_t UniformCache::Size() {
    MaybeLock lock(m_mutex, m_useMutex);
    return m_entries.size();
}

std::shared_ptr<ProgramUniformState> UniformStateOf(const ShaderProgram_OGL* program) {
    const RenderResource* key = program;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (!g_table) {
        g_table = new std::unordered_map<const RenderResource*, std::shared_ptr<ProgramUniformState>>();
        // Installed together with the table, so entries are removed when their program object goes
        // and a later program at the same address starts afresh.
        SetResourceDestroyedHook(&OnResourceDestroyed);
    }
    auto& slot = (*g_table)[key];
    if (!slot) {
        slot = std::make_shared<ProgramUniformState>();
        // Recording threads and the render thread may both set uniforms of one program.
        slot->cache.SetUseMutex(true);
    }
    return slot;
}

bool UpdateSamplerUnit(const ShaderProgram_OGL* program, uint32_t link, int32_t location, int32_t unit) {
    const std::shared_ptr<ProgramUniformState> state = UniformStateOf(program);
    // Locations belong to one link of the program, so units kept under another link number cannot
    // be compared with the new ones.
    if (state->samplerLink != link) {
        // A new link starts with every sampler on unit 0.
        state->samplerUnits.clear();
        state->samplerLink = link;
    }
    auto it = state->samplerUnits.find(location);
    if (it != state->samplerUnits.end() && it->second == unit) {
        return false;
    }
    state->samplerUnits[location] = unit;
    return true;
}

void ForgetProgramUniforms(const ShaderProgram_OGL* program) {
    // Looks up without inserting, so forgetting a program that has no state does not create one.
    const std::shared_ptr<ProgramUniformState> state = FindState(program);
    if (!state) {
        return;
    }
    state->cache.Clear();
}

}  // namespace mrv
