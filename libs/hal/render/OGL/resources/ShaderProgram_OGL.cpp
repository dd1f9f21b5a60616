// Shader programs: compile and link (at once or on the pool), program binaries, look-ups.
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"

#include <GL/glew.h>

#include <mutex>
#include <memory>
#include <sstream>

#include "core/thread/ThreadPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/UniformCache.h"

namespace mrv {

namespace {

void AppendListing(std::string& out, const char* title, const std::string& text) {
    if (text.empty()) {
        return;
    }
    out += title;
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        out += "Line " + std::to_string(n) + ": " + line + "\n";
    }
}

ShaderStage StageOf(int i) { return static_cast<ShaderStage>(i); }

// The longest a look-up waits for its program's compile job.
constexpr std::chrono::milliseconds kLookUpWait{5000};
// How often a replay waiting for a compile job looks whether the program was released.
constexpr std::chrono::milliseconds kCompilePoll{20};

// Where the main context's commands run: its render thread, or, where it does not defer, the
// thread it is current on. The link's fence is that context's to wait for and release; the
// recording thread and the pool threads have contexts of their own.
bool RunsMainContextCommands() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    return !main || (GetCurrentRenderContext() == main && !main->MustRecord());
}

}  // namespace

ShaderProgram_OGL::ShaderProgram_OGL(const char* name) : m_name(name ? name : "") {}

ShaderProgram_OGL::~ShaderProgram_OGL() {
    Release();
    m_creationFence.Release();
}

void ShaderProgram_OGL::ClearDestroyedEntry() const {
    if (m_tracked) {
        if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
            main->ClearResourceDestroyed(static_cast<const RenderResource*>(this));
        }
    }
}

bool ShaderProgram_OGL::CreateFromSource(const std::string& vertexText, const std::string& fragmentText,
                                         const VertexAttribute* attributes, uint32_t attributeCount, uint8_t flags) {
    const RenderDevice_OGL* device = GetRenderDevice();
    m_flags = flags;
    if (!device || !device->m_useAsyncProgramCompile) {
        m_flags &= static_cast<uint8_t>(~(PROGRAM_FLAG_ASYNC_COMPILE | PROGRAM_FLAG_PARALLEL_LINK));
    }
    if (!m_layout.CopyFrom(attributes, attributeCount)) {
        SetState(ProgramState::LinkFailed);
        return false;
    }
    Stage& vs = m_stages[static_cast<int>(ShaderStage::Vertex)];
    Stage& fs = m_stages[static_cast<int>(ShaderStage::Fragment)];
    vs.text = vertexText;
    vs.hash = HashText32(vs.text);
    fs.text = fragmentText;
    fs.hash = HashText32(fs.text);
    return CreateFromSourceString();
}

bool ShaderProgram_OGL::CreateFromSource(const std::string& vertexText, const std::string& fragmentText,
                                         const VertexLayout& layout, uint8_t flags) {
    return CreateFromSource(vertexText, fragmentText, layout.m_attributes.data(),
                            static_cast<uint32_t>(layout.m_attributes.size()), flags);
}

bool ShaderProgram_OGL::CreateComputeFromSource(const std::string& computeText, uint8_t flags) {
    const RenderDevice_OGL* device = GetRenderDevice();
    m_flags = flags;
    if (!device || !device->m_useAsyncProgramCompile) {
        m_flags &= static_cast<uint8_t>(~(PROGRAM_FLAG_ASYNC_COMPILE | PROGRAM_FLAG_PARALLEL_LINK));
    }
    Stage& cs = m_stages[static_cast<int>(ShaderStage::Compute)];
    cs.text = computeText;
    cs.hash = HashText32(cs.text);
    return CreateFromSourceString();
}

void ShaderProgram_OGL::PostJob(const char* label, bool finishOnly) {
    ThreadPool* pool = GetHalThreadPool();
    auto promise = std::make_shared<std::promise<void>>();
    m_compileFuture = promise->get_future().share();
    auto claim = std::make_shared<std::atomic<int>>(kJobQueued);
    m_jobClaim = claim;
    pool->Post([this, promise, claim, finishOnly] {
        int queued = kJobQueued;
        if (!claim->compare_exchange_strong(queued, kJobStarted)) {
            promise->set_value();  // released before it ran: the program may be gone
            return;
        }
        if (finishOnly) {
            FinishLink();
        } else {
            DeferredRenderContext_OGL* context = GetCurrentRenderContext();
            const bool lock = context && (!context->Defers() || context->IsRenderThread());
            if (lock) {
                context->Immediate().LockContext();
            }
            CompileAndLink();
            if (lock) {
                context->Immediate().UnlockContext();
            }
        }
        promise->set_value();
    }, label);
}

// A program marked destroyed by its release is unmarked only once its fields are set (or its job
// holds them): a replay that finds it alive again reads no field this thread is still writing.
bool ShaderProgram_OGL::CreateFromSourceString() {
    SetState(ProgramState::Requested);
    if (m_flags & PROGRAM_FLAG_ASYNC_COMPILE) {
        if (EnsurePoolRenderContexts()) {
            if (!IFrameListener::IsRegistered()) {
                IFrameListener::Register();
            }
            PostJob("CreateFromSourceString", false);
            ClearDestroyedEntry();
            return true;
        }
        // No GL context for the pool threads: link here instead of never.
        m_flags &= static_cast<uint8_t>(~(PROGRAM_FLAG_ASYNC_COMPILE | PROGRAM_FLAG_PARALLEL_LINK));
    }
    const bool linked = CompileAndLink();
    ClearDestroyedEntry();
    return linked;
}

void ShaderProgram_OGL::BindAttributes() {
    for (size_t i = 0; i < m_layout.m_attributes.size(); ++i) {
        if (m_layout.m_attributes[i].name) {
            glBindAttribLocation(m_program, static_cast<GLuint>(i), m_layout.m_attributes[i].name);
        }
    }
}

bool ShaderProgram_OGL::CompileAndLink() {
    const RenderDevice_OGL* device = GetRenderDevice();
    m_lastError.clear();
    for (int i = 0; i < static_cast<int>(ShaderStage::Count); ++i) {
        Stage& stage = m_stages[i];
        if (stage.text.empty()) {
            continue;
        }
        ShaderObjectCache* cache = GetShaderObjectCache(StageOf(i));
        if (cache) {
            stage.shader = cache->Acquire(stage.hash, stage.text);
        } else {
            // Without the HAL's caches (before start-up) the stage is compiled for this program alone.
            ShaderObjectCache local(StageOf(i), 1);
            stage.shader = local.Acquire(stage.hash, stage.text);
        }
        if (stage.shader->GetState() != ShaderState::Compiled) {
            m_lastError = "a stage did not compile";
            SetState(ProgramState::LinkFailed);
            return false;
        }
    }
    m_program = glCreateProgram();
    m_generation = GetContextGeneration();
    if (m_program == 0) {
        SetState(ProgramState::LinkFailed);
        return false;
    }
    m_linkSerial.fetch_add(1);
    SetState(ProgramState::Linking);
    if (device && device->m_hasProgramBinary) {
        glProgramParameteri(m_program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    }
    const bool parallel = device && device->m_hasParallelShaderCompile;
    {
        // Stage objects locked in stage order (each object belongs to one stage), so links
        // sharing objects take them in the same order.
        std::unique_lock<std::mutex> locks[static_cast<int>(ShaderStage::Count)];
        for (int i = 0; i < static_cast<int>(ShaderStage::Count); ++i) {
            const Stage& stage = m_stages[i];
            if (stage.shader && stage.shader->GetGLName() && !stage.shader->IsPlaceholder()) {
                locks[i] = stage.shader->LockForLink();
                glAttachShader(m_program, stage.shader->GetGLName());
            }
        }
        BindAttributes();
        glLinkProgram(m_program);
        if (!parallel) {
            GLint status = 0;
            glGetProgramiv(m_program, GL_LINK_STATUS, &status);
        }
    }
    if ((m_flags & PROGRAM_FLAG_ASYNC_COMPILE) && (m_flags & PROGRAM_FLAG_PARALLEL_LINK)) {
        if (parallel) {
            GLint done = 0;
            glGetProgramiv(m_program, GL_COMPLETION_STATUS_KHR, &done);
            if (done == 0) {
                SetState(ProgramState::DriverCompiling);
                return true;
            }
        }
        FinishLink();
        return true;
    }
    FinishLink();
    return GetState() == ProgramState::Ready;
}

void ShaderProgram_OGL::FinishLink() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool ok = CheckLink();
    if (ok && device && device->m_hasProgramBinary) {
        GLint length = -1;
        glGetProgramiv(m_program, GL_PROGRAM_BINARY_LENGTH, &length);
        const size_t texts = m_stages[0].text.size() + m_stages[1].text.size();
        if (length > 0 && static_cast<size_t>(length) < texts) {
            m_binary.assign(static_cast<size_t>(length), 0);
            GLsizei written = 0;
            GLenum format = 0;
            glGetProgramBinary(m_program, static_cast<GLsizei>(m_binary.size()), &written, &format, m_binary.data());
            m_binaryFormat = written < 1 ? 0 : format;
            if (written < 1) {
                m_binary.clear();
            }
            // The texts stay: a binary the driver no longer takes (a new driver after a reset)
            // is rebuilt from them.
        }
    }
    if (ok) {
        m_creationFence.Insert();
    }
    SetState(ok ? ProgramState::Ready : ProgramState::LinkFailed);
}

bool ShaderProgram_OGL::CheckLink() {
    m_generation = GetContextGeneration();
    GLint status = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) {
        glGetProgramiv(m_program, GL_ATTACHED_SHADERS, &m_attachedShaders);
        glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &m_activeUniforms);
        glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &m_activeAttributes);
        return true;
    }
    GLint length = 0;
    glGetProgramiv(m_program, GL_INFO_LOG_LENGTH, &length);
    std::string log;
    if (length > 1) {
        std::string buffer(static_cast<size_t>(length) + 1, '\0');
        glGetProgramInfoLog(m_program, length, nullptr, buffer.data());
        log = buffer.c_str();
    }
    m_lastError = log;
    AppendListing(m_lastError, "\n-----VS-----\n\n", m_stages[0].text);
    AppendListing(m_lastError, "\n\n-----FS-----\n\n", m_stages[1].text);
    AppendListing(m_lastError, "\n\n-----CS-----\n\n", m_stages[2].text);
    DropFailedLink();
    return false;
}

bool ShaderProgram_OGL::CreateFromBinary() {
    if (m_binaryFormat == 0 || m_binary.empty()) {
        return CreateFromSourceString();
    }
    bool rejected = false;
    const bool linked = LinkFromBinary(rejected);
    if (linked || !rejected) {
        ClearDestroyedEntry();
        return linked;
    }
    // The driver rejected the binary: forget it and build from the texts.
    m_binary.clear();
    m_binaryFormat = 0;
    const bool hasTexts = !m_stages[static_cast<int>(ShaderStage::Vertex)].text.empty() || !m_stages[2].text.empty();
    if (!hasTexts) {
        SetState(ProgramState::LinkFailed);
        ClearDestroyedEntry();
        return false;
    }
    return CreateFromSourceString();
}

bool ShaderProgram_OGL::LinkFromBinary(bool& rejected) {
    Stage& vs = m_stages[static_cast<int>(ShaderStage::Vertex)];
    if (ShaderObjectCache* cache = GetShaderObjectCache(ShaderStage::Vertex)) {
        vs.shader = cache->AcquirePlaceholder(vs.hash, vs.text);
    }
    m_program = glCreateProgram();
    m_generation = GetContextGeneration();
    if (m_program == 0) {
        SetState(ProgramState::LinkFailed);
        return false;
    }
    m_linkSerial.fetch_add(1);
    glProgramBinary(m_program, m_binaryFormat, m_binary.data(), static_cast<GLsizei>(m_binary.size()));
    BindAttributes();
    if (CheckLink()) {
        SetState(ProgramState::Ready);
        return true;
    }
    rejected = true;
    return false;
}

bool ShaderProgram_OGL::Recreate() { return m_binaryFormat != 0 ? CreateFromBinary() : CreateFromSourceString(); }

void ShaderProgram_OGL::WaitUntilReady() {
    WaitUntilReady(std::chrono::milliseconds::max());
}

bool ShaderProgram_OGL::WaitUntilReady(std::chrono::milliseconds limit) {
    const ProgramState s = GetState();
    if ((m_flags & PROGRAM_FLAG_ASYNC_COMPILE) &&
        (s == ProgramState::Requested || s == ProgramState::Linking || s == ProgramState::DriverCompiling ||
         s == ProgramState::Finishing) &&
        m_compileFuture.valid()) {
        if (limit == std::chrono::milliseconds::max()) {
            m_compileFuture.wait();
        } else if (m_compileFuture.wait_for(limit) != std::future_status::ready) {
            return false;
        }
    }
    if (RunsMainContextCommands() && m_creationFence.IsValid()) {
        m_creationFence.ServerWait();
        m_creationFence.Release();
    }
    return true;
}

std::shared_future<void> ShaderProgram_OGL::PendingCompile() const {
    const ProgramState s = GetState();
    if (!(m_flags & PROGRAM_FLAG_ASYNC_COMPILE) ||
        !(s == ProgramState::Requested || s == ProgramState::Linking || s == ProgramState::DriverCompiling ||
          s == ProgramState::Finishing) ||
        !m_compileFuture.valid() ||
        m_compileFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return {};
    }
    return m_compileFuture;
}

void WaitForCompileUnlocked(DeferredRenderContext_OGL& context, const ShaderProgram_OGL* program) {
    if (!program) {
        return;
    }
    while (context.IsResourceAlive(program)) {
        const std::shared_future<void> pending = program->PendingCompile();
        if (!pending.valid()) {
            return;
        }
        context.ReleaseDestroyedTable();
        // Looked at again now and then: a release meanwhile marks the program and drops a job no
        // pool thread has started (parked pool threads during a device loss never would).
        pending.wait_for(kCompilePoll);
    }
}

void ShaderProgram_OGL::PreRender() {
    if (GetState() != ProgramState::DriverCompiling) {
        return;
    }
    GLint done = 0;
    glGetProgramiv(m_program, GL_COMPLETION_STATUS_KHR, &done);
    if (done == 0) {
        return;
    }
    SetState(ProgramState::Finishing);
    PostJob("PreRender", true);
}

void ShaderProgram_OGL::OnEndFrame() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main) {
        return;
    }
    ShaderProgram_OGL* self = this;
    main->Run([self](DeferredRenderContext_OGL& context) {
        // The pool thread places the fence before it publishes the ready state: read the state
        // first, so the fence is read only once it is complete.
        if (context.IsResourceAlive(self) && self->IsReady() && self->m_creationFence.IsValid()) {
            self->m_creationFence.ServerWait();
            self->m_creationFence.Release();
        }
    });
}

uint32_t ShaderProgram_OGL::GetProgramName() {
    WaitUntilReady();
    return m_program;
}

int32_t ShaderProgram_OGL::LookUpLocation(const UniformName& name, bool block) {
    auto it = m_locations.find(name.hash);
    if (it != m_locations.end()) {
        return it->second;
    }
    if (!WaitUntilReady(kLookUpWait)) {
        // Still compiling (the pool is busy): nothing to look up yet; the next call asks again.
        return -1;
    }
    int32_t value = -1;
    if (m_program && name.text) {
        value = block ? static_cast<int32_t>(glGetUniformBlockIndex(m_program, name.text))
                      : glGetUniformLocation(m_program, name.text);
    }
    m_locations.emplace(name.hash, value);
    return value;
}

int32_t ShaderProgram_OGL::GetUniformLocation(const UniformName& name) {
    std::unique_lock<std::mutex> lock(m_lookupMutex, std::defer_lock);
    if (m_flags & PROGRAM_FLAG_THREAD_SAFE) {
        lock.lock();
    }
    return LookUpLocation(name, false);
}

uint32_t ShaderProgram_OGL::GetUniformBlockIndex(const UniformName& name) {
    std::unique_lock<std::mutex> lock(m_lookupMutex, std::defer_lock);
    if (m_flags & PROGRAM_FLAG_THREAD_SAFE) {
        lock.lock();
    }
    return static_cast<uint32_t>(LookUpLocation(name, true));
}

void ShaderProgram_OGL::BindUniformBlock(uint32_t bindingPoint, const UniformName& name) {
    const uint32_t index = GetUniformBlockIndex(name);
    if (index == GL_INVALID_INDEX) {
        return;
    }
    glUniformBlockBinding(m_program, index, bindingPoint);
}

int32_t ShaderProgram_OGL::GetUniformInt(const UniformName& name) {
    std::unique_lock<std::mutex> lock(m_lookupMutex, std::defer_lock);
    if (m_flags & PROGRAM_FLAG_THREAD_SAFE) {
        lock.lock();
    }
    auto it = m_uniformValues.find(name.hash);
    if (it != m_uniformValues.end()) {
        return it->second;
    }
    const int32_t location = LookUpLocation(name, false);
    if (location == -1) {
        return -1;
    }
    GLint value = 0;
    glGetUniformiv(m_program, location, &value);
    m_uniformValues.emplace(name.hash, value);
    return value;
}

size_t ShaderProgram_OGL::GetLocationMapSize() {
    std::lock_guard<std::mutex> lock(m_lookupMutex);
    return m_locations.size();
}

size_t ShaderProgram_OGL::GetUniformValueMapSize() {
    std::lock_guard<std::mutex> lock(m_lookupMutex);
    return m_uniformValues.size();
}

void ShaderProgram_OGL::Release() {
    if (GetState() == ProgramState::Idle) {
        return;
    }
    // Marked first: a replay holding the destroyed-resource table finishes with the program
    // before any field below changes, and finds it gone afterwards.
    if (m_tracked) {
        if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
            main->MarkResourceDestroyed(static_cast<const RenderResource*>(this));
        }
    }
    // A job no pool thread has started is dropped rather than waited for: during a device
    // loss the pool threads are parked and would never run it.
    if (m_jobClaim) {
        int queued = kJobQueued;
        if (m_jobClaim->compare_exchange_strong(queued, kJobDropped)) {
            m_compileFuture = std::shared_future<void>();
        }
        m_jobClaim.reset();
    }
    WaitUntilReady();
    // A job that has already set the final state may still be reading the program on its way
    // out: the future is set only when it has returned.
    if (m_compileFuture.valid()) {
        m_compileFuture.wait();
    }
    // Marked, the program is no longer drawn with: a link fence the drawing context has not
    // waited for yet goes with it.
    m_creationFence.Release();
    GiveBackStages();
    const bool hadName = m_program != 0;
    if (m_program != 0) {
        const uint32_t name = m_program;
        const uint64_t generation = m_generation;
        // Deleted on the render thread, whose context draws with it: a program deleted in
        // another context while the drawing one still holds its shaders leaves the driver
        // with freed shaders bound (llvmpipe then faults in a later draw).
        auto body = [name, generation] {
            if (!NamesAreLive(generation) || !glIsProgram(name)) {
                return;
            }
            DeferredRenderContext_OGL* current = GetCurrentRenderContext();
            if (current && !current->MustRecord()) {
                current->Immediate().UnbindProgram(name);
            }
            glDeleteProgram(name);
        };
        if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
            main->Run([body](DeferredRenderContext_OGL&) { body(); });
        } else {
            body();
        }
        m_program = 0;
    }
    SetState(ProgramState::Idle);
    m_attachedShaders = m_activeUniforms = m_activeAttributes = 0;
    if (hadName) {
        ForgetLookUps();
    }
}

// On the linking thread, which may be a pool thread inside the program's own job: the program
// never became ready, so no drawing context has it bound and it is deleted on the linking
// context, with nothing recorded into the main context (that is its recording thread's). The
// job's claim and future are the owner's, and the state is the caller's to set: an owner never
// sees the program idle while its job still runs.
void ShaderProgram_OGL::DropFailedLink() {
    if (m_tracked) {
        if (DeferredRenderContext_OGL* main = RecordingMainContext()) {
            main->MarkResourceDestroyed(static_cast<const RenderResource*>(this));
        }
    }
    GiveBackStages();
    m_attachedShaders = m_activeUniforms = m_activeAttributes = 0;
    if (m_program != 0) {
        if (NamesAreLive(m_generation) && glIsProgram(m_program)) {
            glDeleteProgram(m_program);
        }
        m_program = 0;
        ForgetLookUps();
    }
}

void ShaderProgram_OGL::GiveBackStages() {
    for (int i = static_cast<int>(ShaderStage::Count) - 1; i >= 0; --i) {
        Stage& stage = m_stages[i];
        if (!stage.shader) {
            continue;
        }
        if (ShaderObjectCache* cache = GetShaderObjectCache(StageOf(i))) {
            cache->Release(stage.hash, stage.text, stage.shader);
        }
        stage.shader.reset();
    }
}

void ShaderProgram_OGL::ForgetLookUps() {
    {
        std::lock_guard<std::mutex> lock(m_lookupMutex);
        m_locations.clear();
    }
    // Cached uniform values describe the old GL program; a re-link starts clean.
    ForgetProgramUniforms(this);
}

}  // namespace mrv
