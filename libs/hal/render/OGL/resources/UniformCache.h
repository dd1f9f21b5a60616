// The per-program cache of the last value sent to each uniform location, so that a setter can
// drop a GL uniform call that would change nothing. Entries are kept sorted by key; a new or
// invalidated entry holds the byte 0xDD everywhere, which marks it stale.
#pragma once

#include <cstdint>
#include <memory>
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
// units last given to sampler uniforms. Held shared: a release on one thread only drops the
// table's reference while another still uses the state. Forgotten when the program object is
// destroyed.
struct ProgramUniformState {
    UniformCache cache;
    // Where the main context's commands run only: the units of the program's link number
    // `samplerLink` (ShaderProgram_OGL::GetLinkSerial).
    std::unordered_map<int32_t, int32_t> samplerUnits;
    uint32_t samplerLink = 0;
};
std::shared_ptr<ProgramUniformState> UniformStateOf(const ShaderProgram_OGL* program);
// Where the main context's commands run: stores the unit for the location of the program's link
// `link`; false when it already had that unit. Units kept for an earlier link are dropped first.
bool UpdateSamplerUnit(const ShaderProgram_OGL* program, uint32_t link, int32_t location, int32_t unit);
// The program is released or re-linked: its value cache empties at once (the sampler units go
// with the next link's number).
void ForgetProgramUniforms(const ShaderProgram_OGL* program);

}  // namespace mrv
