// Shader objects and the per-stage caches.
#include "hal/render/OGL/resources/Shader_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {
// Compiles GLSL stage texts into GL shader objects and shares them between programs through one
// cache per stage. Acquire finds or inserts the entry under the cache mutex and compiles outside
// it, while the object's atomic state lets other threads wait for the result. AcquirePlaceholder
// settles an object without running the compiler, and a later Acquire of the same text compiles it
// for real. Release hands a handle back and drops the entry once the cache alone holds the object.
void SleepOneMs() { std::this_thread::sleep_for(std::chrono::microseconds(1000)); }

// Indexed by the stage's number and null until a cache is installed. These pointers are read and
// swapped without a lock, so a swap must not overlap with use on another thread.
std::unique_ptr<ShaderObjectCache> g_caches[static_cast<int>(ShaderStage::Count)];
std::atomic<uint64_t> g_compileCount{0};
}  // namespace

// Null and empty text both skip the loop and give the start value 0x811C9DC5. For "a" the
// multiplication gives 0x050C5D1F and the XOR with 0x61 gives 0x050C5D7E. Bytes are read as
// unsigned so that values above 127 do not sign-extend into the upper bits.
uint32_t HashText32(const char* text) {
    uint32_t h = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        h = (h * 16777619u) ^ *p;
    }
    return h;
}
uint32_t HashText32(const std::string& text) { return HashText32(text.c_str()); }

uint64_t GetShaderCompileCount() { return g_compileCount.load(); }

uint32_t CompileGLShader(const char* text, uint32_t type, std::string* log) {
    // Counts attempts, so failed compilations are included.
    g_compileCount.fetch_add(1);
    const GLuint name = glCreateShader(type);
    if (name == 0) {
        return 0;
    }
    glShaderSource(name, 1, &text, nullptr);
    glCompileShader(name);
    GLint ok = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) {
        return name;
    }
    if (log) {
        GLint length = 0;
        glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        // GL's length includes the terminating NUL, so 1 means an empty log; `log` then keeps its
        // old content.
        if (length > 1) {
            std::string buffer(static_cast<size_t>(length) + 1, '\0');
            glGetShaderInfoLog(name, length, nullptr, buffer.data());
            *log = buffer.c_str();
        }
    }
    // A failed shader object still occupies a GL name; deleting it leaves 0 as the only trace of
    // the failure.
    glDeleteShader(name);
    return 0;
}

Shader_OGL::Shader_OGL() : m_generation(GetContextGeneration()) {}

Shader_OGL::~Shader_OGL() { Release(); }

// Polls once per millisecond. Empty counts as unsettled too: a thread that finds an entry just
// inserted by another must wait until that one has started and finished. Call it only when some
// thread is going to settle the object.
void Shader_OGL::WaitSettled() const {
    for (;;) {
        const ShaderState s = m_state.load();
        if (s == ShaderState::Failed || s == ShaderState::Compiled) {
            return;
        }
        SleepOneMs();
    }
}

void Shader_OGL::CompileNow(const char* text) {
    m_state.exchange(ShaderState::Compiling);
    m_generation = GetContextGeneration();
    m_compileCount.fetch_add(1);
    const uint32_t name = CompileGLShader(text, GetType());
    // The name goes in before the final state, so a thread that sees Compiled also reads the
    // finished name.
    m_name.store(name);
    m_state.exchange(name ? ShaderState::Compiled : ShaderState::Failed);
}

void Shader_OGL::MakePlaceholder() {
    m_generation = GetContextGeneration();
    m_name.store(kPlaceholderShaderName);
    m_state.exchange(ShaderState::Compiled);
}

// Takes the mutex that LockForLink hands out, so it waits for a link under way. Of two callers
// that meet a placeholder, the second finds a real name and compiles nothing. A Failed object has
// name 0 and is not tried again here.
void Shader_OGL::Compile(const char* text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WaitSettled();
    if (m_name.load() == kPlaceholderShaderName) {
        m_name.store(0);
        m_state.exchange(ShaderState::Empty);
        CompileNow(text);
    }
}

void Shader_OGL::Release() {
    // Waits for Compiling only, not for Empty, so an object that was never compiled can be
    // destroyed at once.
    while (m_state.load() == ShaderState::Compiling) {
        SleepOneMs();
    }
    const uint32_t name = m_name.load();
    // The placeholder value is no GL name and must not reach GL. GLEW's function pointers stay
    // null until it is initialised, hence the test of glIsShader itself before the call.
    if (name != 0 && name != kPlaceholderShaderName && glIsShader && glIsShader(name)) {
        glDeleteShader(name);
    }
    m_name.store(0);
    m_state.exchange(ShaderState::Empty);
}

uint32_t VertexShader_OGL::GetType() const { return GL_VERTEX_SHADER; }
uint32_t FragmentShader_OGL::GetType() const { return GL_FRAGMENT_SHADER; }
uint32_t ComputeShader_OGL::GetType() const { return GL_COMPUTE_SHADER; }

ShaderObjectCache::ShaderObjectCache(ShaderStage stage, size_t capacity) : m_stage(stage) {
    m_entries.reserve(capacity);
}

ShaderObjectCache::~ShaderObjectCache() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

ShaderHandle ShaderObjectCache::MakeObject() const {
    switch (m_stage) {
        case ShaderStage::Fragment: return std::make_shared<FragmentShader_OGL>();
        case ShaderStage::Compute: return std::make_shared<ComputeShader_OGL>();
        default: return std::make_shared<VertexShader_OGL>();
    }
}

// The caller holds m_mutex. With hashes 5, 7, 7, 9 a search for 7 starts at index 1, compares the
// texts at 1 and 2, and returns 4, the size, when neither matches.
size_t ShaderObjectCache::FindLocked(uint64_t hash, const std::string& text) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                               [](const Entry& e, uint64_t h) { return e.hash < h; });
    for (; it != m_entries.end() && it->hash == hash; ++it) {
        if (it->text == text) {
            return static_cast<size_t>(it - m_entries.begin());
        }
    }
    return m_entries.size();
}

// Lookup and insertion share one lock, so threads asking for the same text get the same object.
// Just one of them receives true, and with it the duty to settle the object; the others may be
// waiting for that.
std::pair<bool, ShaderHandle> ShaderObjectCache::GetOrCreate(uint64_t hash, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t i = FindLocked(hash, text);
    if (i != m_entries.size()) {
        return {false, m_entries[i].shader};
    }
    ShaderHandle shader = MakeObject();
    // Behind the entries with the same hash, so the order stays sorted by hash.
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), hash,
                               [](uint64_t h, const Entry& e) { return h < e.hash; });
    m_entries.insert(at, Entry{hash, text, shader});
    return {true, shader};
}

ShaderHandle ShaderObjectCache::Acquire(uint64_t hash, const std::string& text) {
    auto [created, shader] = GetOrCreate(hash, text);
    if (created) {
        shader->CompileNow(text.c_str());
        // Dropping the failed entry lets the next Acquire of this text start with a new object.
        // The caller, and threads already waiting on this one, still see the Failed state.
        if (shader->GetGLName() == 0) {
            Remove(hash, text);
        }
    } else {
        // The object may still be compiling on another thread or be a placeholder; Compile handles
        // both.
        shader->Compile(text.c_str());
    }
    return shader;
}

ShaderHandle ShaderObjectCache::AcquirePlaceholder(uint64_t hash, const std::string& text) {
    auto [created, shader] = GetOrCreate(hash, text);
    if (created) {
        shader->MakePlaceholder();
    } else {
        shader->WaitSettled();
    }
    return shader;
}

void ShaderObjectCache::Remove(uint64_t hash, const std::string& text) {
    // Declared before the lock, so it is destroyed after the mutex is released. The shader's
    // destructor may wait and call GL, which must not block the whole cache.
    ShaderHandle dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t i = FindLocked(hash, text);
    if (i != m_entries.size()) {
        dropped = std::move(m_entries[i].shader);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void ShaderObjectCache::Release(uint64_t hash, const std::string& text, ShaderHandle& handle) {
    ShaderHandle dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t i = FindLocked(hash, text);
    if (i == m_entries.size()) {
        return;
    }
    // The caller's reference goes first so that a count of 1 means the cache alone. With two
    // programs sharing a shader the count falls from 3 to 2 and the entry stays; the second
    // Release takes it from 2 to 1 and removes it.
    handle.reset();
    if (m_entries[i].shader.use_count() == 1) {
        dropped = std::move(m_entries[i].shader);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

size_t ShaderObjectCache::GetEntryCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

size_t ShaderObjectCache::GetCapacity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.capacity();
}

ShaderObjectCache* GetShaderObjectCache(ShaderStage stage) { return g_caches[static_cast<int>(stage)].get(); }

void InstallShaderObjectCache(std::unique_ptr<ShaderObjectCache> cache) {
    if (!cache) {
        return;
    }
    const int i = static_cast<int>(cache->GetStage());
    // The previous cache is kept until the function returns, so its shaders are destroyed after
    // the new cache is in place.
    std::unique_ptr<ShaderObjectCache> old = std::move(g_caches[i]);
    g_caches[i] = std::move(cache);
}

std::unique_ptr<ShaderObjectCache> TakeShaderObjectCache(ShaderStage stage) {
    return std::move(g_caches[static_cast<int>(stage)]);
}

}  // namespace mrv
