// The process-wide cache of linked programs, one per source pair (or compute source), shared
// through reference-counted handles. Entries are sorted by a 64-bit key made from the sources'
// hashes, and a key hit also compares the sources, so two texts whose hashes collide never
// share a program. A device listener of the pools' group: on loss it frees every cached
// program's GL objects, when the device is back it makes them again, so handles stay valid.
// Also the by-name uniform setters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"

namespace mrv {

using ShaderProgramHandle = std::shared_ptr<ShaderProgram_OGL>;

// Key parts: part(s) = FNV-1(s) + 0x9E3779B9; combine(k, p) = k ^ ((k << 6) + (k >> 2) + p).
uint64_t ProgramKeyPart(const char* text);
uint64_t CombineProgramKey(uint64_t key, uint64_t part);
// A missing (null) text contributes nothing; an empty one does.
uint64_t ProgramKey(const char* vertexText, const char* fragmentText);
uint64_t ComputeProgramKey(const char* computeText);

class ShaderProgramCache_OGL : public IDeviceListener {
public:
    // Becomes the process-wide instance, destroying an earlier one.
    explicit ShaderProgramCache_OGL(uint32_t capacity);
    ~ShaderProgramCache_OGL() override;

    static ShaderProgramCache_OGL* Get();
    static void Destroy();

    // The cached program of these sources, or a new one being compiled. Flag 1 accepts a
    // program still compiling; without it a cached program is waited for. A program whose
    // creation failed is returned but not cached.
    ShaderProgramHandle GetOrCreate(const char* vertexText, const char* fragmentText,
                                    const VertexAttribute* attributes, uint32_t attributeCount, uint8_t flags);
    ShaderProgramHandle GetOrCreateCompute(const char* computeText, uint8_t flags);

    // Gives back a handle obtained under the key. The program is dropped when the cache then
    // holds its only use. A handle the key does not name is left untouched.
    void Release(uint64_t key, ShaderProgramHandle& handle);
    // The same, with the key of the program's own cache entry.
    void ReleaseProgram(ShaderProgramHandle& handle);

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    size_t GetEntryCount();
    size_t GetCapacity();

private:
    struct Entry {
        uint64_t key = 0;
        bool compute = false;
        std::string first;   // vertex or compute text
        std::string second;  // fragment text
        ShaderProgramHandle program;
    };
    // Under the mutex: (inserted, handle).
    std::pair<bool, ShaderProgramHandle> FindOrInsert(uint64_t key, bool compute, const char* first,
                                                      const char* second);
    void Erase(uint64_t key, const ShaderProgram_OGL* program);
    size_t FindLocked(uint64_t key, const ShaderProgram_OGL* program) const;

    std::mutex m_mutex;
    std::vector<Entry> m_entries;  // sorted by key; equal keys only for colliding sources
};

// Set a uniform of the program by name: nothing when the program has no such uniform or the
// value is the one last set; otherwise run or record the GL call on the main context.
void SetUniform4fByName(ShaderProgram_OGL& program, const char* name, float x, float y, float z, float w);
void SetUniform2fByName(ShaderProgram_OGL& program, const char* name, float x, float y);

}  // namespace mrv
