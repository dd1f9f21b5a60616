// Compiled GL shader objects of one stage, shared between programs through one cache per
// stage, so a stage text used by many programs is compiled once per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mrv {

// 32-bit FNV-1 (multiply, then XOR) of the bytes up to the terminating NUL.
uint32_t HashText32(const char* text);
uint32_t HashText32(const std::string& text);

enum class ShaderState : uint8_t { Empty = 0, Compiling = 1, Failed = 2, Compiled = 3 };

inline constexpr uint32_t kPlaceholderShaderName = 0xFFFFFFFFu;

class Shader_OGL {
public:
    Shader_OGL();
    virtual ~Shader_OGL();
    Shader_OGL(const Shader_OGL&) = delete;
    Shader_OGL& operator=(const Shader_OGL&) = delete;

    virtual uint32_t GetType() const = 0;

    // Makes sure the object holds a compiled shader: compiles the text only for a placeholder
    // (waits for a compilation under way on another thread first).
    void Compile(const char* text);
    // Deletes the GL shader; the object becomes Empty.
    void Release();
    // Held while a program links against the object: the driver may finish a stage's
    // compilation inside the link, so two links of one object on pool threads must not overlap.
    std::unique_lock<std::mutex> LockForLink() { return std::unique_lock<std::mutex>(m_mutex); }

    ShaderState GetState() const { return m_state.load(); }
    uint32_t GetGLName() const { return m_name.load(); }
    bool IsPlaceholder() const { return m_name.load() == kPlaceholderShaderName; }
    // How many times this object ran the GL compiler.
    uint32_t GetCompileCount() const { return m_compileCount.load(); }

    uint64_t m_generation;

private:
    friend class ShaderObjectCache;
    void WaitSettled() const;
    void CompileNow(const char* text);
    void MakePlaceholder();

    std::atomic<ShaderState> m_state{ShaderState::Empty};
    std::atomic<uint32_t> m_name{0};
    std::atomic<uint32_t> m_compileCount{0};
    std::mutex m_mutex;
};

class VertexShader_OGL final : public Shader_OGL {
public:
    uint32_t GetType() const override;
};
class FragmentShader_OGL final : public Shader_OGL {
public:
    uint32_t GetType() const override;
};
class ComputeShader_OGL final : public Shader_OGL {
public:
    uint32_t GetType() const override;
};

using ShaderHandle = std::shared_ptr<Shader_OGL>;

// Name of a new, successfully compiled GL shader, or 0. On failure the info log goes to
// `log` when given.
uint32_t CompileGLShader(const char* text, uint32_t type, std::string* log = nullptr);
// How many GL shader compilations this process ran.
uint64_t GetShaderCompileCount();

enum class ShaderStage : uint32_t { Vertex = 0, Fragment = 1, Compute = 2, Count = 3 };

// The shader objects of one stage, sorted by hash. An entry also keeps its stage text: two
// texts with one hash are two entries, so a hash collision never hands out the wrong shader.
class ShaderObjectCache {
public:
    ShaderObjectCache(ShaderStage stage, size_t capacity);
    ~ShaderObjectCache();
    ShaderObjectCache(const ShaderObjectCache&) = delete;
    ShaderObjectCache& operator=(const ShaderObjectCache&) = delete;

    // (created by this call, handle) for the text.
    std::pair<bool, ShaderHandle> GetOrCreate(uint64_t hash, const std::string& text);
    // A compiled (or failed: see its state) object for the text.
    ShaderHandle Acquire(uint64_t hash, const std::string& text);
    // An object for the text that compiles nothing (programs made from a binary).
    ShaderHandle AcquirePlaceholder(uint64_t hash, const std::string& text);
    void Remove(uint64_t hash, const std::string& text);
    // Gives a program's handle back; the entry goes when the cache then holds the last
    // reference. Without an entry the caller keeps its handle.
    void Release(uint64_t hash, const std::string& text, ShaderHandle& handle);

    size_t GetEntryCount();
    size_t GetCapacity();
    ShaderStage GetStage() const { return m_stage; }

private:
    struct Entry {
        uint64_t hash;
        std::string text;
        ShaderHandle shader;
    };
    // Index of the entry with this hash and text, or the entries' size.
    size_t FindLocked(uint64_t hash, const std::string& text) const;
    ShaderHandle MakeObject() const;

    ShaderStage m_stage;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The process-wide cache of a stage; null before InitialiseRenderHAL or after shutdown.
ShaderObjectCache* GetShaderObjectCache(ShaderStage stage);
// Makes `cache` the cache of its stage, destroying the previous one.
void InstallShaderObjectCache(std::unique_ptr<ShaderObjectCache> cache);
std::unique_ptr<ShaderObjectCache> TakeShaderObjectCache(ShaderStage stage);

}  // namespace mrv
