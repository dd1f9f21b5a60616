// One linked GL program (vertex and fragment stages, or one compute stage) built from GLSL
// texts that begin with the HAL's prologue: linked at once or on the shared pool, kept as a
// program binary for re-creation after a device reset, with cached uniform look-ups.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/device/RenderResource.h"
#include "hal/render/OGL/resources/Shader_OGL.h"
#include "hal/render/OGL/resources/SyncFence_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class DeferredRenderContext_OGL;

inline constexpr uint8_t PROGRAM_FLAG_ASYNC_COMPILE = 1;
inline constexpr uint8_t PROGRAM_FLAG_PARALLEL_LINK = 2;
inline constexpr uint8_t PROGRAM_FLAG_THREAD_SAFE = 4;

enum class ProgramState : uint8_t {
    Idle = 0,
    Requested = 1,
    Linking = 2,
    DriverCompiling = 3,
    Finishing = 4,
    LinkFailed = 5,
    Ready = 6,
};

// A uniform or block name with its hash, computed once by the caller.
struct UniformName {
    const char* text = nullptr;
    uint64_t hash = 0;
    UniformName() = default;
    explicit UniformName(const char* t) : text(t), hash(HashText32(t)) {}
};

class ShaderProgram_OGL : public RenderResource, public IFrameListener {
public:
    explicit ShaderProgram_OGL(const char* name = "");
    ~ShaderProgram_OGL() override;

    bool CreateFromSource(const std::string& vertexText, const std::string& fragmentText,
                          const VertexAttribute* attributes, uint32_t attributeCount, uint8_t flags);
    bool CreateFromSource(const std::string& vertexText, const std::string& fragmentText, const VertexLayout& layout,
                          uint8_t flags);
    bool CreateComputeFromSource(const std::string& computeText, uint8_t flags);
    // From the stored texts: at once, or as a job on the shared pool (true while it is queued).
    bool CreateFromSourceString();
    // From the stored binary; a binary the driver rejects falls back to the stored texts.
    bool CreateFromBinary();
    bool Recreate();

    // Waits for a queued compile job, then, where the main context's commands run, makes that
    // context wait for the link.
    void WaitUntilReady();
    // The same with the compile job waited for at most limit: false when it is still running
    // (the program stays as it was, to be polled again).
    bool WaitUntilReady(std::chrono::milliseconds limit);
    // The compile job still to finish (copied), or an empty future: what a caller holding locks
    // a pool job may need waits on it after letting go of them.
    std::shared_future<void> PendingCompile() const;
    // Advances a program the driver links in parallel.
    void PreRender();
    void OnEndFrame() override;

    bool IsReady() const { return GetState() == ProgramState::Ready; }
    ProgramState GetState() const { return m_state.load(); }
    uint32_t GetProgramName();
    // Raised each time a GL program is made for this object (any thread may read it).
    uint32_t GetLinkSerial() const { return m_linkSerial.load(); }
    const std::string& GetName() const { return m_name; }
    // The attribute layout the program was built with.
    const VertexLayout& GetVertexLayout() const { return m_layout; }
    uint8_t GetFlags() const { return m_flags; }
    // The attribute bindings and layout hash the program was created with.
    const VertexLayout& GetLayout() const { return m_layout; }

    int32_t GetUniformLocation(const UniformName& name);
    uint32_t GetUniformBlockIndex(const UniformName& name);
    void BindUniformBlock(uint32_t bindingPoint, const UniformName& name);
    int32_t GetUniformInt(const UniformName& name);
    size_t GetLocationMapSize();
    size_t GetUniformValueMapSize();

    // Deletes the GL program and gives the stage shaders back; the program can be created again.
    void Release();

    const std::vector<uint8_t>& GetBinary() const { return m_binary; }
    std::vector<uint8_t>& GetBinaryForTest() { return m_binary; }
    uint32_t GetBinaryFormat() const { return m_binaryFormat; }
    const Shader_OGL* GetStage(ShaderStage stage) const { return m_stages[static_cast<int>(stage)].shader.get(); }
    // The info log and numbered listing of the last failed link ("" when none).
    const std::string& GetLastError() const { return m_lastError; }
    // The link's fence is still to be waited for by the drawing context.
    bool HasCreationFence() const { return m_creationFence.IsValid(); }
    int32_t m_attachedShaders = 0, m_activeUniforms = 0, m_activeAttributes = 0;
    // Written where the program is bound (the render thread) and by the program list on the
    // recording thread, which also reads it.
    std::atomic<float> m_lastUsed{0.0f};

private:
    struct Stage {
        std::string text;
        uint64_t hash = 0;
        ShaderHandle shader;
    };
    bool CompileAndLink();
    bool LinkFromBinary(bool& rejected);
    void FinishLink();
    bool CheckLink();
    void DropFailedLink();
    void GiveBackStages();
    void ForgetLookUps();
    void ClearDestroyedEntry() const;
    void BindAttributes();
    int32_t LookUpLocation(const UniformName& name, bool block);
    void SetState(ProgramState s) { m_state.exchange(s); }
    void PostJob(const char* label, bool finishOnly);

    std::string m_name;
    uint8_t m_flags = 0;
    std::atomic<ProgramState> m_state{ProgramState::Idle};
    VertexLayout m_layout;
    Stage m_stages[static_cast<int>(ShaderStage::Count)];
    std::vector<uint8_t> m_binary;
    uint32_t m_binaryFormat = 0;
    uint32_t m_program = 0;
    std::atomic<uint32_t> m_linkSerial{0};
    std::unordered_map<uint64_t, int32_t> m_locations;
    std::unordered_map<uint64_t, int32_t> m_uniformValues;
    std::mutex m_lookupMutex;
    std::shared_future<void> m_compileFuture;
    // The queued job's claim: kJobQueued until a pool thread starts it or a release drops it.
    static constexpr int kJobQueued = 0, kJobStarted = 1, kJobDropped = 2;
    std::shared_ptr<std::atomic<int>> m_jobClaim;
    SyncFence_OGL m_creationFence;
    std::string m_lastError;
};

// Replay of a deferring context: waits for the program's compile job with the context's
// destroyed-resource table let go (the job may need the table: a failed link marks its
// program; and no other thread waits on the table for a whole compile). The table is held
// again on return, so checks after this see every resource as it is now.
void WaitForCompileUnlocked(DeferredRenderContext_OGL& context, const ShaderProgram_OGL* program);

}  // namespace mrv
