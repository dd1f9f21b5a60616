// The shader program cache and the by-name uniform setters.
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {

namespace {
// Finds or compiles programs by their source texts and sets single uniforms by name. A request
// hashes the texts to a key, looks the key up under the mutex, and compiles only after the mutex
// is left, when the entry was new. Releasing goes back through the key and drops the entry once no
// caller holds the program. Look-ups need the entries ordered by key. The uniform setters filter
// repeated values on the calling thread, then hand the GL call to the main context, whose Body_
// methods carry it out.
ShaderProgramCache_OGL* g_programCache = nullptr;
}

// Widened before the addition, so the sum keeps its carry: a part lies between 0x9E3779B9 and
// 0x19E3779B8 and is never 0.
uint64_t ProgramKeyPart(const char* text) { return static_cast<uint64_t>(HashText32(text)) + 0x9E3779B9ull; }

// Order counts: key 4 with part 3 gives 4 ^ (256 + 1 + 3) = 256, while key 3 with part 4 gives 3 ^
// (192 + 0 + 4) = 199. Overflow of the unsigned arithmetic just wraps.
uint64_t CombineProgramKey(uint64_t key, uint64_t part) { return key ^ ((key << 6) + (key >> 2) + part); }

// With a null vertex text the key starts at 0, and combining 0 with a part yields the part itself,
// so the result is the fragment's part alone.
uint64_t ProgramKey(const char* vertexText, const char* fragmentText) {
    uint64_t key = vertexText ? ProgramKeyPart(vertexText) : 0;
    if (fragmentText) {
        key = CombineProgramKey(key, ProgramKeyPart(fragmentText));
    }
    return key;
}

uint64_t ComputeProgramKey(const char* computeText) { return computeText ? ProgramKeyPart(computeText) : 0; }

ShaderProgramCache_OGL::ShaderProgramCache_OGL(uint32_t capacity) {
    ShaderProgramCache_OGL* previous = g_programCache;
    // Cleared before the delete, so Get() answers null rather than a cache being destroyed.
    g_programCache = nullptr;
    delete previous;
    Register(kDeviceGroupPools);
    if (capacity != 0) {
        m_entries.reserve(capacity);
    }
    g_programCache = this;
}

ShaderProgramCache_OGL::~ShaderProgramCache_OGL() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Drops only the cache's own references; a program that a caller still holds lives on.
        m_entries.clear();
    }
    // False when Destroy or a newer cache's constructor has already cleared the pointer.
    if (g_programCache == this) {
        g_programCache = nullptr;
    }
}

ShaderProgramCache_OGL* ShaderProgramCache_OGL::Get() { return g_programCache; }

void ShaderProgramCache_OGL::Destroy() {
    ShaderProgramCache_OGL* cache = g_programCache;
    g_programCache = nullptr;
    delete cache;
}

// A true first value obliges the caller to create the program, which is still empty here. The
// entry exists before the compile, so a second request for the same texts finds the same program.
std::pair<bool, ShaderProgramHandle> ShaderProgramCache_OGL::FindOrInsert(uint64_t key, bool compute,
                                                                          const char* first, const char* second) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first entry of a run of equal keys, so the loop sees every colliding entry.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, uint64_t k) { return e.key < k; });
    // A key hit is only a hit when the sources are the same texts.
    for (; it != m_entries.end() && it->key == key; ++it) {
        // The compute flag keeps a compute text apart from a graphics pair under the same key. A
        // null second text compares as empty, as it is stored.
        if (it->compute == compute && it->first == first && it->second == (second ? second : "")) {
            return {false, it->program};
        }
    }
    if (m_entries.size() == m_entries.capacity()) {
        m_entries.reserve(m_entries.empty() ? 1 : m_entries.size() * 2);
    }
    Entry entry;
    entry.key = key;
    entry.compute = compute;
    entry.first = first;
    entry.second = second ? second : "";
    entry.program = std::make_shared<ShaderProgram_OGL>("");
    // Copied before the entry is moved from.
    ShaderProgramHandle handle = entry.program;
    m_entries.insert(it, std::move(entry));
    return {true, handle};
}

// The caller holds the mutex. Matches by program, since colliding sources share a key; the entry
// count means not found.
size_t ShaderProgramCache_OGL::FindLocked(uint64_t key, const ShaderProgram_OGL* program) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, uint64_t k) { return e.key < k; });
    for (; it != m_entries.end() && it->key == key; ++it) {
        if (it->program.get() == program) {
            return static_cast<size_t>(it - m_entries.begin());
        }
    }
    return m_entries.size();
}

// Takes a program whose creation failed out of the cache, so the next request for its texts tries
// again. The caller's handle stays usable.
void ShaderProgramCache_OGL::Erase(uint64_t key, const ShaderProgram_OGL* program) {
    ShaderProgramHandle dropped;  // destroyed after the lock is left
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t i = FindLocked(key, program);
    if (i < m_entries.size()) {
        dropped = std::move(m_entries[i].program);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

ShaderProgramHandle ShaderProgramCache_OGL::GetOrCreate(const char* vertexText, const char* fragmentText,
                                                        const VertexAttribute* attributes, uint32_t attributeCount,
                                                        uint8_t flags) {
    // Null becomes empty before hashing, so a key later passed to Release must be computed from
    // empty texts too, not null ones.
    const char* vs = vertexText ? vertexText : "";
    const char* fs = fragmentText ? fragmentText : "";
    const uint64_t key = ProgramKey(vs, fs);
    auto [inserted, handle] = FindOrInsert(key, false, vs, fs);
    if (inserted) {
        if (!handle->CreateFromSource(vs, fs, attributes, attributeCount, flags)) {
            Erase(key, handle.get());
        }
    } else if ((flags & PROGRAM_FLAG_ASYNC_COMPILE) == 0) {
        // Waits outside the mutex, so other look-ups go on meanwhile. The wait also ends when the
        // link failed, so returning does not mean the program is ready.
        handle->WaitUntilReady();
    }
    return handle;
}

ShaderProgramHandle ShaderProgramCache_OGL::GetOrCreateCompute(const char* computeText, uint8_t flags) {
    const char* cs = computeText ? computeText : "";
    const uint64_t key = ComputeProgramKey(cs);
    auto [inserted, handle] = FindOrInsert(key, true, cs, nullptr);
    if (inserted) {
        if (!handle->CreateComputeFromSource(cs, flags)) {
            Erase(key, handle.get());
        }
    } else if ((flags & PROGRAM_FLAG_ASYNC_COMPILE) == 0) {
        handle->WaitUntilReady();
    }
    return handle;
}

void ShaderProgramCache_OGL::Release(uint64_t key, ShaderProgramHandle& handle) {
    if (!handle) {
        return;
    }
    // Declared before the lock, so destroyed after it is left: a program's destructor may wait for
    // a compile job and delete GL objects.
    ShaderProgramHandle dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t i = FindLocked(key, handle.get());
    if (i == m_entries.size()) {
        return;
    }
    // Given up before the count is read. With two callers and the cache the count is 3: the first
    // release leaves 2 and the entry stays, the second leaves 1 and the entry goes.
    handle.reset();
    if (m_entries[i].program.use_count() == 1) {
        dropped = std::move(m_entries[i].program);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Scans all entries, as the handle alone does not give the key.
void ShaderProgramCache_OGL::ReleaseProgram(ShaderProgramHandle& handle) {
    if (!handle) {
        return;
    }
    uint64_t key = 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries) {
            if (e.program == handle) {
                key = e.key;
                found = true;
                break;
            }
        }
    }
    if (found) {
        // Called with the mutex left, because Release locks it again and it is not recursive.
        // Release searches afresh, so an entry erased in between does no harm.
        Release(key, handle);
    }
}

void ShaderProgramCache_OGL::OnDeviceLost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_entries) {
        e.program->Release();
        // The values the uniform cache remembers died with the GL program.
        ForgetProgramUniforms(e.program.get());
    }
}

// Phase 0 frees the GL objects, phase 1 rebuilds them, and other phases do nothing.
void ShaderProgramCache_OGL::OnDeviceReset(int32_t phase) {
    if (phase == 0) {
        // OnDeviceLost takes the mutex itself, so this branch must come before the lock below.
        OnDeviceLost();
        return;
    }
    if (phase != 1) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_entries) {
        if (e.program->GetBinaryFormat() != 0) {
            // Falls back to the source texts when the driver rejects the binary.
            e.program->CreateFromBinary();
        } else {
            e.program->CreateFromSourceString();
        }
    }
}

size_t ShaderProgramCache_OGL::GetEntryCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

size_t ShaderProgramCache_OGL::GetCapacity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.capacity();
}

// ---------------------------------------------------------------------------------------------
// By-name uniform setters

namespace {
DeferredRenderContext_OGL* MainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}
}  // namespace

void SetUniform4fByName(ShaderProgram_OGL& program, const char* name, float x, float y, float z, float w) {
    const int32_t location = program.GetUniformLocation(UniformName(name));
    // Also negative when the program is still compiling after the look-up's time limit; that
    // answer is not stored, so a later call looks again.
    if (location < 0) {
        return;
    }
    const float value[4] = {x, y, z, w};
    // Compared before anything is recorded, so a repeated value costs no command.
    if (!UniformStateOf(&program)->cache.UpdateVec4(static_cast<uint32_t>(location), value)) {
        return;
    }
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->ProgramUniform4f(&program, location, x, y, z, w);
    }
}

void SetUniform2fByName(ShaderProgram_OGL& program, const char* name, float x, float y) {
    const int32_t location = program.GetUniformLocation(UniformName(name));
    if (location < 0) {
        return;
    }
    const float value[2] = {x, y};
    if (!UniformStateOf(&program)->cache.UpdateArray(static_cast<uint32_t>(location), 2, value, false)) {
        return;
    }
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->ProgramUniform2f(&program, location, x, y);
    }
}

void DeferredRenderContext_OGL::Body_ProgramUniform4f(const ShaderProgram_OGL* program, int32_t location, float x,
                                                      float y, float z, float w) {
    // Checked at replay, since the program may have been released after the call was recorded. The
    // alive test comes first because IsReady reads the program.
    if (!IsResourceAlive(program) || !program->IsReady()) {
        return;
    }
    // glUniform4f writes to the program in use, so this one has to be bound first; it stays bound
    // afterwards.
    m_immediate.UseProgram(program);
    glUniform4f(location, x, y, z, w);
}

void DeferredRenderContext_OGL::Body_ProgramUniform2f(const ShaderProgram_OGL* program, int32_t location, float x,
                                                      float y) {
    // The same order as for four floats: alive before ready, and bound before the write.
    if (!IsResourceAlive(program) || !program->IsReady()) {
        return;
    }
    m_immediate.UseProgram(program);
    glUniform2f(location, x, y);
}

}  // namespace mrv
