// The per-program cache of the last value sent to each uniform location, so that a setter can
// drop a GL uniform call that would change nothing. Entries are kept sorted by key; a new or
// invalidated entry holds the byte 0xDD everywhere, which marks it stale.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mrv {

class ShaderProgram_OGL;

struct alignas(16) UniformCacheEntry {
    uint32_t key = 0;
    alignas(16) unsigned char value[64];
};

class UniformCache {
public:
    // When set, every operation holds the cache mutex for its whole duration.
    void SetUseMutex(bool on) { m_useMutex = on; }
    bool UpdateScalar(uint32_t key, const void* value4);
    bool UpdateVec3(uint32_t key, const void* value12);
    bool UpdateVec4(uint32_t key, const void* value16);
    // `components` four-byte components from `data`; three-wide arrays put one element per
    // 16-byte slot unless four-wide is forced.
    bool UpdateArray(uint32_t key, uint32_t components, const void* data, bool forceFourWide);
    void InvalidateRange(uint32_t key, uint32_t components);
    void Clear();
    size_t Size();

private:
    UniformCacheEntry& FindOrInsert(uint32_t key);
    bool UpdateBytes(uint32_t key, uint32_t offset, const void* value, uint32_t bytes);

    std::vector<UniformCacheEntry> m_entries;
    std::mutex m_mutex;
    bool m_useMutex = false;
};

// Uniform state kept for each program: the value cache (any recording thread) and the sampler
// units last given to sampler uniforms (render thread only). Forgotten when the program object
// is destroyed; ForgetProgramUniforms empties it when the program is released.
UniformCache& GetUniformCache(const ShaderProgram_OGL* program);
std::unordered_map<int32_t, int32_t>& GetSamplerUnitMap(const ShaderProgram_OGL* program);
void ForgetProgramUniforms(const ShaderProgram_OGL* program);

}  // namespace mrv
